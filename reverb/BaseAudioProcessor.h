#pragma once

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"
#include "reverb/ProcessingInfo.h"

namespace orvel::audio
{

/** The contract between the host-facing processor and a signal-processing engine.

    Parameters are set in two stages: setParameterValue stores a value and does what is cheap;
    with effectuate true, or on the next effectuateParameterChanges, the engine rebuilds what
    the changes need, once for a whole batch. Engine parameter indices outside the engine's
    table throw std::out_of_range ("Parameter index"). */
class BaseAudioProcessor
{
public:
    BaseAudioProcessor() = default;
    virtual ~BaseAudioProcessor() = default;

    BaseAudioProcessor (const BaseAudioProcessor&) = delete;
    BaseAudioProcessor& operator= (const BaseAudioProcessor&) = delete;

    /** Stores both formats; false when the engine cannot work with the pair. */
    virtual bool setFormat (const AudioFormat& input, const AudioFormat& output);
    virtual void getProcessingInfo (ProcessingInfo& info);
    virtual void getParameterRange (int index, float& minimum, float& maximum);
    virtual float getParameterValue (int index);
    virtual void setParameterValue (int index, float value, bool effectuate);
    virtual void effectuateParameterChanges();
    virtual void reset();

    /** One block: the input has inputFormat's channels, the result outputFormat's, both the
        same length. */
    virtual Signal32 process (const Signal32& input) = 0;

    AudioFormat inputFormat;
    AudioFormat outputFormat;
    /** Largest block one process call receives; -1 until the shell prepares the engine. */
    int maxBlockSize = -1;

protected:
    [[noreturn]] static void throwBadParameterIndex();
};

} // namespace orvel::audio
