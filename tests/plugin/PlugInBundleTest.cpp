#include "plugin/PlugInBundle.h"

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
