/*
 * Checks AudioFormat's default speaker layouts. Each count from one to eight gets fixed x, y
 * positions and kinds, and other counts get unassigned speakers. getSpeaker falls back to an
 * unassigned position outside the channel range.
 */
#include "dsp/orvel_dsp.h"

#include <gtest/gtest.h>

using namespace orvel::audio;

TEST (AudioFormat, DefaultLayoutsForOneToEightChannels)
{
    struct XY
    {
        float x, y;
        int kind;
    };
    // Expected x, y and kind for each speaker; the LFE entry alone has kind 2 and sits at 0, 0.
    const XY L { -1, 1, 0 }, R { 1, 1, 0 }, C { 0, 1, 0 }, LFE { 0, 0, 2 }, Ls { -1, -1, 0 }, Rs { 1, -1, 0 },
        Sl { -1, 0, 0 }, Sr { 1, 0, 0 };
    // Row n - 1 lists the n-channel layout in channel order, e.g. six channels give L, R, C, LFE,
    // Ls, Rs.
    const std::vector<std::vector<XY>> layouts {
        { C },
        { L, R },
        { L, R, LFE },
        { L, R, Ls, Rs },
        { L, R, C, Ls, Rs },
        { L, R, C, LFE, Ls, Rs },
        { L, R, C, Ls, Rs, Sl, Sr },
        { L, R, C, LFE, Ls, Rs, Sl, Sr },
    };
    for (int n = 1; n <= 8; ++n)
    {
        const AudioFormat f (n, 44100.0);
        ASSERT_EQ (f.numChannels, n);
        EXPECT_EQ (f.sampleRate, 44100.0);
        ASSERT_EQ (int (f.speakers.size()), n);
        for (int c = 0; c < n; ++c)
        {
            const auto& e = layouts[size_t (n - 1)][size_t (c)];
            EXPECT_EQ (f.speakers[size_t (c)], SpeakerPosition (e.x, e.y, 0, e.kind)) << n << " channels, speaker " << c;
            // The fourth field, w, is -1 for every speaker of a default layout.
            EXPECT_EQ (f.speakers[size_t (c)].w, -1.0f);
        }
    }
}

TEST (AudioFormat, OtherCountsGetUnassignedSpeakers)
{
    const AudioFormat nine (9, 48000.0);
    ASSERT_EQ (nine.speakers.size(), 9u);
    for (const auto& s : nine.speakers)
        EXPECT_EQ (s, SpeakerPosition());
    EXPECT_EQ (SpeakerPosition().kind, SpeakerPosition::unassigned);
    EXPECT_TRUE (AudioFormat (0, 48000.0).speakers.empty());

    const AudioFormat empty;
    EXPECT_EQ (empty.numChannels, 0);
    EXPECT_EQ (empty.sampleRate, 0.0);
    EXPECT_TRUE (empty.speakers.empty());
}

TEST (AudioFormat, PositionsCompareAllFiveFields)
{
    // b starts as a copy, so changing only w, or only kind, must be enough to break equality.
    SpeakerPosition a (1, 1, 0, 0), b = a;
    EXPECT_EQ (a, b);
    b.w = 0;
    EXPECT_NE (a, b);
    EXPECT_NE (a, SpeakerPosition (1, 1, 0, 1));
    EXPECT_TRUE (SpeakerPosition (0, 1, 0, SpeakerPosition::mono).isFullRange());
    EXPECT_FALSE (SpeakerPosition (0, 1, 0, SpeakerPosition::lowFrequencyEffects).isFullRange());
}

TEST (AudioFormat, AChannelWithoutAListedSpeakerHasAnUnassignedOne)
{
    const AudioFormat stereo (2, 48000.0);
    EXPECT_EQ (stereo.getSpeaker (0), stereo.speakers[0]);
    EXPECT_EQ (stereo.getSpeaker (1), stereo.speakers[1]);
    // Negative and past-the-end channels alike give the default unassigned position, not an
    // element of speakers.
    for (const int channel : { -1, 2, 100 })
        EXPECT_EQ (stereo.getSpeaker (channel), SpeakerPosition()) << "channel " << channel;
}
