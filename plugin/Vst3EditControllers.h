#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg::Vst
{
class IEditController;
}

/** The VST3 edit controllers among a processor's listeners, so that the processor can have
    them tell their host about new values on the host's own thread.

    JUCE 7's VST3 controller calls its host at once only on JUCE's message thread. On Linux
    with no editor open that is a private thread of the wrapper's: a value passed on from the
    host's own thread is queued for a later audio block, where it may overwrite what the host
    set in between, and a restart request is handed to that private thread. Asked to set its
    component state, JUCE's controller instead reads every value from the processor and asks
    its host to re-read them, on the calling thread.

    Threads: any thread but an audio thread. One lock guards the list and is held while the
    controllers are called, so a controller that leaves waits for a reload in progress; a
    controller's host may call back into the processor on the same thread. */
class Vst3EditControllers
{
public:
    /** Keeps the listener when it is also a VST3 edit controller (JUCE's controller is); any
        other listener is ignored. */
    void add (juce::AudioProcessorListener* listener);

    /** Forgets the listener if it was kept. */
    void remove (juce::AudioProcessorListener* listener);

    /** Has every kept controller read the processor's values and tell its host, before this
        returns. False when none is kept. */
    bool reload();

private:
    struct Entry
    {
        juce::AudioProcessorListener* listener;
        Steinberg::Vst::IEditController* controller;
    };

    juce::CriticalSection lock;
    juce::Array<Entry> entries;
};
