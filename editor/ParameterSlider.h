#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BasePlugInProcessor;

namespace orvel::audio
{
class BaseAudioProcessor;
}

/** A slider bound to one engine parameter: the range comes from the engine, the step and the
    double-click value from the processor's public parameter description. While its auto-parameter
    flag is on, every value change reaches the host as a normalised public parameter change and
    every drag as one begin and one end gesture; with the flag off the slider only shows and
    edits, and its owner decides where the value goes.

    Message thread only. Not owning: the processor and the engine outlive the slider. */
class ParameterSlider : public juce::Slider
{
public:
    explicit ParameterSlider (const juce::String& name);
    ~ParameterSlider() override;

    /** Binds (or re-binds) the slider and shows the engine's value without notifying anybody.
        An engine parameter without a public description leaves range, value and double-click
        value as they were. The engine index must be one the engine knows. */
    void attachParameter (BasePlugInProcessor* processor, orvel::audio::BaseAudioProcessor* engine,
                          int engineIndex);

    /** Only the flag changes; re-binding keeps it. */
    void setAutoParameter (bool shouldReport) noexcept { autoParameter = shouldReport; }
    bool isAutoParameter() const noexcept { return autoParameter; }

    int getPublicIndex() const noexcept { return publicIndex; }
    int getEngineIndex() const noexcept { return engineIndex; }

    /** Units a typed value may end with ("Hz"; case is ignored). The text box never shows them. */
    void setUnits (const juce::StringArray& unitsToAccept) { units = unitsToAccept; }

    void startedDragging() override;
    void stoppedDragging() override;
    void valueChanged() override;

    /** A typed value: a plain decimal number, optionally followed by one of the units. Anything
        else (a typo, "5k", nothing) gives the current value, so the value stays and the box
        shows it again; a number outside the range is clamped by the slider. */
    double getValueFromText (const juce::String& text) override;

private:
    BasePlugInProcessor* processor = nullptr;
    orvel::audio::BaseAudioProcessor* engine = nullptr;
    int publicIndex = -1;
    int engineIndex = -1;
    bool autoParameter = true;
    juce::StringArray units;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
