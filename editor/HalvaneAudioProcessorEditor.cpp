/*
 * The product's editor: a fixed 656 x 264 panel of level faders, rotary knobs for time and
 * cut-offs, bypass toggles, program arrows and a program-name label that opens a menu, drawn over
 * a tiled background. The constructor builds every child, finds the processor's Reverberation
 * engine, and listens to the processor's parameter changes and the header's menu commands.
 * Processor changes arrive in parameterChanged and are redrawn by updateParameterControls,
 * directly on the message thread or through an async update otherwise. The knobs and toggles write
 * straight into the engine, and a 100 ms timer calls effectuateParameterChanges on it. Program
 * changes pass the lock toggle's ignore list to the processor, then refresh the controls.
 */
#include "editor/HalvaneAudioProcessorEditor.h"

#include "EditorImages.h"
#include "editor/DocumentLauncher.h"
#include "plugin/HalvaneAudioProcessor.h"
#include "plugin/PlugInIdentity.h"
#include "reverb/Reverberation.h"

using P = orvel::audio::Reverberation::Parameter;

// These pages are opened through DocumentLauncher: the first by the logo button, the other two by
// the header's extra commands.
const char* const HalvaneAudioProcessorEditor::publicationHomePage = "https://www.zentoramagazine.com";
const char* const HalvaneAudioProcessorEditor::upgradePage = "https://www.orveldigital.com/products/dunmere";
const char* const HalvaneAudioProcessorEditor::upgradeSurroundPage =
    "https://www.orveldigital.com/products/dunmere-surround";

// The image members alias the embedded data in EditorImages; they are not copies.
const char* HalvaneAudioProcessorEditor::steel2_jpg = EditorImages::steel2_jpg;
const int HalvaneAudioProcessorEditor::steel2_jpgSize = EditorImages::steel2_jpgSize;
const char* HalvaneAudioProcessorEditor::rightArrow_png = EditorImages::rightArrow_png;
const int HalvaneAudioProcessorEditor::rightArrow_pngSize = EditorImages::rightArrow_pngSize;
const char* HalvaneAudioProcessorEditor::leftArrow_png = EditorImages::leftArrow_png;
const int HalvaneAudioProcessorEditor::leftArrow_pngSize = EditorImages::leftArrow_pngSize;
const char* HalvaneAudioProcessorEditor::zentoralogo_png = EditorImages::zentoraLogo_png;
const int HalvaneAudioProcessorEditor::zentoralogo_pngSize = EditorImages::zentoraLogo_pngSize;

namespace
{
    constexpr int editorWidth = 656;
    constexpr int editorHeight = 264;
    constexpr int steelTile = 350;

    const juce::Colour chocolate = juce::Colours::chocolate;
    const juce::Colour knobThumb { 0xff6161d0 };

    // A slider's range, style and thumb colour, fed to configure. knob also turns on the
    // square-root skew used by the rotaries.
    struct SliderLook
    {
        juce::Slider::SliderStyle style;
        juce::Colour thumb;
        double minimum, maximum, step;
        bool knob;
        /** What a user may type after a value: the caption's unit, and the host's where it differs. */
        juce::StringArray units;
    };

    void configure (ParameterSlider& slider, const juce::String& tooltip, const SliderLook& look,
                    juce::Slider::Listener* listener)
    {
        slider.setTooltip (TRANS (tooltip));
        slider.setRange (look.minimum, look.maximum, look.step);
        slider.setSliderStyle (look.style);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
        slider.setColour (juce::Slider::thumbColourId, look.thumb);
        slider.setColour (juce::Slider::rotarySliderFillColourId, chocolate);
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x40000000));
        slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x60ffffff));
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x20000000));
        slider.addListener (listener);
        slider.setUnits (look.units);
        // A skew of 0.5 gives low values more travel. On the low cut-off knob (10 to 2000 Hz), the
        // middle of the sweep shows 10 + 0.25 x 1990 = 507.5 Hz, because position p maps to value
        // proportion p squared.
        if (look.knob)
            slider.setSkewFactor (0.5);
    }

    /** The labels over the sliders: two centred lines of 13 pt. */
    void configureCaption (juce::Label& label)
    {
        label.setFont (juce::Font (13.0f, juce::Font::plain));
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (false, false, false);
        label.setColour (juce::Label::textColourId, juce::Colours::black);
        label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    }

    void configureImages (juce::ImageButton& button, const juce::Image& image, float normalOpacity,
                          juce::Colour normalOverlay, float overOpacity, juce::Colour overOverlay, float downOpacity,
                          juce::Colour downOverlay)
    {
        // The over and down states are given empty images, so they reuse the normal image with
        // their own opacity and overlay colour. The images rescale with the button and keep their
        // proportions.
        button.setImages (false, true, true, image, normalOpacity, normalOverlay, juce::Image(), overOpacity,
                          overOverlay, juce::Image(), downOpacity, downOverlay, 0.0f);
    }
} // namespace

HalvaneAudioProcessorEditor::HalvaneAudioProcessorEditor (BasePlugInProcessor* processorToEdit)
    : BasePluginEditor (processorToEdit)
{
    header = std::make_unique<PlugInEditorHeader>();
    addAndMakeVisible (*header);

    // The editor listens to every slider, so sliderValueChanged sees each one and picks out the
    // knobs by pointer.
    const auto addSlider = [this] (const char* name, const juce::String& tooltip, const SliderLook& look) {
        auto slider = std::make_unique<ParameterSlider> (name);
        addAndMakeVisible (*slider);
        configure (*slider, tooltip, look, this);
        return slider;
    };

    const auto addCaption = [this] (const char* name, const char* text) {
        auto label = std::make_unique<juce::Label> (name, TRANS (text));
        addAndMakeVisible (*label);
        configureCaption (*label);
        return label;
    };

    // image buttons and toggles: the tooltip, the text, the editor listening to the clicks
    const auto addButton = [this] (auto button, const char* tooltip, const juce::String& text) {
        addAndMakeVisible (*button);
        button->setTooltip (TRANS (tooltip));
        button->setButtonText (text);
        button->addListener (this);
        return button;
    };
    // addButton is generic, so the returned pointer keeps its concrete type, and ImageButton-only
    // calls such as configureImages still apply.
    const auto addImageButton = [&addButton] (const char* name, const char* tooltip, const juce::String& text) {
        return addButton (std::make_unique<juce::ImageButton> (name), tooltip, text);
    };
    const auto addToggle = [&addButton] (const char* name, const char* tooltip, const juce::String& text) {
        return addButton (std::make_unique<juce::ToggleButton> (name), tooltip, text);
    };

    // Both level faders share this look: -24 to +6 dB in 0.1 dB steps, with no skew.
    const SliderLook level { juce::Slider::LinearVertical, chocolate, -24.0, 6.0, 0.1, false, { "dB" } };

    reverbLevelSlider = addSlider ("reverbLevelSlider", "The amount of reverberation in the output mix in dB.", level);
    reverbLevelLabel = addCaption ("reverbLevelLabel", "Reverb\nlevel (dB)");
    dryLevelSlider = addSlider ("dryLevelSlider", "The amount of dry signal in the output mix in dB.", level);
    dryLevelLabel = addCaption ("dryLevelLabel", "Dry level\n(dB)");
    // "s" and "sec" are both accepted as typed units for the time knob.
    reverbTimeSlider = addSlider ("reverbTimeSlider", "The reverberation time in seconds",
                                  { juce::Slider::RotaryVerticalDrag, knobThumb, 0.1, 16.0, 0.05, true, { "s", "sec" } });
    reverbTimeLabel = addCaption ("reverbTimeLabel", "Reverb\ntime (s)");

    const auto arrowNormal = juce::Colour (0xa0d2691e), arrowOver = juce::Colour (0xd0d2691e);
    presetRightButton = addImageButton ("presetRightButton", "##Go to next preset", {});
    configureImages (*presetRightButton, juce::ImageCache::getFromMemory (rightArrow_png, rightArrow_pngSize), 1.0f,
                     arrowNormal, 1.0f, arrowOver, 1.0f, chocolate);
    presetLeftButton = addImageButton ("presetLeftButton", "##Go to previous preset", {});
    configureImages (*presetLeftButton, juce::ImageCache::getFromMemory (leftArrow_png, leftArrow_pngSize), 1.0f,
                     arrowNormal, 1.0f, arrowOver, 1.0f, chocolate);

    // This text shows only until updateParameterControls replaces it with the processor's current
    // preset name.
    currentProgramLabel = std::make_unique<juce::Label> ("currentProgramLabel", TRANS ("Medium hall"));
    addAndMakeVisible (*currentProgramLabel);
    currentProgramLabel->setTooltip (TRANS ("The currently selected reverb program"));
    currentProgramLabel->setFont (juce::Font (15.0f, juce::Font::bold));
    currentProgramLabel->setJustificationType (juce::Justification::centredLeft);
    currentProgramLabel->setEditable (false, false, false);
    currentProgramLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0x60ffffff));
    currentProgramLabel->setColour (juce::Label::outlineColourId, juce::Colour (0x20000000));
    currentProgramLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    currentProgramLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    programsLabel = std::make_unique<juce::Label> ("programsLabel", TRANS ("Reverb program"));
    addAndMakeVisible (*programsLabel);
    programsLabel->setFont (juce::Font (13.0f, juce::Font::plain));
    programsLabel->setJustificationType (juce::Justification::centredLeft);
    programsLabel->setEditable (false, false, false);
    programsLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    programsLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    dryToggle = addToggle ("dryToggle", "Enable or disable the dry signal", {});
    reverbToggle = addToggle ("reverbToggle", "Enable or disable the late reverberation", {});

    lowCutSlider = addSlider ("lowCutSlider", "Lower cut-off frequency in Hertz",
                              { juce::Slider::RotaryVerticalDrag, knobThumb, 10.0, 2000.0, 1.0, true, { "Hz" } });
    lowCutLabel = addCaption ("lowCutLabel", "Low\ncut-off (Hz)");
    highCutSlider = addSlider ("highCutSlider", "Upper cut-off frequency in Hertz",
                               { juce::Slider::RotaryVerticalDrag, knobThumb, 1000.0, 20000.0, 1.0, true, { "Hz" } });
    highCutLabel = addCaption ("highCutLabel", "High\ncut-off (Hz)");

    zentoraLogoButton = addImageButton ("zentoraLogoButton", "Zentora Magazine", TRANS ("Zentora"));
    configureImages (*zentoraLogoButton, juce::ImageCache::getFromMemory (zentoralogo_png, zentoralogo_pngSize), 0.8f,
                     juce::Colour (0x00000000), 0.8f, juce::Colour (0x1affda73), 1.0f, juce::Colour (0x4effda73));

    lockSettingsToggle = addToggle ("lockSettingsToggle",
                                    "Enable to lock the user settings so that available settings aren't affected by "
                                    "the reverb program",
                                    TRANS ("Lock user settings"));

    // The background is taken from JUCE's image cache, keyed by the embedded data.
    backgroundImage = juce::ImageCache::getFromMemory (steel2_jpg, steel2_jpgSize);

    setSize (editorWidth, editorHeight);

    // jassert checks only debug builds. Later methods dereference engine without a null test, so
    // the processor must wrap a Reverberation.
    engine = dynamic_cast<orvel::audio::Reverberation*> (processor->getProcessor());
    jassert (engine != nullptr);

    // the program name opens the program menu; its own children stay out of it
    currentProgramLabel->addMouseListener (this, false);

    // The controls are filled from the engine before the listener is added; every later change
    // arrives through parameterChanged.
    updateParameterControls();
    processor->addListener (this);

    header->setPlugInInfo (PlugInIdentity::productName, PlugInIdentity::productName, processor->wrapperType);
    header->addListener (this);
    // These command ids come back through menuCommand.
    header->setAdditionalCommand (upgradeCommandId, "Upgrade to Orvel Digital Dunmere", true, false);
    header->setAdditionalCommand (upgradeSurroundCommandId, "Upgrade to Orvel Digital Dunmere Surround", true, false);

    // The program menu is built once here, from the processor's program count and names at
    // construction.
    updatePresetMenu();
    // The timerCallback period, in milliseconds.
    startTimer (100);
}

HalvaneAudioProcessorEditor::~HalvaneAudioProcessorEditor()
{
    // Once removeListener returns, no other thread is inside parameterChanged; a refresh it
    // asked for is dropped before anything it would touch goes.
    processor->removeListener (this);
    // The header listener is removed next, so no menu command reaches a half-destroyed editor.
    header->removeListener (this);
    // A refresh that parameterChanged queued is dropped here, so handleAsyncUpdate cannot run on
    // freed children.
    cancelPendingUpdate();
    // Stopping the timer prevents timerCallback from running during destruction.
    stopTimer();

    // The children are released here, before BasePluginEditor's destructor dismisses menus and
    // clears the look they were drawn with.
    header.reset();
    reverbLevelSlider.reset();
    reverbLevelLabel.reset();
    dryLevelSlider.reset();
    dryLevelLabel.reset();
    reverbTimeSlider.reset();
    reverbTimeLabel.reset();
    presetRightButton.reset();
    presetLeftButton.reset();
    currentProgramLabel.reset();
    programsLabel.reset();
    dryToggle.reset();
    reverbToggle.reset();
    lowCutSlider.reset();
    lowCutLabel.reset();
    highCutSlider.reset();
    highCutLabel.reset();
    zentoraLogoButton.reset();
    lockSettingsToggle.reset();
}

void HalvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The white fill sits under the tile, so transparent pixels in the background image show
    // white.
    g.fillAll (juce::Colours::white);
    // The tile is anchored at the editor's origin.
    g.setTiledImageFill (backgroundImage, 0, 0, 1.0f);
    g.fillRect (0, 0, getWidth(), getHeight());
}

// Positions are fixed pixels. Only the header's width and the right arrow follow getWidth; at 656
// the right arrow sits at x = 620.
void HalvaneAudioProcessorEditor::resized()
{
    const int w = getWidth();

    header->setBounds (0, 0, w, 56);
    reverbLevelSlider->setBounds (112, 88, 80, 164);
    reverbLevelLabel->setBounds (112, 56, 80, 32);
    dryLevelSlider->setBounds (24, 88, 80, 164);
    dryLevelLabel->setBounds (24, 56, 80, 32);
    reverbTimeSlider->setBounds (216, 164, 88, 88);
    reverbTimeLabel->setBounds (216, 130, 88, 32);
    presetRightButton->setBounds (w - 36, 75, 20, 24);
    presetLeftButton->setBounds (212, 75, 20, 24);
    currentProgramLabel->setBounds (234, 76, 382, 24);
    programsLabel->setBounds (230, 56, 384, 24);
    dryToggle->setBounds (15, 230, 24, 24);
    reverbToggle->setBounds (103, 230, 24, 24);
    lowCutSlider->setBounds (312, 164, 88, 88);
    lowCutLabel->setBounds (312, 130, 88, 32);
    highCutSlider->setBounds (408, 164, 88, 88);
    highCutLabel->setBounds (408, 130, 88, 32);
    zentoraLogoButton->setBounds (513, 212, 120, 40);
    lockSettingsToggle->setBounds (231, 100, 376, 24);
}

// This runs on the message thread. Each slider is reattached to its parameter on every refresh, so
// a program change or restore shows the engine's new values.
void HalvaneAudioProcessorEditor::updateParameterControls()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++refreshCount;

    dryLevelSlider->attachParameter (processor, engine, P::DryLevel);
    reverbLevelSlider->attachParameter (processor, engine, P::ReverbLevel);
    reverbTimeSlider->attachParameter (processor, engine, P::ReverbTime);
    lowCutSlider->attachParameter (processor, engine, P::LowCutOff);
    highCutSlider->attachParameter (processor, engine, P::HighCutOff);

    // the knobs write straight into the engine, not through the host
    reverbTimeSlider->setAutoParameter (false);
    lowCutSlider->setAutoParameter (false);
    highCutSlider->setAutoParameter (false);

    // a switch shows its signal as enabled: on while its bypass is off
    dryToggle->setToggleState (engine->getParameterValue (P::BypassDrySignal) <= 0.5f, juce::dontSendNotification);
    reverbToggle->setToggleState (engine->getParameterValue (P::BypassLateReverb) <= 0.5f,
                                  juce::dontSendNotification);

    // Only a HalvaneAudioProcessor exposes a preset name; with any other processor the label keeps
    // its text.
    if (auto* halvane = dynamic_cast<HalvaneAudioProcessor*> (processor))
        currentProgramLabel->setText (halvane->getCurrentPresetName(), juce::dontSendNotification);
}

void HalvaneAudioProcessorEditor::parameterChanged (int)
{
    // Off the message thread the processor holds its listener lock: touching a component or
    // waiting for the message thread here could deadlock or race the editor's destruction.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateParameterControls();
    else
        triggerAsyncUpdate();
}

// triggerAsyncUpdate merges calls made before this runs, so a burst of off-thread changes causes
// one refresh.
void HalvaneAudioProcessorEditor::handleAsyncUpdate()
{
    updateParameterControls();
}

// This runs every 100 ms on the message thread, after the knobs and toggles have written into the
// engine with false as the third argument.
void HalvaneAudioProcessorEditor::timerCallback()
{
    engine->effectuateParameterChanges();
}

// The level faders are not handled here; only the three knobs with auto-parameter turned off are
// written directly.
void HalvaneAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    const auto writeToEngine = [this, slider] (int index) {
        // The slider's double value is narrowed to float for the engine.
        engine->setParameterValue (index, (float) slider->getValue(), false);
    };

    if (slider == reverbTimeSlider.get())
        writeToEngine (P::ReverbTime);
    else if (slider == lowCutSlider.get())
        writeToEngine (P::LowCutOff);
    else if (slider == highCutSlider.get())
        writeToEngine (P::HighCutOff);
}

void HalvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    const int programs = processor->getNumPrograms();

    if (button == presetRightButton.get() || button == presetLeftButton.get())
    {
        // With no programs the arrows do nothing, which also avoids the modulo by zero below.
        if (programs < 1)
            return;

        // from the program playing, whatever chose it: these arrows, the menu, the host or a restore
        const int step = button == presetRightButton.get() ? 1 : programs - 1;
        changeProgram ((getPlayingProgram() + step) % programs);
    }
    else if (button == dryToggle.get())
    {
        // Toggle on means bypass 0; toggle off means bypass 1.
        engine->setParameterValue (P::BypassDrySignal, dryToggle->getToggleState() ? 0.0f : 1.0f, false);
    }
    else if (button == reverbToggle.get())
    {
        // one switch for the whole reverberation: the late tail and the early reflections
        const float bypass = reverbToggle->getToggleState() ? 0.0f : 1.0f;
        engine->setParameterValue (P::BypassLateReverb, bypass, false);
        engine->setParameterValue (P::BypassEarlyReflections, bypass, false);
    }
    else if (button == zentoraLogoButton.get())
    {
        // The launch result is ignored; a failure shows nothing to the user.
        DocumentLauncher::open (publicationHomePage);
    }
}

void HalvaneAudioProcessorEditor::menuCommand (int commandId)
{
    if (commandId == upgradeCommandId)
        DocumentLauncher::open (upgradePage);
    else if (commandId == upgradeSurroundCommandId)
        DocumentLauncher::open (upgradeSurroundPage);
}

void HalvaneAudioProcessorEditor::mouseUp (const juce::MouseEvent& event)
{
    if (event.eventComponent != currentProgramLabel.get())
        return;

    // The menu is asynchronous. forComponent holds the editor through a component-deleting-aware
    // pointer, so if the editor is deleted before a choice, the callback receives null.
    programMenu.showMenuAsync (juce::PopupMenu::Options(),
                               juce::ModalCallbackFunction::forComponent (plugInMenuCallback, this));
}

void HalvaneAudioProcessorEditor::plugInMenuCallback (int result, HalvaneAudioProcessorEditor* editor)
{
    // A dismissed menu returns 0, and every id below programMenuBaseId is rejected. An item with
    // id programMenuBaseId + 3 selects program 3.
    if (editor == nullptr || result < programMenuBaseId)
        return;

    editor->changeProgram (result - programMenuBaseId);
}

void HalvaneAudioProcessorEditor::changeProgram (int index)
{
    // The ignore list is rebuilt from the lock toggle's current state before each program change.
    updateParameterIgnoreList();

    if (auto* halvane = dynamic_cast<HalvaneAudioProcessor*> (processor))
        halvane->setCurrentProgram (index, parameterIgnoreList);

    // The controls are refreshed at once from the values the program change left in the engine.
    updateParameterControls();
}

void HalvaneAudioProcessorEditor::updatePresetMenu()
{
    // The menu uses the editor's look. BasePluginEditor's destructor dismisses menus drawn with
    // it, so an open menu cannot outlive the look.
    programMenu.setLookAndFeel (&lookAndFeel);
    programMenu.clear();

    // Item id = programMenuBaseId + index, so plugInMenuCallback recovers the index by
    // subtraction.
    for (int i = 0; i < processor->getNumPrograms(); ++i)
        programMenu.addItem (programMenuBaseId + i, processor->getProgramName (i), true, false);
}

void HalvaneAudioProcessorEditor::updateParameterIgnoreList()
{
    // The list is emptied, and its storage released, before every rebuild; an unlocked toggle
    // leaves it empty, so the program sets every parameter.
    parameterIgnoreList.clearQuick();
    parameterIgnoreList.minimiseStorageOverheads();

    // the reverb switch writes both bypasses: keeping one would let a program undo half of it
    if (lockSettingsToggle->getToggleState())
        parameterIgnoreList.addArray ({ P::DryLevel, P::ReverbLevel, P::BypassDrySignal, P::BypassLateReverb,
                                        P::BypassEarlyReflections, P::ReverbTime, P::LowCutOff, P::HighCutOff });
}

int HalvaneAudioProcessorEditor::getPlayingProgram() const
{
    const int programs = processor->getNumPrograms();
    // The processor's index is clamped into range. With no programs, jlimit (0, 0, x) gives 0.
    const int current = juce::jlimit (0, juce::jmax (0, programs - 1), processor->getCurrentProgram());

    // A restore brings back the values and the name of the program it was saved on without
    // making that program current: the name tells which one plays.
    if (auto* halvane = dynamic_cast<HalvaneAudioProcessor*> (processor))
    {
        const auto name = halvane->getCurrentPresetName();
        // If the current program's name matches, it is the one playing. Otherwise the first
        // program with that name wins, which also settles duplicate names. If no program matches,
        // the clamped current index is returned.
        if (processor->getProgramName (current) != name)
            for (int i = 0; i < programs; ++i)
                if (processor->getProgramName (i) == name)
                    return i;
    }

    return current;
}
