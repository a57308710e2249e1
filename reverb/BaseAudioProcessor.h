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
    table throw std::out_of_range ("Parameter index").

    Real time. Three kinds of caller use an engine:
    - the preparing thread: the host's message thread in prepareToPlay, while no block runs;
    - the audio thread: the host's processing thread (several, one at a time, for some hosts);
    - any thread: host automation arrives on the message thread, the audio thread or a host
      thread of its own, and the shell's rebuild worker effectuates changes.
    The audio thread never waits for a rebuild: a rebuild computes outside every lock the audio
    thread takes and holds one of them only to swap in what it built. An engine's own header
    names its locks; the calls below say what each may do. An offline render (the shell in
    non-real-time mode) effectuates pending changes before each block, so it is deterministic. */
class BaseAudioProcessor
{
public:
    BaseAudioProcessor() = default;
    virtual ~BaseAudioProcessor() = default;

    BaseAudioProcessor (const BaseAudioProcessor&) = delete;
    BaseAudioProcessor& operator= (const BaseAudioProcessor&) = delete;

    /** Stores both formats; false when the engine cannot work with the pair.
        Preparing thread only. Takes every engine lock; may allocate and rebuild. */
    virtual bool setFormat (const AudioFormat& input, const AudioFormat& output);

    /** Any thread, the audio thread in every block. Takes no lock, allocates nothing. */
    virtual void getProcessingInfo (ProcessingInfo& info);

    /** Any thread. Lock-free reads; allocate nothing (except the exception for a bad index). */
    virtual void getParameterRange (int index, float& minimum, float& maximum);
    virtual float getParameterValue (int index);

    /** Any thread, the audio thread included when effectuate is false: stores the value
        atomically and does the cheap part (new gains, delays, modulation) under the audio-side
        lock, microseconds of work that may allocate a few filter coefficients. With effectuate
        true it also rebuilds, as effectuateParameterChanges does: then never from the audio
        thread. */
    virtual void setParameterValue (int index, float value, bool effectuate);

    /** Rebuilds what the stored changes need (impulse responses, delay lines). Any thread but
        the audio thread: the message thread, the shell's worker, or the audio thread's place
        offline before a block. Rebuilds are serialised by the engine's builder lock, in the
        order the callers came, so a caller waits for the rebuilds ahead of it however often
        another thread asks again; each takes the audio-side locks only to install. Allocates;
        may block on another rebuild. */
    virtual void effectuateParameterChanges();

    /** Clears the signal history. Preparing thread; takes the audio-side locks. */
    virtual void reset();

    /** One block: the input has inputFormat's channels, the result outputFormat's, both the
        same length. Audio thread only, one block at a time. Takes the audio-side locks, which a
        rebuild holds only while it installs; never the builder lock. In steady state (the
        Reverberation from the first block after reset) it calls no allocator: the signals it
        returns and works in come from a pool sized by reset. */
    virtual Signal32 process (const Signal32& input) = 0;

    /** Written by setFormat on the preparing thread; read on any thread. */
    AudioFormat inputFormat;
    AudioFormat outputFormat;
    /** Largest block one process call receives; -1 until the shell prepares the engine. Set
        by the shell on the preparing thread before setFormat. */
    int maxBlockSize = -1;

protected:
    [[noreturn]] static void throwBadParameterIndex();
};

} // namespace orvel::audio
