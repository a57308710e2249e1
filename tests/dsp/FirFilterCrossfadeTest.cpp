#include "tests/TestSignals.h"
#include "dsp/FirFilter.h"
#include "dsp/prim/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::audio::test
{

namespace
{
    constexpr double fs = 48000.0;
    using orvel::prim::pi;

    /** Noise decaying by 40 dB over its length, as a reverberant response does. */
    std::vector<Signal32> decayingNoise (int numIRs, int length, std::uint32_t seed)
    {
        std::vector<Signal32> irs;
        for (int k = 0; k < numIRs; ++k)
        {
            Signal32 h = uniformNoise (2, length, seed + std::uint32_t (k), 0.05f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    h.getChannel (c)[i] *= float (std::pow (0.01, double (i) / length));
            irs.push_back (h);
        }
        return irs;
    }

    /** A stereo 440 Hz tone at -6 dBFS. */
    Signal32 tone (int length)
    {
        Signal32 x (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                x.getChannel (c)[i] = 0.5f * float (std::sin (2.0 * pi * 440.0 * i / fs + c));
        return x;
    }

    /** Output channel 0 of the filter, driven by processSummed or processMultiple. */
    std::vector<float> run (FirFilter& f, const Signal32& block, bool summed)
    {
        const Signal32 out = summed ? f.processSummed (block) : f.processMultiple (block).front();
        return std::vector<float> (out.getChannel (0), out.getChannel (0) + out.getNumSamples());
    }
} // namespace

TEST (FirFilterCrossfade, NewResponsesFadeInWithoutAClickThenConvolveExactly)
{
    // A tone through a filter whose responses change twice, the second time during the first
    // fade. Before the first change the output is the old responses' convolution, once both
    // fades have passed the newest one's; between them it must not click.
    const int length = 3000;
    const int fade = 960;
    const int total = 24000;
    const int firstChange = 12000;
    const int secondChange = firstChange + 300;
    const Signal32 x = tone (total);
    const std::vector<std::vector<Signal32>> sets { decayingNoise (2, length, 1), decayingNoise (2, length, 3),
                                                    decayingNoise (2, length, 5) };

    for (const int layout : { -1, 256, 512 })
        for (const bool summed : { false, true })
            for (const auto& blocks : { std::vector<int> { 100 }, std::vector<int> { 256, 1, 0, 37, 512, 218 } })
            {
                const std::string name = "layout " + std::to_string (layout) + (summed ? ", summed" : ", separate")
                                         + ", blocks of " + std::to_string (blocks.front()) + (blocks.size() > 1 ? " ..." : "");
                SCOPED_TRACE (name);

                // the steady responses, each on its own
                std::vector<std::vector<float>> steady;
                for (const auto& irs : sets)
                {
                    FirFilter f;
                    f.setMultipleIRs (irs, layout);
                    steady.push_back (run (f, x, summed));
                }

                FirFilter f;
                f.setResponseCrossfade (fade);
                f.setMultipleIRs (sets[0], layout);
                std::vector<float> y;
                int changedAt = total; // where the first change took effect: a block start
                for (int start = 0, k = 0; start < total; ++k)
                {
                    const int n = std::min (blocks[size_t (k) % blocks.size()], total - start);
                    for (const auto& [at, which] : { std::pair { firstChange, 1 }, { secondChange, 2 } })
                        if (start <= at && at < start + std::max (n, 1))
                        {
                            FirFilter prepared;
                            prepared.setMultipleIRs (sets[size_t (which)], layout);
                            f.adoptResponses (prepared, layout);
                            changedAt = std::min (changedAt, start);
                        }
                    const auto out = run (f, x.extractSection (start, n), summed);
                    y.insert (y.end(), out.begin(), out.end());
                    start += n;
                }

                const float tolerance = 1e-5f;
                for (int i = 0; i < changedAt; ++i)
                    ASSERT_NEAR (y[size_t (i)], steady[0][size_t (i)], tolerance) << "sample " << i;
                for (int i = secondChange + 2 * length + 3 * fade; i < total; ++i)
                    ASSERT_NEAR (y[size_t (i)], steady[2][size_t (i)], tolerance) << "sample " << i;

                const double before = highBandPeakDb (y, 6000, changedAt - 512, fs, 3000.0);
                const double after = highBandPeakDb (y, changedAt - 512, total, fs, 3000.0);
                EXPECT_LT (before, -100.0);
                EXPECT_LT (after, -100.0);
            }
}

TEST (FirFilterCrossfade, WithoutACrossfadeTheSameChangeClicks)
{
    // the measure above tells a switch from a fade
    const int total = 24000;
    const Signal32 x = tone (total);
    FirFilter f;
    f.setMultipleIRs (decayingNoise (1, 3000, 1), 256);
    std::vector<float> y;
    for (int start = 0; start < total; start += 256)
    {
        if (start == 12032)
            f.setMultipleIRs (decayingNoise (1, 3000, 3), 256);
        const auto out = run (f, x.extractSection (start, std::min (256, total - start)), true);
        y.insert (y.end(), out.begin(), out.end());
    }
    EXPECT_GT (highBandPeakDb (y, 11000, total, fs, 3000.0), -60.0);
}

TEST (FirFilterCrossfade, AfterLongEnoughSilenceNewResponsesApplyAtOnce)
{
    // A tone, silence, a change of responses, the tone again. When the silence is longer than
    // any piece reaches back there is nothing to fade from: the output is the old responses'
    // convolution of the first tone plus the new ones' of the second. After a shorter silence
    // the pieces that still hold the first tone fade as before.
    const int toneEnd = 4000;
    const int total = 24576;
    const std::vector<Signal32> oldIRs = decayingNoise (2, 3000, 1), newIRs = decayingNoise (2, 3000, 3);

    for (const int layout : { -1, 512 })
        for (const auto& [changeAt, silentEnough] : { std::pair { 12288, true }, { 4096, false } })
        {
            SCOPED_TRACE ("layout " + std::to_string (layout) + ", change at " + std::to_string (changeAt));
            Signal32 before = tone (total), after = tone (total);
            for (int c = 0; c < 2; ++c)
            {
                std::fill (before.getChannel (c) + toneEnd, before.getChannel (c) + total, 0.0f);
                std::fill (after.getChannel (c), after.getChannel (c) + changeAt, 0.0f);
            }

            FirFilter oldOnly, newOnly;
            oldOnly.setMultipleIRs (oldIRs, layout);
            newOnly.setMultipleIRs (newIRs, layout);
            std::vector<float> expected = run (oldOnly, before, true);
            const auto second = run (newOnly, after, true);
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] += second[i];

            // setMultipleIRs in head mode, adoptResponses in block mode: both install alike
            FirFilter f;
            f.setResponseCrossfade (960);
            f.setMultipleIRs (oldIRs, layout);
            std::vector<float> y;
            for (int start = 0; start < total; start += 256)
            {
                if (start == changeAt && layout < 0)
                    f.setMultipleIRs (newIRs, layout);
                else if (start == changeAt)
                {
                    FirFilter prepared;
                    prepared.setMultipleIRs (newIRs, layout);
                    f.adoptResponses (prepared, layout);
                }
                const auto out = run (f, (before + after).extractSection (start, 256), true);
                y.insert (y.end(), out.begin(), out.end());
            }

            float worst = 0.0f;
            for (size_t i = 0; i < y.size(); ++i)
                worst = std::max (worst, std::fabs (y[i] - expected[i]));
            if (silentEnough)
                EXPECT_LT (worst, 1e-5f);
            else
                EXPECT_GT (worst, 1e-3f);
        }
}

} // namespace orvel::audio::test
