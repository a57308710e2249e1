#pragma once

#include "editor/OrvelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The About window's content: a fixed 400 x 240 white panel with the maker's name, the
    product's name, the version and the copyright notice over a waves image, and an OK button
    that closes the window around it (which deletes the window and the box).

    Message thread only. */
class AboutDialog : public juce::Component,
                    public juce::Button::Listener
{
public:
    AboutDialog();
    ~AboutDialog() override;

    void paint (juce::Graphics&) override;
    /** The children's bounds are fixed: they do not follow the box's size. */
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The maker's copyright notice, two lines of UTF-8; translated where shown. */
    static const char* const copyrightNotice;

    static const char* logoWaves_svg;
    static const int logoWaves_svgSize;

private:
    std::unique_ptr<juce::Drawable> logoWaves;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::Label> orvelLabel;
    std::unique_ptr<juce::Label> productNameLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
