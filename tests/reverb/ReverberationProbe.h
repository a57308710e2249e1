#pragma once

#include "reverb/Reverberation.h"

#include <cstdint>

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
        return int (line[channel][l].getNumAvailable());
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
                const Signal32 held = line[c][l].peek (lineLength (c, l));
                for (int i = 0; i < held.getNumSamples(); ++i)
                    sum += double (held.getChannel (0)[i]) * double (held.getChannel (0)[i]);
            }
        }
        return sum;
    }
};

} // namespace orvel::audio::test
