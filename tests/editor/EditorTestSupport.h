#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace juce
{
// JUCE's own step of the message loop (one message, or false when none is waiting); a plug-in
// build permits no modal loops, so the tests turn the loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
/** Runs the message loop on this (the message) thread for a while. */
inline void pumpMessages (int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

/** The direct child of that component name, as the kind asked for, or null. */
template <typename Kind = juce::Component>
Kind* findChild (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return dynamic_cast<Kind*> (child);
    return nullptr;
}

/** Every item of a menu, as text: "id text", "-" for a separator, "[off]" and "[x]" for the flags. */
inline std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> items;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
    {
        const auto& item = i.getItem();
        if (item.isSeparator)
        {
            items.push_back ("-");
            continue;
        }

        auto text = juce::String::toHexString (item.itemID) + " " + item.text;
        if (! item.isEnabled)
            text << " [off]";
        if (item.isTicked)
            text << " [x]";
        items.push_back (text.toStdString());
    }
    return items;
}

/** The largest difference of one colour channel between each pixel of the area and its neighbour
    at the offset, e.g. (-1, 0) across a vertical edge: a picture that fades out has only small
    steps where it ends, a cut-off one a step as large as its contrast to the background. */
inline int largestStep (const juce::Image& image, juce::Rectangle<int> area, juce::Point<int> neighbour)
{
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = image.getPixelAt (x, y), b = image.getPixelAt (x + neighbour.x, y + neighbour.y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    return largest;
}

/** Renders the component at twice its size into the build folder's snapshots, for a person to
    look at; returns the file. */
inline juce::File writeSnapshot (juce::Component& component, const juce::String& name)
{
    const juce::File folder (HALVANE_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 2.0f);
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return file;
}

} // namespace editortest
