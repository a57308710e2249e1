#pragma once

#include <juce_core/juce_core.h>

/** Opens a web page or a file with the desktop's default handler, without a shell: the target
    reaches the handler as one argument, whatever characters a path chosen by the user holds
    (blanks, quotes, "$(...)"). The handler runs detached: the host process neither waits for it
    nor is left with a child to reap.

    Any thread; it never blocks on the handler. */
namespace DocumentLauncher
{
/** The handlers tried in order, found through PATH: "xdg-open" first. */
const juce::StringArray& getHandlerNames();

/** False when no handler is installed or the process could not be started; what the handler
    then does with the target is not reported. */
bool open (const juce::String& target);
} // namespace DocumentLauncher
