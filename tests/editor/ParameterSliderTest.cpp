/*
 * Checks that ParameterSlider, once attached to a parameter of a TestHalvane processor's engine,
 * shows that parameter's range and value without notifying anyone, and that user moves then reach
 * the host as normalised values inside one gesture begin/end pair. The fixture registers a Host
 * recorder and a Counter with the processor in its constructor and removes them in its destructor,
 * so each test reads only what reached them during its own steps. drag() feeds a synthesised
 * press, two drags and a release straight into the slider's mouse handlers. A last test checks
 * that BasePluginEditor puts its look-and-feel on itself and its children and that the
 * look-and-feel object is deleted with the editor.
 */
#include "editor/BasePluginEditor.h"
#include "editor/ParameterSlider.h"

#include "EditorTestSupport.h"
#include "tests/plugin/RecordingReverberation.h"

using P = orvel::audio::Reverberation::Parameter;

namespace
{
    /** What a host hears through the framework's listener interface. */
    struct Host : public juce::AudioProcessorListener
    {
        // Each entry is a formatted string, so a test can compare both the order and the content
        // of everything the host heard.
        std::vector<std::string> calls;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // std::to_string prints a float with six decimals, so an expected string must be built
            // the same way, as the ReverbLevel test does, rather than typed as a literal.
            calls.push_back ("value " + std::to_string (index) + " " + std::to_string (value));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            calls.push_back ("begin " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            calls.push_back ("end " + std::to_string (index));
        }
    };

    // Counts calls through the processor's own listener interface, kept apart from the host's
    // notifications.
    struct Counter : public BasePlugInProcessor::Listener
    {
        int calls = 0;
        void parameterChanged (int) override { ++calls; }
    };

    /** A slider on the processor's engine, with a host and a processor listener watching. */
    struct SliderOnProcessor : public ::testing::Test
    {
        TestHalvane processor;
        ParameterSlider slider { "slider" };
        Host host;
        Counter listener;

        SliderOnProcessor()
        {
            // The slider is 164 px tall and vertical, so drag() moving down from y 80 to y 100
            // lowers its value.
            slider.setBounds (0, 0, 80, 164);
            slider.setSliderStyle (juce::Slider::LinearVertical);
            // Both listeners are removed again in the destructor, whose body runs before the
            // processor member is destroyed.
            processor.addListener (&host);
            processor.addListener (&listener);
        }

        ~SliderOnProcessor() override
        {
            processor.removeListener (&listener);
            processor.removeListener (&host);
        }

        /** A left-button drag down the slider, as the mouse sends it. */
        void drag()
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const auto event = [&] (float y, juce::ModifierKeys mods) {
                const juce::Point<float> start (40.0f, 80.0f);
                // The mouse-down position is fixed at (40, 80), and the last argument marks the
                // event as moved whenever y differs from it, so the press at 80 is not a drag but
                // the events at 90 and 100 are.
                return juce::MouseEvent (source, { 40.0f, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider,
                                         juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1,
                                         y != start.y);
            };
            const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

            // Calling the handlers directly needs no window or peer for the slider.
            slider.mouseDown (event (80.0f, left));
            slider.mouseDrag (event (90.0f, left));
            slider.mouseDrag (event (100.0f, left));
            // The release carries no button modifiers, as a real button-up does.
            slider.mouseUp (event (100.0f, juce::ModifierKeys()));
        }
    };
} // namespace

TEST_F (SliderOnProcessor, BindingShowsTheEngineValueAndRangeAndTellsNobody)
{
    processor.getEngine().setParameterValue (P::DryLevel, -7.5f, true);
    slider.attachParameter (&processor, &processor.getEngine(), P::DryLevel);

    // The range is -48 to 18 dB, a span of 66, which is the denominator of every normalised
    // DryLevel or ReverbLevel value in these tests.
    EXPECT_EQ (slider.getMinimum(), -48.0);
    EXPECT_EQ (slider.getMaximum(), 18.0);
    EXPECT_NEAR (slider.getInterval(), 0.1, 1e-6);
    EXPECT_NEAR (slider.getValue(), -7.5, 1e-6);
    EXPECT_NEAR (slider.getDoubleClickReturnValue(), 0.0, 1e-6);
    EXPECT_EQ (slider.getPublicIndex(), 0);
    // Attaching alone must reach neither the host nor the processor's listeners, or simply binding
    // a slider would look like an edit.
    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (SliderOnProcessor, AnEngineParameterWithoutADescriptionKeepsTheSlidersRange)
{
    slider.setRange (1.0, 2.0, 0.5);
    slider.setValue (1.5, juce::dontSendNotification);
    // RoomSize has no public description here: the public index stays -1 and the range and value
    // set above remain.
    slider.attachParameter (&processor, &processor.getEngine(), P::RoomSize);

    EXPECT_EQ (slider.getPublicIndex(), -1);
    EXPECT_EQ (slider.getMinimum(), 1.0);
    EXPECT_EQ (slider.getMaximum(), 2.0);
    EXPECT_EQ (slider.getValue(), 1.5);
}

TEST_F (SliderOnProcessor, AMoveReachesTheHostNormalisedOverTheEngineRange)
{
    slider.attachParameter (&processor, &processor.getEngine(), P::ReverbLevel);
    // The default notification makes this call forward the move. Example: 0 dB in -48..18
    // normalises to (0 + 48) / 66 ≈ 0.727, reported for public index 1.
    slider.setValue (0.0);

    ASSERT_EQ (host.calls.size(), 1u);
    EXPECT_EQ (host.calls[0], "value 1 " + std::to_string (48.0f / 66.0f));
    // The engine receives the plain value in dB, not the normalised one.
    EXPECT_EQ (processor.getEngine().getParameterValue (P::ReverbLevel), 0.0f);
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (SliderOnProcessor, ADragGivesOneBeginAndOneEndGestureAroundItsValues)
{
    slider.attachParameter (&processor, &processor.getEngine(), P::DryLevel);
    drag();

    // At least a begin, one value and an end.
    ASSERT_GE (host.calls.size(), 3u);
    EXPECT_EQ (host.calls.front(), "begin 0");
    EXPECT_EQ (host.calls.back(), "end 0");
    EXPECT_EQ (std::count (host.calls.begin(), host.calls.end(), "begin 0"), 1);
    EXPECT_EQ (std::count (host.calls.begin(), host.calls.end(), "end 0"), 1);
    EXPECT_LT (slider.getValue(), 0.0);
}

TEST_F (SliderOnProcessor, SendsNothingWhileUnboundOrWithTheFlagOff)
{
    // Before attachParameter the slider is bound to nothing, so neither a drag nor a direct set
    // may reach the host.
    drag();
    slider.setValue (3.0);
    EXPECT_TRUE (host.calls.empty());

    slider.attachParameter (&processor, &processor.getEngine(), P::DryLevel);
    // With the flag off the slider still behaves as a plain slider: its own listeners hear changes
    // while the host and the processor hear nothing.
    slider.setAutoParameter (false);
    struct : juce::Slider::Listener
    {
        int heard = 0;
        void sliderValueChanged (juce::Slider*) override { ++heard; }
    } own;
    slider.addListener (&own);

    drag();
    slider.setValue (-3.0);

    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (listener.calls, 0);
    EXPECT_GT (own.heard, 0);
    slider.removeListener (&own);
}

TEST (BasePluginEditor, InstallsItsLookOnTheWholeEditorAndTakesItOffBeforeItGoes)
{
    TestHalvane processor;
    // A WeakReference turns null once its object is deleted, which lets the test see the
    // look-and-feel go with the editor.
    juce::WeakReference<juce::LookAndFeel> look;
    {
        BasePluginEditor editor (&processor);
        juce::Label child;
        editor.addAndMakeVisible (child);

        // The child has no look-and-feel of its own, so it reports the one it inherits from the
        // editor.
        look = &child.getLookAndFeel();
        EXPECT_NE (dynamic_cast<OrvelLookAndFeel*> (look.get()), nullptr);
        EXPECT_EQ (&editor.getLookAndFeel(), look.get());
        editor.removeChildComponent (&child);
    }
    // The editor's scope has ended, so a null reference shows its look-and-feel was deleted with
    // it.
    EXPECT_EQ (look.get(), nullptr);
}
