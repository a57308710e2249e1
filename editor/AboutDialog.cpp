#include "editor/AboutDialog.h"

#include "EditorImages.h"
#include "plugin/PlugInIdentity.h"

const char* const AboutDialog::copyrightNotice = "Copyright \xc2\xa9 2026 Orvel Digital.\nAll rights reserved.";

const char* AboutDialog::logoWaves_svg = EditorImages::logoWaves_svg;
const int AboutDialog::logoWaves_svgSize = EditorImages::logoWaves_svgSize;

namespace
{
    std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name,
                                            const juce::String& text, const juce::Font& font,
                                            juce::Justification justification)
    {
        auto label = std::make_unique<juce::Label> (name, text);
        parent.addAndMakeVisible (*label);
        label->setFont (font);
        label->setJustificationType (justification);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::black);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        return label;
    }

    /** "Segoe UI" where the system has it. Elsewhere JUCE would fall back to its default face
        but drop the weight (on Linux a bold request comes out regular), so the fallback is
        asked for with the weight kept: the default sans-serif face, DejaVu Sans on Debian. */
    juce::Font nameFont (float height, int style)
    {
        static const bool installed = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
        return installed ? juce::Font ("Segoe UI", height, style) : juce::Font (height, style);
    }
} // namespace

AboutDialog::AboutDialog()
{
    okButton = std::make_unique<juce::TextButton> ("okButton");
    addAndMakeVisible (*okButton);
    okButton->setButtonText ("OK");
    okButton->addListener (this);
    okButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffda73));
    okButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffda73));

    versionLabel = makeLabel (*this, "versionLabel", {}, juce::Font (15.0f, juce::Font::plain),
                              juce::Justification::centredLeft);
    copyrightLabel = makeLabel (*this, "copyrightLabel", juce::translate (juce::String (juce::CharPointer_UTF8 (copyrightNotice))), juce::Font (14.0f, juce::Font::plain),
                                juce::Justification::topLeft);
    orvelLabel = makeLabel (*this, "orvelLabel", PlugInIdentity::maker, nameFont (30.7f, juce::Font::bold),
                            juce::Justification::topLeft);
    productNameLabel = makeLabel (*this, "orvelLabel", {}, nameFont (57.7f, juce::Font::plain),
                                  juce::Justification::topLeft);

    // the maker's name nearly fills its label's height: no top and bottom border, so no descender is cut
    orvelLabel->setBorderSize (juce::BorderSize<int> (0, 5, 0, 5));

    setLookAndFeel (&lookAndFeel);
    setSize (400, 240);

    logoWaves = juce::Drawable::createFromImageData (logoWaves_svg, (size_t) logoWaves_svgSize);

    productNameLabel->setText (juce::String (PlugInIdentity::displayName).replace (juce::String (PlugInIdentity::maker) + " ", {}),
                               juce::dontSendNotification);
    versionLabel->setText (TRANS ("Version") + " " + PlugInIdentity::version, juce::dontSendNotification);
}

AboutDialog::~AboutDialog()
{
    okButton = nullptr;
    versionLabel = nullptr;
    copyrightLabel = nullptr;
    orvelLabel = nullptr;
    productNameLabel = nullptr;
    logoWaves = nullptr;
    setLookAndFeel (nullptr);
}

void AboutDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    if (logoWaves != nullptr)
        logoWaves->drawWithin (g, juce::Rectangle<float> (48.0f, 20.0f, 352.0f, 100.0f),
                               juce::RectanglePlacement::stretchToFit, 1.0f);
}

void AboutDialog::resized()
{
    okButton->setBounds (288, 200, 94, 24);
    versionLabel->setBounds (16, 104, 344, 24);
    copyrightLabel->setBounds (16, 192, 256, 40);
    orvelLabel->setBounds (16, 32, 360, 32);
    productNameLabel->setBounds (13, 48, 360, 64);
}

void AboutDialog::buttonClicked (juce::Button* button)
{
    // the window around the box deletes itself, and the box, once it is hidden
    if (button == okButton.get())
        if (auto* parent = getParentComponent())
            parent->setVisible (false);
}
