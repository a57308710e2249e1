/*
 * A look-and-feel that draws toggle buttons, push buttons, linear and rotary sliders and group
 * outlines from gradient-filled rounded rectangles and ellipses, with a warm sandy thumb colour
 * and chocolate highlights. Small helpers in the anonymous namespace settle state colours, outline
 * thicknesses, clamped black alphas and bevel depths. Four shape primitives (bevelled, engraved,
 * engraved ellipse and glass) build on those helpers. Each widget override picks a raised or
 * sunken shape from the button or slider state and sizes it from the component's bounds, with
 * `fontHeight` capping text sizes.
 */
#include "editor/OrvelLookAndFeel.h"

#include <cmath>

using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using juce::Path;

namespace
{
    /** Focus saturates, then pressed contrasts more than hovered; pressed is tested first. */
    Colour pressedAndHover (Colour colour, bool focused, bool pressed, bool hovered)
    {
        // Saturation is adjusted before any contrast step, so a focused, pressed colour is first
        // boosted by 1.3 and then contrasted by 0.2.
        colour = colour.withMultipliedSaturation (focused ? 1.3f : 0.9f);

        // Pressed wins over hovered: a button that is both down and under the mouse gets only the
        // 0.2 contrast.
        if (pressed)
            return colour.contrasting (0.2f);
        if (hovered)
            return colour.contrasting (0.1f);
        return colour;
    }

    float outlineThickness (bool enabled, bool active)
    {
        // Disabled gives the thinnest outline whatever the other state; otherwise 1.2 for an
        // active control and 0.7 for an idle one.
        if (! enabled)
            return 0.4f;
        return active ? 1.2f : 0.7f;
    }

    /** Alpha derived from a thickness may pass 1 for thick lines; the colour holds at most 1. */
    Colour blackWithAlpha (float alpha)
    {
        return Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
    }

    /** The bevel depth: the smaller side, whole pixels. */
    float bevelDepth (float width, float height)
    {
        // Truncates rather than rounds: a 20.6 x 40 area gives a depth of 20. Because the depth
        // equals the smaller side, the gradient across that side spans all of it.
        return (float) (int) juce::jmin (width, height);
    }

    Path roundedRect (float x, float y, float width, float height, float cornerSize)
    {
        Path path;
        path.addRoundedRectangle (x, y, width, height, cornerSize);
        return path;
    }

    void fillWithGradient (juce::Graphics& g, const Path& path, Colour from, float x1, float y1, Colour to, float x2,
                           float y2)
    {
        g.setGradientFill (ColourGradient (from, x1, y1, to, x2, y2, false));
        g.fillPath (path);
    }

    void strokeWithGradient (juce::Graphics& g, const Path& path, float thickness, Colour from, float x1, float y1,
                             Colour to, float x2, float y2)
    {
        g.setGradientFill (ColourGradient (from, x1, y1, to, x2, y2, false));
        g.strokePath (path, juce::PathStrokeType (thickness));
    }
} // namespace

// The 14 px font height is the largest text size the toggle button and group outline use.
OrvelLookAndFeel::OrvelLookAndFeel() : fontHeight (14.0f)
{
    setColour (juce::Slider::thumbColourId, Colours::sandybrown);
    setColour (juce::TextEditor::highlightColourId, Colours::sandybrown);
    setColour (juce::TextEditor::focusedOutlineColourId, Colours::sandybrown.withMultipliedBrightness (1.3f));
    setColour (juce::ComboBox::buttonColourId, Colours::chocolate);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colours::chocolate);
}

OrvelLookAndFeel::~OrvelLookAndFeel() = default;

void OrvelLookAndFeel::drawBevelRect (juce::Graphics& g, float x, float y, float width, float height,
                                      float cornerSize, Colour colour, float lineThickness)
{
    // The depth sets how far each edge gradient runs. On a 100 x 24 button d is 24, so the
    // vertical gradient covers the full height and the horizontal one only the rightmost 24 px.
    const float d = bevelDepth (width, height);
    const auto path = roundedRect (x, y, width, height, cornerSize);
    const auto faded = colour.withMultipliedAlpha (0.3f);

    // Faded at the top of the band and full colour at the bottom edge, so the lower side reads as
    // lit. The second fill paints over the first across the same path.
    fillWithGradient (g, path, faded, x, y + height - d, colour, x, y + height);
    fillWithGradient (g, path, faded, x + width - d, y, colour, x + width, y);
    // The outline darkens from the top down over depth d, the reverse of the engraved version
    // below.
    strokeWithGradient (g, path, lineThickness, Colour (0x40000000), x, y, Colour (0x80000000), x, y + d);
}

void OrvelLookAndFeel::drawEngravedRect (juce::Graphics& g, float x, float y, float width, float height,
                                         float cornerSize, Colour colour, float lineThickness)
{
    const float d = bevelDepth (width, height);
    const auto path = roundedRect (x, y, width, height, cornerSize);
    const auto faded = colour.withMultipliedAlpha (0.3f);

    // The mirror of the bevel: full colour at the top and left edges fading inwards over d, so the
    // shape looks pressed in.
    fillWithGradient (g, path, colour, x, y, faded, x, y + d);
    fillWithGradient (g, path, colour, x, y, faded, x + d, y);
    strokeWithGradient (g, path, lineThickness, Colour (0x80000000), x, y, Colour (0x40000000), x, y + d);
}

void OrvelLookAndFeel::drawEngravedEllipse (juce::Graphics& g, float x, float y, float width, float height,
                                            Colour colour, float lineThickness)
{
    Path path;
    path.addEllipse (x, y, width, height);

    // Only a vertical gradient over the full height, since an ellipse has no straight sides to
    // bevel separately.
    fillWithGradient (g, path, colour, x, y, colour.withMultipliedAlpha (0.3f), x, y + height);
    strokeWithGradient (g, path, lineThickness, Colour (0x80000000), x, y, Colour (0x40000000), x, y + height);
}

void OrvelLookAndFeel::drawGlassRect (juce::Graphics& g, float x, float y, float width, float height,
                                      float cornerSize, const Colour& colour, float lineThickness)
{
    // An outline as thick as the smaller side would cover the whole shape, so nothing is drawn.
    if (lineThickness >= juce::jmin (width, height))
        return;

    Path outline;
    outline.addRoundedRectangle (x, y, width, height, cornerSize, cornerSize);

    {
        const auto edge = Colours::white.overlaidWith (colour.withMultipliedAlpha (0.3f));
        // The body runs from a pale edge tint at the top and bottom to the full tint at 40 % of
        // the height, giving a rounded glassy band.
        ColourGradient body (edge, 0.0f, y, edge, 0.0f, y + height, false);
        body.addColour (0.4, Colours::white.overlaidWith (colour));
        g.setGradientFill (body);
        g.fillPath (outline);
    }

    // The highlight is a rounded patch 60 % wide and 40 % tall, centred across the shape near its
    // top, fading from white to transparent between 6 % and 30 % of the height.
    fillWithGradient (g, roundedRect (x + 0.2f * width, y + 0.05f * height, 0.6f * width, 0.4f * height, cornerSize),
                      Colours::white, 0.0f, y + 0.06f * height, Colours::transparentWhite, 0.0f, y + 0.3f * height);

    {
        // linear, so only the left half is shaded: the right half lies before the start point
        ColourGradient shade (Colours::transparentBlack, x + 0.5f * width, y + 0.5f * height,
                              blackWithAlpha (0.5f * lineThickness * colour.getFloatAlpha()), x, y + 0.5f * height,
                              false);
        // Between 0.7 and 0.8 along the gradient a faint band returns, whose strength scales with
        // the outline thickness.
        shade.addColour (0.7, Colours::transparentBlack);
        shade.addColour (0.8, blackWithAlpha (0.1f * lineThickness));
        g.setGradientFill (shade);
        g.fillPath (outline);
    }

    // The outline's opacity follows the tint's alpha, so a half-transparent disabled tick also
    // gets a lighter rim.
    g.setColour (blackWithAlpha (0.5f * colour.getFloatAlpha()));
    g.strokePath (outline, juce::PathStrokeType (lineThickness));
}

void OrvelLookAndFeel::drawTickBox (juce::Graphics& g, juce::ToggleButton& button, float x, float y, float w,
                                    float h, bool ticked, bool hasFocus, bool isMouseOverButton, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    // `hasFocus` only affects the outline thickness; the tick colour reads keyboard focus from the
    // button itself.
    const float thickness = outlineThickness (enabled, isButtonDown || isMouseOverButton || hasFocus);

    const auto tickColour = pressedAndHover (findColour (juce::Slider::thumbColourId), button.hasKeyboardFocus (true),
                                             isButtonDown, isMouseOverButton)
                                .withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // With the toggle's 16.8 px box, side is 13.44, the tick is 8.06 wide and starts 2.69 px in
    // from the box, so it sits centred inside the frame.
    const float side = 0.8f * w;
    const float boxY = y + (h - side) / 2.0f;
    const float tickX = x + 0.2f * side;
    const float tickY = y + (h - 0.6f * side) / 2.0f;
    const float tickSide = 0.6f * side;

    // Buttons in a radio group get a round socket and sphere; all others get a square box and
    // glass square.
    if (button.getRadioGroupId() > 0)
    {
        drawEngravedEllipse (g, x, boxY, side, side, Colours::black.withMultipliedAlpha (0.1f), thickness);
        if (ticked)
            drawGlassSphere (g, tickX, tickY, tickSide, tickColour, 0.3f);
    }
    else
    {
        drawEngravedRect (g, x, boxY, side, side, 2.0f, Colours::black.withMultipliedAlpha (0.08f), thickness);
        if (ticked)
            drawGlassRect (g, tickX, tickY, tickSide, tickSide, 1.0f, tickColour, 0.3f);
    }
}

void OrvelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                         bool isButtonDown)
{
    // The text is at most three quarters of the button height and never above fontHeight. A 20 px
    // button gives 15, capped to 14, so the tick box is 16.8 px.
    const float fontSize = juce::jmin (0.75f * (float) button.getHeight(), fontHeight);
    const float tickWidth = 1.2f * fontSize;

    // The tick box sits 4 px from the left and is centred vertically.
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) / 2.0f, tickWidth, tickWidth,
                 button.getToggleState(), button.hasKeyboardFocus (true), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts 7 px past the tick width, truncated: 16.8 gives 23. drawFittedText may wrap
    // to 10 lines and squeeze to 70 % width before cutting text.
    const int textX = (int) tickWidth + 7;
    g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10, 0.7f);
}

void OrvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour& backgroundColour,
                                             bool isMouseOverButton, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    const float thickness = outlineThickness (enabled, isButtonDown || isMouseOverButton);
    // Insetting by half the stroke keeps the outline inside the component's bounds, since a stroke
    // is centred on the path.
    const float half = thickness / 2.0f;

    // a side joined to a neighbour stays nearly flush with it
    const float left = button.isConnectedOnLeft() ? 0.1f : half;
    const float right = button.isConnectedOnRight() ? 0.1f : half;
    const float top = button.isConnectedOnTop() ? 0.1f : half;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : half;

    const auto colour = pressedAndHover (backgroundColour, button.hasKeyboardFocus (true), isButtonDown,
                                         isMouseOverButton)
                            .withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // With an 80 x 24 hovered button on no neighbour, thickness 1.2 gives insets of 0.6 and a 78.8
    // x 22.8 shape.
    const float width = (float) button.getWidth() - left - right;
    const float height = (float) button.getHeight() - top - bottom;

    // A pressed button is drawn sunken, any other state raised.
    if (isButtonDown)
        drawEngravedRect (g, left, top, width, height, 3.0f, colour, thickness);
    else
        drawBevelRect (g, left, top, width, height, 3.0f, colour, thickness);
}

void OrvelLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float,
                                                   float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float r = (float) getSliderThumbRadius (slider);
    const auto colour = Colours::black.withMultipliedAlpha (0.1f);

    // The track is as thick as the thumb radius and runs r/2 past each end, so a thumb at either
    // extreme still sits on it. A 100 px slider with r = 7 gets a 107 px track starting 3.5 px
    // before x.
    if (slider.isHorizontal())
        drawEngravedRect (g, (float) x - r / 2.0f, (float) y + (float) height / 2.0f - r / 2.0f, (float) width + r,
                          r, 2.0f, colour, 0.5f);
    else
        drawEngravedRect (g, (float) x + (float) width / 2.0f - r / 2.0f, (float) y - r / 2.0f, r,
                          (float) height + r, 2.0f, colour, 0.5f);
}

void OrvelLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPos, float minSliderPos, float maxSliderPos,
                                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Two pixels smaller than the reported thumb radius, leaving room for the outline and glow.
    const float r = (float) getSliderThumbRadius (slider) - 2.0f;
    const float diameter = 2.0f * r;
    const bool enabled = slider.isEnabled();

    // Unlike pressedAndHover, focus is tested without children and only boosts saturation when
    // enabled; a disabled thumb gets no contrast change either.
    auto colour = slider.findColour (juce::Slider::thumbColourId)
                      .withMultipliedSaturation (slider.hasKeyboardFocus (false) && enabled ? 1.3f : 0.9f);
    if (enabled && slider.isMouseButtonDown())
        colour = colour.contrasting (0.2f);
    else if (enabled && slider.isMouseOverOrDragging())
        colour = colour.contrasting (0.1f);

    const float outline = enabled ? 0.8f : 0.3f;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    using Style = juce::Slider::SliderStyle;
    switch (style)
    {
        case Style::LinearHorizontal:
        case Style::LinearVertical:
        {
            const bool horizontal = style == Style::LinearHorizontal;
            // The thumb is centred on the value position along the slider's axis and on the middle
            // of the other axis.
            const float cx = horizontal ? sliderPos : fx + fw / 2.0f;
            const float cy = horizontal ? fy + fh / 2.0f : sliderPos;
            drawGlassRect (g, cx - r, cy - r, diameter, diameter, 3.0f, colour, outline);
            return;
        }

        case Style::ThreeValueHorizontal:
            // A three-value slider draws a sphere for its middle value, then falls through to draw
            // the same two range pointers as a two-value slider.
            drawGlassSphere (g, sliderPos - r, fy + fh / 2.0f - r, diameter, colour, outline);
            [[fallthrough]];
        case Style::TwoValueHorizontal:
            // The pointer positions are clamped so they never rise above the top of the area nor
            // drop past its bottom, however short the slider is.
            drawGlassPointer (g, minSliderPos - juce::jmin (r, 0.4f * fh), juce::jmax (0.0f, fy + fh / 2.0f - diameter),
                              diameter, colour, outline, 2);
            drawGlassPointer (g, maxSliderPos - r, juce::jmin (fy + fh - diameter, fy + fh / 2.0f), diameter, colour,
                              outline, 4);
            return;

        case Style::ThreeValueVertical:
            drawGlassSphere (g, fx + fw / 2.0f - r, sliderPos - r, diameter, colour, outline);
            [[fallthrough]];
        case Style::TwoValueVertical:
            drawGlassPointer (g, juce::jmax (0.0f, fx + fw / 2.0f - diameter), minSliderPos - r, diameter, colour,
                              outline, 1);
            drawGlassPointer (g, juce::jmin (fx + fw - diameter, fx + fw / 2.0f), maxSliderPos - juce::jmin (r, 0.4f * fw),
                              diameter, colour, outline, 3);
            return;

        // Any other style, rotary included, draws no linear thumb here.
        default:
            return;
    }
}

void OrvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Integer halving comes first: a 60 x 50 area gives 25 - 2 = 23 px.
    const float radius = (float) juce::jmin (width / 2, height / 2) - 2.0f;
    const float cx = (float) x + 0.5f * (float) width;
    const float cy = (float) y + 0.5f * (float) height;
    // sliderPos is the 0-to-1 proportion. With start -2.4, end 2.4 and position 0.5 the angle is
    // 0, straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const bool enabled = slider.isEnabled();
    const bool hovered = slider.isMouseOverOrDragging() && enabled;
    const bool focused = slider.hasKeyboardFocus (true);

    const float boxX = cx - radius, boxY = cy - radius, boxSide = 2.0f * radius;

    {
        Path value;
        // An inner ratio of 0.7 turns the pie into a ring; this part covers the span from the
        // start to the current value.
        value.addPieSegment (boxX, boxY, boxSide, boxSide, rotaryStartAngle, angle, 0.7f);
        // A disabled knob shows a flat grey ring; an enabled one turns fully opaque under the
        // mouse.
        g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (hovered ? 1.0f : 0.7f)
                             : Colour (0x80808080));
        g.fillPath (value);
    }

    {
        Path rest;
        // The rest of the ring, from the value to the end, is a faint dark groove.
        rest.addPieSegment (boxX, boxY, boxSide, boxSide, angle, rotaryEndAngle, 0.7f);
        g.setColour (Colours::black.withAlpha (0.1f));
        g.fillPath (rest);
    }

    // The knob's 0.7 diameter matches the ring's inner hole, so knob and ring meet edge to edge.
    const float kd = 0.7f * boxSide;
    const float kx = cx - kd / 2.0f;
    const float ky = cy - kd / 2.0f;

    auto knobColour = Colours::grey.withMultipliedSaturation (focused ? 1.3f : 0.9f);
    if (hovered)
        knobColour = knobColour.contrasting (0.1f);

    Path knob;
    knob.addEllipse (kx, ky, kd, kd);

    // Both gradients end at a height measured from the knob's left edge, not its top: in a
    // wide area that tilts the light, which is how the knob has always looked.
    fillWithGradient (g, knob, knobColour.withMultipliedAlpha (0.3f), kx, ky, knobColour, kx + kd, kx + 0.3f * kd);
    strokeWithGradient (g, knob, 3.0f, Colours::white.withMultipliedAlpha (0.5f), kx, ky,
                        Colours::black.withMultipliedAlpha (0.5f), kx + kd, kx + kd);

    const double pointerRadius = 0.45 * radius;
    // Sine for x and minus cosine for y measure the angle clockwise from twelve o'clock. An angle
    // of 0 puts the pointer 0.45 radius straight above the centre.
    const float px = (float) (cx + std::sin ((double) angle) * pointerRadius);
    const float py = (float) (cy - std::cos ((double) angle) * pointerRadius);

    const auto pointerColour = enabled ? pressedAndHover (findColour (juce::Slider::thumbColourId), focused, false,
                                                          hovered)
                                       : Colours::grey;
    // The 6 px sphere is centred on the pointer point by the 3 px offsets.
    drawGlassSphere (g, px - 3.0f, py - 3.0f, 6.0f, pointerColour, 0.3f);
}

void OrvelLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height, const juce::String& text,
                                                  const juce::Justification&, juce::GroupComponent& group)
{
    const juce::Font font (fontHeight, juce::Font::bold);
    const float th = font.getHeight();
    const float tw = font.getStringWidthFloat (text);

    g.setColour (Colour (0x40ffffff));
    // A tab sized to the text plus 24 px by 12 px, then the body below it, both in translucent
    // white; the justification argument is not used.
    g.fillRoundedRectangle (0.0f, 0.0f, tw + 24.0f, th + 12.0f, 3.0f);
    g.fillRoundedRectangle (0.0f, th + 12.0f, (float) width, (float) height - th - 12.0f, 3.0f);

    g.setColour (group.findColour (juce::GroupComponent::textColourId));
    g.setFont (font);
    // The title is centred in the tab area, truncated to whole pixels.
    g.drawText (text, 0, 0, (int) (tw + 24.0f), (int) (th + 12.0f), juce::Justification::centred, false);
}
