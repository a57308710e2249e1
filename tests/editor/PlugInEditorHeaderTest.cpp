/*
 * Exercises PlugInEditorHeader's drop-down menu, its listener dispatch, its help-page lookup and
 * its layout, and DocumentLauncher's hand-off of a path to the desktop's handler. Menu contents
 * are compared as the strings editortest::describeMenu makes of each item, separators shown as
 * "-". The dispatch tests call the static plugInMenuCallback and customMenuCommand directly, with
 * LoggingListener objects writing "name id" into one shared log so the order across listeners
 * shows. The launcher tests put a shell script named xdg-open first on PATH and read back what it
 * was given. The layout tests size the header to 656 by 56 and check child bounds, tooltips, the
 * embedded images and pixels of a rendered snapshot.
 */
#include "editor/DocumentLauncher.h"
#include "editor/PlugInEditorHeader.h"

#include "EditorTestSupport.h"
#include "tests/ScopedEnvironment.h"

using Items = std::vector<std::string>;

namespace
{
    /** Logs which listener heard which command; may run an action during its call. */
    struct LoggingListener : public PlugInEditorHeader::Listener
    {
        LoggingListener (std::vector<std::string>& logToUse, std::string nameToUse)
            : log (logToUse), name (std::move (nameToUse))
        {
        }

        // The entry is logged before duringCall runs, so a listener that removes itself still
        // appears once for the command that removed it.
        void menuCommand (int commandId) override
        {
            log.push_back (name + " " + std::to_string (commandId));
            if (duringCall)
                duringCall();
        }

        // Held by reference: the vector must outlive every listener that writes to it.
        std::vector<std::string>& log;
        std::string name;
        // Empty unless a test sets it, in which case it runs inside the dispatch loop.
        std::function<void()> duringCall;
    };
} // namespace

TEST (PlugInEditorHeader, MenuListsAddedCommandsThenHelpThenAbout)
{
    PlugInEditorHeader header;
    EXPECT_EQ (editortest::describeMenu (header.createMenu()),
               (Items { "2002 Help...", "-", "2001 About Orvel Digital Halvane..." }));

    // added in the other order, the map still lists 0x3000 first
    header.setAdditionalCommand (0x3001, "Upgrade to Orvel Digital Dunmere Surround", true, false);
    // Added after 0x3001 yet listed first: the added items come out ordered by command id, then a
    // separator before the fixed items.
    header.setAdditionalCommand (0x3000, "Upgrade to Orvel Digital Dunmere", true, false);
    const Items withCommands { "3000 Upgrade to Orvel Digital Dunmere", "3001 Upgrade to Orvel Digital Dunmere Surround",
                               "-", "2002 Help...", "-", "2001 About Orvel Digital Halvane..." };
    EXPECT_EQ (editortest::describeMenu (header.createMenu()), withCommands);

    // the same id again: one item, in its place, with the new text and flags
    header.setAdditionalCommand (0x3000, "Renamed", false, true);
    // Only the first entry changes, so a repeated id replaces its item in place instead of adding
    // a second one.
    auto renamed = withCommands;
    renamed[0] = "3000 Renamed [off] [x]";
    EXPECT_EQ (editortest::describeMenu (header.createMenu()), renamed);
}

TEST (PlugInEditorHeader, AMenuClosedWithoutAChoiceReachesEveryListenerLastFirst)
{
    PlugInEditorHeader header;
    std::vector<std::string> log;
    // b is added twice and a null pointer once; the log below holds each listener once per
    // command, so both are ignored.
    LoggingListener a (log, "a"), b (log, "b"), c (log, "c");
    header.addListener (&a);
    header.addListener (&b);
    header.addListener (&b);
    header.addListener (nullptr);
    header.addListener (&c);

    // Result 0 is what a menu closed without a choice gives; it is still passed to every listener.
    PlugInEditorHeader::plugInMenuCallback (0, &header);
    PlugInEditorHeader::plugInMenuCallback (0x3000, &header);
    // With no header pointer nothing is logged, since the log shows only two rounds.
    PlugInEditorHeader::plugInMenuCallback (0x3000, nullptr);

    // 12288 is 0x3000 as std::to_string prints it in decimal.
    EXPECT_EQ (log, (Items { "c 0", "b 0", "a 0", "c 12288", "b 12288", "a 12288" }));
}

TEST (PlugInEditorHeader, AListenerRemovingItselfDuringItsCallSkipsNobody)
{
    PlugInEditorHeader header;
    std::vector<std::string> log;
    LoggingListener a (log, "a"), b (log, "b"), c (log, "c"), d (log, "d");
    for (auto* l : { &a, &b, &c, &d })
        header.addListener (l);

    // c and d remove themselves during their own call; calls run from the last added, so d goes
    // first.
    c.duringCall = [&] { header.removeListener (&c); };
    d.duringCall = [&] { header.removeListener (&d); };
    header.customMenuCommand (7);
    header.customMenuCommand (8);

    // Trace: command 7 reaches d, which removes itself, then c, which removes itself, then b and
    // a, so nobody is skipped; command 8 reaches only b and a.
    EXPECT_EQ (log, (Items { "d 7", "c 7", "b 7", "a 7", "b 8", "a 8" }));
}

TEST (PlugInEditorHeader, HelpPageIsTheLanguagesThenItsRegionlessThenTheEnglishOne)
{
    // createTempFile gives a name that does not exist yet; create() below builds the missing
    // parent folders under it.
    const auto root = juce::File::createTempFile ("help");
    // a bundle where the user put it: blanks, a quote and a command substitution in its path
    const auto bundle = root.getChildFile ("My Plug-ins 'n' $(touch x)/Halvane.vst3");
    const auto resources = bundle.getChildFile ("Contents/Resources");
    // Pages exist for "de", "fr-CA" and "en" only.
    for (auto folder : { "Halvane_de", "Halvane_fr-CA", "Halvane_en" })
        ASSERT_TRUE (resources.getChildFile (folder).getChildFile ("Halvane.html").create());

    struct Case
    {
        const char* language;
        const char* folder;
    };
    // Trace: "de-AT" has no folder of its own and falls back to its language without region, "de";
    // "ja" and an empty language have nothing and fall back to "en".
    const Case cases[] = {
        { "de", "Halvane_de" },       { "fr-CA", "Halvane_fr-CA" }, { "de-AT", "Halvane_de" },
        { "ja", "Halvane_en" },       { "", "Halvane_en" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        EXPECT_EQ (PlugInEditorHeader::getHelpFilePath (bundle, "Halvane", "Halvane", c.language),
                   resources.getFullPathName() + "/" + c.folder + "/Halvane.html");
    }

    // without even the English page the path is still the English one, for the handler to report
    root.deleteRecursively();
    // The path is built even though nothing exists any more under root.
    EXPECT_EQ (PlugInEditorHeader::getHelpFilePath (bundle, "Halvane", "Halvane", "de"),
               resources.getFullPathName() + "/Halvane_en/Halvane.html");
}

TEST (DocumentLauncher, HandsThePathToTheHandlerAsOneArgumentWithoutAShell)
{
    const auto work = juce::File::createTempFile ("launch");
    const auto bin = work.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto received = work.getChildFile ("received");

    // a stand-in for the desktop's handler that writes down what it was given
    const auto handler = bin.getChildFile ("xdg-open");
    // The script writes "$#|$1" to a temporary name and then moves it, so the polling loop never
    // reads a half-written file.
    ASSERT_TRUE (handler.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + received.getFullPathName()
                                          + ".tmp'\nmv '" + received.getFullPathName() + ".tmp' '"
                                          + received.getFullPathName() + "'\n",
                                          false, false, "\n"));
    ASSERT_TRUE (handler.setExecutePermission (true));

    // Blanks, quotes and a command substitution in the path: were it run through a shell, a file x
    // would appear in the working directory, which is checked below.
    const auto path = work.getFullPathName() + "/My Plug-ins 'n' \"q\" $(touch x)/Halvane_en/Halvane.html";
    {
        const auto searchPath = bin.getFullPathName() + ":/usr/bin:/bin";
        ScopedEnvironment environment (ScopedEnvironment::Values { { "PATH", searchPath.toRawUTF8() } });
        // The working directory is work, so a stray touch would create work/x.
        work.setAsCurrentWorkingDirectory();
        EXPECT_TRUE (DocumentLauncher::open (path));
    }

    // The handler may finish after open() returns; the loop waits up to 500 × 10 ms, five seconds.
    for (int i = 0; i < 500 && ! received.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    // "1|" means the handler got exactly one argument, the whole path.
    EXPECT_EQ (received.loadFileAsString(), "1|" + path);
    EXPECT_FALSE (work.getChildFile ("x").exists());
    work.deleteRecursively();
}

TEST (DocumentLauncher, ReportsFailureWhenNoHandlerIsInstalled)
{
    const auto empty = juce::File::createTempFile ("nohandler");
    ASSERT_TRUE (empty.createDirectory());
    // PATH names only an empty folder, so no handler can be found and open() must return false.
    ScopedEnvironment environment (ScopedEnvironment::Values { { "PATH", empty.getFullPathName().toRawUTF8() } });
    EXPECT_FALSE (DocumentLauncher::open ("https://www.orveldigital.com"));
    empty.deleteRecursively();
}

TEST (PlugInEditorHeader, LaysOutItsButtonsAndLetsClicksOnTheBandThrough)
{
    PlugInEditorHeader header;
    header.setBounds (0, 0, 656, 56);

    auto* menu = editortest::findChild<juce::ImageButton> (header, "menuButton");
    auto* logo = editortest::findChild<juce::ImageButton> (header, "logoButton");
    ASSERT_NE (menu, nullptr);
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (menu->getBounds(), juce::Rectangle<int> (620, 8, 24, 24));
    // The logo is 42 px tall and starts one pixel above the header's top edge.
    EXPECT_EQ (logo->getBounds(), juce::Rectangle<int> (8, -1, 83, 42));
    EXPECT_EQ (menu->getTooltip(), "##Show drop-down menu for this plug-in");
    EXPECT_EQ (logo->getTooltip(), "Orvel Digital");

    // Both flags start opposite to the expected values, so the call must write each of them.
    bool self = true, children = false;
    header.getInterceptsMouseClicks (self, children);
    // The header itself takes no clicks, so clicks on its band reach whatever lies beneath while
    // its buttons still get theirs.
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    // the embedded images decode at the sizes the layout expects
    EXPECT_EQ (juce::ImageCache::getFromMemory (PlugInEditorHeader::menuButton_svg, PlugInEditorHeader::menuButton_svgSize)
                   .getBounds(),
               juce::Rectangle<int> (48, 48));
    EXPECT_EQ (juce::ImageCache::getFromMemory (PlugInEditorHeader::orvelDigitalLogo_png,
                                                PlugInEditorHeader::orvelDigitalLogo_pngSize)
                   .getBounds(),
               juce::Rectangle<int> (83, 32));
    EXPECT_NE (juce::Drawable::createFromImageData (PlugInEditorHeader::headerWaves_svg,
                                                    (size_t) PlugInEditorHeader::headerWaves_svgSize),
               nullptr);

    // behind the header: white band, shadow, then whatever lies below it
    const auto file = editortest::writeSnapshot (header, "header");
    // The snapshot includes the children at scale 1, so pixel coordinates are header coordinates.
    const auto image = header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f);
    // Full brightness at (96, 38): the white band.
    EXPECT_EQ (image.getPixelAt (96, 38).getBrightness(), 1.0f);
    // Below full brightness at (300, 43): the shadow.
    EXPECT_LT (image.getPixelAt (300, 43).getBrightness(), 1.0f);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (PlugInEditorHeader, ItsWavesFadeInUnderTheTitleWithoutAnEdge)
{
    PlugInEditorHeader header;
    header.setBounds (0, 0, 656, 56);
    const auto image = header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f);

    // The waves begin at x 360, under the title's "H". Below its letters neighbouring pixels
    // differ there by a few levels at most; cut off, they differed by more than 30.
    EXPECT_LE (editortest::largestStep (image, { 352, 35, 16, 6 }, { -1, 0 }), 6);
    // and further right they show
    EXPECT_LT (image.getPixelAt (600, 38).getGreen(), 250);
}
