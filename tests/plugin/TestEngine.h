#pragma once

#include "plugin/BasePlugInProcessor.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

/** An engine for driving the shell: a gain that maps input channel c (or the last one) to output
    channel c, delays by its own algorithm latency, and reports a block latency that only the
    shell compensates. It records what the shell asks of it. */
class TestEngine : public orvel::audio::BaseAudioProcessor
{
public:
    float gain = 1.0f;
    int blockLatency = 0;
    int algorithmLatency = 0;

    int numInfoCalls = 0;
    int numProcessCalls = 0;
    int longestBlock = 0;
    int numResets = 0;
    int maxBlockSizeAtSetFormat = 0;
    bool resetAfterSetFormat = false;
    bool flushToZeroInProcess = false;
    bool denormalsAreZeroInProcess = false;

    bool setFormat (const orvel::audio::AudioFormat& input, const orvel::audio::AudioFormat& output) override
    {
        maxBlockSizeAtSetFormat = maxBlockSize;
        resetAfterSetFormat = false;
        return BaseAudioProcessor::setFormat (input, output);
    }

    void reset() override
    {
        ++numResets;
        resetAfterSetFormat = true;
        lines.assign (size_t (outputFormat.numChannels), std::deque<float> (size_t (algorithmLatency), 0.0f));
    }

    void getProcessingInfo (orvel::audio::ProcessingInfo& info) override
    {
        ++numInfoCalls;
        info.blockLatency = blockLatency;
        info.algorithmLatency = algorithmLatency;
    }

    orvel::audio::Signal32 process (const orvel::audio::Signal32& input) override
    {
        ++numProcessCalls;
        longestBlock = std::max (longestBlock, input.getNumSamples());
        flushToZeroInProcess = resultsAreFlushed();
        denormalsAreZeroInProcess = inputsAreFlushed();

        const int n = input.getNumSamples();
        orvel::audio::Signal32 output (outputFormat.numChannels, n);

        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const float* in = input.getChannel (std::min (c, input.getNumChannels() - 1));
            auto& line = lines[size_t (c)];
            for (int i = 0; i < n; ++i)
            {
                line.push_back (in[i] * gain);
                output.getChannel (c)[i] = line.front();
                line.pop_front();
            }
        }
        return output;
    }

    /** True when a result below the normal range becomes 0 (flush to zero). */
    static bool resultsAreFlushed()
    {
        volatile float smallest = std::numeric_limits<float>::min();
        volatile float half = 0.5f;
        return smallest * half == 0.0f;
    }

    /** True when a denormal operand counts as 0 (denormals are zero). */
    static bool inputsAreFlushed()
    {
        volatile float denormal = std::numeric_limits<float>::denorm_min();
        volatile float scale = 16777216.0f; // 2^24 lifts it into the normal range
        return denormal * scale == 0.0f;
    }

private:
    std::vector<std::deque<float>> lines;
};

/** The shell with the two operations only a product gives. */
class TestShell : public BasePlugInProcessor
{
public:
    explicit TestShell (TestEngine* engineToOwn, const juce::String& shortName = "ShellTest")
        : BasePlugInProcessor (engineToOwn, shortName)
    {
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    std::int64_t getNumQueued() const { return outputQueue.getNumAvailable(); }
};
