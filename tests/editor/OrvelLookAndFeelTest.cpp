/*
 * Checks OrvelLookAndFeel: its font height and accent colours, and two of its drawing routines.
 * drawGlassRect must draw nothing when the rectangle is no thicker than its outline. drawTickBox
 * must mark only ticked boxes, drawing a round box for radio-group buttons and a square one
 * otherwise. Each drawing goes onto a fresh transparent 40 x 40 image and is judged only by pixel
 * alpha.
 */
#include "editor/OrvelLookAndFeel.h"

#include "EditorTestSupport.h"

namespace
{
    bool isClear (const juce::Image& image)
    {
        // The first pixel with any alpha ends the scan; an image with no pixels counts as clear.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    /** What one drawing call leaves on a clear 40 x 40 canvas. */
    template <typename Draw>
    juce::Image drawOnClearCanvas (Draw&& draw)
    {
        // The final true clears the image to fully transparent, so any alpha afterwards came from
        // the drawing call.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        draw (g);
        return image;
    }
} // namespace

TEST (OrvelLookAndFeel, SetsItsFiveAccentColours)
{
    OrvelLookAndFeel look;
    const auto sandybrown = juce::Colour (0xfff4a460);

    EXPECT_EQ (look.fontHeight, 14.0f);
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId), sandybrown);
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), sandybrown);
    // The focused outline is the accent colour with its brightness multiplied by 1.3.
    EXPECT_EQ (look.findColour (juce::TextEditor::focusedOutlineColourId), sandybrown.withMultipliedBrightness (1.3f));
    EXPECT_EQ (look.findColour (juce::ComboBox::buttonColourId), juce::Colour (0xffd2691e));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xffd2691e));
}

TEST (OrvelLookAndFeel, AGlassRectangleAsThinAsItsOutlineDrawsNothing)
{
    OrvelLookAndFeel look;
    const auto colour = juce::Colours::sandybrown;

    // Height 2 against a final argument of 2.0 leaves nothing to draw, as does width 3 against
    // 4.0; the 30 x 30 rectangle with 0.8 does draw.
    EXPECT_TRUE (isClear (drawOnClearCanvas ([&] (auto& g) { look.drawGlassRect (g, 5, 5, 30, 2, 1, colour, 2.0f); })));
    EXPECT_TRUE (isClear (drawOnClearCanvas ([&] (auto& g) { look.drawGlassRect (g, 5, 5, 3, 30, 1, colour, 4.0f); })));
    EXPECT_FALSE (isClear (drawOnClearCanvas ([&] (auto& g) { look.drawGlassRect (g, 5, 5, 30, 30, 3, colour, 0.8f); })));
}

TEST (OrvelLookAndFeel, TicksOnlyATickedBoxRoundForRadioButtonsSquareOtherwise)
{
    OrvelLookAndFeel look;
    juce::ToggleButton button ("toggle");
    button.setBounds (0, 0, 40, 40);

    const auto drawBox = [&] (bool ticked) {
        return drawOnClearCanvas ([&] (auto& g) { look.drawTickBox (g, button, 0, 0, 40, 40, ticked, false, false, false); });
    };

    // the tick sits in the middle of the 32-pixel box; an unticked box is only faintly shaded there
    const auto middleOf = [] (const juce::Image& image) { return image.getPixelAt (16, 20); };
    // At (16, 20) an unticked box leaves alpha under 40, while a tick there gives over 200.
    EXPECT_LT (middleOf (drawBox (false)).getAlpha(), 40);

    const auto squareTicked = drawBox (true);
    EXPECT_GT (middleOf (squareTicked).getAlpha(), 200);
    // the square box reaches its corners; a round one does not
    EXPECT_GT (squareTicked.getPixelAt (1, 5).getAlpha(), 0);

    // Any radio group ID switches drawTickBox to the round box for the same ticked state.
    button.setRadioGroupId (1);
    const auto roundTicked = drawBox (true);
    EXPECT_GT (middleOf (roundTicked).getAlpha(), 200);
    EXPECT_EQ (roundTicked.getPixelAt (1, 5).getAlpha(), 0);
}
