#pragma once

#include "reverb/Reverberation.h"

#include <cstdint>
#include <vector>

namespace orvel::audio::test
{

/** The engine with its network and format state opened up for inspection. */
class ReverberationProbe : public Reverberation
{
public:
    using Reverberation::blockSize;
    using Reverberation::builderLock;
    using Reverberation::delayTime;
    using Reverberation::earlyDirty;
    using Reverberation::feedbackGain;
    using Reverberation::line;
    using Reverberation::mixRequired;
    using Reverberation::postDirty;
    using Reverberation::preDelay;
    using Reverberation::processTail;
    using Reverberation::processTailFrame;
    using Reverberation::sizeDirty;
    using Reverberation::tailChannels;

    int lineLength (int channel, int l) const
    {
        return line[channel][l].getLength();
    }

    /** Sum of squares of everything held in the delay lines: the energy stored in the
        network, apart from the few samples inside its filters. */
    double lineEnergy() const
    {
        double sum = 0.0;
        for (int c = 0; c < tailChannels; ++c)
        {
            for (int l = 0; l < numLines; ++l)
            {
                std::vector<float> held (size_t (lineLength (c, l)));
                line[c][l].read (lineLength (c, l), held.data(), lineLength (c, l));
                for (const float x : held)
                    sum += double (x) * double (x);
            }
        }
        return sum;
    }
};

} // namespace orvel::audio::test
