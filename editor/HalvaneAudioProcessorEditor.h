#pragma once

#include "editor/BasePluginEditor.h"
#include "editor/ParameterSlider.h"
#include "editor/PlugInEditorHeader.h"
#include "plugin/BasePlugInProcessor.h"

namespace orvel::audio
{
class Reverberation;
}

/** Halvane's 656 x 264 editor: the header, two level sliders that report to the host like
    automation, three knobs (reverb time, low and high cut-off) and two switches (dry signal,
    late reverberation) that write straight into the engine, the program name with arrows and
    a program menu, the "Lock user settings" switch and the publication's logo, on a tiled
    steel background.

    Threads: everything runs on the message thread except `parameterChanged`, which the
    processor calls on whatever thread changed a value, with its listener lock held. From the
    message thread it refreshes at once; from any other thread it touches no component and only
    asks for one refresh on the message thread, into which a burst of requests merges.

    The processor outlives the editor. The editor leaves the processor's and the header's
    listener lists, and drops a pending refresh, before anything it owns is destroyed. */
class HalvaneAudioProcessorEditor : public BasePluginEditor,
                                    public juce::Timer,
                                    public BasePlugInProcessor::Listener,
                                    public PlugInEditorHeader::Listener,
                                    public juce::Slider::Listener,
                                    public juce::Button::Listener,
                                    private juce::AsyncUpdater
{
public:
    /** Program menu item ids: this plus the program index. */
    static constexpr int programMenuBaseId = 0x4000;
    /** The header's two upgrade commands. */
    static constexpr int upgradeCommandId = 0x3000;
    static constexpr int upgradeSurroundCommandId = 0x3001;

    /** The processor's engine must be a Reverberation, as HalvaneAudioProcessor's always is. */
    explicit HalvaneAudioProcessorEditor (BasePlugInProcessor* processor);
    ~HalvaneAudioProcessorEditor() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Any index, -1 included, leads to the same full refresh; see the class comment. */
    void parameterChanged (int index) override;
    /** Rebuilds what knob and switch changes marked in the engine; every 100 ms. */
    void timerCallback() override;
    /** 0x3000 and 0x3001 open the upgrade pages; anything else (0 for a dismissed menu) nothing. */
    void menuCommand (int commandId) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    /** Brings every control in line with the engine and the processor: re-binds the five
        sliders, sets the two switches without notification and shows the preset name. */
    void updateParameterControls();

    /** Fills the program menu, one item a program. */
    void updatePresetMenu();
    /** Empty, or while the lock switch is on the engine indices of the seven shown settings and of
        the early reflections, which the reverb switch turns with the late reverberation. */
    void updateParameterIgnoreList();
    /** The program menu's result callback; a deleted editor (null) or no choice changes nothing. */
    static void plugInMenuCallback (int result, HalvaneAudioProcessorEditor* editor);

    /** The program menu as a click on the program name shows it. */
    const juce::PopupMenu& getProgramMenu() const noexcept { return programMenu; }
    const juce::Array<int>& getParameterIgnoreList() const noexcept { return parameterIgnoreList; }
    PlugInEditorHeader* getHeader() const noexcept { return header.get(); }
    /** How many refreshes have run, for watching the hand-over from other threads. */
    int getRefreshCount() const noexcept { return refreshCount; }

    /** Where the logo and the upgrade commands lead. */
    static const char* const publicationHomePage;
    static const char* const upgradePage;
    static const char* const upgradeSurroundPage;

    /** Embedded images. */
    static const char* steel2_jpg;
    static const int steel2_jpgSize;
    static const char* rightArrow_png;
    static const int rightArrow_pngSize;
    static const char* leftArrow_png;
    static const int leftArrow_pngSize;
    static const char* zentoralogo_png;
    static const int zentoralogo_pngSize;

private:
    void handleAsyncUpdate() override;
    void changeProgram (int index);
    /** The program the arrows step from: the processor's current one, or the one a restore
        brought back, whose name the program label shows. */
    int getPlayingProgram() const;

    juce::PopupMenu programMenu;
    orvel::audio::Reverberation* engine = nullptr;
    juce::Array<int> parameterIgnoreList;
    int refreshCount = 0;

    std::unique_ptr<PlugInEditorHeader> header;
    std::unique_ptr<ParameterSlider> reverbLevelSlider;
    std::unique_ptr<juce::Label> reverbLevelLabel;
    std::unique_ptr<ParameterSlider> dryLevelSlider;
    std::unique_ptr<juce::Label> dryLevelLabel;
    std::unique_ptr<ParameterSlider> reverbTimeSlider;
    std::unique_ptr<juce::Label> reverbTimeLabel;
    std::unique_ptr<juce::ImageButton> presetRightButton;
    std::unique_ptr<juce::ImageButton> presetLeftButton;
    std::unique_ptr<juce::Label> currentProgramLabel;
    std::unique_ptr<juce::Label> programsLabel;
    std::unique_ptr<juce::ToggleButton> dryToggle;
    std::unique_ptr<juce::ToggleButton> reverbToggle;
    std::unique_ptr<ParameterSlider> lowCutSlider;
    std::unique_ptr<juce::Label> lowCutLabel;
    std::unique_ptr<ParameterSlider> highCutSlider;
    std::unique_ptr<juce::Label> highCutLabel;
    std::unique_ptr<juce::ImageButton> zentoraLogoButton;
    std::unique_ptr<juce::ToggleButton> lockSettingsToggle;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneAudioProcessorEditor)
};
