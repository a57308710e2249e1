/*
 * Draws the editor's title band and runs its drop-down menu. The constructor creates the two image
 * buttons and loads the wave drawing. resized places the buttons and rebuilds the separator path,
 * which paint strokes between the white band and a 6-pixel shadow. A click on the menu button
 * shows createMenu's menu asynchronously. plugInMenuCallback sends the result to showHelp or
 * showAboutDialog, and any other result to customMenuCommand, which calls the listeners. The
 * destructor closes any menu still drawn with menuLookAndFeel before that member is destroyed.
 */
#include "editor/PlugInEditorHeader.h"

#include "EditorImages.h"
#include "editor/AboutDialog.h"
#include "editor/DocumentLauncher.h"
#include "editor/OpenMenus.h"
#include "plugin/PlugInBundle.h"
#include "plugin/PlugInIdentity.h"

const char* PlugInEditorHeader::menuButton_svg = EditorImages::menuButton_png;
const int PlugInEditorHeader::menuButton_svgSize = EditorImages::menuButton_pngSize;
const char* PlugInEditorHeader::orvelDigitalLogo_png = EditorImages::orvelDigitalLogo_png;
const int PlugInEditorHeader::orvelDigitalLogo_pngSize = EditorImages::orvelDigitalLogo_pngSize;
const char* PlugInEditorHeader::headerWaves_svg = EditorImages::headerWaves_svg;
const int PlugInEditorHeader::headerWaves_svgSize = EditorImages::headerWaves_svgSize;

namespace
{
    // The band's height is also the separator's y and the top of the shadow strip drawn beneath
    // it.
    constexpr int bandHeight = 42;
    constexpr int shadowHeight = 6;
} // namespace

PlugInEditorHeader::PlugInEditorHeader()
{
    menuButton = std::make_unique<juce::ImageButton> ("menuButton");
    addAndMakeVisible (*menuButton);
    menuButton->setTooltip (TRANS ("##Show drop-down menu for this plug-in"));
    menuButton->setButtonText ({});
    menuButton->addListener (this);
    const auto menuImage = juce::ImageCache::getFromMemory (menuButton_svg, menuButton_svgSize);
    // The same image serves the normal, hover and pressed states at opacities 1.0, 0.8 and 0.6, so
    // the button dims as it is hovered and then pressed.
    menuButton->setImages (false, true, true, menuImage, 1.0f, juce::Colour(), menuImage, 0.8f, juce::Colour(),
                           menuImage, 0.6f, juce::Colour(), 0.0f);

    logoButton = std::make_unique<juce::ImageButton> ("logoButton");
    addAndMakeVisible (*logoButton);
    logoButton->setTooltip (TRANS ("Orvel Digital"));
    logoButton->setButtonText ({});
    logoButton->addListener (this);
    logoButton->setImages (false, true, true,
                           juce::ImageCache::getFromMemory (orvelDigitalLogo_png, orvelDigitalLogo_pngSize), 1.0f,
                           juce::Colour(), juce::Image(), 0.8f, juce::Colour(), juce::Image(), 0.6f, juce::Colour(),
                           0.0f);

    setSize (512, 512);

    // createFromImageData gives null for data it cannot parse, which is why paint tests
    // headerWaves before drawing it.
    headerWaves = juce::Drawable::createFromImageData (headerWaves_svg, (size_t) headerWaves_svgSize);

    // clicks on the band itself reach what lies behind it; the buttons take theirs
    setInterceptsMouseClicks (false, true);
}

PlugInEditorHeader::~PlugInEditorHeader()
{
    // This must come before the members are destroyed: an open menu holds a pointer to
    // menuLookAndFeel and would paint with a look that no longer exists.
    OpenMenus::dismissMenusDrawnWith (menuLookAndFeel);

    menuButton = nullptr;
    logoButton = nullptr;
    headerWaves = nullptr;
}

void PlugInEditorHeader::setPlugInInfo (const juce::String& name, const juce::String& code,
                                        juce::AudioProcessor::WrapperType type)
{
    plugInName = name;
    plugInCode = code;
    wrapperType = type;
}

void PlugInEditorHeader::setAdditionalCommand (int commandId, const juce::String& name, bool enabled, bool ticked)
{
    // The assertion stops only debug builds. In a release build a command with one of these ids
    // would be handled as Help or About, because plugInMenuCallback tests those ids first.
    jassert (commandId != aboutCommandId && commandId != helpCommandId);
    // set replaces the value stored under an existing key, so a repeated id updates its item
    // instead of adding a second one.
    additionalCommands.set (commandId, MenuCommand { name, enabled, ticked });
}

void PlugInEditorHeader::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void PlugInEditorHeader::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

juce::PopupMenu PlugInEditorHeader::createMenu()
{
    juce::PopupMenu menu;
    // The menu keeps a pointer to this member, which is why the destructor dismisses the menus
    // drawn with it.
    menu.setLookAndFeel (&menuLookAndFeel);

    // the map's own order: by id modulo its slot count, the newest first within a slot
    for (juce::HashMap<int, MenuCommand>::Iterator i (additionalCommands); i.next();)
        menu.addItem (i.getKey(), i.getValue().name, i.getValue().enabled, i.getValue().ticked);

    if (additionalCommands.size() > 0)
        menu.addSeparator();

    menu.addItem (helpCommandId, TRANS ("Help..."), true, false);
    menu.addSeparator();
    menu.addItem (aboutCommandId, TRANS ("About") + " " + PlugInIdentity::displayName + "...", true, false);
    return menu;
}

void PlugInEditorHeader::buttonClicked (juce::Button* button)
{
    // forComponent holds the header through a safe pointer, so a header deleted while its menu is
    // open reaches the callback as null.
    if (button == menuButton.get())
        createMenu().showMenuAsync (juce::PopupMenu::Options(),
                                    juce::ModalCallbackFunction::forComponent (plugInMenuCallback, this));
    else if (button == logoButton.get())
        DocumentLauncher::open (PlugInIdentity::makerHomePage);
}

void PlugInEditorHeader::plugInMenuCallback (int result, PlugInEditorHeader* header)
{
    if (header == nullptr)
        return;

    if (result == helpCommandId)
        header->showHelp();
    else if (result == aboutCommandId)
        header->showAboutDialog();
    else
        header->customMenuCommand (result);
}

void PlugInEditorHeader::customMenuCommand (int commandId)
{
    for (int i = listeners.size(); --i >= 0;)
    {
        // a listener may have removed itself or others during the previous call
        if (i >= listeners.size())
        {
            // Example with three listeners: the call at i = 2 removes itself and the listener at
            // index 0, leaving one. At i = 1 the check resets i to 0, and the surviving listener
            // is called once.
            i = listeners.size() - 1;
            if (i < 0)
                break;
        }

        listeners.getUnchecked (i)->menuCommand (commandId);
    }
}

void PlugInEditorHeader::showHelp()
{
    // The language goes in unchanged; getHelpFilePath handles regional codes and the English
    // fallback.
    DocumentLauncher::open (getHelpFilePath (PlugInBundle::getDisplayLanguage()));
}

void PlugInEditorHeader::showAboutDialog()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = TRANS ("About") + " " + PlugInIdentity::displayName;
    // setOwned gives the new AboutDialog to the window that launchAsync creates, which deletes it
    // with the window.
    options.content.setOwned (new AboutDialog());
    options.componentToCentreAround = getParentComponent();
    options.dialogBackgroundColour = juce::Colours::white;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // launchAsync returns before the dialog closes. Each call creates a new window and keeps no
    // pointer to it.
    if (auto* window = options.launchAsync())
        window->setAlwaysOnTop (true);
}

juce::String PlugInEditorHeader::getHelpFilePath (const juce::String& language) const
{
    return getHelpFilePath (PlugInBundle::getCurrentBundleRoot(), plugInName, plugInCode, language);
}

juce::String PlugInEditorHeader::getHelpFilePath (const juce::File& bundle, const juce::String& name,
                                                  const juce::String& code, const juce::String& language)
{
    // Example: bundle /Lib/X.vst3, name "Reverb", code "rvb", language "de-DE" tries
    // /Lib/X.vst3/Contents/Resources/Reverb_de-DE/rvb.html, then Reverb_de/rvb.html, and returns
    // Reverb_en/rvb.html.
    const auto resources = bundle.getFullPathName() + "/Contents/Resources/" + name;
    const auto page = juce::File::getSeparatorString() + code + ".html";

    const auto path = resources + "_" + language + page;
    if (juce::File (path).existsAsFile())
        return path;

    // a regional language ("de-DE") is served by its language's page ("de") when it has none
    const auto primary = language.upToFirstOccurrenceOf ("-", false, false);
    if (primary != language)
    {
        const auto primaryPath = resources + "_" + primary + page;
        if (juce::File (primaryPath).existsAsFile())
            return primaryPath;
    }

    return resources + "_en" + page;
}

void PlugInEditorHeader::resized()
{
    const int w = getWidth();
    // The 24-pixel square ends 12 pixels from the right edge at any width.
    menuButton->setBounds (w - 36, 8, 24, 24);
    // one pixel above the top, so the 32-pixel logo sits at y = 4 in its 42-pixel button
    logoButton->setBounds (8, -1, 83, 42);

    // The separator is rebuilt on every resize so that it always spans the current width.
    separatorLine.clear();
    separatorLine.startNewSubPath (0.0f, (float) bandHeight);
    separatorLine.lineTo ((float) w, (float) bandHeight);
}

void PlugInEditorHeader::paint (juce::Graphics& g)
{
    const int w = getWidth();

    g.setColour (juce::Colours::white);
    g.fillRect (0, 0, w, bandHeight);

    const float middle = (float) (w / 2);
    // Both gradient points share one x, so the fill varies only vertically: translucent black at
    // the band's lower edge, fading to transparent six pixels below.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x32000000), middle, (float) bandHeight,
                                             juce::Colour (0x00000000), middle, (float) (bandHeight + shadowHeight),
                                             false));
    g.fillRect (0, bandHeight, w, shadowHeight);

    g.setColour (juce::Colours::black);
    g.strokePath (separatorLine, juce::PathStrokeType (0.5f));

    // 297 wide: it ends one pixel past the right edge
    if (headerWaves != nullptr)
        headerWaves->drawWithin (g, juce::Rectangle<float> ((float) (w - 296), 8.0f, 297.0f, 34.0f),
                                 juce::RectanglePlacement::stretchToFit, 0.8f);

    g.setColour (juce::Colour (0xff000000));
    g.setFont (juce::Font (26.0f, juce::Font::plain));
    // The title box leaves 100 pixels free on each side for the logo and the menu button. A name
    // too long for it ends in an ellipsis rather than being clipped.
    g.drawText (PlugInIdentity::displayName, 100, 4, w - 200, 30, juce::Justification::centred, true);
}
