/*
 * Loads the built plug-in through halvane::host in both its VST3 and LV2 forms with the
 * HostedPlugin fixture, and checks what a host sees: identity, parameter defaults and texts,
 * rendered audio, the factory programs, state save and restore, and the refusal of a program
 * change just after a restore. The VST3-only HostThread suite records the thread of every host
 * callback with HostCallThreads and requires each on the test's own thread, with the host's values
 * final as soon as setCurrentProgram or setStateInformation returns. Other tests read the LV2
 * bundle's Turtle files, run lv2PluginUris on handwritten manifests and check which bundles
 * loadPlugin refuses or accepts. Every test that needs an instance calls load(), which waits out
 * the post-restore window and renders one settling block.
 */
#include "HostTestSupport.h"
#include "tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST_P (HostedPlugin, ShowsItsIdentityChannelsAndNoLatency)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto d = p->getPluginDescription();
    EXPECT_EQ (d.name, "Orvel Digital Halvane");
    EXPECT_EQ (d.manufacturerName, "Orvel Digital");
    // The version is checked for the VST3 form only.
    if (isVst3())
    {
        EXPECT_EQ (d.version, "1.0.1");
    }
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
}

TEST_P (HostedPlugin, ShowsTheSevenPublicParametersWithTheirDefaults)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // Each default is normalised over its range. Example: DryLevel 0 dB in -48..18 gives 48 / 66 ≈
    // 0.727; ReverbTime 2 s in 0.1..32 gives 1.9 / 31.9 ≈ 0.060; LowCutOff 10 in 1..5000 gives 9 /
    // 4999 ≈ 0.0018.
    const float defaults[] = { 48.0f / 66.0f, 0.5f, (2.0f - 0.1f) / (32.0f - 0.1f), (10.0f - 1.0f) / (5000.0f - 1.0f),
                               (8000.0f - 200.0f) / (25000.0f - 200.0f), 0.0f, 0.0f };
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR (parameter (*p, publicNames[k]).getDefaultValue(), defaults[k], 1e-5) << publicNames[k];

    // the values of "Medium hall", the program a new instance starts on
    EXPECT_NEAR (parameter (*p, "ReverbLevel").getValue(), (-6.0f + 48.0f) / 66.0f, 1e-5);
    // 2.4 s gives 2.3 / 31.9 ≈ 0.072, different from the 2 s default, so this shows the program
    // was applied rather than the defaults.
    EXPECT_NEAR (parameter (*p, "ReverbTime").getValue(), (2.4f - 0.1f) / 31.9f, 1e-5);
}

TEST_P (HostedPlugin, ParameterTextsFollowTheirValues)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto& dry = parameter (*p, "DryLevel");
    // 0.25 on DryLevel is -48 + 0.25 × 66 = -31.5 dB, the text checked below.
    dry.setValueNotifyingHost (0.25f);
    pumpMessages (50);
    EXPECT_NEAR (dry.getValue(), 0.25f, 1e-5);
    if (! isVst3())
        return; // LV2 hosts format values themselves

    // trimEnd drops any padding after the text.
    EXPECT_EQ (dry.getCurrentValueAsText().trimEnd(), "-31.50 dB");
    auto& time = parameter (*p, "ReverbTime");
    time.setValueNotifyingHost ((2.4f - 0.1f) / 31.9f);
    EXPECT_EQ (time.getCurrentValueAsText().trimEnd(), "2.40 sec");
    auto& bypass = parameter (*p, "BypassLateReverb");
    bypass.setValueNotifyingHost (1.0f);
    EXPECT_EQ (bypass.getCurrentValueAsText().trimEnd(), "On");
    bypass.setValueNotifyingHost (0.0f);
    EXPECT_EQ (bypass.getCurrentValueAsText().trimEnd(), "Off");
}

TEST_P (HostedPlugin, RendersTheDrySignalAtOnceAndAFiniteReverbAfterIt)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto out = halvane::host::render (*p, impulse (2, 2.0), blockSize);
    ASSERT_TRUE (allFinite (out));
    // dry at 0 dB from sample 0: no latency
    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 1e-3);
    // a tail well after the impulse
    EXPECT_GT (energy (out, int (0.2 * sampleRate), int (0.6 * sampleRate)), 1e-4);

    auto& late = parameter (*p, "BypassLateReverb");
    late.setValueNotifyingHost (1.0f);
    // reset clears what the previous render left in the reverb, so the second run starts from
    // silence.
    p->reset();
    const auto dryAndEarly = halvane::host::render (*p, impulse (2, 2.0), blockSize);
    // Between 0.5 and 1.5 s, with the late reverb bypassed, less than 1% of the first render's
    // energy may remain.
    EXPECT_LT (energy (dryAndEarly, int (0.5 * sampleRate), int (1.5 * sampleRate)),
               0.01 * energy (out, int (0.5 * sampleRate), int (1.5 * sampleRate)));
}

TEST_P (HostedPlugin, OffersTheFiveFactoryProgramsAndTheyChangeTheSound)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    for (const char* name : { "Medium hall", "Studio A", "Gold plate", "Medium chamber", "Large gothic cathedral" })
        EXPECT_GE (findProgram (*p, name), 0) << name;

    // Switches program, settles so an LV2 instance takes the new values, clears the reverb,
    // renders a 4 s impulse and returns the energy from 1.5 s to the end.
    auto tailEnergy = [&p, this] (const char* program) {
        p->setCurrentProgram (findProgram (*p, program));
        settle (*p);
        p->reset();
        const auto out = halvane::host::render (*p, impulse (2, 4.0), blockSize);
        EXPECT_TRUE (allFinite (out));
        return energy (out, int (1.5 * sampleRate), int (4.0 * sampleRate));
    };
    const double studio = tailEnergy ("Studio A");
    // Studio A's ReverbTime is 1.0 s, (1.0 - 0.1) / 31.9 ≈ 0.028.
    EXPECT_NEAR (parameter (*p, "ReverbTime").getValue(), (1.0f - 0.1f) / 31.9f, 1e-5);
    const double cathedral = tailEnergy ("Large gothic cathedral");
    EXPECT_NEAR (parameter (*p, "ReverbTime").getValue(), (6.5f - 0.1f) / 31.9f, 1e-5);
    // The cathedral's tail must carry over a hundred times the studio's energy in the same window.
    EXPECT_GT (cathedral, 100.0 * studio);
}

TEST_P (HostedPlugin, StateBlockOfANewInstanceHoldsProgramZeroAndItsName)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    // findStateBlock digs the plug-in's block out of either format's wrapper, so one expected byte
    // sequence serves both.
    EXPECT_EQ (findStateBlock (state), expectedFreshBlock());
}

TEST_P (HostedPlugin, StateRoundTripsThroughAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (findProgram (*first, "Gold plate"));
    settle (*first);
    // Values unlike Gold plate's, so the restore has to carry edits and not just the program.
    parameter (*first, "DryLevel").setValueNotifyingHost (0.3f);
    parameter (*first, "ReverbTime").setValueNotifyingHost (0.1f);
    parameter (*first, "BypassDrySignal").setValueNotifyingHost (1.0f);
    settle (*first); // an LV2 plug-in takes host values with its next block
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), int (state.getSize()));
    settle (*second);
    // All seven public values must match after the restore.
    for (const char* name : publicNames)
        EXPECT_NEAR (parameter (*second, name).getValue(), parameter (*first, name).getValue(), 1e-5) << name;

    // the hidden values come back too: the restored instance sounds like the saved one. Offline:
    // the test renders on the thread that restored, whose rebuild runs on the plug-in's worker
    // in real time and may not be in place yet on a loaded machine.
    first->setNonRealtime (true);
    second->setNonRealtime (true);
    first->reset();
    second->reset();
    const auto a = halvane::host::render (*first, impulse (2, 1.5), blockSize);
    const auto b = halvane::host::render (*second, impulse (2, 1.5), blockSize);
    double diff = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            diff = std::max (diff, double (std::abs (a.getSample (c, i) - b.getSample (c, i))));
    // The largest sample difference between the two renders must stay under 1e-4.
    EXPECT_LT (diff, 1e-4);
}

TEST_P (HostedPlugin, ProgramChangeRightAfterARestoreIsRefused)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto& time = parameter (*p, "ReverbTime");
    const float before = time.getValue();

    // Restoring opens the 200 ms window in which program changes are refused, so ReverbTime stays
    // at its value from before.
    p->setStateInformation (state.getData(), int (state.getSize()));
    p->setCurrentProgram (findProgram (*p, "Large gothic cathedral"));
    settle (*p);
    EXPECT_NEAR (time.getValue(), before, 1e-6);

    // 250 ms later the window has closed, and the same call now sets 6.5 s, (6.5 - 0.1) / 31.9 ≈
    // 0.201.
    pumpMessages (250);
    p->setCurrentProgram (findProgram (*p, "Large gothic cathedral"));
    settle (*p);
    EXPECT_NEAR (time.getValue(), (6.5f - 0.1f) / 31.9f, 1e-5);
}

//==============================================================================
TEST (Lv2Metadata, GivesTheMaintainersMailboxAsAMailtoIri)
{
    const auto plugin = bundleFor ("LV2").getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (plugin.contains ("doap:maintainer")) << "no maintainer in dsp.ttl";

    // a bare address in <...> is a relative IRI, which a host resolves to a file in the bundle
    const auto mailbox = plugin.fromFirstOccurrenceOf ("foaf:mbox", false, false).upToFirstOccurrenceOf (";", false, false);
    // trim removes the blanks around the object, which runs up to the next ';'.
    EXPECT_EQ (mailbox.trim(), "<mailto:support@orveldigital.com>");
}

//==============================================================================
namespace
{
/** The thread of every call the host's side of a hosted plug-in gets: new values (the
    plug-in's performEdit, the host's re-read after its restartComponent), gestures, changes. */
struct HostCallThreads : juce::AudioProcessorListener
{
    // Guards the list, since callbacks may arrive on any thread.
    std::mutex mutex;
    std::vector<std::thread::id> threads;

    void note()
    {
        const std::lock_guard<std::mutex> scoped (mutex);
        threads.push_back (std::this_thread::get_id());
    }

    // Returns a copy taken under the lock, so callers can iterate without holding it.
    std::vector<std::thread::id> recorded()
    {
        const std::lock_guard<std::mutex> scoped (mutex);
        return threads;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { note(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { note(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { note(); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { note(); }
};

/** What the host holds for each public parameter, read at one moment. */
std::vector<float> hostValues (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (const char* name : publicNames)
        values.push_back (p.getParameters()[juce::jmax (0, findParameter (p, name))]->getValue());
    return values;
}
} // namespace

/** A VST3 called on the host's own thread with no editor open: on Linux, JUCE's message thread
    inside the plug-in is then a private one, which must never be the one that calls the host. */
class HostThread : public HostedPlugin
{
};

// Instantiated for VST3 only, with the format as the test-name suffix.
INSTANTIATE_TEST_SUITE_P (Formats, HostThread, ::testing::Values ("VST3"), [] (const auto& info) { return info.param; });

TEST_P (HostThread, ProgramChangesAndRestoresReachTheHostOnItsThreadBeforeTheyReturn)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    // The test's own thread plays the host's thread, against which every recorded callback is
    // compared.
    const auto hostThread = std::this_thread::get_id();
    HostCallThreads calls;
    p->addListener (&calls);

    juce::MemoryBlock mediumHall;
    // Medium hall's state and host values, restored after the program loop.
    p->getStateInformation (mediumHall);
    const auto mediumHallValues = hostValues (*p);

    struct Case
    {
        const char* program;
        float reverbTime;
    };
    for (const auto& c : { Case { "Studio A", 1.0f }, Case { "Large gothic cathedral", 6.5f }, Case { "Gold plate", 1.4f } })
    {
        SCOPED_TRACE (c.program);
        const size_t before = calls.recorded().size();
        p->setCurrentProgram (findProgram (*p, c.program));

        // the host knows every new value once the call returns (it hears more than its own
        // change of "Program"), and nothing changes them later
        const auto atOnce = hostValues (*p);
        // More than one call: the host hears about the changed values, not only about "Program".
        EXPECT_GT (calls.recorded().size(), before + 1);
        // Index 2 of hostValues is ReverbTime, in publicNames order.
        EXPECT_NEAR (atOnce[2], (c.reverbTime - 0.1f) / 31.9f, 1e-5);
        settle (*p);
        // Exact equality: the settling block must change nothing the host already holds.
        EXPECT_EQ (hostValues (*p), atOnce);
    }

    p->setStateInformation (mediumHall.getData(), int (mediumHall.getSize()));
    // The restored values must be visible to the host before any block runs.
    EXPECT_EQ (hostValues (*p), mediumHallValues);
    settle (*p);
    EXPECT_EQ (hostValues (*p), mediumHallValues);

    p->removeListener (&calls);
    // Every recorded callback, from program changes and the restore alike, must have come on the
    // test's thread.
    for (const auto& thread : calls.recorded())
        EXPECT_EQ (thread, hostThread);
}

TEST_P (HostThread, ARestoreAfterAProgramChangeFromAnotherThreadGivesTheHostTheSavedValues)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto& program = parameter (*p, "Program");
    // A fixed seed gives the same values on each run.
    juce::Random random (20);
    auto setEveryValue = [&] {
        for (const char* name : publicNames)
            parameter (*p, name).setValueNotifyingHost (random.nextFloat());
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        // the host's parameter set on another thread: JUCE's host passes it on later, on its own
        // thread (here while it saves)
        std::thread ([&program, round] { program.setValueNotifyingHost (float (round + 1) / 4.0f); }).join();

        setEveryValue();
        juce::MemoryBlock state;
        p->getStateInformation (state);
        const auto saved = hostValues (*p);

        // A second set of random values, so the restore has something to undo.
        setEveryValue();
        p->setStateInformation (state.getData(), int (state.getSize()));
        EXPECT_EQ (hostValues (*p), saved);
        settle (*p);
        EXPECT_EQ (hostValues (*p), saved);

        // a program change right after a restore is refused by design
        pumpMessages (250);
    }
}

//==============================================================================
TEST (Lv2Manifest, NamesTheSubjectsTypedAsPlugins)
{
    struct Case
    {
        const char* what;
        const char* turtle;
        std::vector<juce::String> uris;
    };
    // Trace of the third case: @base <urn:b:> makes the relative <d> resolve to urn:b:d, and the
    // expected list keeps the declaration order.
    const Case cases[] = {
        { "the form JUCE writes, with a preset that applies to the plug-in",
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
          "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
          "<https://example.com/p>\n\ta lv2:Plugin ;\n\tlv2:binary <libP.so> ;\n\trdfs:seeAlso <dsp.ttl> .\n"
          "<https://example.com/p:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://example.com/p> ;\n"
          "\trdfs:label \"Hall\" ;\n\tstate:state [ <https://example.com/p:Program> \"0\"^^xsd:int ; ] .\n",
          { "https://example.com/p" } },
        { "prefixed subjects, a project with a nested blank node, an object list",
          "@prefix fx: <http://example.org/fx/> .\n@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
          "fx: a <http://usefulinc.com/ns/doap#Project> ;\n\t<http://usefulinc.com/ns/doap#developer> [\n"
          "\t\ta lv2:Plugin ; <http://xmlns.com/foaf/0.1/name> \"x\" ] .\n"
          "fx:gate a lv2:Plugin , lv2:GatePlugin ; rdfs:seeAlso <gate.ttl> .\nfx:v1.2 a lv2:Plugin.\n",
          { "http://example.org/fx/gate", "http://example.org/fx/v1.2" } },
        { "full IRIs, another prefix name, rdf:type, PREFIX and @base",
          "PREFIX core: <http://lv2plug.in/ns/lv2core#>\n@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@base <urn:b:> .\n<urn:a> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Plugin> .\n"
          "<urn:c> rdf:type core:Plugin .\n<d> a core:Plugin .\n",
          { "urn:a", "urn:c", "urn:b:d" } },
        { "comments, literals, a UI and an undeclared prefix declare nothing",
          "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
          "# <urn:comment> a lv2:Plugin .\n<urn:ui> a ui:X11UI ; rdfs:comment \"\"\"<urn:s> a lv2:Plugin .\n\"\"\" .\n"
          "<urn:t> rdfs:label \"say \\\" a lv2:Plugin .\"@en .\nother:x a other:Plugin .\n",
          {} },
    };
    for (const auto& c : cases)
    {
        // The result is copied into a std::vector so it compares element by element, order
        // included.
        const auto uris = halvane::host::lv2PluginUris (c.turtle);
        EXPECT_EQ (std::vector<juce::String> (uris.begin(), uris.end()), c.uris) << c.what;
    }
}

namespace
{
/** A temporary folder for bundles made by a test, gone when the test ends. */
struct TemporaryFolder
{
    // createTempFile only names a free path; the constructor makes it a folder and the destructor
    // deletes it with its contents.
    juce::File folder = juce::File::createTempFile ("halvane-host");
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

// The first plug-in URI in the built bundle's manifest, or an empty string if there is none.
juce::String ourUri()
{
    const auto uris = halvane::host::lv2PluginUris (bundleFor ("LV2").getChildFile ("manifest.ttl").loadFileAsString());
    return uris.isEmpty() ? juce::String() : uris[0];
}
} // namespace

TEST (Lv2Loader, PicksTheBundlesOwnPluginAmongOthersInstalled)
{
    const auto uri = ourUri();
    ASSERT_TRUE (uri.startsWith ("https://")) << uri;

    // another plug-in must be in sight, or this shows nothing
    juce::LV2PluginFormat format;
    // A non-recursive search of the folder holding the built bundle, which must also hold at least
    // one other plug-in.
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (bundleFor ("LV2").getParentDirectory().getFullPathName()),
                                                     false, false);
    ASSERT_TRUE (found.contains (uri));
    ASSERT_GT (found.size(), 1) << "no other LV2 plug-in is installed; scripts/install-deps.sh installs one";

    juce::String error;
    auto p = halvane::host::loadPlugin (bundleFor ("LV2"), sampleRate, blockSize, error);
    ASSERT_NE (p, nullptr) << error;
    // The loaded instance must be the bundle's own URI, not one of the other plug-ins found.
    EXPECT_EQ (p->getPluginDescription().fileOrIdentifier, uri);
    EXPECT_EQ (p->getName(), "Orvel Digital Halvane");
}

TEST (Lv2Loader, RefusesABundleWithoutOnePluginThatJuceFinds)
{
    TemporaryFolder temp;
    const char* const manifests[] = {
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n<urn:orvel:test:preset> a pset:Preset .\n",
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:orvel:test:a> a lv2:Plugin .\n<urn:orvel:test:b> a lv2:Plugin .\n",
        // one plug-in, but JUCE's host rejects the file (the final '.' is missing)
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:orvel:test:c> a lv2:Plugin ; lv2:binary <c.so>\n",
    };
    // Each expected fragment of the error message goes with the manifest of the same index.
    const char* const expected[] = { "manifest.ttl declares 0", "manifest.ttl declares 2", "does not find urn:orvel:test:c" };
    for (int i = 0; i < 3; ++i)
    {
        // The same bundle path is reused each round and deleted at the end of it.
        const auto bundle = temp.folder.getChildFile ("Test.lv2");
        ASSERT_TRUE (bundle.createDirectory());
        ASSERT_TRUE (bundle.getChildFile ("manifest.ttl").replaceWithText (manifests[i]));
        juce::String error;
        EXPECT_EQ (halvane::host::loadPlugin (bundle, sampleRate, blockSize, error), nullptr) << manifests[i];
        EXPECT_TRUE (error.contains (expected[i])) << error;
        bundle.deleteRecursively();
    }

    juce::String error;
    // A bundle folder that does not exist at all.
    EXPECT_EQ (halvane::host::loadPlugin (temp.folder.getChildFile ("Missing.lv2"), sampleRate, blockSize, error), nullptr);
    EXPECT_TRUE (error.contains ("no manifest.ttl")) << error;
}

TEST (Lv2Loader, RefusesWhenABundleInTheSystemFoldersDeclaresTheSameUri)
{
    // JUCE reads ~/.lv2 before the bundle's own folder, so a copy there would be loaded
    TemporaryFolder home;
    const auto copy = home.folder.getChildFile (".lv2/Installed.lv2");
    ASSERT_TRUE (copy.createDirectory());
    ASSERT_TRUE (bundleFor ("LV2").getChildFile ("manifest.ttl").copyFileTo (copy.getChildFile ("manifest.ttl")));

    const juce::String oldHome (std::getenv ("HOME"));
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    auto p = halvane::host::loadPlugin (bundleFor ("LV2"), sampleRate, blockSize, error);
    // HOME is restored right after the load, before any expectation can end the test early.
    setenv ("HOME", oldHome.toRawUTF8(), 1);

    EXPECT_EQ (p, nullptr);
    // The error must name both the URI and the path of the copy that would win.
    EXPECT_TRUE (error.contains (ourUri()) && error.contains (copy.getFullPathName())) << error;
}

TEST (Lv2Loader, LoadsTheBundleWhenTheSystemFoldersHoldALinkToIt)
{
    // what a user does to let a DAW find the build: the same files, whichever path JUCE takes
    TemporaryFolder home;
    const auto folder = home.folder.getChildFile (".lv2");
    ASSERT_TRUE (folder.createDirectory());
    // A symbolic link in the home .lv2 folder pointing at the built bundle.
    ASSERT_TRUE (bundleFor ("LV2").createSymbolicLink (folder.getChildFile ("Halvane.lv2"), false));

    // ScopedEnvironment resets HOME when the test ends.
    const ScopedEnvironment environment (ScopedEnvironment::Values { { "HOME", home.folder.getFullPathName().toRawUTF8() } });
    juce::String error;
    auto p = halvane::host::loadPlugin (bundleFor ("LV2"), sampleRate, blockSize, error);
    ASSERT_NE (p, nullptr) << error;
    EXPECT_EQ (p->getPluginDescription().fileOrIdentifier, ourUri());
}

// Both formats, each named by its parameter string.
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values ("VST3", "LV2"),
                          [] (const auto& info) { return info.param; });

TEST_P (HostedPlugin, OpensAndClosesItsEditorWhileAudioRuns)
{
    // JUCE's LV2 host needs an X server to create an LV2 editor; its VST3 host does not
    if (! isVst3() && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: the LV2 editor is opened only under an X server (e.g. xvfb-run)";

    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());

    // Shared with the audio thread, hence atomic.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running)
        {
            // Low-level noise between -0.05 and 0.05 on both channels.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));
            // Blocks run on this thread while the editor is created and destroyed on the test's
            // thread.
            p->processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        // The unique_ptr deletes the editor at the end of each round, giving three open and close
        // cycles while audio runs.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 656);
        EXPECT_EQ (editor->getHeight(), 264);
        pumpMessages (150);
        // a host's automation reaches the open editor while it is up
        parameter (*p, "DryLevel").setValueNotifyingHost (0.1f * (float) round);
        pumpMessages (50);
    }

    running = false;
    // The audio thread is joined before the instance goes out of scope.
    audio.join();
    // At least one block ran, so the editor cycles did overlap audio.
    EXPECT_GT (blocks.load(), 0);
    pumpMessages (50);
}
