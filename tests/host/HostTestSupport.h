#pragma once

#include "host/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// What the host tests share: the built bundles, the host's format, signals and measures on
// JUCE buffers, the plug-in's state block as a host stores it, and the fixture that loads the
// plug-in in either format.

using halvane::host::findParameter;
using halvane::host::pumpMessages;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const char* const publicNames[] = { "DryLevel", "ReverbLevel", "ReverbTime", "LowCutOff",
                                    "HighCutOff", "BypassDrySignal", "BypassLateReverb" };

inline juce::File bundleFor (const std::string& format)
{
    // the VST3's binary lies in <bundle>/Contents/<arch>; the LV2's at its bundle root
    if (format == "VST3")
        return juce::File (HALVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    return juce::File (HALVANE_LV2_BINARY_DIR);
}

/** The plug-in's own state block inside whatever the host wraps it in: the raw bytes, or
    base64 text inside the host's XML. Found by its two codes, ORVL and HLVN, stored
    little-endian. */
inline std::vector<std::uint8_t> findStateBlock (const juce::MemoryBlock& state)
{
    static const char signature[] = { 'L', 'V', 'R', 'O', 'N', 'V', 'L', 'H' };
    const auto* bytes = static_cast<const std::uint8_t*> (state.getData());
    const auto size = state.getSize();
    for (size_t i = 0; i + sizeof (signature) <= size; ++i)
        if (std::memcmp (bytes + i, signature, sizeof (signature)) == 0)
        {
            // the product's block ends with the 0 byte after the preset name
            size_t end = i + 16 + 8 * 7 + 8;
            while (end < size && bytes[end] != 0)
                ++end;
            return std::vector<std::uint8_t> (bytes + i, bytes + juce::jmin (end + 1, size));
        }

    // JUCE's LV2 state is Turtle text holding the block in JUCE's own base-64 form
    const auto text = juce::String::createStringFromData (state.getData(), int (size));
    const auto encoded = text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    if (encoded.isNotEmpty())
    {
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding (encoded))
            return findStateBlock (decoded);
    }

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), int (size)))
        for (auto* child : xml->getChildIterator())
        {
            juce::MemoryBlock decoded;
            if (decoded.fromBase64Encoding (child->getAllSubText()))
                if (auto found = findStateBlock (decoded); ! found.empty())
                    return found;
        }
    return {};
}

inline std::vector<std::uint8_t> expectedFreshBlock()
{
    std::vector<std::uint8_t> block;
    auto put32 = [&block] (std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            block.push_back (std::uint8_t (v >> (8 * b)));
    };
    auto putFloat = [&put32] (float f) {
        std::uint32_t v;
        std::memcpy (&v, &f, 4);
        put32 (v);
    };
    put32 ('O' << 24 | 'R' << 16 | 'V' << 8 | 'L');
    put32 ('H' << 24 | 'L' << 16 | 'V' << 8 | 'N');
    put32 (0x00010001);
    put32 (7);
    const std::pair<int, float> pairs[] = { { 0, 0.0f }, { 1, -6.0f }, { 2, 2.4f }, { 13, 10.0f },
                                            { 21, 10000.0f }, { 23, 0.0f }, { 24, 0.0f } };
    for (auto [index, value] : pairs)
    {
        put32 (std::uint32_t (index));
        putFloat (value);
    }
    for (std::uint8_t b : { 0x3E, 0x47, 0x43, 0x09, 0x4A, 0xAF, 0x04, 0x87 })
        block.push_back (b);
    for (char c : std::string ("Medium hall"))
        block.push_back (std::uint8_t (c));
    block.push_back (0);
    return block;
}

inline juce::AudioBuffer<float> impulse (int channels, double seconds)
{
    juce::AudioBuffer<float> buffer (channels, int (seconds * sampleRate));
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    return buffer;
}

inline double energy (const juce::AudioBuffer<float>& b, int start, int end)
{
    double e = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            e += double (b.getSample (c, i)) * b.getSample (c, i);
    return e;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

inline int findProgram (juce::AudioProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    return -1;
}

class HostedPlugin : public ::testing::TestWithParam<std::string>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = halvane::host::loadPlugin (bundleFor (GetParam()), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        // a new instance refuses program changes for 200 ms after the host restored its state
        pumpMessages (250);
        if (instance != nullptr)
            settle (*instance);
        return instance;
    }

    /** An LV2 plug-in tells its host about changed values from its audio callback: run a
        block, then let the host's message thread take the news. */
    static void settle (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        halvane::host::render (p, silence, blockSize);
        pumpMessages (50);
    }

    juce::AudioProcessorParameter& parameter (juce::AudioProcessor& p, const char* name)
    {
        const int index = findParameter (p, name);
        EXPECT_GE (index, 0) << name;
        return *p.getParameters()[juce::jmax (index, 0)];
    }

    bool isVst3() const { return GetParam() == "VST3"; }
};
} // namespace
