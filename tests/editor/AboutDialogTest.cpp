/*
 * Checks AboutDialog, the about box. It checks its default 400 x 240 size and its look, then the
 * name, bounds and text of each of its five children. It checks these again after a resize to show
 * they do not move. It also checks that the OK button hides the component holding the dialog, and
 * that the dialog's own painted picture fades out at its left and bottom edges. The snapshot file
 * is only checked for existence; its picture is for a person to look at.
 */
#include "editor/AboutDialog.h"
#include "editor/OrvelLookAndFeel.h"

#include "EditorTestSupport.h"

TEST (AboutDialog, HasItsFiveChildrenWhereTheyBelongWhateverItsSize)
{
    AboutDialog about;
    EXPECT_EQ (about.getWidth(), 400);
    EXPECT_EQ (about.getHeight(), 240);
    EXPECT_NE (dynamic_cast<OrvelLookAndFeel*> (&about.getLookAndFeel()), nullptr);

    struct Child
    {
        const char* name;
        const char* text;
        juce::Rectangle<int> bounds;
    };
    // Rows are in child order, because two children share the name "orvelLabel" and can only be
    // told apart by index; a null text means the wording is not pinned down.
    const Child children[] = {
        { "okButton", "OK", { 288, 200, 94, 24 } },
        { "versionLabel", "Version 1.0.1", { 16, 104, 344, 24 } },
        { "copyrightLabel", nullptr, { 16, 192, 256, 40 } },
        { "orvelLabel", "Orvel Digital", { 16, 32, 360, 32 } },
        { "orvelLabel", "Halvane", { 13, 48, 360, 64 } },
    };

    const auto check = [&] {
        ASSERT_EQ (about.getNumChildComponents(), 5);
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE (i);
            auto* child = about.getChildComponent (i);
            EXPECT_EQ (child->getName(), children[i].name);
            EXPECT_EQ (child->getBounds(), children[i].bounds);

            juce::String text;
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text = label->getText();
            else if (auto* button = dynamic_cast<juce::Button*> (child))
                text = button->getButtonText();

            if (children[i].text != nullptr)
                EXPECT_EQ (text, children[i].text);
            else
                EXPECT_EQ (juce::StringArray::fromLines (text).size(), 2);
        }
    };

    check();
    EXPECT_TRUE (editortest::writeSnapshot (about, "about").existsAsFile());

    // The second check after growing to 640 x 480 proves the children keep fixed bounds instead of
    // being laid out from the dialog's size.
    about.setSize (640, 480);
    check();
}

TEST (AboutDialog, OkHidesTheWindowAroundItAndIsIgnoredWithoutOne)
{
    auto* about = new AboutDialog();
    auto* ok = editortest::findChild<juce::Button> (*about, "okButton");
    ASSERT_NE (ok, nullptr);

    // Here the dialog has no parent to hide, so the click must simply return.
    about->buttonClicked (ok); // no parent: nothing happens

    juce::Component window;
    window.addChildComponent (about);
    window.setVisible (true);
    // Once the dialog sits inside a visible component, OK hides that parent, not the dialog
    // itself.
    about->buttonClicked (ok);
    EXPECT_FALSE (window.isVisible());

    window.removeChildComponent (about);
    delete about;
}

TEST (AboutDialog, ItsWavesFadeIntoTheWhiteAtTheirLeftAndBottom)
{
    AboutDialog about;
    // the box's own painting, without the labels in front
    juce::Image image (juce::Image::ARGB, about.getWidth(), about.getHeight(), true);
    juce::Graphics g (image);
    // paint is called directly onto a transparent image, so only the dialog's own drawing is
    // captured and its labels are left out.
    about.paint (g);

    // The picture fills x 48 to the right edge and y 20 to 120. Where it ends, neighbouring pixels
    // differ by a few levels at most; cut off, they differed by 30 to 50.
    EXPECT_LE (editortest::largestStep (image, { 46, 20, 5, 100 }, { -1, 0 }), 6);
    // The first area, x 46 to 50 and y 20 to 119, compares each pixel with its left neighbour;
    // this one, x 48 to 399 and y 117 to 122, compares each with the pixel above.
    EXPECT_LE (editortest::largestStep (image, { 48, 117, 352, 6 }, { 0, -1 }), 6);
    // while the waves show beside the names
    EXPECT_LT (image.getPixelAt (350, 75).getRed(), 225);
}
