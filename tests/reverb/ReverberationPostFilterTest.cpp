/*
 * Tests the reverberation engine's equaliser and diffusion through ReflectionsProbe. Equaliser
 * impulse responses are built and compared with the engine's magnitude curve using a real FFT.
 * applyFilter is checked to convolve each channel around the filter's middle tap, including when
 * one FirFilter is carried across several signals. createDiffusion is checked to be repeatable for
 * equal settings and to match what updatePostProcessor installs as the post filter.
 */
#include "ReflectionsProbe.h"
#include "tests/TestSignals.h"

#include "dsp/prim/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvel::audio;
using P = Reverberation::Parameter;

namespace
{
/** Shelves and cuts well inside the band, so that every section shapes the curve. */
void setShapedEqualiser (ReflectionsProbe& engine)
{
    // At 48 kHz the Nyquist frequency is 24 kHz, so both cut-offs (80 Hz and 12 kHz) lie well
    // inside the 2048-point curve used below.
    engine.set (P::LowCutOff, 80.0f);
    engine.set (P::LowCutSlope, 12.0f);
    engine.set (P::LowShelfFrequency, 300.0f);
    engine.set (P::LowShelfGain, 9.0f);
    engine.set (P::HighShelfFrequency, 3000.0f);
    engine.set (P::HighShelfGain, -12.0f);
    engine.set (P::HighCutOff, 12000.0f);
    engine.set (P::HighCutSlope, 24.0f);
}

} // namespace

TEST (Equaliser, ResponseIsSymmetricAboutItsCentreWhereItPeaksAndPassesNoDirectCurrent)
{
    // Runs once with default settings and once with the shaped equaliser, so the properties must
    // hold for a flat curve and a non-flat one.
    for (bool shaped : { false, true })
    {
        ReflectionsProbe engine (AudioFormat (2, 48000.0));
        if (shaped)
            setShapedEqualiser (engine);

        for (int length : { 1024, 2048, 4096 })
        {
            SCOPED_TRACE (testing::Message() << (shaped ? "shaped, " : "defaults, ") << length << " taps");
            const Signal32 eq = engine.createEqualizerImpulseResponse (length);
            ASSERT_EQ (eq.getNumChannels(), 2);
            ASSERT_EQ (eq.getNumSamples(), length);
            EXPECT_TRUE (channelsEqual (eq, 0, eq, 1));

            const float* y = eq.getChannel (0);
            // h is the centre tap. For 1024 taps h = 512, and the pairs h - n and h + n are
            // compared for n from 1 to 511; tap 0 has no partner inside the buffer.
            const int h = length / 2;
            const float centre = std::fabs (y[h]);
            ASSERT_GT (centre, 0.0f);

            double sum = 0.0;
            for (int n = 0; n < length; ++n)
            {
                sum += y[n];
                // No tap may exceed the centre's magnitude, apart from a relative slack of 1e-6
                // for rounding.
                EXPECT_LE (std::fabs (y[n]), centre * (1.0f + 1.0e-6f)) << "tap " << n;
                if (n > 0 && n < h)
                {
                    EXPECT_NEAR (y[h + n], y[h - n], 1.0e-6f * centre) << "taps " << h - n << " and " << h + n;
                }
            }
            // The sum of the taps is the response at direct current, which the curve sets to zero
            // (bin 0 is checked in the next test).
            EXPECT_NEAR (sum, 0.0, 1.0e-5 * centre);
        }
    }
}

TEST (Equaliser, MagnitudeFollowsTheFrequencyResponse)
{
    ReflectionsProbe engine (AudioFormat (1, 48000.0));
    setShapedEqualiser (engine);

    const int length = 2048;
    const Signal32 eq = engine.createEqualizerImpulseResponse (length);
    // length / 2 + 1 values, 1025 for 2048 taps: one per real-FFT bin from direct current up to
    // Nyquist.
    const Signal32 curve = engine.getEqFrequencyResponse (length / 2 + 1);
    ASSERT_EQ (curve.getNumSamples(), length / 2 + 1);

    std::vector<complex32> spectrum (size_t (length / 2 + 1));
    orvel::prim::RealFft fft (length);
    fft.forward (eq.getChannel (0), spectrum.data());

    for (int k = 0; k <= length / 2; ++k)
    {
        // Only magnitudes are compared, so the linear phase of the centred response drops out.
        const float magnitude = std::hypot (spectrum[size_t (k)].re, spectrum[size_t (k)].im);
        EXPECT_NEAR (magnitude, curve.getChannel (0)[k], 1.0e-5f) << "bin " << k;
    }

    // the curve itself: nothing at DC, the low shelf's boost above the low cut, the high
    // shelf's and the high cut's loss towards the top
    EXPECT_EQ (curve.getChannel (0)[0], 0.0f);
    // Bin 4 lies at 4 * 48000 / 2048 = 93.75 Hz, just above the 80 Hz cut and under the low
    // shelf's boost.
    EXPECT_GT (curve.getChannel (0)[4], 1.5f);   // 94 Hz
    // The Nyquist bin (24 kHz) lies above the 12 kHz cut and under the high shelf's -12 dB.
    EXPECT_LT (curve.getChannel (0)[length / 2], 0.25f);
}

TEST (Equaliser, ShelvesAtZeroDecibelsChangeNothing)
{
    // The default curve is the reference. Shelf frequencies and slopes move below while their
    // gains keep their defaults.
    ReflectionsProbe engine (AudioFormat (2, 44100.0));
    const Signal32 reference = engine.getEqFrequencyResponse (1025);

    engine.set (P::LowShelfFrequency, 5000.0f);
    engine.set (P::LowShelfSlope, 3.0f);
    engine.set (P::HighShelfFrequency, 20.0f);
    engine.set (P::HighShelfSlope, 24.0f);
    EXPECT_TRUE (channelsEqual (engine.getEqFrequencyResponse (1025), 0, reference, 0));

    // a shelf with gain does change it
    engine.set (P::HighShelfGain, 0.5f);
    // Even a 0.5 dB gain must alter the curve, so the equality checked above is not met trivially.
    EXPECT_FALSE (channelsEqual (engine.getEqFrequencyResponse (1025), 0, reference, 0));
}

TEST (Equaliser, ApplyFilterKeepsTheLengthAndAlignsOnTheFilterCentre)
{
    ReflectionsProbe engine (AudioFormat (1, 48000.0));
    // The engine is mono, yet the two-channel signal comes back with two channels: applyFilter
    // follows the channel count of its arguments.
    const Signal32 x = test::congruentialNoise (2, 300, 7);

    struct Case
    {
        int taps;
        int shift; // samples by which a unit tap at taps / 2 delays the signal
    };

    // With an even tap count the unit tap at taps / 2 sits one past (taps - 1) / 2, the point the
    // output aligns on, so the output lags one sample. For 2048 taps that is 1024 against 1023,
    // for 4 taps 2 against 1; for 5 taps both are 2 and there is no lag.
    for (const Case& c : { Case { 2048, 1 }, Case { 4, 1 }, Case { 5, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.taps << " taps");
        Signal32 unit (2, c.taps);
        unit.getChannel (0)[c.taps / 2] = 1.0f;
        unit.getChannel (1)[c.taps / 2] = 1.0f;

        // The output keeps the input's length: the filter's lead-in before its centre and its tail
        // after it are both cut away.
        const Signal32 y = engine.applyFilter (x, unit);
        ASSERT_EQ (y.getNumChannels(), 2);
        ASSERT_EQ (y.getNumSamples(), 300);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 300; ++n)
                EXPECT_NEAR (y.getChannel (ch)[n], n >= c.shift ? x.getChannel (ch)[n - c.shift] : 0.0f, 1.0e-6f)
                    << "channel " << ch << ", sample " << n;
    }
}

TEST (Equaliser, ApplyFilterIsTheDirectConvolutionOfEachChannelWithItsOwnFilter)
{
    ReflectionsProbe engine (AudioFormat (1, 48000.0));
    const Signal32 x = test::congruentialNoise (2, 700, 11);
    const Signal32 filter = test::congruentialNoise (2, 301, 5);

    const Signal32 y = engine.applyFilter (x, filter);
    ASSERT_EQ (y.getNumSamples(), 700);

    // Output n takes input n + start - j. With 301 taps, start = 150, so tap 150 meets input n
    // itself.
    const int start = (301 - 1) / 2;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 700; ++n)
        {
            // Accumulating in double keeps the reference's own rounding far below the 1e-4
            // tolerance.
            double expected = 0.0;
            for (int j = 0; j < 301; ++j)
            {
                const int i = n + start - j;
                if (i >= 0 && i < 700)
                    expected += double (filter.getChannel (ch)[j]) * double (x.getChannel (ch)[i]);
            }
            ASSERT_NEAR (y.getChannel (ch)[n], expected, 1.0e-4) << "channel " << ch << ", sample " << n;
        }
}

TEST (Equaliser, ApplyFilterGivesTheSameSamplesWhenItsConvolutionServesSeveralSignals)
{
    // one equaliser convolution for all early-reflection responses of a rebuild: nothing of
    // one response may reach the next
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    setShapedEqualiser (engine);
    const Signal32 eq = engine.createEqualizerImpulseResponse (2048);

    // kept carries the convolution between calls. Each result must equal a call made without it.
    orvel::audio::FirFilter kept;
    const int lengths[] = { 5000, 300, 9000, 2047 };
    for (int k = 0; k < 4; ++k)
    {
        // The first signal is 100 times louder, so any leak of it into a later signal would stand
        // out. The lengths fall both below and above the 2048-tap filter.
        const Signal32 x = (k == 0 ? 100.0f : 1.0f) * test::congruentialNoise (2, lengths[k], std::uint32_t (20 + k));
        const Signal32 expected = engine.applyFilter (x, eq);
        const Signal32 y = engine.applyFilter (x, eq, kept);
        ASSERT_EQ (y.getNumChannels(), 2);
        ASSERT_EQ (y.getNumSamples(), lengths[k]);
        EXPECT_TRUE (channelsEqual (y, 0, expected, 0) && channelsEqual (y, 1, expected, 1)) << "signal " << k;
    }
}

TEST (Diffusion, HasHalfItsTransformSizeAndIsTheSameForEqualSettings)
{
    struct Case
    {
        double sampleRate;
        int length;
    };

    // The expected length doubles with the rate: 2048 at 22050 Hz, 4096 at 44100 and 48000 Hz,
    // 8192 at 96000 Hz.
    for (const Case& c : { Case { 22050.0, 2048 }, Case { 44100.0, 4096 }, Case { 48000.0, 4096 }, Case { 96000.0, 8192 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        ReflectionsProbe first (AudioFormat (2, c.sampleRate));
        ReflectionsProbe second (AudioFormat (2, c.sampleRate));
        setShapedEqualiser (first);
        setShapedEqualiser (second);

        // The same call is made twice on one engine and once on a second engine with equal
        // settings. The result may depend on nothing that changes between calls or differs between
        // instances.
        const Signal32 a = first.createDiffusion (2, 0.1f);
        const Signal32 again = first.createDiffusion (2, 0.1f);
        const Signal32 b = second.createDiffusion (2, 0.1f);
        ASSERT_EQ (a.getNumChannels(), 2);
        ASSERT_EQ (a.getNumSamples(), c.length);
        EXPECT_TRUE (allFinite (a));
        EXPECT_GT (peakOf (a), 0.0f);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_TRUE (channelsEqual (a, ch, again, ch));
            EXPECT_TRUE (channelsEqual (a, ch, b, ch));
        }

        // each output channel has its own phase
        EXPECT_FALSE (channelsEqual (a, 0, a, 1));
    }
}

TEST (Diffusion, InstalledPostFilterIsTheDiffusionOfEveryOutputChannel)
{
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    setShapedEqualiser (engine);
    // Installs the post filter, which is then probed one channel at a time.
    engine.updatePostProcessor();

    const Signal32 expected = engine.createDiffusion (2, 0.1f);
    const int length = expected.getNumSamples();
    for (int ch = 0; ch < 2; ++ch)
    {
        // Clears whatever the previous channel's impulse left inside the filter.
        engine.postFilter.reset();
        const Signal32 out = engine.postFilter.process (impulse (2, ch, length));
        // The tolerance is 1e-5 of the expected peak, that is 100 dB below it.
        const float tolerance = 1.0e-5f * peakOf (expected);
        for (int n = 0; n < length; ++n)
            ASSERT_NEAR (out.getChannel (ch)[n], expected.getChannel (ch)[n], tolerance)
                << "channel " << ch << ", sample " << n;
    }
}
