#pragma once

#include "editor/OrvelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The title bar across the top of the editor: a white band with the maker's logo button, the
    product's name, decorative waves and a drop-down menu button. The menu holds the commands
    the owner adds, then "Help..." (the help page in the user's language) and the About box;
    other choices, and a menu closed without a choice (0), go to the listeners.

    Message thread only. The listener list and the command map are not locked. */
class PlugInEditorHeader : public juce::Component,
                           public juce::Button::Listener
{
public:
    /** A command the owner adds to the menu. */
    struct MenuCommand
    {
        juce::String name;
        bool enabled = true;
        bool ticked = false;
    };

    /** Hears the menu's results that the header does not handle itself. Not owned: a listener
        removes itself before it is destroyed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void menuCommand (int commandId) = 0;
    };

    static constexpr int aboutCommandId = 0x2001;
    static constexpr int helpCommandId = 0x2002;

    PlugInEditorHeader();
    /** Closes its menu if it is still open, so the menu's look goes with the header. */
    ~PlugInEditorHeader() override;

    /** Name and code name the help folder and page; no behaviour depends on the wrapper type. */
    void setPlugInInfo (const juce::String& name, const juce::String& code, juce::AudioProcessor::WrapperType type);

    /** Adds a command, or replaces the name and flags of the one with that id, in its place.
        Ids 0x2001 and 0x2002 belong to the header. */
    void setAdditionalCommand (int commandId, const juce::String& name, bool enabled, bool ticked);

    /** A null or already registered listener is ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The drop-down menu as the menu button shows it: the added commands, a separator when
        there are any, "Help...", a separator, "About <display name>...". */
    juce::PopupMenu createMenu();

    /** The menu's result callback; a header that has gone (null) drops the result. */
    static void plugInMenuCallback (int result, PlugInEditorHeader* header);

    /** Hands a command to the listeners, the last registered first; a listener may remove
        itself (or another) during its call without one being skipped or called twice. */
    virtual void customMenuCommand (int commandId);
    /** Called by nothing; a hook for derived headers. */
    virtual void onMenuCommand (int) {}

    /** Opens the help page in the user's language with the system's handler, without a shell. */
    void showHelp();
    /** Opens a new About window, always on top, centred on the editor; one per call. */
    void showAboutDialog();

    /** The help page of the running plug-in's bundle for a language. */
    juce::String getHelpFilePath (const juce::String& language) const;

    /** <bundle>/Contents/Resources/<name>_<language>/<code>.html; when that file does not exist,
        the page of the language without its region ("de" for "de-DE"), and else the "_en"
        folder's page (returned untested). */
    static juce::String getHelpFilePath (const juce::File& bundle, const juce::String& name,
                                         const juce::String& code, const juce::String& language);

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Embedded images. The menu button is a PNG in spite of its name. */
    static const char* menuButton_svg;
    static const int menuButton_svgSize;
    static const char* orvelDigitalLogo_png;
    static const int orvelDigitalLogo_pngSize;
    static const char* headerWaves_svg;
    static const int headerWaves_svgSize;

private:
    juce::Array<Listener*> listeners;
    std::unique_ptr<juce::Drawable> headerWaves;
    OrvelLookAndFeel menuLookAndFeel;
    juce::String plugInName;
    juce::String plugInCode;
    juce::AudioProcessor::WrapperType wrapperType = juce::AudioProcessor::wrapperType_Undefined;
    juce::HashMap<int, MenuCommand> additionalCommands;
    std::unique_ptr<juce::ImageButton> menuButton;
    std::unique_ptr<juce::ImageButton> logoButton;
    juce::Path separatorLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugInEditorHeader)
};
