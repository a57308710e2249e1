#include "plugin/PlugInBundle.h"
#include "tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

TEST (PlugInBundle, FindsTheBundleAroundALinuxBinary)
{
    struct Case
    {
        const char* binary;
        const char* bundle;
    };

    const Case cases[] = {
        // a VST3 keeps its shared object two folders down
        { "/home/u/.vst3/Halvane.vst3/Contents/x86_64-linux/Halvane.so", "/home/u/.vst3/Halvane.vst3" },
        { "/opt/x/Halvane.vst3/Contents/aarch64-linux/Halvane.so", "/opt/x/Halvane.vst3" },
        // an LV2 keeps it in the bundle folder, a standalone program stands alone
        { "/home/u/.lv2/Halvane.lv2/Halvane.so", "/home/u/.lv2/Halvane.lv2" },
        { "/usr/local/bin/Halvane", "/usr/local/bin" },
        // only a folder called Contents marks the bundle
        { "/a/contents/x86_64-linux/Halvane.so", "/a/contents/x86_64-linux" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PlugInBundle::bundleRootOfBinary (juce::File (c.binary)).getFullPathName(), c.bundle) << c.binary;
}

TEST (PlugInBundle, NamesTheTranslationFileByProductAndLanguage)
{
    const juce::File bundle ("/home/u/.vst3/Halvane.vst3");

    EXPECT_EQ (PlugInBundle::getTranslationFilePath (bundle, "Halvane", "de"),
               "/home/u/.vst3/Halvane.vst3/Contents/Resources/Halvane_de.loc");
    EXPECT_EQ (PlugInBundle::getTranslationFilePath (bundle, "Halvane", "en-GB"),
               "/home/u/.vst3/Halvane.vst3/Contents/Resources/Halvane_en-GB.loc");
    // a system that names no language looks for a file that a bundle will not have
    EXPECT_EQ (PlugInBundle::getTranslationFilePath (bundle, "Halvane", ""),
               "/home/u/.vst3/Halvane.vst3/Contents/Resources/Halvane_.loc");

    const auto vst3 = PlugInBundle::bundleRootOfBinary (juce::File ("/p/Halvane.vst3/Contents/x86_64-linux/Halvane.so"));
    EXPECT_EQ (PlugInBundle::getTranslationFilePath (vst3, "Halvane", "fr"), "/p/Halvane.vst3/Contents/Resources/Halvane_fr.loc");
}

TEST (PlugInBundle, TakesTheDisplayLanguageFromTheEnvironmentInPosixOrder)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    };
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
        ScopedEnvironment environment ({ { "LC_ALL", c.lcAll }, { "LC_MESSAGES", c.lcMessages }, { "LANG", c.lang } });
        EXPECT_EQ (PlugInBundle::getDisplayLanguage(), c.language)
            << "LC_ALL " << (c.lcAll ? c.lcAll : "unset") << ", LC_MESSAGES " << (c.lcMessages ? c.lcMessages : "unset")
            << ", LANG " << (c.lang ? c.lang : "unset");
    }
}
