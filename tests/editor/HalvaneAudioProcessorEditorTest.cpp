/*
 * Drives HalvaneAudioProcessorEditor on a TestHalvane processor, as a host would. It checks the
 * nineteen children and their layout, the slider ranges bound to engine parameters, and refreshes
 * after program changes, state restores and parameter calls. It also checks how notifications from
 * other threads are handled, the program arrows and menu, the settings lock, typed values and the
 * steel background. The EditorOnProcessor fixture builds the processor first and the editor from
 * it. Tests call letTimePass before each program change, so no change falls in the 200 ms after a
 * state restore.
 */
#include "editor/HalvaneAudioProcessorEditor.h"
#include "editor/OrvelLookAndFeel.h"

#include "EditorTestSupport.h"
#include "tests/plugin/RecordingReverberation.h"

#include <atomic>
#include <functional>
#include <thread>

using P = orvel::audio::Reverberation::Parameter;

// The index-based setParameter calls below are deprecated in JUCE; the warnings stay off until the
// matching end at the bottom of the file.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    /** The product processor on a recording engine, and an editor on it, as a host opens it. */
    struct EditorOnProcessor : public ::testing::Test
    {
        // Declared before the editor, so it is built first and destroyed last; tests that reset
        // the editor rely on the processor staying alive.
        TestHalvane processor;
        // The dynamic_cast gives null if createEditor returns some other editor type, which the
        // first test asserts against.
        std::unique_ptr<HalvaneAudioProcessorEditor> editor { makeEditor() };

        HalvaneAudioProcessorEditor* makeEditor()
        {
            return dynamic_cast<HalvaneAudioProcessorEditor*> (processor.createEditor());
        }

        template <typename Kind = juce::Component>
        Kind& child (const char* name)
        {
            auto* found = editortest::findChild<Kind> (*editor, name);
            // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
            // returning void; the streamed name says which child was missing.
            EXPECT_NE (found, nullptr) << name;
            return *found;
        }

        // The editor's handler is called directly, standing in for a mouse click.
        void click (const char* name) { editor->buttonClicked (&child<juce::Button> (name)); }

        void clickToggle (const char* name)
        {
            auto& toggle = child<juce::ToggleButton> (name);
            // The state flips without notification, so the toggle's only effect comes from the
            // single buttonClicked call below.
            toggle.setToggleState (! toggle.getToggleState(), juce::dontSendNotification);
            editor->buttonClicked (&toggle);
        }

        double sliderValue (const char* name) { return child<juce::Slider> (name).getValue(); }
        juce::String programLabel() { return child<juce::Label> ("currentProgramLabel").getText(); }

        /** Leaves the 200 ms after a state restore behind. */
        void letTimePass() { processor.now += 1000; }

        /** A state block saved on a program, for restoring later. */
        juce::MemoryBlock stateOnProgram (int program)
        {
            // Time moves on first so the program change is not in a restore's 200 ms window; the
            // block is captured while that program is current.
            letTimePass();
            processor.setCurrentProgram (program);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return state;
        }
    };
} // namespace

TEST_F (EditorOnProcessor, HasItsNineteenChildrenInOrderWithTheirNamesKindsAndBounds)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (processor.hasEditor());
    // The editor opens at the origin at 656 x 264.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 656, 264));

    enum Kind { header, slider, label, imageButton, toggle };
    struct Child
    {
        const char* name;
        Kind kind;
        juce::Rectangle<int> bounds;
    };
    // Each row is checked against the child at the same index, so the order here must match the
    // order the editor adds its children; the header is the only unnamed child.
    const Child children[] = {
        { "", header, { 0, 0, 656, 56 } },
        { "reverbLevelSlider", slider, { 112, 88, 80, 164 } },
        { "reverbLevelLabel", label, { 112, 56, 80, 32 } },
        { "dryLevelSlider", slider, { 24, 88, 80, 164 } },
        { "dryLevelLabel", label, { 24, 56, 80, 32 } },
        { "reverbTimeSlider", slider, { 216, 164, 88, 88 } },
        { "reverbTimeLabel", label, { 216, 130, 88, 32 } },
        { "presetRightButton", imageButton, { 620, 75, 20, 24 } },
        { "presetLeftButton", imageButton, { 212, 75, 20, 24 } },
        { "currentProgramLabel", label, { 234, 76, 382, 24 } },
        { "programsLabel", label, { 230, 56, 384, 24 } },
        { "dryToggle", toggle, { 15, 230, 24, 24 } },
        { "reverbToggle", toggle, { 103, 230, 24, 24 } },
        { "lowCutSlider", slider, { 312, 164, 88, 88 } },
        { "lowCutLabel", label, { 312, 130, 88, 32 } },
        { "highCutSlider", slider, { 408, 164, 88, 88 } },
        { "highCutLabel", label, { 408, 130, 88, 32 } },
        { "zentoraLogoButton", imageButton, { 513, 212, 120, 40 } },
        { "lockSettingsToggle", toggle, { 231, 100, 376, 24 } },
    };

    ASSERT_EQ (editor->getNumChildComponents(), 19);
    for (int i = 0; i < 19; ++i)
    {
        const auto& expected = children[i];
        SCOPED_TRACE (expected.name);
        auto* c = editor->getChildComponent (i);
        EXPECT_EQ (c->getName(), expected.name);
        EXPECT_EQ (c->getBounds(), expected.bounds);
        EXPECT_TRUE (c->isVisible());
        // Every child must end up with OrvelLookAndFeel, whether set on it directly or inherited
        // from the editor.
        EXPECT_NE (dynamic_cast<OrvelLookAndFeel*> (&c->getLookAndFeel()), nullptr);

        switch (expected.kind)
        {
            case header: EXPECT_NE (dynamic_cast<PlugInEditorHeader*> (c), nullptr); break;
            case slider: EXPECT_NE (dynamic_cast<ParameterSlider*> (c), nullptr); break;
            case label: EXPECT_NE (dynamic_cast<juce::Label*> (c), nullptr); break;
            case imageButton: EXPECT_NE (dynamic_cast<juce::ImageButton*> (c), nullptr); break;
            case toggle: EXPECT_NE (dynamic_cast<juce::ToggleButton*> (c), nullptr); break;
        }
    }

    // The embedded newline makes the label show its text on two lines.
    EXPECT_EQ (child<juce::Label> ("reverbTimeLabel").getText(), "Reverb\ntime (s)");
    EXPECT_EQ (child<juce::ToggleButton> ("lockSettingsToggle").getButtonText(), "Lock user settings");
    EXPECT_FALSE (child<juce::ToggleButton> ("lockSettingsToggle").getToggleState());
}

TEST_F (EditorOnProcessor, SlidersAreBoundToTheirEngineParametersLevelsReportingKnobsNot)
{
    struct Expected
    {
        const char* name;
        int engineIndex;
        juce::Slider::SliderStyle style;
        double minimum, maximum, interval, doubleClick, skew;
        bool reports;
    };
    // The two level sliders span -48 to 18 dB in 0.1 steps, unskewed, and report to the host as
    // auto parameters. The three knobs use a 0.5 skew and do not report; the last column is
    // isAutoParameter.
    const Expected sliders[] = {
        { "dryLevelSlider", P::DryLevel, juce::Slider::LinearVertical, -48, 18, 0.1, 0, 1, true },
        { "reverbLevelSlider", P::ReverbLevel, juce::Slider::LinearVertical, -48, 18, 0.1, -15, 1, true },
        { "reverbTimeSlider", P::ReverbTime, juce::Slider::RotaryVerticalDrag, 0.1, 32, 0.01, 2, 0.5, false },
        { "lowCutSlider", P::LowCutOff, juce::Slider::RotaryVerticalDrag, 1, 5000, 1, 10, 0.5, false },
        { "highCutSlider", P::HighCutOff, juce::Slider::RotaryVerticalDrag, 200, 25000, 1, 8000, 0.5, false },
    };

    for (const auto& e : sliders)
    {
        SCOPED_TRACE (e.name);
        auto& s = child<ParameterSlider> (e.name);
        EXPECT_EQ (s.getEngineIndex(), e.engineIndex);
        EXPECT_EQ (s.getSliderStyle(), e.style);
        EXPECT_NEAR (s.getMinimum(), e.minimum, 1e-6);
        EXPECT_NEAR (s.getMaximum(), e.maximum, 1e-6);
        EXPECT_NEAR (s.getInterval(), e.interval, 1e-6);
        EXPECT_NEAR (s.getDoubleClickReturnValue(), e.doubleClick, 1e-6);
        // The skew gets a tighter tolerance because it is a ratio near 1, not a value in units.
        EXPECT_NEAR (s.getSkewFactor(), e.skew, 1e-9);
        EXPECT_EQ (s.isAutoParameter(), e.reports);
        // Each slider starts at the engine's current value for its index, so the editor reads the
        // engine on creation.
        EXPECT_NEAR (s.getValue(), processor.getEngine().getParameterValue (e.engineIndex), 1e-4);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.getTextBoxWidth(), 60);
        EXPECT_EQ (s.getTextBoxHeight(), 20);
    }
}

TEST_F (EditorOnProcessor, RefreshesAtOnceOnTheMessageThreadAfterHostProgramRestoreAndLevelChanges)
{
    // A new processor starts on program 0, "Medium hall", with the dry and reverb switches both
    // on.
    EXPECT_EQ (programLabel(), "Medium hall");
    EXPECT_TRUE (child<juce::ToggleButton> ("dryToggle").getToggleState());
    EXPECT_TRUE (child<juce::ToggleButton> ("reverbToggle").getToggleState());

    // Called on the message thread, the program change reaches the editor at once, with no message
    // pumping.
    const auto onProgram3 = stateOnProgram (3);
    EXPECT_EQ (programLabel(), "Medium chamber");
    EXPECT_NEAR (sliderValue ("reverbTimeSlider"), 1.5, 1e-6);
    EXPECT_NEAR (sliderValue ("highCutSlider"), 3985, 1e-3);

    letTimePass();
    processor.setCurrentProgram (1);
    EXPECT_EQ (programLabel(), "Studio A");

    // Restoring the block saved on program 3 brings back its name and values, including a -6 dB
    // reverb level, even though program 1 was just chosen.
    processor.setStateInformation (onProgram3.getData(), (int) onProgram3.getSize());
    EXPECT_EQ (programLabel(), "Medium chamber");
    EXPECT_NEAR (sliderValue ("reverbLevelSlider"), -6.0, 1e-6);

    const int before = editor->getRefreshCount();
    // A normalised 0.25 on index 0 maps across the 66 dB span: -48 + 0.25 × 66 = -31.5 dB on the
    // dry slider.
    processor.setParameter (0, 0.25f);                                  // dry level
    processor.setParameter (6, 1.0f);                                   // late reverb bypassed
    // Each call made on the message thread refreshes the editor once and immediately, so two calls
    // add exactly two.
    EXPECT_EQ (editor->getRefreshCount(), before + 2);
    EXPECT_NEAR (sliderValue ("dryLevelSlider"), -48.0 + 0.25 * 66.0, 1e-4);
    EXPECT_FALSE (child<juce::ToggleButton> ("reverbToggle").getToggleState());
}

TEST_F (EditorOnProcessor, NotificationsFromAnotherThreadMergeIntoOneRefreshOnTheMessageThread)
{
    const int before = editor->getRefreshCount();
    const double dryBefore = sliderValue ("dryLevelSlider");

    // Ten values, 0.0 to 0.9 in steps of 0.1, arrive on index 0 from a thread that is not the
    // message thread.
    std::thread automation ([this] {
        for (int i = 0; i < 10; ++i)
            processor.setParameter (0, 0.1f * (float) i);
    });
    automation.join();

    // nothing ran on the automation thread: no refresh, no control moved
    EXPECT_EQ (editor->getRefreshCount(), before);
    EXPECT_EQ (sliderValue ("dryLevelSlider"), dryBefore);

    // Only the message loop applies the queued notifications; the ten of them collapse into a
    // single refresh.
    editortest::pumpMessages (50);
    EXPECT_EQ (editor->getRefreshCount(), before + 1);
    // The slider shows the last value sent: -48 + 0.9 × 66 = 11.4 dB.
    EXPECT_NEAR (sliderValue ("dryLevelSlider"), -48.0 + 0.9 * 66.0, 1e-3);
}

TEST_F (EditorOnProcessor, ARefreshPendingWhenTheEditorGoesNeverRuns)
{
    // This leaves a refresh queued for the message thread while the editor still exists.
    std::thread automation ([this] { processor.setParameter (1, 0.5f); });
    automation.join();

    // The editor goes before the queue is served; the test passes only if the queued refresh is
    // dropped rather than run on the deleted editor.
    editor.reset();
    editortest::pumpMessages (50); // a refresh on the deleted editor would touch freed memory

    // the processor has nobody left to tell
    std::thread again ([this] { processor.setParameter (1, 0.7f); });
    // With no editor, a notification from another thread must find nobody to call, and pumping
    // afterwards does nothing.
    again.join();
    editortest::pumpMessages (20);
    SUCCEED();
}

TEST_F (EditorOnProcessor, ArrowsStepFromTheProgramPlayingWhateverChoseIt)
{
    // Moves time on, clicks an arrow, checks that the label names whatever program is now current,
    // and returns that program's index.
    const auto press = [this] (const char* arrow) {
        letTimePass();
        click (arrow);
        EXPECT_EQ (programLabel(), processor.getProgramName (processor.getCurrentProgram()));
        return processor.getCurrentProgram();
    };

    // a new editor on program 0: five steps forward go round, one back wraps to the last
    std::vector<int> seen;
    // There are five programs, 0 to 4: right from 4 wraps to 0, and left from 0 wraps to 4.
    for (int i = 0; i < 5; ++i)
        seen.push_back (press ("presetRightButton"));
    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3, 4, 0 }));
    EXPECT_EQ (press ("presetLeftButton"), 4);

    const auto onProgram3 = stateOnProgram (3);
    struct Case
    {
        const char* how;
        std::function<void()> choose;
        int next, previous;
    };
    // Menu item IDs are 0x4000 plus the program index, matching the program menu items listed
    // later in hex. Choosing Gold plate (2) makes the arrows go to 3 or 1, and choosing the last
    // (4) makes them go to 0 or 3.
    const Case cases[] = {
        { "menu: Gold plate", [&] { HalvaneAudioProcessorEditor::plugInMenuCallback (0x4000 + 2, editor.get()); }, 3, 1 },
        { "menu: the last", [&] { HalvaneAudioProcessorEditor::plugInMenuCallback (0x4000 + 4, editor.get()); }, 0, 3 },
        { "host", [&] { processor.setCurrentProgram (3); }, 4, 2 },
        // a restore brings back program 3's values and name but leaves program 1 current
        { "restore",
          [&] {
              processor.setCurrentProgram (1);
              processor.setStateInformation (onProgram3.getData(), (int) onProgram3.getSize());
          },
          4, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        for (const auto* arrow : { "presetRightButton", "presetLeftButton" })
        {
            // A fresh editor for each arrow shows that the step comes from the processor's state,
            // not from anything an earlier editor remembered.
            editor.reset (makeEditor()); // nothing the editor keeps decides the step
            letTimePass();
            c.choose();
            // arrow[6] is the letter after "preset", 'R' or 'L', which picks the expected next or
            // previous program.
            EXPECT_EQ (press (arrow), arrow[6] == 'R' ? c.next : c.previous) << arrow;
        }
    }

    // a dismissed menu, or one whose editor went, changes nothing
    HalvaneAudioProcessorEditor::plugInMenuCallback (0, editor.get());
    // The last case left program 2 current. ID 0, a dismissed menu, and a null editor must each
    // leave program 2 in place.
    HalvaneAudioProcessorEditor::plugInMenuCallback (0x4000 + 4, nullptr);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

TEST_F (EditorOnProcessor, TheLockKeepsTheShownSettingsWithBothBypassesOfTheReverbSwitch)
{
    auto& engine = processor.getEngine();
    // The lock goes on first; switching the reverb off then sets both bypass parameters to 1.
    clickToggle ("lockSettingsToggle");
    clickToggle ("reverbToggle"); // off: 24 and 25 bypassed
    EXPECT_EQ (engine.getParameterValue (P::BypassLateReverb), 1.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassEarlyReflections), 1.0f);

    // The engine is written directly, then updateParameterControls brings the controls into line,
    // so the lock keeps what is shown.
    engine.setParameterValue (P::DryLevel, -3.0f, false);
    engine.setParameterValue (P::ReverbTime, 7.0f, false);
    engine.setParameterValue (P::HighCutOff, 6000.0f, false);
    editor->updateParameterControls();

    letTimePass();
    click ("presetRightButton"); // to "Studio A"

    // The ignore list holds the indices a program change from the editor leaves alone, in the
    // order the editor adds them; Array equality also compares order.
    EXPECT_EQ (editor->getParameterIgnoreList(), (juce::Array<int> { 0, 1, 23, 24, 25, 2, 13, 21 }));
    EXPECT_EQ (engine.getParameterValue (P::DryLevel), -3.0f);
    EXPECT_EQ (engine.getParameterValue (P::ReverbLevel), -6.0f); // Medium hall's, kept
    EXPECT_EQ (engine.getParameterValue (P::ReverbTime), 7.0f);
    EXPECT_EQ (engine.getParameterValue (P::HighCutOff), 6000.0f);
    // the switch shows the reverb off, and both halves of it stay off
    EXPECT_EQ (engine.getParameterValue (P::BypassLateReverb), 1.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassEarlyReflections), 1.0f);
    EXPECT_FALSE (child<juce::ToggleButton> ("reverbToggle").getToggleState());
    // Room size is not on the list, so it follows the new program.
    EXPECT_EQ (engine.getParameterValue (P::RoomSize), 20.0f); // Studio A's
    EXPECT_EQ (programLabel(), "Studio A");

    // the lock is the editor's: a program change from the host sets everything
    letTimePass();
    // The host's program change bypasses the editor's ignore list, so the bypasses and the dry
    // level take program 3's values.
    processor.setCurrentProgram (3);
    EXPECT_EQ (engine.getParameterValue (P::BypassLateReverb), 0.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassEarlyReflections), 0.0f);
    EXPECT_EQ (engine.getParameterValue (P::DryLevel), 0.0f);
    EXPECT_TRUE (child<juce::ToggleButton> ("reverbToggle").getToggleState());

    // unlocked, the next program sets all of them
    clickToggle ("reverbToggle");
    clickToggle ("lockSettingsToggle");
    letTimePass();
    click ("presetRightButton"); // to "Large gothic cathedral"
    // With the lock off the ignore list is empty, and the next program sets every parameter.
    EXPECT_TRUE (editor->getParameterIgnoreList().isEmpty());
    EXPECT_EQ (engine.getParameterValue (P::ReverbTime), 6.5f);
    EXPECT_EQ (engine.getParameterValue (P::BypassLateReverb), 0.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassEarlyReflections), 0.0f);
}

TEST_F (EditorOnProcessor, ATypedValueCountsOnlyAsANumberWithOrWithoutItsUnit)
{
    struct Case
    {
        const char* slider;
        const char* typed;
        double expected; // from Medium hall: high cut-off 10000 Hz, reverb time 2.4 s, dry 0 dB
    };
    // Accepted: a plain number, optionally followed by the slider's unit in any case, with spaces
    // around it or none. Out-of-range values clamp, and fractions snap to the 1 Hz interval
    // (12000.4 gives 12000). Rejected text, such as a wrong unit, a thousands separator, an
    // exponent, an inner space or a second dot, leaves Medium hall's value.
    const Case cases[] = {
        { "highCutSlider", "5000", 5000 },
        { "highCutSlider", "5000 Hz", 5000 },
        { "highCutSlider", " 5000Hz ", 5000 },
        { "highCutSlider", "5000 hz", 5000 },
        { "highCutSlider", "+6000", 6000 },
        { "highCutSlider", "12000.4", 12000 },
        { "highCutSlider", "30000", 25000 }, // out of range: clamped
        { "highCutSlider", "-5", 200 },
        // not a number: the value stays
        { "highCutSlider", "abc", 10000 },
        { "highCutSlider", "5k", 10000 },
        { "highCutSlider", "", 10000 },
        { "highCutSlider", "  ", 10000 },
        { "highCutSlider", "Hz", 10000 },
        { "highCutSlider", "5000 dB", 10000 },
        { "highCutSlider", "5,000", 10000 },
        { "highCutSlider", "1e4", 10000 },
        { "highCutSlider", "50 00", 10000 },
        { "highCutSlider", "5.0.0", 10000 },
        { "highCutSlider", ".", 10000 },
        { "reverbTimeSlider", "3.5 s", 3.5 },
        { "reverbTimeSlider", "3.5sec", 3.5 },
        { "reverbTimeSlider", "3.5 Hz", 2.4 },
        { "lowCutSlider", "250Hz", 250 },
        { "dryLevelSlider", "-3.5 dB", -3.5 },
        { "dryLevelSlider", "loud", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slider) + " \"" + c.typed + "\"");
        letTimePass();
        // Each case restarts from program 0, so a rejected entry is judged against Medium hall's
        // value rather than the previous case's result.
        processor.setCurrentProgram (0);

        auto& slider = child<ParameterSlider> (c.slider);
        juce::Label* box = nullptr;
        // The slider's text box is found as its Label child; if there were several, the last one
        // found is used.
        for (auto* part : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (part))
                box = label;
        ASSERT_NE (box, nullptr);

        // A synchronous notification makes the label report its new text at once, as when typing
        // ends.
        box->setText (c.typed, juce::sendNotificationSync); // as the box hands over a typed entry
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-4);
        EXPECT_NEAR (processor.getEngine().getParameterValue (slider.getEngineIndex()), c.expected, 1e-4);
        // Afterwards the box shows the slider's own formatting of the resulting value, so rejected
        // text is replaced by the kept value.
        EXPECT_EQ (box->getText(), slider.getTextFromValue (c.expected));
    }
}

TEST_F (EditorOnProcessor, ProgramMenuHasOneItemPerProgram)
{
    // Item IDs, printed in hex, are 0x4000 plus the program index, one per program in program
    // order.
    EXPECT_EQ (editortest::describeMenu (editor->getProgramMenu()),
               (std::vector<std::string> { "4000 Medium hall", "4001 Studio A", "4002 Gold plate",
                                           "4003 Medium chamber", "4004 Large gothic cathedral" }));
    EXPECT_EQ (editortest::describeMenu (editor->getHeader()->createMenu()).front(),
               "3000 Upgrade to Orvel Digital Dunmere");
}

TEST_F (EditorOnProcessor, KnobsAndSwitchesWriteTheEngineNotTheHostAndTheTimerRebuilds)
{
    // This listener stands in for the host and counts every parameter notification the processor
    // sends out.
    struct : juce::AudioProcessorListener
    {
        int values = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    processor.addListener (&host);
    auto& engine = processor.getEngine();
    // Earlier recorded calls are cleared, so only those made by the two controls below are
    // counted.
    engine.forgetCalls();

    child<juce::Slider> ("lowCutSlider").setValue (250.0, juce::sendNotificationSync);
    clickToggle ("dryToggle");

    EXPECT_EQ (engine.getParameterValue (P::LowCutOff), 250.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassDrySignal), 1.0f);
    // Each set made by a control has effectuate false, and the host hears nothing, so the controls
    // change the engine without applying or reporting the change.
    for (const auto& set : engine.sets)
        EXPECT_FALSE (set.effectuate);
    EXPECT_EQ (host.values, 0);
    EXPECT_EQ (engine.effectuations, 0);

    // After 250 ms of message loop, the editor's timer has made the engine effectuate at least
    // once.
    editortest::pumpMessages (250);
    EXPECT_GE (engine.effectuations, 1);
    processor.removeListener (&host);
}

TEST (HalvaneAudioProcessorEditor, SurvivesParameterChangesFromAnotherThreadWhileEditorsComeAndGo)
{
    TestHalvane processor;
    std::atomic<bool> running { true };
    // Until stopped, this thread alternates indices 0 and 1, with values cycling from 0.00 to
    // 0.99.
    std::thread automation ([&] {
        for (int i = 0; running; ++i)
            processor.setParameter (i % 2, (float) (i % 100) / 100.0f);
    });

    // Thirty editors are created and destroyed, each living through 2 ms of message loop while
    // notifications keep arriving.
    for (int i = 0; i < 30; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editortest::pumpMessages (2);
    }

    // The thread is stopped and joined before the processor goes out of scope, then the queued
    // messages are served.
    running = false;
    automation.join();
    editortest::pumpMessages (20);
    SUCCEED();
}

TEST_F (EditorOnProcessor, LooksLikeTheProductOnItsSteel)
{
    const auto file = editortest::writeSnapshot (*editor, "editor");
    EXPECT_TRUE (file.existsAsFile());

    // the steel repeats every 350 pixels across and down
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    const auto steel = juce::ImageCache::getFromMemory (HalvaneAudioProcessorEditor::steel2_jpg,
                                                        HalvaneAudioProcessorEditor::steel2_jpgSize);
    EXPECT_EQ (steel.getBounds(), juce::Rectangle<int> (350, 350));
    // At x 360, one full 350-pixel tile plus 10, the editor shows steel pixel 10 of the same row.
    EXPECT_EQ (image.getPixelAt (360, 127), steel.getPixelAt (10, 127));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
