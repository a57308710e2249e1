#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's style: five accent colours over LookAndFeel_V3, and push buttons, tick boxes,
    linear sliders, rotary knobs and group outlines drawn from four shapes of its own: a raised
    (bevelled) and a sunken (engraved) rounded rectangle, a sunken ellipse and a glassy rounded
    rectangle.

    Message thread only: the framework calls the drawing operations while painting. A look must
    outlive every component and open menu that uses it: owners uninstall it (or dismiss their
    menus) before they destroy it. */
class OrvelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    OrvelLookAndFeel();
    ~OrvelLookAndFeel() override;

    /** Raised rounded rectangle: shaded towards the top and left, lit at the bottom and right. */
    void drawBevelRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                        juce::Colour colour, float lineThickness);
    /** Sunken rounded rectangle: full colour at the top and left edges, fading inwards. */
    void drawEngravedRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                           juce::Colour colour, float lineThickness);
    /** Sunken ellipse: fades over its whole height. */
    void drawEngravedEllipse (juce::Graphics& g, float x, float y, float width, float height, juce::Colour colour,
                              float lineThickness);
    /** Glassy rounded rectangle; draws nothing when the line is as thick as the smaller side. */
    void drawGlassRect (juce::Graphics& g, float x, float y, float width, float height, float cornerSize,
                        const juce::Colour& colour, float lineThickness);

    /** The box of a toggle button: round with a glass sphere for radio buttons, else square. */
    void drawTickBox (juce::Graphics& g, juce::ToggleButton& button, float x, float y, float w, float h, bool ticked,
                      bool hasFocus, bool isMouseOverButton, bool isButtonDown);
    using juce::LookAndFeel_V2::drawTickBox;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification& position, juce::GroupComponent&) override;

    /** The group title's font height and the cap of a toggle button's text height. */
    const float fontHeight;

private:
    JUCE_DECLARE_NON_COPYABLE (OrvelLookAndFeel)
};
