/*
 * Tests how the display language is taken from the environment and that building the processor
 * leaves the process locale alone. LC_ALL, then LC_MESSAGES, then LANG are read, and the first one
 * set and non-empty is turned into a language tag, with English for C, POSIX, no setting or any
 * value that is not a locale name. The second test builds a German locale whose decimal separator
 * is a comma, points the environment at it, creates the processor and checks that C-library
 * formatting and parsing still use a point.
 */
#include "plugin/HalvaneAudioProcessor.h"
#include "plugin/PlugInBundle.h"
#include "tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>


TEST (PlugInBundle, TakesTheDisplayLanguageFromTheEnvironmentInPosixOrder)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
    // Codeset and modifier are dropped ("de_DE@euro" gives "de-DE"), letter case is normalized
    // ("EN_gb" gives "en-GB"), and an invalid region keeps just the language ("de_../x" gives
    // "de"). LC_ALL of "C" gives English even when LANG names German.
    const Case cases[] = {
        { nullptr, nullptr, "de_DE.UTF-8", "de-DE" },
        { nullptr, nullptr, "de_DE@euro", "de-DE" },
        { nullptr, nullptr, "sr_RS.UTF-8@latin", "sr-RS" },
        { nullptr, nullptr, "de", "de" },
        { nullptr, nullptr, "es_419", "es-419" },
        { nullptr, nullptr, "EN_gb", "en-GB" },
        // the first set and non-empty one counts
        { "fr_FR.UTF-8", "it_IT", "de_DE", "fr-FR" },
        { "", "it_IT", "de_DE", "it-IT" },
        { nullptr, "", "pt_BR.UTF-8", "pt-BR" },
        { "C", nullptr, "de_DE.UTF-8", "en" },
        // the C locale's messages, no setting, and anything that is no locale name are English
        { nullptr, nullptr, "C", "en" },
        { nullptr, nullptr, "C.UTF-8", "en" },
        { nullptr, nullptr, "POSIX", "en" },
        { nullptr, nullptr, nullptr, "en" },
        { nullptr, nullptr, "", "en" },
        { nullptr, nullptr, "../../etc/x", "en" },
        { nullptr, nullptr, "/usr/lib/locale/de_DE", "en" },
        { nullptr, nullptr, "de_../x", "de" },
    };

    for (const auto& c : cases)
    {
        // A null value unsets the variable for this case; the scope restores all three afterwards.
        ScopedEnvironment environment ({ { "LC_ALL", c.lcAll }, { "LC_MESSAGES", c.lcMessages }, { "LANG", c.lang } });
        EXPECT_EQ (PlugInBundle::getDisplayLanguage(), c.language)
            << "LC_ALL " << (c.lcAll ? c.lcAll : "unset") << ", LC_MESSAGES " << (c.lcMessages ? c.lcMessages : "unset")
            << ", LANG " << (c.lang ? c.lang : "unset");
    }
}

TEST (HalvaneAudioProcessor, CreatingItLeavesTheHostsLocaleAlone)
{
    // a German locale made for this test, whose decimal separator is a comma
    const auto folder = juce::File::createTempFile ("locales");
    ASSERT_TRUE (folder.createDirectory());
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { folder };

    juce::ChildProcess localedef;
    juce::String log;
    // localedef writes the compiled locale into the temporary folder; its output is kept for the
    // skip message.
    if (localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                             folder.getChildFile ("de_DE.UTF-8").getFullPathName() }))
        log = localedef.readAllProcessOutput();

    // LOCPATH points locale lookup at the folder, and the LC_ variables are unset so LANG alone
    // decides.
    ScopedEnvironment environment ({ { "LOCPATH", folder.getFullPathName().toRawUTF8() }, { "LANG", "de_DE.UTF-8" },
                                     { "LC_ALL", nullptr }, { "LC_MESSAGES", nullptr }, { "LC_NUMERIC", nullptr } });
    // An empty name makes newlocale read the environment, so it succeeds only if the German locale
    // was built and found.
    const locale_t german = newlocale (LC_ALL_MASK, "", locale_t (0));
    if (german == locale_t (0))
        GTEST_SKIP() << "localedef could not make de_DE.UTF-8 (the package locales holds its sources): " << log;
    const std::string separator = nl_langinfo_l (RADIXCHAR, german);
    freelocale (german);
    ASSERT_EQ (separator, ",");
    // The process must start in the C locale, so any change made while creating the processor
    // shows below.
    ASSERT_STREQ (std::setlocale (LC_ALL, nullptr), "C");

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    EXPECT_EQ (PlugInBundle::getDisplayLanguage(), "de-DE");

    EXPECT_STREQ (std::setlocale (LC_ALL, nullptr), "C");
    char text[16];
    // Under the German locale "%.2f" would print "0,50" and strtod would stop at the point, so
    // both checks fail if the locale was switched.
    std::snprintf (text, sizeof (text), "%.2f", 0.5);
    EXPECT_STREQ (text, "0.50");
    EXPECT_EQ (std::strtod ("0.75", nullptr), 0.75);
}
