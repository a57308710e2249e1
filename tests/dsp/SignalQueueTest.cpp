/*
 * Tests SignalQueue, a FIFO of signal blocks read as one continuous stream. push appends blocks,
 * get and skip consume samples across block boundaries, and peek reads without consuming.
 * test::ramp values give each sample's stream position, with channel 1 sitting 1000 above channel
 * 0. getReadPosition is the offset into the front block. A channel count of -1 means no block has
 * fixed the format yet.
 */
#include "dsp/orvel_dsp.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace orvel::audio;

namespace
{
using test::ramp;
using test::samples;
} // namespace

TEST (SignalQueue, NewQueueIsEmptyAndReadsGiveNullSignals)
{
    SignalQueue<Signal32> q;
    EXPECT_EQ (q.getNumAvailable(), 0);
    EXPECT_EQ (q.getNumChannels(), -1);
    EXPECT_TRUE (q.get (4).isNull());
    EXPECT_TRUE (q.peek (4).isNull());
    EXPECT_TRUE (q.peek (1, 4).isNull());

    q.push (Signal32()); // a null block changes nothing
    EXPECT_EQ (q.getNumChannels(), -1);
}

TEST (SignalQueue, EmptyBlockFixesTheChannelCountButQueuesNothing)
{
    SignalQueue<Signal32> q;
    // A 2×0 block fixes two channels, and a peek past the end fills both with zeros.
    q.push (Signal32 (2, 0));
    EXPECT_EQ (q.getNumChannels(), 2);
    EXPECT_EQ (q.getNumAvailable(), 0);
    const Signal32 p = q.peek (3);
    EXPECT_EQ (p.getNumChannels(), 2);
    EXPECT_EQ (samples (p, 1), std::vector<float> (3, 0.0f)); // unfilled samples are zeros
}

TEST (SignalQueue, GetCrossesBlocksAndDropsConsumedOnes)
{
    SignalQueue<Signal32> q;
    q.push (ramp (2, 3, 0));
    q.push (ramp (2, 5, 3));
    // Taking 4 from blocks of 3 and 5 drops the first block whole and leaves the read position at
    // 1 in the second, with 4 samples left.
    const Signal32 got = q.get (4);
    EXPECT_EQ (samples (got, 0), (std::vector<float> { 0, 1, 2, 3 }));
    EXPECT_EQ (samples (got, 1), (std::vector<float> { 1000, 1001, 1002, 1003 }));
    EXPECT_EQ (q.getReadPosition(), 1);
    EXPECT_EQ (q.getNumAvailable(), 4);

    SignalQueue<Signal32> q2;
    q2.push (ramp (1, 4, 0));
    q2.push (ramp (1, 4, 4));
    // Skipping exactly one whole block leaves position 0 in the next block.
    q2.skip (4);
    EXPECT_EQ (q2.getReadPosition(), 0);
    EXPECT_EQ (q2.getNumAvailable(), 4);
    EXPECT_EQ (samples (q2.peek (4)), (std::vector<float> { 4, 5, 6, 7 }));
}

TEST (SignalQueue, ABlockWithFewerChannelsThanTheFirstReadsAsSilenceInTheMissingOnes)
{
    SignalQueue<Signal32> q;
    q.push (ramp (2, 2, 0));
    q.push (ramp (1, 3, 2)); // pushed after a change of format
    // Position 0 of the stream through 5 samples: channel 1 reads zeros wherever the one-channel
    // block supplies the samples.
    EXPECT_EQ (samples (q.peek (0, 5), 1), (std::vector<float> { 1000, 1001, 0, 0, 0 }));
    const Signal32 got = q.get (5);
    EXPECT_EQ (samples (got, 0), (std::vector<float> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (samples (got, 1), (std::vector<float> { 1000, 1001, 0, 0, 0 }));
}

TEST (SignalQueue, PeekWithOffsetConsumesNothingAndLeavesTheRestZero)
{
    SignalQueue<Signal32> q;
    q.push (ramp (1, 3, 0));  // a0 a1 a2 = 0 1 2
    q.push (ramp (1, 2, 10)); // b0 b1 = 10 11
    // After skipping one sample, the stream reads 1 2 10 11.
    q.skip (1);
    // The offset counts from the read position: offset 2 lands on 10, and past the end reads 0.
    EXPECT_EQ (samples (q.peek (2, 3)), (std::vector<float> { 10, 11, 0 }));
    // A negative offset here reads the same as offset 0.
    EXPECT_EQ (samples (q.peek (-5, 2)), (std::vector<float> { 1, 2 }));
    // Peeking 6 of the 4 available pads the last two with zeros.
    EXPECT_EQ (samples (q.peek (6)), (std::vector<float> { 1, 2, 10, 11, 0, 0 }));
    EXPECT_EQ (q.getNumAvailable(), 4);
}

TEST (SignalQueue, StreamSurvivesMixedBlockSizesInAndOut)
{
    SignalQueue<Signal32> q;
    // Pushes total 217 and takes total 170. Each take runs only once enough is queued, which
    // leaves 47 queued at the end.
    const std::vector<int> pushes { 7, 1, 64, 13, 100, 3, 29 };
    const std::vector<int> takes { 5, 9, 1, 70, 2, 33, 50 };
    float next = 0;
    std::vector<float> out;
    size_t t = 0;
    for (int p : pushes)
    {
        q.push (ramp (1, p, next));
        next += float (p);
        while (t < takes.size() && takes[t] <= q.getNumAvailable())
        {
            const Signal32 got = q.get (takes[t++]);
            out.insert (out.end(), got.getChannel (0), got.getChannel (0) + got.getNumSamples());
        }
        // the read position stays inside the first block
        EXPECT_GE (q.getReadPosition(), 0);
    }
    std::vector<float> expected (out.size());
    // Concatenated takes must read 0, 1, 2 and so on with no gap or repeat.
    std::iota (expected.begin(), expected.end(), 0.0f);
    EXPECT_EQ (out, expected);
    EXPECT_EQ (q.getNumAvailable(), int64_t (next) - int64_t (out.size()));
}

TEST (SignalQueue, CopiesShareQueuedBlocksAndClearResetsEverything)
{
    SignalQueue<Signal32> q;
    Signal32 block = ramp (1, 4, 0);
    q.push (block);
    // The copy shares the queued block, but skip on q leaves the copy's read state alone.
    SignalQueue<Signal32> copy = q;
    q.skip (2);
    EXPECT_EQ (copy.getNumAvailable(), 4);
    EXPECT_EQ (samples (copy.get (4)), (std::vector<float> { 0, 1, 2, 3 }));

    q.clear();
    EXPECT_EQ (q.getNumAvailable(), 0);
    EXPECT_EQ (q.getReadPosition(), 0);
    EXPECT_EQ (q.getNumChannels(), -1);
}

TEST (SignalQueue, TakingMoreThanQueuedLeavesTheQueueIntact)
{
    SignalQueue<Signal32> q;
    q.push (ramp (1, 3, 0));
    Signal32 got;
    // Debug builds stop with this message. Release builds return 5 zeros, not the 3 queued
    // samples, and the queue stays as it was. skip past the end likewise consumes nothing.
    EXPECT_DEBUG_DEATH (got = q.get (5), "more samples taken than queued");
#ifdef NDEBUG
    EXPECT_EQ (samples (got), std::vector<float> (5, 0.0f));
    q.skip (4);
    EXPECT_EQ (q.getNumAvailable(), 3);
    EXPECT_EQ (samples (q.get (3)), (std::vector<float> { 0, 1, 2 }));
#endif
}
