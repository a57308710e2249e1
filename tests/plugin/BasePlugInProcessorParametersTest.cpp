/*
 * Tests how the processor presents the reverberation engine to a host as seven indexed parameters.
 * Each public index maps linearly onto one engine parameter's range, while indices outside the
 * list and values that are not finite are expected to change nothing. The tests also check reset,
 * display text and listener notification. Listeners are called last-registered first, may remove
 * listeners during a call, and are guarded against removal from another thread while a
 * notification is under way. The engine behind `TestHalvane` records each set it receives, so the
 * tests can check which engine calls a host change caused and on which thread.
 */
#include "RecordingReverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using orvel::audio::Reverberation;
using P = Reverberation::Parameter;

// The index-based parameter calls used throughout are deprecated JUCE API; their warnings stay
// silenced until the matching end at the foot of the file.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    // Host-side positions 0 to 6, in the order the first test requires; they differ from the
    // engine's own `P::` indices, which the processor maps to and from.
    enum PublicIndex
    {
        dryLevel,
        reverbLevel,
        reverbTime,
        lowCutOff,
        highCutOff,
        bypassDrySignal,
        bypassLateReverb
    };
} // namespace

TEST (PublicParameters, TheHostSeesSevenNamedParametersWithStableIdsAndTheEnginesDefaults)
{
    TestHalvane processor;

    struct Row
    {
        const char* name;
        int engineIndex;
        float normalisedDefault;
    };

    // Each normalised default is (default - min) / (max - min); for example DryLevel spans -48 to
    // 18 dB, so its 0 dB default gives 48 / 66, about 0.727.
    const Row rows[] = {
        { "DryLevel", P::DryLevel, 48.0f / 66.0f },
        // the engine's own -15 dB, not program 0's -6 dB
        { "ReverbLevel", P::ReverbLevel, 0.5f },
        { "ReverbTime", P::ReverbTime, (2.0f - 0.1f) / (32.0f - 0.1f) },
        { "LowCutOff", P::LowCutOff, (10.0f - 1.0f) / (5000.0f - 1.0f) },
        { "HighCutOff", P::HighCutOff, (8000.0f - 200.0f) / (25000.0f - 200.0f) },
        { "BypassDrySignal", P::BypassDrySignal, 0.0f },
        { "BypassLateReverb", P::BypassLateReverb, 0.0f },
    };

    ASSERT_EQ (processor.getNumParameters(), 7);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (processor.getParameterName (i), rows[i].name);
        EXPECT_EQ (processor.getParameterID (i), rows[i].name);
        EXPECT_FLOAT_EQ (processor.getParameterDefaultValue (i), rows[i].normalisedDefault);
        EXPECT_EQ (processor.findPublicParameterIndex (rows[i].engineIndex), i);
        EXPECT_EQ (processor.findPublicParameter (rows[i].engineIndex)->name, rows[i].name);
    }

    // RoomSize exists in the engine but has no public slot, so both lookups report absence.
    EXPECT_EQ (processor.findPublicParameterIndex (P::RoomSize), -1);
    EXPECT_EQ (processor.findPublicParameter (P::RoomSize), nullptr);
}

TEST (PublicParameters, IndicesOutsideTheListGetNeutralAnswersAndChangeNothing)
{
    TestHalvane processor;
    ScopedLoggingListener logged (processor);
    const auto before = processor.getEngine().getAllValues();

    // One index below the list, one just past its end and one far beyond; `getParameter` is
    // expected to answer -1, which no normalised value in 0 to 1 can be.
    for (int index : { -1, 7, 99 })
    {
        EXPECT_EQ (processor.getParameterName (index), "");
        EXPECT_EQ (processor.getParameter (index), -1.0f);
        EXPECT_EQ (processor.getParameterText (index), "");
        EXPECT_EQ (processor.getParameterDefaultValue (index), 0.0f);
        processor.setParameter (index, 0.5f);
        processor.resetParameter (index);
    }

    EXPECT_EQ (processor.getEngine().getAllValues(), before);
    EXPECT_TRUE (logged.log.empty());
}

TEST (PublicParameters, MapsLinearlyOverTheEnginesRange)
{
    TestHalvane processor;
    auto& engine = processor.getEngine();

    // DryLevel spans -48 .. 18 dB
    engine.setParameterValue (P::DryLevel, -15.0f, true);
    // (-15 + 48) / 66 = 0.5, the middle of the span.
    EXPECT_EQ (processor.getParameter (dryLevel), 0.5f);
    engine.setParameterValue (P::DryLevel, 18.0f, true);
    EXPECT_EQ (processor.getParameter (dryLevel), 1.0f);

    // Going the other way, 0.25 gives -48 + 0.25 * 66 = -31.5 dB.
    processor.setParameter (dryLevel, 0.25f);
    EXPECT_EQ (engine.getParameterValue (P::DryLevel), -31.5f);

    // the engine clamps what lies beyond the range
    processor.setParameter (dryLevel, 1.5f);
    EXPECT_EQ (processor.getParameter (dryLevel), 1.0f);
    // -0.5 maps to 200 - 0.5 * 24800 = -12200 Hz, which the engine clamps up to its 200 Hz
    // minimum.
    processor.setParameter (highCutOff, -0.5f);
    EXPECT_EQ (engine.getParameterValue (P::HighCutOff), 200.0f);

    processor.setParameter (reverbTime, 0.0f);
    // Compared with a float tolerance because 0.1 has no exact binary form.
    EXPECT_FLOAT_EQ (engine.getParameterValue (P::ReverbTime), 0.1f);
    processor.setParameter (bypassLateReverb, 1.0f);
    EXPECT_EQ (engine.getParameterValue (P::BypassLateReverb), 1.0f);
}

TEST (PublicParameters, AHostsChangeTakesEffectAtOnceAndTellsTheListeners)
{
    TestHalvane processor;
    auto& engine = processor.getEngine();
    ScopedLoggingListener logged (processor);

    processor.setParameter (lowCutOff, 0.5f);

    // A single host change is expected to become exactly one engine set, marked for effectuation
    // and effectuated on the caller's own thread rather than later on another.
    ASSERT_EQ (engine.sets.size(), 1u);
    EXPECT_EQ (engine.sets[0].index, P::LowCutOff);
    // 0.5 across the 1 to 5000 Hz range gives 2500.5 Hz.
    EXPECT_FLOAT_EQ (engine.sets[0].value, 1.0f + 4999.0f * 0.5f);
    EXPECT_TRUE (engine.sets[0].effectuate);
    EXPECT_EQ (engine.lastEffectuationThread.load(), juce::Thread::getCurrentThreadId());
    EXPECT_EQ (logged.log, (std::vector<LoggingListener::Entry> { { &logged.listener, lowCutOff } }));

}

TEST (PublicParameters, AValueThatIsNotFiniteIsIgnored)
{
    TestHalvane processor;
    ScopedLoggingListener logged (processor);
    const auto before = processor.getEngine().getAllValues();

    // Each non-finite value is tried on every public index, so no parameter may let one through.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
        for (int index = 0; index < processor.getNumParameters(); ++index)
            processor.setParameter (index, bad);

    EXPECT_EQ (processor.getEngine().getAllValues(), before);
    EXPECT_TRUE (processor.getEngine().sets.empty());
    EXPECT_TRUE (logged.log.empty());
}

TEST (PublicParameters, ResetGoesBackToTheDefaultAndTellsTheListeners)
{
    TestHalvane processor;
    ScopedLoggingListener logged (processor);

    // program 0 holds -6 dB; the default is the engine's -15 dB
    processor.resetParameter (reverbLevel);

    EXPECT_EQ (processor.getEngine().getParameterValue (P::ReverbLevel), -15.0f);
    EXPECT_EQ (logged.log, (std::vector<LoggingListener::Entry> { { &logged.listener, reverbLevel } }));
}

TEST (PublicParameters, TextsShowTwoDecimalsOrOnOffThenABlankAndTheLabel)
{
    TestHalvane processor;
    auto& engine = processor.getEngine();

    struct Case
    {
        int publicIndex;
        int engineIndex;
        float value;
        const char* text;
    };

    // -0.004 rounds to "-0.00" and keeps its sign, 12.345 rounds up to "12.35", and a switch at
    // 0.5 still reads Off.
    const Case cases[] = {
        { dryLevel, P::DryLevel, -6.0f, "-6.00 dB" },
        { dryLevel, P::DryLevel, 0.0f, "0.00 dB" },
        { reverbLevel, P::ReverbLevel, -0.004f, "-0.00 dB" },
        { reverbLevel, P::ReverbLevel, 12.345f, "12.35 dB" },
        { reverbTime, P::ReverbTime, 2.4f, "2.40 sec" },
        // no label: the blank stays
        { lowCutOff, P::LowCutOff, 10.0f, "10.00 " },
        { highCutOff, P::HighCutOff, 25000.0f, "25000.00 " },
        { bypassDrySignal, P::BypassDrySignal, 1.0f, "On " },
        { bypassDrySignal, P::BypassDrySignal, 0.0f, "Off " },
        { bypassLateReverb, P::BypassLateReverb, 0.5f, "Off " },
    };

    for (const auto& c : cases)
    {
        // Stored without effectuation, since only the text derived from the stored value is
        // checked here.
        engine.setParameterValue (c.engineIndex, c.value, false);
        EXPECT_EQ (processor.getParameterText (c.publicIndex), c.text) << processor.getParameterName (c.publicIndex);
    }
}

TEST (PublicParameters, ListenersAreCalledFromTheLastRegisteredToTheFirst)
{
    TestHalvane processor;
    std::vector<LoggingListener::Entry> log;
    LoggingListener a (log), b (log), c (log);

    processor.addListener (&a);
    processor.addListener (&b);
    // The duplicate add, the null add and the second removal must all leave the list at exactly b
    // then a, each called once.
    processor.addListener (&a); // already there
    processor.addListener (static_cast<BasePlugInProcessor::Listener*> (nullptr));
    processor.addListener (&c);
    processor.removeListener (&c);
    processor.removeListener (&c); // no longer there

    processor.setParameter (lowCutOff, 0.1f);
    EXPECT_EQ (log, (std::vector<LoggingListener::Entry> { { &b, lowCutOff }, { &a, lowCutOff } }));

    processor.removeListener (&a);
    processor.removeListener (&b);
}

TEST (PublicParameters, AListenerThatRemovesListenersDuringItsCallEndsNoWalk)
{
    struct Case
    {
        const char* what;
        std::function<void (TestHalvane&, LoggingListener&, LoggingListener&, LoggingListener&)> onCallOfLast;
        std::vector<int> expectedCalls; // indices into {a, b, c}, in call order
    };

    // c is registered last, so it is called first. If it removes only itself, b and a are still
    // called. If it removes everybody, the walk calls nobody after c.
    const Case cases[] = {
        { "the last removes itself", [] (auto& p, auto&, auto&, auto& c) { p.removeListener (&c); }, { 2, 1, 0 } },
        { "the last removes everybody",
          [] (auto& p, auto& a, auto& b, auto& c)
          {
              p.removeListener (&a);
              p.removeListener (&b);
              p.removeListener (&c);
          },
          { 2 } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        TestHalvane processor;
        std::vector<LoggingListener::Entry> log;
        LoggingListener a (log), b (log), c (log);
        processor.addListener (&a);
        processor.addListener (&b);
        processor.addListener (&c);

        // Runs inside c's own notification, so each case changes the list in the middle of a walk.
        c.onCall = [&] { testCase.onCallOfLast (processor, a, b, c); };
        processor.setParameter (reverbLevel, 0.5f);

        const LoggingListener* listeners[] = { &a, &b, &c };
        std::vector<LoggingListener::Entry> expected;
        for (int i : testCase.expectedCalls)
            expected.push_back ({ listeners[i], reverbLevel });
        EXPECT_EQ (log, expected);

        // The listeners are destroyed before the processor, so they are detached first.
        processor.removeListener (&a);
        processor.removeListener (&b);
        processor.removeListener (&c);
    }
}

TEST (PublicParameters, RemovingAListenerWhileAnotherThreadNotifiesWaitsForThatWalk)
{
    TestHalvane processor;
    std::vector<LoggingListener::Entry> log;
    LoggingListener a (log), b (log);
    processor.addListener (&a);
    processor.addListener (&b);

    juce::WaitableEvent inCall, release;
    // b is called first, as the later registered of the two. It signals that the walk has reached
    // it, then holds the walk until released, with a ten-second cap so that a failure cannot hang
    // the test.
    b.onCall = [&]
    {
        inCall.signal();
        release.wait (10000);
    };

    std::thread notifier ([&] { processor.setParameter (dryLevel, 0.5f); });
    // Waiting for this signal ensures the removal below starts while the walk is inside b.
    ASSERT_TRUE (inCall.wait (10000));

    // the editor goes away on its own thread while the walk is in b
    std::atomic<bool> removed { false };
    std::thread remover ([&]
    {
        processor.removeListener (&a);
        removed = true;
    });

    // The pause gives the remover time to finish if removal did not wait; `removed` still being
    // false shows it is blocked until the walk ends.
    juce::Thread::sleep (50);
    EXPECT_FALSE (removed.load());
    release.signal();
    notifier.join();
    remover.join();

    // a got the call that was under way, and none after its removal
    EXPECT_EQ (log, (std::vector<LoggingListener::Entry> { { &b, dryLevel }, { &a, dryLevel } }));
    b.onCall = nullptr;
    processor.setParameter (dryLevel, 0.25f);
    // a was removed, so the second change adds only b's entry, bringing the log from two entries
    // to three.
    EXPECT_EQ (log.size(), 3u);
    processor.removeListener (&b);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
