/*
 * Checks the real inverse transform of a multi-channel half spectrum against a double-precision
 * sum taken straight from its definition: B bins give 2B - 2 unscaled samples per channel. Spectra
 * come from a linear congruential generator. The comparison helper checks the shape first, then
 * every sample, within a tolerance that grows with B. The tests cover DC and Nyquist bins, one
 * transform reused across changing lengths, writing into a caller's output, and lengths that give
 * no power of two.
 */
#include "dsp/FourierTransform.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace orvel::audio;

namespace
{

// Each bin takes two generator steps, real part first. The top 24 bits of the state, divided by
// 2^23 and minus 1, land in [-1, 1): a shifted state of 0 gives -1. The seed is taken by value, so
// equal seeds give equal spectra.
ComplexSignal32 randomSpectrum (int channels, int bins, std::uint32_t seed)
{
    ComplexSignal32 s (channels, bins);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < bins; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            const float re = float (seed >> 8) / 8388608.0f - 1.0f;
            seed = seed * 1664525u + 1013904223u;
            const float im = float (seed >> 8) / 8388608.0f - 1.0f;
            s.getChannel (c)[k] = { re, im };
        }
    return s;
}

/** The unscaled inverse in double precision, straight from its definition. */
std::vector<double> directInverse (const complex32* x, int bins)
{
    const int n = 2 * bins - 2;
    using orvel::prim::pi;
    std::vector<double> out (static_cast<size_t> (n));
    for (int t = 0; t < n; ++t)
    {
        // DC and Nyquist enter by their real parts only, and the Nyquist term is multiplied by
        // (-1)^t. The imaginary parts of these two bins therefore never reach the output.
        double sum = x[0].re + ((t % 2) ? -1.0 : 1.0) * x[bins - 1].re;
        for (int k = 1; k < bins - 1; ++k)
        {
            // Each interior bin stands for itself and its conjugate mirror, hence twice the real
            // part of X_k e^(i phase). With 2 bins this loop is empty.
            const double phase = 2.0 * pi * double (k) * t / n;
            sum += 2.0 * (x[k].re * std::cos (phase) - x[k].im * std::sin (phase));
        }
        out[size_t (t)] = sum;
    }
    return out;
}

void expectMatchesDirectInverse (const ComplexSignal32& spectrum, const Signal32& out)
{
    const int bins = spectrum.getNumSamples();
    ASSERT_EQ (out.getNumChannels(), spectrum.getNumChannels());
    ASSERT_EQ (out.getNumSamples(), 2 * bins - 2);
    for (int c = 0; c < spectrum.getNumChannels(); ++c)
    {
        const auto expected = directInverse (spectrum.getChannel (c), bins);
        // The tolerance grows with the bin count: 1e-5 x 33 = 3.3e-4 for 33 bins.
        for (int t = 0; t < out.getNumSamples(); ++t)
            ASSERT_NEAR (out.getChannel (c)[t], expected[size_t (t)], 1e-5 * bins) << "channel " << c << " sample " << t;
    }
}

} // namespace

TEST (FourierTransform, DcGivesOnesAndNyquistAlternatesUnscaledWhateverTheirImaginaryParts)
{
    FourierTransform transform;
    ComplexSignal32 spectrum (2, 1025);
    spectrum.getChannel (0)[0] = { 1.0f, 5.0f };
    spectrum.getChannel (1)[1024] = { 1.0f, -3.0f };

    const Signal32 out = transform.inverseReal (spectrum);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 2048);
    for (int t = 0; t < 2048; ++t)
    {
        // A unit DC bin gives exactly 1 at every sample, so the inverse carries no 1/n factor. The
        // Nyquist channel alternates +1 and -1.
        ASSERT_FLOAT_EQ (out.getChannel (0)[t], 1.0f);
        ASSERT_FLOAT_EQ (out.getChannel (1)[t], t % 2 == 0 ? 1.0f : -1.0f);
    }

    // the spectrum is left as it was
    EXPECT_EQ (spectrum.getChannel (0)[0].im, 5.0f);
}

TEST (FourierTransform, EveryChannelMatchesTheDirectInverseAcrossLengthChanges)
{
    // one transform object through a sequence of lengths, re-planning and reusing its plan
    FourierTransform transform;
    // Repeats and jumps between sizes: 33, 2, 129 and 3 bins give 64, 2, 256 and 4 samples, and
    // each seed equals its bin count.
    for (int bins : { 33, 33, 2, 129, 3, 33 })
    {
        SCOPED_TRACE (bins);
        const ComplexSignal32 spectrum = randomSpectrum (3, bins, std::uint32_t (bins));
        const Signal32 out = transform.inverseReal (spectrum);
        expectMatchesDirectInverse (spectrum, out);

        // A new transform on the same spectrum must agree bit for bit with the reused one.
        FourierTransform fresh;
        const Signal32 reference = fresh.inverseReal (spectrum);
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < out.getNumSamples(); ++t)
                ASSERT_EQ (out.getChannel (c)[t], reference.getChannel (c)[t]);
    }
}

TEST (FourierTransform, WritesIntoAGivenOutputAndLeavesMisshapenOnesAlone)
{
    FourierTransform transform;
    const ComplexSignal32 spectrum = randomSpectrum (2, 17, 4);

    // Three channels of 32 samples preset to 7. The 17-bin spectrum fills the first two, and the
    // third keeps its 7.
    Signal32 wide (3, 32, 7.0f);
    transform.inverseReal (spectrum, wide);
    expectMatchesDirectInverse (spectrum, wide.extractChannels (0, 2));
    EXPECT_EQ (wide.getChannel (2)[0], 7.0f);

    // One sample short of 32, so this output is not written at all.
    Signal32 tooShort (2, 31, 7.0f);
    transform.inverseReal (spectrum, tooShort);
    EXPECT_EQ (tooShort.getChannel (0)[0], 7.0f);

    // bins that do not make a power of two, or no spectrum at all
    EXPECT_EQ (transform.inverseReal (randomSpectrum (1, 0, 1)).getNumSamples(), 0);
    // 4 bins give 6 samples, not a power of two: the output has that length but stays all zero.
    const Signal32 odd = transform.inverseReal (randomSpectrum (1, 4, 1));
    ASSERT_EQ (odd.getNumSamples(), 6);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (odd.getChannel (0)[t], 0.0f);
}
