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
    if (other.states.size() != states.size())
        return;
    for (size_t i = 0; i < states.size(); ++i)
        states[i].copyDelayLine (other.states[i]);
}

void FirFilter::IppFirFilter::reset()
{
    for (auto& state : states)
        state.zeroDelayLine();
}

std::vector<Signal32> FirFilter::IppFirFilter::process (const Signal32& input)
{
    const int n = input.getNumSamples();
    const int filtered = std::min (channels, input.getNumChannels());

    std::vector<Signal32> result;
    result.reserve (size_t (numIRs));
    for (int k = 0; k < numIRs; ++k)
    {
        Signal32 out (input.getNumChannels(), n);
        for (int c = 0; c < filtered; ++c)
            states[size_t (k * channels + c)].process (input.getChannel (c), out.getChannel (c), n);
        result.push_back (out);
    }
    return result;
}

Signal32 FirFilter::IppFirFilter::processSummed (const Signal32& input)
{
    const int n = input.getNumSamples();
    const int filtered = std::min (channels, input.getNumChannels());

    Signal32 result (numIRs, n);
    Signal32 scratch (filtered > 1 ? 1 : 0, n);

    for (int k = 0; k < numIRs; ++k)
    {
        float* const sum = result.getChannel (k);
        for (int c = 0; c < filtered; ++c)
        {
            auto& state = states[size_t (k * channels + c)];
            if (c == 0)
            {
                state.process (input.getChannel (c), sum, n);
            }
            else
            {
                state.process (input.getChannel (c), scratch.getChannel (0), n);
                prim::add (scratch.getChannel (0), sum, n);
            }
        }
    }
    return result;
}

} // namespace orvel::audio
