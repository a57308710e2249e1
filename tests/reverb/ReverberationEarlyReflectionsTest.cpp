#include "ReflectionsProbe.h"

#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvel::audio;
using orvel::MathEx;
using P = Reverberation::Parameter;

namespace
{
double energy (const Signal32& s, int channel, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += double (s.getChannel (channel)[i]) * double (s.getChannel (channel)[i]);
    return sum;
}
} // namespace

TEST (EarlyReflections, ResponseLengthFollowsTheRoomSizeAndTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        float roomSize;
        int length;
    };

    // the default pattern (the first hall), whose spread delay is 30 ms
    for (const Case& c : { Case { 48000.0, 30.0f, 10170 }, Case { 44100.0, 30.0f, 9344 }, Case { 48000.0, 0.0f, 3672 } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, room size " << c.roomSize);
        ReflectionsProbe engine (AudioFormat (2, c.sampleRate));
        engine.set (P::RoomSize, c.roomSize);

        const auto responses = engine.createEarlyReflections();
        ASSERT_EQ (responses.size(), 2u);
        for (const Signal32& response : responses)
        {
            EXPECT_EQ (response.getNumChannels(), 2);
            EXPECT_EQ (response.getNumSamples(), c.length);
            EXPECT_GT (peakOf (response), 0.0f);
        }
    }
}

TEST (EarlyReflections, EqualSettingsAndFormatsGiveIdenticalResponses)
{
    ReflectionsProbe first (AudioFormat (2, 48000.0));
    ReflectionsProbe second (AudioFormat (2, 48000.0));

    const auto a = first.createEarlyReflections();
    const auto again = first.createEarlyReflections();
    const auto b = second.createEarlyReflections();

    ASSERT_EQ (a.size(), 2u);
    for (size_t k = 0; k < a.size(); ++k)
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (channelsEqual (a[k], c, again[k], c));
            EXPECT_TRUE (channelsEqual (a[k], c, b[k], c));
        }

    // every path draws its own noise
    EXPECT_FALSE (channelsEqual (a[0], 0, a[1], 0));
    EXPECT_FALSE (channelsEqual (a[0], 0, a[0], 1));
}

TEST (EarlyReflections, LevelsBelowMinus24DecibelsScaleOneShape)
{
    // the decay law stops following the level at -24 dB: below it only the overall level falls
    const float ratio = MathEx::fromDecibel (-48.0f) / MathEx::fromDecibel (-24.0f);

    for (float roomSize : { 0.0f, 30.0f, 100.0f })
    {
        SCOPED_TRACE (testing::Message() << "room size " << roomSize);
        ReflectionsProbe engine (AudioFormat (2, 48000.0));
        engine.set (P::RoomSize, roomSize);

        engine.set (P::EarlyReflectionsLevel, -24.0f);
        const auto loud = engine.createEarlyReflections();
        engine.set (P::EarlyReflectionsLevel, -48.0f);
        const auto soft = engine.createEarlyReflections();

        ASSERT_EQ (loud.size(), soft.size());
        for (size_t k = 0; k < loud.size(); ++k)
        {
            const float tolerance = 1.0e-5f * peakOf (loud[k]) * ratio;
            ASSERT_GT (tolerance, 0.0f);
            for (int c = 0; c < loud[k].getNumChannels(); ++c)
                for (int i = 0; i < loud[k].getNumSamples(); ++i)
                    ASSERT_NEAR (soft[k].getChannel (c)[i], loud[k].getChannel (c)[i] * ratio, tolerance)
                        << "response " << k << ", channel " << c << ", sample " << i;
        }
    }
}

TEST (EarlyReflections, SmallRoomsAtTheLowestLevelStayFiniteForEveryPattern)
{
    // the decay factor per second alone would exceed single precision here
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    engine.set (P::RoomSize, 0.0f);
    engine.set (P::EarlyReflectionsLevel, -48.0f);
    engine.set (P::ReverbTime, 0.1f);

    for (int pattern = 0; pattern <= 10; ++pattern)
    {
        SCOPED_TRACE (testing::Message() << "pattern " << pattern);
        engine.set (P::ReflectionPattern, float (pattern));

        const auto responses = engine.createEarlyReflections();
        ASSERT_EQ (responses.size(), 2u);
        for (const Signal32& response : responses)
        {
            EXPECT_TRUE (allFinite (response));
            EXPECT_GT (peakOf (response), 0.0f);
        }
    }
}

TEST (EarlyReflections, LowFrequencyAndUnassignedSpeakersGetSilentPathsAndLeaveTheOthersAlone)
{
    // the six-channel layout with every speaker full-range; its channel 3 is the LFE position
    AudioFormat reference (6, 48000.0);
    reference.speakers[3].kind = SpeakerPosition::fullRange;
    const auto expected = ReflectionsProbe (reference).createEarlyReflections();
    ASSERT_EQ (expected.size(), 6u);

    struct Case
    {
        int channel;
        int kind;
    };

    for (const Case& c : { Case { 3, SpeakerPosition::lowFrequencyEffects }, Case { 2, SpeakerPosition::unassigned } })
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel << " of kind " << c.kind);
        AudioFormat format = reference;
        format.speakers[size_t (c.channel)].kind = c.kind;
        const auto responses = ReflectionsProbe (format).createEarlyReflections();
        ASSERT_EQ (responses.size(), 6u);

        for (int k = 0; k < 6; ++k)
        {
            for (int i = 0; i < 6; ++i)
            {
                if (k == c.channel || i == c.channel)
                    EXPECT_TRUE (isSilent (responses[size_t (k)], i)) << "path " << i << " to " << k;
                else
                    EXPECT_TRUE (channelsEqual (responses[size_t (k)], i, expected[size_t (k)], i))
                        << "path " << i << " to " << k;
            }
        }
    }
}

TEST (EarlyReflections, FrontToRearPathsArriveLaterAndSixDecibelsLower)
{
    // quadraphonic: L and R at the front, Ls and Rs at the rear. The first plate pattern has
    // pan 0 on every row, so front and rear speakers get equal weights, and a spread delay of
    // 9 ms: 432 samples at room size 0.
    ReflectionsProbe engine (AudioFormat (4, 48000.0));
    engine.set (P::ReflectionPattern, 5.0f);
    engine.set (P::RoomSize, 0.0f);

    const auto responses = engine.createEarlyReflections();
    ASSERT_EQ (responses.size(), 4u);
    const Signal32& front = responses[0]; // to L
    const Signal32& rear = responses[2];  // to Ls
    const int length = front.getNumSamples();

    // from L: the same-depth path starts at once, the rear path only after the spread delay
    const double frontEarly = energy (front, 0, 0, 400);
    const double rearEarly = energy (rear, 0, 0, 400);
    EXPECT_GT (frontEarly, 0.0);
    EXPECT_LT (rearEarly, 0.01 * frontEarly);

    // the same bursts with their own noise, 6 dB down in power and amplitude alike
    const double lossDb = 10.0 * std::log10 (energy (rear, 0, 0, length) / energy (front, 0, 0, length));
    EXPECT_NEAR (lossDb, -6.0, 1.0);

    // and from Ls the other way round
    EXPECT_LT (energy (front, 2, 0, 400), 0.01 * energy (rear, 2, 0, 400));
}

TEST (EarlyReflections, BurstsRiseFromMinus24DecibelsThenFallAndAreWeightedBySpeakerDistance)
{
    // stereo front speakers 2 apart: pan +1 keeps only the input's own speaker, pan -1 only the other
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    const int attack = 48;
    const int decay = 96;
    const float b = MathEx::fromDecibel (-24.0f);

    for (float pan : { 1.0f, -1.0f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "pan " << pan);
        unsigned int seed = 12345;
        const Signal32 burst = engine.createEnvelopedNoise (0, 0.001f, 0.002f, pan, seed);
        ASSERT_EQ (burst.getNumChannels(), 2);
        ASSERT_EQ (burst.getNumSamples(), attack + decay);

        // the seed continues the stream the burst was drawn from
        NoiseGenerator noise (2, NoiseGenerator::gaussian, 1.0f, 0.0f);
        noise.setSeed (12345);
        const Signal32 raw = noise.generate (attack + decay);
        EXPECT_EQ (seed, noise.getSeed());

        // envelope factors: -24 dB first, just below 0 dB at the end of the attack, 0 dB at the
        // start of the decay, then down towards -24 dB
        const int at[4] = { 0, attack - 1, attack, attack + decay - 1 };
        const float envelope[4] = { b, std::pow (b, 1.0f / float (attack)), 1.0f,
                                    std::pow (b, float (decay - 1) / float (decay)) };
        const float weights[2] = { 0.5f * std::sqrt (1.0f + pan), 0.5f * std::sqrt (1.0f - pan) };

        for (int k = 0; k < 2; ++k)
            for (int e = 0; e < 4; ++e)
            {
                const float expected = raw.getChannel (k)[at[e]] * weights[k] * envelope[e];
                EXPECT_NEAR (burst.getChannel (k)[at[e]], expected, 1.0e-5f * std::fabs (expected) + 1.0e-9f)
                    << "channel " << k << ", sample " << at[e];
            }
    }
}

TEST (EarlyReflections, InstalledResponsesAreTheBuiltOnes)
{
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    const auto responses = engine.createEarlyReflections();
    const int length = responses[0].getNumSamples();

    // output k sums input i convolved with channel i of response k
    for (int i = 0; i < 2; ++i)
    {
        engine.earlyFilter.reset();
        const Signal32 out = engine.earlyFilter.processSummed (impulse (2, i, length));
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int k = 0; k < 2; ++k)
        {
            const float tolerance = 1.0e-5f * peakOf (responses[size_t (k)]);
            for (int n = 0; n < length; ++n)
                ASSERT_NEAR (out.getChannel (k)[n], responses[size_t (k)].getChannel (i)[n], tolerance)
                    << "path " << i << " to " << k << ", sample " << n;
        }
    }
}

TEST (EarlyReflections, RebuildsWithoutChannelsKeepTheInstalledResponses)
{
    ReflectionsProbe engine (AudioFormat (2, 48000.0));
    const auto installed = engine.createEarlyReflections();
    const Signal32 diffusion = engine.createDiffusion (2, 0.1f);

    for (bool noInputs : { true, false })
    {
        SCOPED_TRACE (noInputs ? "no input channels" : "no output channels");
        ReflectionsProbe broken (AudioFormat (2, 48000.0));
        (noInputs ? broken.inputFormat : broken.outputFormat) = AudioFormat (0, 48000.0);

        const auto responses = broken.createEarlyReflections();
        for (const Signal32& response : responses)
            EXPECT_EQ (response.getNumChannels(), 0);
        if (! noInputs)
        {
            EXPECT_TRUE (responses.empty());
        }

        broken.updateEarlyReflections();
        broken.updatePostProcessor();

        // both filters still answer with the responses of the last usable format
        const Signal32 early = broken.earlyFilter.processSummed (impulse (2, 0, 64));
        const Signal32 post = broken.postFilter.process (impulse (2, 1, 64));
        ASSERT_EQ (early.getNumChannels(), 2);
        ASSERT_EQ (post.getNumChannels(), 2);
        for (int n = 0; n < 64; ++n)
        {
            EXPECT_NEAR (early.getChannel (1)[n], installed[1].getChannel (0)[n], 1.0e-6f);
            EXPECT_NEAR (post.getChannel (1)[n], diffusion.getChannel (1)[n], 1.0e-6f);
        }
    }
}
