#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Open pop-up menus are windows of their own that keep drawing with the look they were given,
    after the component that opened them may have gone. */
namespace OpenMenus
{
/** Closes, as if dismissed (result 0), every open menu window that draws with `look`, and
    takes the look off it first, so the look can be destroyed right after. Menus of other looks,
    other editors and other plug-ins in the host stay open. Message thread only. Returns the
    number of menu windows closed. */
int dismissMenusDrawnWith (const juce::LookAndFeel& look);
} // namespace OpenMenus
