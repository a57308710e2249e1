#include "ReverberationProbe.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace orvel::audio::test
{

using P = Reverberation::Parameter;

namespace
{
    constexpr int numLines = Reverberation::numLines;

    void prepare (ReverberationProbe& engine, int channels, double sampleRate)
    {
        const AudioFormat format (channels, sampleRate);
        ASSERT_TRUE (engine.setFormat (format, format));
    }

    /** Runs the network on `input` in blocks of the given lengths, used in turn. */
    std::vector<std::vector<float>> render (ReverberationProbe& engine, const Signal32& input,
                                            const std::vector<int>& blockLengths)
    {
        const int channels = input.getNumChannels();
        auto out = std::vector<std::vector<float>> (size_t (channels));
        int start = 0;
        for (size_t b = 0; start < input.getNumSamples(); ++b)
        {
            const int n = std::min (blockLengths[b % blockLengths.size()], input.getNumSamples() - start);
            const Signal32 result = engine.processTail (input.extractSection (start, n));
            EXPECT_EQ (result.getNumChannels(), channels);
            EXPECT_EQ (result.getNumSamples(), n);
            for (int c = 0; c < channels; ++c)
                out[size_t (c)].insert (out[size_t (c)].end(), result.getChannel (c), result.getChannel (c) + n);
            start += n;
        }
        return out;
    }

    /** Reverberation time from the energy decay curve (backward-integrated squared output):
        the slope of a least-squares line through the curve between -5 and -35 dB, extended to
        60 dB. */
    double measureReverbTime (const std::vector<float>& response, double sampleRate)
    {
        std::vector<double> decay (response.size());
        double energy = 0.0;
        for (size_t i = response.size(); i-- > 0;)
        {
            energy += double (response[i]) * double (response[i]);
            decay[i] = energy;
        }

        double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
        int count = 0;
        for (size_t i = 0; i < decay.size(); ++i)
        {
            const double level = 10.0 * std::log10 (decay[i] / decay[0]);
            if (level > -5.0)
                continue;
            if (level < -35.0)
                break;
            const double t = double (i) / sampleRate;
            sumT += t;
            sumL += level;
            sumTT += t * t;
            sumTL += t * level;
            ++count;
        }
        const double slope = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
        return -60.0 / slope;
    }
} // namespace

TEST (ReverberationTail, LineLengthsFollowRoomSizeAndTailChannel)
{
    ReverberationProbe mono;
    const int expected[numLines] = { 3520, 3647, 3784, 3931, 4091, 4263, 4452, 4657,
                                     4883, 5131, 5406, 5712, 6055, 6442, 6882, 7386 };
    for (int l = 0; l < numLines; ++l)
        EXPECT_EQ (mono.lineLength (0, l), expected[l]) << "line " << l;

    ReverberationProbe stereo;
    prepare (stereo, 2, 48000.0);
    EXPECT_EQ (stereo.lineLength (1, 0), 3583);
    EXPECT_EQ (stereo.lineLength (1, 15), 7518);
    for (int l = 0; l < numLines; ++l)
        EXPECT_EQ (stereo.lineLength (0, l), expected[l]) << "line " << l;

    // four channels: the factors 1, r^2, r, r^3 interleave the front and rear pairs
    ReverberationProbe quad;
    prepare (quad, 4, 48000.0);
    ASSERT_EQ (quad.tailChannels, 4);
    for (int l = 0; l < numLines; ++l)
    {
        EXPECT_EQ (quad.lineLength (0, l), expected[l]) << "line " << l;
        EXPECT_LT (quad.lineLength (0, l), quad.lineLength (2, l)) << "line " << l;
        EXPECT_LT (quad.lineLength (2, l), quad.lineLength (1, l)) << "line " << l;
        EXPECT_LT (quad.lineLength (1, l), quad.lineLength (3, l)) << "line " << l;
    }
}

TEST (ReverberationTail, EachLineGetsItsPartnersFeedbackAndBothInputShares)
{
    // At 40 kHz the damping frequency can reach the Nyquist frequency, where the damping
    // passes the signal unchanged; a low decay ratio of 100 % bypasses the shelves. With the
    // lines preset to constants and a feedback gain of 1/4, what each line receives follows
    // from the Hadamard matrix alone.
    struct Case
    {
        int channels;
        std::vector<int> sourceOnEvenLines;
        std::vector<int> sourceOnOddLines;
    };
    const Case cases[] = {
        { 1, { 0 }, { 0 } },
        { 2, { 1, 0 }, { 1, 0 } },
        { 4, { 2, 3, 0, 1 }, { 1, 0, 3, 2 } },
    };

    for (const auto& k : cases)
    {
        ReverberationProbe engine;
        prepare (engine, k.channels, 40000.0);
        engine.setParameterValue (P::DampingFrequency, 20000.0f, false);
        ASSERT_EQ (engine.tailChannels, k.channels);

        const auto lineValue = [] (int c, int l) { return 0.01f * float (l + 1) - 0.03f * float (c); };
        for (int c = 0; c < k.channels; ++c)
        {
            for (int l = 0; l < numLines; ++l)
            {
                const int length = engine.lineLength (c, l);
                const std::vector<float> held (size_t (length), lineValue (c, l));
                engine.line[c][l].write (held.data(), length);
                engine.feedbackGain[l] = 0.25f;
            }
        }

        const int n = 5;
        Signal32 input (k.channels, n);
        for (int c = 0; c < k.channels; ++c)
            for (int i = 0; i < n; ++i)
                input.getChannel (c)[i] = 0.5f * float (c + 1) - 0.125f * float (i);

        const Signal32 output = engine.processTailFrame (input);
        ASSERT_EQ (output.getNumChannels(), k.channels);
        ASSERT_EQ (output.getNumSamples(), n);

        const auto mixed = [&] (int c, int l)
        {
            double sum = 0.0;
            for (int j = 0; j < numLines; ++j)
                sum += (__builtin_popcount (unsigned (l & j)) % 2 == 0 ? 0.25 : -0.25) * double (lineValue (c, j));
            return sum;
        };

        for (int c = 0; c < k.channels; ++c)
        {
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR (output.getChannel (c)[i], mixed (c, 15), 1e-6) << "channel " << c;

            for (int l = 0; l < numLines; ++l)
            {
                const int s = (l % 2 == 0 ? k.sourceOnEvenLines : k.sourceOnOddLines)[size_t (c)];
                std::vector<float> written (static_cast<size_t> (n));
                engine.line[c][l].read (n, written.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    const double expected = mixed (s, l) + 0.35 * double (input.getChannel (s)[i])
                                            + 0.65 * double (input.getChannel (c)[i]);
                    EXPECT_NEAR (written[size_t (i)], expected, 1e-6)
                        << k.channels << " channels, line " << l << ", channel " << c << ", sample " << i;
                }
            }
        }
    }
}

TEST (ReverberationTail, ImpulseComesOutAfterTheShortestLine)
{
    ReverberationProbe engine;
    const int shortest = engine.lineLength (0, 0);
    const auto out = render (engine, test::impulse (1, 8000), { 8000 })[0];

    for (int i = 0; i < shortest; ++i)
        ASSERT_EQ (out[size_t (i)], 0.0f) << "sample " << i;
    EXPECT_NE (out[size_t (shortest)], 0.0f);
}

TEST (ReverberationTail, OutputDoesNotDependOnHowTheInputIsCutIntoBlocks)
{
    for (int channels : { 1, 2, 4 })
    {
        std::mt19937 random (channels);
        std::normal_distribution<float> noise;
        Signal32 input (channels, 30000);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 600; ++i)
                input.getChannel (c)[i] = noise (random);

        ReverberationProbe whole, pieces;
        prepare (whole, channels, 44100.0);
        prepare (pieces, channels, 44100.0);
        for (auto* engine : { &whole, &pieces })
            engine->setParameterValue (P::LowDecayRatio, 150.0f, false);

        const auto reference = render (whole, input, { 30000 });
        const auto cut = render (pieces, input, { 1, 7, 64, 0, 100, 333, 3240, 4096, 9000 });
        EXPECT_EQ (cut, reference) << channels << " channels";
    }
}

TEST (ReverberationTail, AfterNewDecaysAndAResetItAnswersLikeANewNetwork)
{
    // the filters run from lanes kept between blocks: new taps and cleared histories must reach them
    for (int channels : { 1, 2, 4 })
    {
        ReverberationProbe used, fresh;
        prepare (used, channels, 44100.0);
        prepare (fresh, channels, 44100.0);
        render (used, test::uniformNoise (channels, 5000, 3, 0.5f), { 1, 2, 16, 3, 100 });

        for (auto* engine : { &used, &fresh })
        {
            engine->setParameterValue (P::LowDecayRatio, 150.0f, true);
            engine->setParameterValue (P::DampingFrequency, 4000.0f, true);
            engine->reset();
        }
        // reset clears the filters and ramps; the lines are emptied here
        for (auto& channelLines : used.line)
            for (auto& delayLine : channelLines)
                delayLine.clear();

        const Signal32 impulse = test::impulse (channels, 12000);
        EXPECT_EQ (render (used, impulse, { 1, 3, 64, 2 }), render (fresh, impulse, { 12000 }))
            << channels << " channels";
    }
}

TEST (ReverberationTail, ImpulseDecaysAtTheSetReverbTime)
{
    // Every line's feedback gain matches its own length, so the network loses 60 dB per
    // reverb time whatever path the energy takes; line lengths are whole samples, an error
    // below 0.03 %. At 40 kHz the damping can sit at the Nyquist frequency, where it is
    // transparent, so the broadband decay is the network's own (damping shortens only the
    // highs). What remains is the scatter of a decay curve fitted to one sparse response,
    // about 1 %: 3 % leaves room for it and still catches a wrong gain or scale.
    for (float reverbTime : { 0.5f, 2.0f, 10.0f })
    {
        ReverberationProbe engine;
        prepare (engine, 1, 40000.0);
        engine.setParameterValue (P::ReverbTime, reverbTime, false);
        engine.setParameterValue (P::DampingFrequency, 20000.0f, false);

        const int length = int (40000.0 * std::max (1.0, 1.2 * double (reverbTime)));
        const auto out = render (engine, test::impulse (1, length), { 1024 })[0];
        const double measured = measureReverbTime (out, 40000.0);
        RecordProperty ("T60_set_" + std::to_string (reverbTime), std::to_string (measured));
        EXPECT_NEAR (measured, reverbTime, 0.03 * reverbTime);
    }
}

TEST (ReverberationTail, StoredEnergyNeverGrowsAtTheExtremesOfEveryDecaySetting)
{
    struct Setting
    {
        float reverbTime, lowDecayRatio, crossover, damping, roomSize;
    };
    const Setting settings[] = {
        { 32.0f, 200.0f, 50.0f, 20000.0f, 0.0f },
        { 32.0f, 200.0f, 50.0f, 20000.0f, 100.0f },
        { 32.0f, 200.0f, 20000.0f, 1000.0f, 0.0f },
        { 32.0f, 100.0f, 50.0f, 20000.0f, 0.0f },
        { 32.0f, 20.0f, 50.0f, 20000.0f, 100.0f },
        { 32.0f, 20.0f, 20000.0f, 1000.0f, 0.0f },
        { 1.0f, 20.0f, 50.0f, 20000.0f, 100.0f },
        { 0.1f, 20.0f, 50.0f, 1000.0f, 100.0f },
        { 0.3f, 20.0f, 50.0f, 20000.0f, 100.0f },
        { 0.15f, 20.0f, 50.0f, 20000.0f, 100.0f },
        { 0.12f, 20.0f, 50.0f, 20000.0f, 100.0f },
        { 0.5f, 20.0f, 1000.0f, 20000.0f, 100.0f },
        { 0.2f, 20.0f, 5000.0f, 20000.0f, 60.0f },
        { 0.1f, 20.0f, 20000.0f, 20000.0f, 100.0f },
        { 0.1f, 20.0f, 2000.0f, 1000.0f, 100.0f },
        { 0.1f, 200.0f, 20000.0f, 20000.0f, 0.0f },
    };

    // Single-precision filters end in rounding noise near the smallest float rather than at
    // 0; below a floor some 300 dB under the start the energy only has to stay there.
    const double floor = 1.0e-30;
    const prim::ScopedFlushToZero flushToZero; // as the engine runs it

    for (int channels : { 1, 2, 4 })
    {
        for (const auto& s : settings)
        {
            ReverberationProbe engine;
            prepare (engine, channels, 48000.0);
            engine.setParameterValue (P::ReverbTime, s.reverbTime, false);
            engine.setParameterValue (P::LowDecayRatio, s.lowDecayRatio, false);
            engine.setParameterValue (P::CrossoverFrequency, s.crossover, false);
            engine.setParameterValue (P::DampingFrequency, s.damping, false);
            engine.setParameterValue (P::RoomSize, s.roomSize, true);

            const std::string name = std::to_string (channels) + " channels, " + std::to_string (s.reverbTime)
                                     + " s, " + std::to_string (s.lowDecayRatio) + " %, "
                                     + std::to_string (s.crossover) + " Hz, " + std::to_string (s.damping)
                                     + " Hz, room " + std::to_string (s.roomSize);

            engine.processTail (test::impulse (channels, 1));
            double previous = engine.lineEnergy();
            ASSERT_GT (previous, 0.0) << name;

            const int step = 24000;
            const Signal32 silence (channels, step);
            for (int k = 0; k < 16; ++k)
            {
                const Signal32 out = engine.processTail (silence);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < step; ++i)
                        ASSERT_TRUE (std::isfinite (out.getChannel (c)[i])) << name;

                const double energy = engine.lineEnergy();
                ASSERT_LE (energy, std::max (previous, floor)) << name << ", after " << (k + 1) * step << " samples";
                previous = energy;
            }
        }
    }
}

} // namespace orvel::audio::test
