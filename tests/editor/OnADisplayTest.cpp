// Menus and dialogs are windows of their own: these tests need an X server. CTest runs them
// under a private Xvfb (tests/support/with-xvfb.sh); without a display they are skipped.
#include "editor/AboutDialog.h"
#include "editor/HalvaneAudioProcessorEditor.h"
#include "editor/PlugInEditorHeader.h"

#include "EditorTestSupport.h"
#include "tests/plugin/RecordingReverberation.h"

namespace
{
    class OnADisplay : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "no X display: run under tests/support/with-xvfb.sh";
        }

        static int modalWindows() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

        static int windowsDrawnWith (const juce::LookAndFeel& look)
        {
            int count = 0;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (&desktop.getComponent (i)->getLookAndFeel() == &look)
                    ++count;
            return count;
        }

        static juce::MouseEvent releaseOver (juce::Component& component)
        {
            const juce::Point<float> centre = component.getLocalBounds().getCentre().toFloat();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(), 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), centre,
                                     juce::Time::getCurrentTime(), 1, false);
        }
    };

    struct CommandLog : public PlugInEditorHeader::Listener
    {
        std::vector<int> commands;
        void menuCommand (int commandId) override { commands.push_back (commandId); }
    };
} // namespace

TEST_F (OnADisplay, AHeaderGoingWithItsMenuOpenClosesTheMenuAndHearsNothingBack)
{
    auto header = std::make_unique<PlugInEditorHeader>();
    CommandLog log;
    header->addListener (&log);
    header->setBounds (0, 0, 656, 56);

    auto* menuButton = editortest::findChild<juce::Button> (*header, "menuButton");
    ASSERT_NE (menuButton, nullptr);
    // The menu window opens at once. Turning the message loop now would let it close itself:
    // with no window manager this process never holds the focus, and menus leave an
    // unfocused application.
    header->buttonClicked (menuButton);
    ASSERT_EQ (modalWindows(), 1);

    // closed as the header goes, before its look does, not later by the message loop
    header->removeListener (&log);
    header.reset();
    EXPECT_EQ (modalWindows(), 0);

    editortest::pumpMessages (100);
    EXPECT_TRUE (log.commands.empty());
}

TEST_F (OnADisplay, AnEditorGoingWithItsProgramMenuOpenLeavesTheProgramAlone)
{
    TestHalvane processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* label = editortest::findChild<juce::Label> (*editor, "currentProgramLabel");
    ASSERT_NE (label, nullptr);

    // a release over the editor's own background opens nothing; over the program name, the menu
    editor->mouseUp (releaseOver (*editor));
    editortest::pumpMessages (50);
    EXPECT_EQ (modalWindows(), 0);

    editor->mouseUp (releaseOver (*label));
    ASSERT_EQ (modalWindows(), 1);
    const auto& look = editor->getLookAndFeel();
    EXPECT_EQ (windowsDrawnWith (look), 1);

    editor.reset();
    EXPECT_EQ (modalWindows(), 0);

    editortest::pumpMessages (100);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (OnADisplay, EveryAboutChoiceOpensItsOwnWindowOnTopAndOkFreesIt)
{
    juce::Component editor;
    editor.setSize (656, 264);
    PlugInEditorHeader header;
    editor.addAndMakeVisible (header);

    const int before = juce::Desktop::getInstance().getNumComponents();
    header.showAboutDialog();
    header.showAboutDialog();
    editortest::pumpMessages (100);

    juce::Array<juce::DialogWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            windows.add (window);

    ASSERT_EQ (windows.size(), 2);
    for (auto* window : windows)
    {
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_EQ (window->getName(), "About Orvel Digital Halvane");
        auto* about = dynamic_cast<AboutDialog*> (window->getContentComponent());
        ASSERT_NE (about, nullptr);

        auto* ok = editortest::findChild<juce::Button> (*about, "okButton");
        ASSERT_NE (ok, nullptr);
        about->buttonClicked (ok);
    }

    editortest::pumpMessages (200);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), before);
}
