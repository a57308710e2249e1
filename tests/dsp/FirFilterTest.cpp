#include "tests/TestSignals.h"
#include "dsp/orvel_dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace orvel;
using namespace orvel::audio;

namespace
{
Signal32 noise (int channels, int n, std::uint32_t seed)
{
    return test::uniformNoise (channels, n, seed);
}

/** Noise that decays by 20 dB over its length, as a reverberant response does, while every
    partition still carries weight. */
Signal32 response (int channels, int length, std::uint32_t seed)
{
    Signal32 h = noise (channels, length, seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            h.getChannel (c)[i] *= std::pow (0.1f, float (i) / float (length));
    return h;
}

std::vector<float> channelOf (const Signal32& s, int c)
{
    return std::vector<float> (s.getChannel (c), s.getChannel (c) + s.getNumSamples());
}

/** y[t] = sum over j in [first, end) of h[j] x[t - j], in double precision. */
std::vector<double> convolve (const std::vector<float>& x, const std::vector<float>& h, int first = 0, int end = -1)
{
    end = end < 0 ? int (h.size()) : std::min (end, int (h.size()));
    std::vector<double> y (x.size(), 0.0);
    for (int j = first; j < end; ++j)
    {
        const double hj = h[size_t (j)];
        for (size_t t = size_t (j); t < x.size(); ++t)
            y[t] += hj * double (x[t - size_t (j)]);
    }
    return y;
}

double l1Norm (const std::vector<float>& h)
{
    double sum = 0.0;
    for (float v : h)
        sum += std::abs (double (v));
    return sum;
}

/** Float rounding of a partitioned convolution stays far below this fraction of the largest
    possible output; a misplaced sample or segment lands far above it. */
constexpr double relativeTolerance = 2.0e-6;

void expectClose (const std::vector<float>& got, const std::vector<double>& expected, double l1, const std::string& what)
{
    ASSERT_EQ (got.size(), expected.size()) << what;
    const double tolerance = relativeTolerance * std::max (l1, 1.0);
    double worst = 0.0;
    size_t at = 0;
    for (size_t t = 0; t < got.size(); ++t)
    {
        const double e = std::abs (double (got[t]) - expected[t]);
        if (! (e <= worst))
        {
            worst = e;
            at = t;
        }
    }
    EXPECT_LE (worst, tolerance) << what << ": worst error at sample " << at;
}

/** Feeds the input to `run` in blocks whose lengths cycle through `lengths`, and joins the
    blocks that come back. */
template <typename Run>
std::vector<Signal32> stream (const Signal32& input, const std::vector<int>& lengths, Run run)
{
    std::vector<Signal32> joined;
    int position = 0;
    for (size_t i = 0; position < input.getNumSamples(); ++i)
    {
        const int n = std::min (lengths[i % lengths.size()], input.getNumSamples() - position);
        const std::vector<Signal32> outs = run (input.extractSection (position, n));
        if (joined.empty())
            joined.resize (outs.size());
        for (size_t k = 0; k < outs.size(); ++k)
            joined[k] = joined[k].isNull() ? outs[k] : Signal32 (Signal32::concatenate (joined[k], outs[k]));
        position += n;
    }
    return joined;
}

const std::vector<int> irregularBlocks { 1, 7, 64, 100, 333, 1000, 2, 128, 513, 31 };

/** (offset, size) of every segment, partition by partition. */
std::vector<std::pair<int, int>> layoutOf (const FirFilter& f)
{
    std::vector<std::pair<int, int>> layout;
    for (int p = 0; p < f.getNumPartitions(); ++p)
    {
        const auto& partition = f.getPartition (p);
        for (int j = 0; j < partition.getNumSegments(); ++j)
            layout.emplace_back (partition.getOffset() + j * partition.getSize(), partition.getSize());
    }
    return layout;
}

std::vector<const void*> partitionIdentities (const FirFilter& f)
{
    std::vector<const void*> ids;
    for (int p = 0; p < f.getNumPartitions(); ++p)
        ids.push_back (&f.getPartition (p));
    return ids;
}
} // namespace

//==============================================================================
/** (offset, size, segments) of every partition. */
using Group = std::tuple<int, int, int>;

std::vector<Group> groupsOf (const FirFilter& f)
{
    std::vector<Group> groups;
    for (int p = 0; p < f.getNumPartitions(); ++p)
        groups.emplace_back (f.getPartition (p).getOffset(), f.getPartition (p).getSize(), f.getPartition (p).getNumSegments());
    return groups;
}

struct LayoutCase
{
    int blockSize;
    int length;
    int blockMode;
    int headTaps;
    std::vector<Group> partitions;
};

TEST (FirFilterLayout, GroupsOfEqualSegmentsDoubleInBothModes)
{
    const std::vector<LayoutCase> cases {
        { -1, 15, -1, 15, {} },
        { -1, 100, -1, 100, {} },
        { -1, 129, -1, 128, { { 128, 128, 8 } } },
        { -1, 1152, -1, 128, { { 128, 128, 8 } } },
        { -1, 1153, -1, 128, { { 128, 128, 8 }, { 1152, 256, 8 } } },
        { -1, 4800, -1, 128, { { 128, 128, 8 }, { 1152, 256, 8 }, { 3200, 512, 8 } } },
        { -1, 22050, -1, 128, { { 128, 128, 8 }, { 1152, 256, 8 }, { 3200, 512, 8 }, { 7296, 1024, 8 }, { 15488, 2048, 8 } } },
        { 256, 100, 256, 0, { { 0, 256, 1 } } },
        { 256, 300, 256, 0, { { 0, 256, 1 }, { 256, 256, 8 } } },
        { 256, 4800, 256, 0, { { 0, 256, 1 }, { 256, 256, 8 }, { 2304, 512, 8 } } },
        { 512, 1000, 512, 0, { { 0, 512, 1 }, { 512, 512, 8 } } },
        { 512, 22050, 512, 0, { { 0, 512, 1 }, { 512, 512, 8 }, { 4608, 1024, 8 }, { 12800, 2048, 8 } } },
        { 1024, 4800, 1024, 0, { { 0, 1024, 1 }, { 1024, 1024, 8 } } },
        // only powers of two above 128 select block mode
        { 128, 300, -1, 128, { { 128, 128, 8 } } },
        { 384, 300, -1, 128, { { 128, 128, 8 } } },
        { 0, 300, -1, 128, { { 128, 128, 8 } } },
    };

    for (const auto& c : cases)
    {
        FirFilter f (response (1, c.length, 1), c.blockSize);
        const std::string what = "B " + std::to_string (c.blockSize) + ", L " + std::to_string (c.length);
        EXPECT_EQ (f.getBlockMode(), c.blockMode) << what;
        EXPECT_EQ (f.getNumHeadTaps(), c.headTaps) << what;
        EXPECT_EQ (groupsOf (f), c.partitions) << what;

        // the segments follow the first piece without gap or overlap up to the end, and those
        // bigger than the first ones lie at least twice their size back, so their frames can
        // be spread over the calls before their output is due
        int next = c.blockMode > 0 ? 0 : c.headTaps;
        const int smallest = c.blockMode > 0 ? c.blockMode : FirFilter::maxHeadTaps;
        for (const auto& [offset, size] : layoutOf (f))
        {
            EXPECT_EQ (offset, next) << what;
            if (size > smallest)
            {
                EXPECT_GE (offset, 2 * size) << what;
            }
            next = offset + size;
        }
        EXPECT_GE (next, c.length) << what;
    }
}

TEST (FirFilterLayout, LongerResponsesKeepEveryPartitionAndItsHistory)
{
    // A kept partition carries its input history across the change, a new one starts from
    // silence; the output shows which. The new response equals the old one over the kept
    // partitions, so the output is a direct convolution whatever a partition had computed
    // ahead of time.
    constexpr int block = 256, change = 16 * block, total = 64 * block, kept = 6400;
    const Signal32 input = noise (2, total, 5);
    const Signal32 first = response (2, 3000, 1);
    Signal32 second = response (2, 9000, 2);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (second.getChannel (c), second.getChannel (c) + kept, 0.0f);
        std::copy (first.getChannel (c), first.getChannel (c) + 3000, second.getChannel (c));
    }

    FirFilter f (first, block);
    const auto before = partitionIdentities (f);
    auto run = [&f] (const Signal32& x) { return std::vector<Signal32> { f.process (x) }; };
    stream (input.extractSection (0, change), { 100, 7, 256 }, run);

    // same counts and mode: the three partitions stay, a fourth comes
    f.setImpulseResponse (second, block);
    ASSERT_EQ (groupsOf (f), (std::vector<Group> { { 0, 256, 1 }, { 256, 256, 8 }, { 2304, 512, 8 }, { 6400, 1024, 8 } }));
    auto after = partitionIdentities (f);
    after.pop_back();
    EXPECT_EQ (after, before);
    const auto out = stream (input.extractSection (change, total - change), { 100, 7, 256 }, run).front();

    for (int c = 0; c < 2; ++c)
    {
        const auto x = channelOf (input, c);
        auto xAfter = x;
        std::fill (xAfter.begin(), xAfter.begin() + change, 0.0f);
        const auto h = channelOf (second, c);
        const auto head = convolve (x, h, 0, kept);
        const auto tail = convolve (xAfter, h, kept);
        std::vector<double> expected;
        for (int t = change; t < total; ++t)
            expected.push_back (head[size_t (t)] + tail[size_t (t)]);
        expectClose (channelOf (out, c), expected, l1Norm (h), "channel " + std::to_string (c));
    }

    // another channel count rebuilds everything: nothing from before the change sounds
    const Signal32 mono = response (1, 1500, 3);
    f.setImpulseResponse (mono, block);
    const Signal32 monoInput = noise (1, 8 * block, 6);
    const auto fresh = stream (monoInput, { block }, run).front();
    expectClose (channelOf (fresh, 0), convolve (channelOf (monoInput, 0), channelOf (mono, 0)), l1Norm (channelOf (mono, 0)), "mono");
}

//==============================================================================
/** The filter against a double-precision direct convolution: for every response length,
    mode and block pattern, both processMultiple (each channel on its own) and processSummed
    (channels summed per response). */
struct ConvolutionCase
{
    int blockSize; // the layout argument; -1 for head mode
    int length;
    std::vector<int> blocks;
};

void PrintTo (const ConvolutionCase& c, std::ostream* os)
{
    *os << "block size " << c.blockSize << ", length " << c.length;
}

class FirFilterConvolution : public testing::TestWithParam<ConvolutionCase>
{
};

TEST_P (FirFilterConvolution, EqualsDirectConvolution)
{
    const auto& param = GetParam();
    const int channels = 2;
    const int numIRs = param.length > 10000 ? 1 : 2; // keeps the reference affordable
    const int length = param.length;
    const int total = (length + 2 * 8192 + 1500) / 512 * 512; // block mode takes whole blocks

    std::vector<Signal32> irs;
    for (int k = 0; k < numIRs; ++k)
        irs.push_back (response (channels, length, 100 + std::uint32_t (k)));
    const Signal32 input = noise (channels, total, 7);

    FirFilter separate;
    separate.setMultipleIRs (irs, param.blockSize);
    FirFilter summed;
    summed.setMultipleIRs (irs, param.blockSize);

    const auto multiple = stream (input, param.blocks, [&] (const Signal32& x) { return separate.processMultiple (x); });
    const auto sums = stream (input, param.blocks, [&] (const Signal32& x) { return std::vector<Signal32> { summed.processSummed (x) }; });
    ASSERT_EQ (int (multiple.size()), numIRs);
    ASSERT_EQ (sums.front().getNumChannels(), numIRs);

    for (int k = 0; k < numIRs; ++k)
    {
        std::vector<double> sumExpected (size_t (total), 0.0);
        double sumL1 = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const auto h = channelOf (irs[size_t (k)], c);
            const auto expected = convolve (channelOf (input, c), h);
            const std::string what = "response " + std::to_string (k) + ", channel " + std::to_string (c);
            expectClose (channelOf (multiple[size_t (k)], c), expected, l1Norm (h), what);
            for (size_t t = 0; t < expected.size(); ++t)
                sumExpected[t] += expected[t];
            sumL1 += l1Norm (h);
        }
        expectClose (channelOf (sums.front(), k), sumExpected, sumL1, "summed response " + std::to_string (k));
    }
}

static std::vector<ConvolutionCase> convolutionCases()
{
    std::vector<ConvolutionCase> cases;
    for (int length : { 1, 15, 128, 129, 300, 512, 1000, 4800, 22050 })
    {
        cases.push_back ({ -1, length, irregularBlocks });
        cases.push_back ({ 256, length, { 256, 512, 256, 256, 1024 } });
        cases.push_back ({ 512, length, { 512 } });
    }

    // block mode takes any lengths too: shorter blocks, single samples, empty blocks, longer ones
    for (int length : { 300, 1000, 4800 })
    {
        cases.push_back ({ 256, length, irregularBlocks });
        cases.push_back ({ 512, length, { 512, 100, 412, 1, 0, 511, 0 } });
        cases.push_back ({ 1024, length, { 1 } });
    }
    cases.push_back ({ 512, 22050, { 7, 300, 0, 2048 } });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (HeadAndBlockModes, FirFilterConvolution, testing::ValuesIn (convolutionCases()),
                          [] (const testing::TestParamInfo<ConvolutionCase>& info) {
                              const int b = info.param.blockSize;
                              return (b < 0 ? std::string ("Head") : "Block" + std::to_string (b)) + "_L" + std::to_string (info.param.length)
                                     + "_" + std::to_string (info.index);
                          });

//==============================================================================
/** A run in phases. Each phase announces its block length, optionally resets, then processes
    its blocks; `restarts` says whether the convolution must forget the input before it. */
struct Phase
{
    int blockLength;
    int numBlocks;
    bool reset;
    bool restarts;
};

void runPhases (int layoutBlockSize, const std::vector<Phase>& phases, const std::string& name)
{
    const int length = 2000;
    const Signal32 h = response (1, length, 3);
    const auto taps = channelOf (h, 0);
    FirFilter f (h, layoutBlockSize);

    std::vector<float> x, y;   // the whole input and output streams
    size_t historyStart = 0;   // where the input that the filter remembers begins
    std::uint32_t seed = 11;

    for (size_t i = 0; i < phases.size(); ++i)
    {
        const Phase& phase = phases[i];
        const auto layoutBefore = partitionIdentities (f);
        f.setInputBlockSize (phase.blockLength);
        if (phase.reset)
            f.reset();
        if (phase.restarts)
            historyStart = x.size();
        else
            EXPECT_EQ (partitionIdentities (f), layoutBefore) << name << ", phase " << i << ": re-laid out";

        for (int b = 0; b < phase.numBlocks; ++b)
        {
            const Signal32 block = noise (1, phase.blockLength, seed++);
            const Signal32 out = f.process (block);
            ASSERT_EQ (out.getNumSamples(), phase.blockLength);
            const auto in = channelOf (block, 0);
            const auto o = channelOf (out, 0);
            x.insert (x.end(), in.begin(), in.end());
            y.insert (y.end(), o.begin(), o.end());
        }

        // the expected output of this phase: the remembered input convolved with h
        const size_t phaseStart = y.size() - size_t (phase.blockLength * phase.numBlocks);
        const std::vector<float> remembered (x.begin() + long (historyStart), x.end());
        const auto expected = convolve (remembered, taps);
        expectClose (std::vector<float> (y.begin() + long (phaseStart), y.end()),
                     std::vector<double> (expected.begin() + long (phaseStart - historyStart), expected.end()),
                     l1Norm (taps), name + ", phase " + std::to_string (i));
    }
}

TEST (FirFilterHistory, BlockLengthsOfTheSameModeKeepItAndOtherModesRestart)
{
    runPhases (-1, { { 100, 9, false, false }, { 200, 9, false, false }, { 1, 50, false, false }, { 384, 9, false, false } }, "head to head");
    runPhases (256, { { 256, 9, false, false }, { 512, 9, false, true }, { 256, 9, false, true } }, "between block sizes");
    runPhases (-1, { { 100, 9, false, false }, { 256, 9, false, true }, { 100, 9, false, true }, { 128, 9, false, false } }, "into and out of block mode");
}

TEST (FirFilterHistory, ZeroLengthBlocksChangeNothing)
{
    runPhases (256, { { 256, 9, false, false }, { 0, 3, false, false }, { 256, 9, false, false } }, "block mode");
    runPhases (-1, { { 100, 9, false, false }, { 0, 3, false, false }, { 7, 30, false, false } }, "head mode");
}

TEST (FirFilterHistory, ResetForgetsEarlierInputInBothModes)
{
    runPhases (-1, { { 100, 9, false, false }, { 100, 9, true, true }, { 33, 9, true, true } }, "head mode");
    runPhases (512, { { 512, 9, false, false }, { 512, 9, true, true } }, "block mode");
}

TEST (FirFilterHistory, ResponseChangeInBlockModeContinuesWithoutGap)
{
    // Every partition keeps its queues: output already computed stays with the old response,
    // and each frame computed after the change uses the new one. A frame of segment (o, s)
    // that yields output from sample t0 on is computed once input sample t0 + s - 1 - o has
    // arrived.
    const int blockSize = 256;
    const int length = 4800;
    const int changeAt = 20 * blockSize;
    const int total = changeAt + 40 * blockSize; // more than the response, whole blocks

    const Signal32 oldIr = response (1, length, 21);
    const Signal32 newIr = response (1, length, 22);
    const Signal32 input = noise (1, total, 23);

    FirFilter f (oldIr, blockSize);
    const auto layout = layoutOf (f);
    const auto identities = partitionIdentities (f);

    std::vector<float> y;
    for (int start = 0; start < total; start += blockSize)
    {
        if (start == changeAt)
            f.setImpulseResponse (newIr, blockSize);
        const auto out = channelOf (f.process (input.extractSection (start, blockSize)), 0);
        y.insert (y.end(), out.begin(), out.end());
    }
    EXPECT_EQ (partitionIdentities (f), identities);

    const auto x = channelOf (input, 0);
    const auto hOld = channelOf (oldIr, 0);
    const auto hNew = channelOf (newIr, 0);
    std::vector<double> expected (size_t (total), 0.0);
    for (const auto& [o, s] : layout)
    {
        const auto before = convolve (x, hOld, o, o + s);
        const auto after = convolve (x, hNew, o, o + s);
        for (int t = 0; t < total; ++t)
        {
            const int frameStart = t / s * s;
            const bool computedAfterChange = frameStart + s - 1 - o >= changeAt;
            expected[size_t (t)] += computedAfterChange ? after[size_t (t)] : before[size_t (t)];
        }
    }
    expectClose (y, expected, std::max (l1Norm (hOld), l1Norm (hNew)), "response change");
}

//==============================================================================
TEST (FirFilterPartition, SegmentConvolutionForAnyBlockLengths)
{
    const Signal32 h = response (2, 1000, 31);
    const Signal32 input = noise (2, 6000, 32);

    // (offset, size): inside the response, reaching past its end, and wholly beyond it; at
    // offset 0 every block is answered at once, a frame's pieces as they arrive
    for (const auto& [o, s] : std::vector<std::pair<int, int>> { { 128, 128 }, { 640, 512 }, { 1152, 256 }, { 64, 2 }, { 0, 256 }, { 0, 2048 } })
    {
        FirFilter::Partition partition (2, 1, o, s);
        partition.setImpulseResponses ({ h });
        const auto out = stream (input, { 1, 7, 1000, 64, 0 }, [&] (const Signal32& x) {
            std::vector<Signal32> result { Signal32 (2, x.getNumSamples()) };
            partition.process (x, result);
            return result;
        });

        for (int c = 0; c < 2; ++c)
            expectClose (channelOf (out[0], c), convolve (channelOf (input, c), channelOf (h, c), o, o + s), l1Norm (channelOf (h, c)),
                         "segment (" + std::to_string (o) + ", " + std::to_string (s) + ")");
    }
}

TEST (FirFilterPartition, SegmentsSharingTheirWindowsConvolveAcrossSilentStretches)
{
    // Every segment of a group reads the windows some frames back; sound, silence long enough
    // that whole windows are skipped, and sound again must still meet the right segments.
    const Signal32 h = response (2, 9000, 33);
    Signal32 input = noise (2, 20000, 34);
    for (int c = 0; c < 2; ++c)
        std::fill (input.getChannel (c) + 3000, input.getChannel (c) + 9000, 0.0f);

    // (offset, size, count): small ones at once, a big one in stages spread over the calls,
    // one reaching past the end of the response
    for (const auto& [o, s, n] : std::vector<Group> { { 128, 128, 4 }, { 256, 64, 3 }, { 1664, 512, 4 }, { 7808, 2048, 4 } })
    {
        const std::string what = "group (" + std::to_string (o) + ", " + std::to_string (s) + ", " + std::to_string (n) + ")";
        FirFilter::Partition separate (2, 1, o, s, n), summed (2, 1, o, s, n);
        separate.setImpulseResponses ({ h });
        summed.setImpulseResponses ({ h });
        const auto run = [] (FirFilter::Partition& p, const Signal32& x, bool sum) {
            std::vector<Signal32> result { Signal32 (sum ? 1 : 2, x.getNumSamples()) };
            if (sum)
                p.processSummed (x, result.front());
            else
                p.process (x, result);
            for (int i = 0; p.hasDeferredWork() && i < 2; ++i)
                p.runDeferredStage();
            return result;
        };
        const auto out = stream (input, { 1, 7, 1000, 64, 0 }, [&] (const Signal32& x) { return run (separate, x, false); });
        const auto sums = stream (input, { 64, 333 }, [&] (const Signal32& x) { return run (summed, x, true); });

        std::vector<double> sumExpected (size_t (input.getNumSamples()), 0.0);
        for (int c = 0; c < 2; ++c)
        {
            const auto expected = convolve (channelOf (input, c), channelOf (h, c), o, o + n * s);
            expectClose (channelOf (out[0], c), expected, l1Norm (channelOf (h, c)), what + ", channel " + std::to_string (c));
            for (size_t t = 0; t < expected.size(); ++t)
                sumExpected[t] += expected[t];
        }
        expectClose (channelOf (sums[0], 0), sumExpected, l1Norm (channelOf (h, 0)) + l1Norm (channelOf (h, 1)), what + ", summed");
    }
}

//==============================================================================
TEST (FirFilterContract, CallsBeforeAnyResponseAreHarmlessAndDoNotFixTheMode)
{
    FirFilter f;
    f.reset();
    f.setInputBlockSize (256);
    EXPECT_EQ (f.getNumPartitions(), 0);

    const Signal32 silence = f.process (noise (2, 64, 51));
    EXPECT_EQ (silence.getNumChannels(), 2);
    EXPECT_EQ (channelOf (silence, 1), std::vector<float> (64, 0.0f));
    EXPECT_EQ (f.processSummed (noise (2, 64, 52)).getNumChannels(), 0);
    EXPECT_TRUE (f.processMultiple (noise (2, 64, 53)).empty());

    // the mode comes from the first layout's own argument
    f.setImpulseResponse (Signal32 (1, 1, 1.0f), -1);
    EXPECT_EQ (f.getBlockMode(), -1);
    const Signal32 x = noise (1, 64, 54);
    EXPECT_EQ (channelOf (f.process (x), 0), channelOf (x, 0));
}

TEST (FirFilterContract, InputOutsideTheContractIsSurvived)
{
    const Signal32 h = response (2, 3000, 61);
    const auto finite = [] (const Signal32& s) {
        for (int c = 0; c < s.getNumChannels(); ++c)
            for (int i = 0; i < s.getNumSamples(); ++i)
                if (! std::isfinite (s.getChannel (c)[i]))
                    return false;
        return true;
    };

    for (int blockSize : { -1, 256 })
    {
        FirFilter f (h, blockSize);

        // fewer channels than the response: the missing one is silent
        const Signal32 mono = noise (1, 256, 62);
        const Signal32 out = f.process (mono);
        ASSERT_EQ (out.getNumChannels(), 2);
        expectClose (channelOf (out, 0), convolve (channelOf (mono, 0), channelOf (h, 0)), l1Norm (channelOf (h, 0)), "mono input");
        EXPECT_EQ (channelOf (out, 1), std::vector<float> (256, 0.0f));

        // more channels, blocks that are not whole frames, and both kinds of processing
        EXPECT_EQ (f.process (noise (3, 100, 63)).getNumChannels(), 2);
        EXPECT_TRUE (finite (f.process (noise (2, 77, 64))));
        EXPECT_TRUE (finite (f.processSummed (noise (2, 256, 65))));
        EXPECT_TRUE (finite (f.process (noise (2, 512, 66))));
        EXPECT_EQ (f.process (Signal32()).getNumSamples(), 0);

        // an empty list of responses is refused
        f.setMultipleIRs ({}, blockSize);
        EXPECT_EQ (f.processMultiple (noise (2, 256, 67)).size(), 1u);
    }
}

TEST (FirFilterContract, CallerMayRefillItsInputBufferAfterEachBlock)
{
    // the partitions keep input for thousands of samples; they must not keep the caller's buffer
    const Signal32 h = response (1, 3000, 71);
    const Signal32 input = noise (1, 8192, 72);

    for (int blockSize : { -1, 256 })
    {
        FirFilter f (h, blockSize);
        Signal32 buffer (1, 256);
        std::vector<float> y;
        for (int start = 0; start < input.getNumSamples(); start += 256)
        {
            prim::copy (input.getChannel (0) + start, buffer.getChannel (0), 256);
            const auto out = channelOf (f.process (buffer), 0);
            y.insert (y.end(), out.begin(), out.end());
        }
        expectClose (y, convolve (channelOf (input, 0), channelOf (h, 0)), l1Norm (channelOf (h, 0)),
                     "block size " + std::to_string (blockSize));
    }
}

TEST (FirFilterContract, FiltersBuiltAndRunOnSeveralThreadsAtOnceStayExact)
{
    const Signal32 h = response (1, 4800, 81);
    const Signal32 input = noise (1, 4096, 82);
    const auto expected = convolve (channelOf (input, 0), channelOf (h, 0));

    std::vector<std::vector<float>> outputs (8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < outputs.size(); ++t)
        threads.emplace_back ([&, t] {
            // rebuilding re-plans every transform, so each thread plans many times
            FirFilter f (h, t % 2 == 0 ? -1 : 512);
            for (int i = 0; i < 5; ++i)
                f.setInputBlockSize (i % 2 == 0 ? 256 : 100);
            f.setInputBlockSize (t % 2 == 0 ? 100 : 512);
            f.reset();
            outputs[t] = channelOf (f.process (input), 0);
        });
    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < outputs.size(); ++t)
        expectClose (outputs[t], expected, l1Norm (channelOf (h, 0)), "thread " + std::to_string (t));
}

//==============================================================================
TEST (FirFilterSummed, OddCountsAndSilentPathsConvolveExactlyWhereSilent)
{
    // three input channels and three responses: pairs and a leftover of each kind; input
    // channel 1 is silent, and response 1 is silent from input channels 0 and 2
    const int channels = 3;
    const int numIRs = 3;
    const int length = 3000;
    std::vector<Signal32> irs;
    for (int k = 0; k < numIRs; ++k)
        irs.push_back (response (channels, length, 40 + std::uint32_t (k)));
    for (int c : { 0, 2 })
        prim::zero (irs[1].getChannel (c), length);

    const int total = 8192;
    Signal32 input = noise (channels, total, 9);
    prim::zero (input.getChannel (1), total);

    for (const int layout : { -1, 256 })
    {
        SCOPED_TRACE (layout);
        FirFilter f;
        f.setMultipleIRs (irs, layout);
        const auto out = stream (input, { 256 }, [&] (const Signal32& x) { return std::vector<Signal32> { f.processSummed (x) }; });

        for (int k : { 0, 2 })
        {
            std::vector<double> expected (size_t (total), 0.0);
            double l1 = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const auto h = channelOf (irs[size_t (k)], c);
                const auto y = convolve (channelOf (input, c), h);
                for (size_t t = 0; t < y.size(); ++t)
                    expected[t] += y[t];
                l1 += l1Norm (h);
            }
            expectClose (channelOf (out.front(), k), expected, l1, "summed response " + std::to_string (k));
        }

        // its only sounding path comes from the silent channel: exactly nothing, not rounding noise
        EXPECT_EQ (channelOf (out.front(), 1), std::vector<float> (size_t (total), 0.0f));
    }
}
