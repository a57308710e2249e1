/*
 * Filters one multichannel input by several impulse-response heads, keeping one prim FIR state per
 * head and channel at index k * channels + c. setFilter builds the states from the heads. process
 * writes each head's result into its own signal, while processSummed combines every channel
 * filtered by head k into channel k of one signal. copyHistoryFrom carries the delay lines over
 * between filters of the same layout.
 */
#include "dsp/FirFilter.h"

#include "dsp/prim/Primitives.h"

#include <algorithm>

namespace orvel::audio
{

void FirFilter::IppFirFilter::setFilter (const std::vector<Signal32>& heads)
{
    states.clear();
    numIRs = int (heads.size());
    channels = heads.empty() ? 0 : heads.front().getNumChannels();
    // The first head fixes the channel count and tap count recorded for all heads.
    taps = heads.empty() ? 0 : heads.front().getNumSamples();

    states.reserve (size_t (numIRs * channels));
    for (const Signal32& h : heads)
        for (int c = 0; c < channels; ++c)
        {
            // a head with fewer channels than the first filters its missing ones to silence
            if (c < h.getNumChannels())
                states.emplace_back (h.getChannel (c), h.getNumSamples());
            else
                states.emplace_back (nullptr, 0);
        }
}

void FirFilter::IppFirFilter::copyHistoryFrom (const IppFirFilter& other)
{
    // A different state count means a different layout, so nothing is copied.
    if (other.states.size() != states.size())
        return;
    // the working space too, so the blocks that come need no more than the old head did
    if (scratch.size() < other.scratch.size())
        scratch.resize (other.scratch.size());
    for (size_t i = 0; i < states.size(); ++i)
        states[i].copyDelayLine (other.states[i]);
}

void FirFilter::IppFirFilter::reset()
{
    for (auto& state : states)
        state.zeroDelayLine();
}

void FirFilter::IppFirFilter::process (const Signal32& input, std::vector<Signal32>& out)
{
    const int n = input.getNumSamples();
    const int filtered = std::min (channels, input.getNumChannels());

    for (int k = 0; k < numIRs && k < int (out.size()); ++k)
    {
        Signal32& o = out[size_t (k)];
        for (int c = 0; c < o.getNumChannels(); ++c)
        {
            // Output channels that the heads or the input lack are zeroed.
            if (c < filtered)
                states[size_t (k * channels + c)].process (input.getChannel (c), o.getChannel (c), n);
            else
                prim::zero (o.getChannel (c), n);
        }
    }
}

void FirFilter::IppFirFilter::processSummed (const Signal32& input, Signal32& out)
{
    const int n = input.getNumSamples();
    const int filtered = std::min (channels, input.getNumChannels());
    // Scratch is needed only from the second channel on, because channel 0 writes into the sum
    // directly.
    if (filtered > 1 && int (scratch.size()) < n)
        scratch.resize (size_t (n));

    for (int k = 0; k < numIRs; ++k)
    {
        float* const sum = out.getChannel (k);
        // With no filtered channels the sum is silence; out must hold at least numIRs channels.
        if (filtered == 0)
            prim::zero (sum, n);
        for (int c = 0; c < filtered; ++c)
        {
            auto& state = states[size_t (k * channels + c)];
            if (c == 0)
            {
                state.process (input.getChannel (c), sum, n);
            }
            else
            {
                state.process (input.getChannel (c), scratch.data(), n);
                prim::add (scratch.data(), sum, n);
            }
        }
    }
}

} // namespace orvel::audio
