#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// halvane_render run as a user runs it: a program, its arguments and the files it writes.
namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the tool without a shell, its output and errors in one text. Under a file size limit
    (RLIMIT_FSIZE, with SIGXFSZ ignored) every write past that size fails with EFBIG, as a
    write to a full disk fails with ENOSPC, without needing a small file system. */
Run runRender (const juce::StringArray& arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    std::vector<std::string> strings { HALVANE_RENDER_PATH };
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    Run run;
    int pipe[2];
    if (::pipe2 (pipe, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // only async-signal-safe calls from here to exec: this process has JUCE's threads
        ::dup2 (pipe[1], STDOUT_FILENO);
        ::dup2 (pipe[1], STDERR_FILENO);
        if (fileSizeLimit != RLIM_INFINITY)
        {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction (SIGXFSZ, &ignore, nullptr);
            const rlimit limit { fileSizeLimit, fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (pipe[1]);

    std::string text;
    char chunk[4096];
    for (ssize_t n; pid > 0 && (n = ::read (pipe[0], chunk, sizeof (chunk))) != 0;)
    {
        if (n > 0)
            text.append (chunk, size_t (n));
        else if (errno != EINTR)
            break;
    }
    ::close (pipe[0]);
    int status = 0;
    while (pid > 0 && ::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        ;
    if (pid > 0 && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    run.output = juce::String::fromUTF8 (text.data(), int (text.size()));
    return run;
}

/** The largest magnitude over all channels in [start, end). */
float peak (const juce::AudioBuffer<float>& b, int start, int end)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = std::max (p, b.getMagnitude (c, start, end - start));
    return p;
}
} // namespace

TEST (RenderTool, AnswersHelpWithItsUsageWithoutLoadingAnything)
{
    for (const char* flag : { "--help", "-h" })
    {
        const auto run = runRender ({ flag });
        EXPECT_EQ (run.exitCode, 0) << flag;
        EXPECT_TRUE (run.output.startsWith ("usage:")) << run.output;
        EXPECT_FALSE (run.output.contains ("cannot load")) << run.output;
    }
    // with a plug-in named before it too
    const auto run = runRender ({ bundleFor ("VST3").getFullPathName(), "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("usage:")) << run.output;
}

TEST (RenderTool, WritesFloatSamplesAndTheTailUntilItFallsBelowTheFloor)
{
    juce::TemporaryFile in (".wav"), out (".wav");

    // a burst louder than full scale, then a little silence: the dry path at 0 dB passes it on
    juce::AudioBuffer<float> input (2, int (0.25 * sampleRate));
    input.clear();
    juce::Random random (7);
    for (int i = 0; i < int (0.05 * sampleRate); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 1.5f * (random.nextFloat() * 2.0f - 1.0f));
    input.setSample (0, 0, 2.0f);
    juce::String error;
    ASSERT_TRUE (halvane::host::writeWav (in.getFile(), input, sampleRate, error)) << error;

    const auto run = runRender ({ bundleFor ("VST3").getFullPathName(), in.getFile().getFullPathName(), out.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);

    juce::AudioBuffer<float> output;
    double rate = 0.0;
    ASSERT_TRUE (halvane::host::readWav (out.getFile(), output, rate, error)) << error;
    EXPECT_EQ (rate, sampleRate);
    EXPECT_NEAR (output.getSample (0, 0), 2.0f, 2e-3); // not clipped

    // the tail goes on well after the input, ends in the quiet stretch and stops well before
    // the limit ("Medium hall" decays by 60 dB in 2.4 s)
    const halvane::host::TailRule rule;
    const int length = output.getNumSamples();
    const int quiet = int (rule.quietSeconds * sampleRate);
    const auto floor = juce::Decibels::decibelsToGain (float (rule.floorDb));
    ASSERT_GT (length, input.getNumSamples() + int (1.0 * sampleRate));
    EXPECT_LT (length, input.getNumSamples() + int (10.0 * sampleRate));
    EXPECT_GT (peak (output, input.getNumSamples(), input.getNumSamples() + int (0.5 * sampleRate)), 1000.0f * floor);
    EXPECT_LT (peak (output, length - quiet, length), floor);
    EXPECT_GE (peak (output, length - quiet - 2048, length - quiet), floor); // no longer than needed
}

namespace
{
enum class Input
{
    stereo,
    sixChannels,
    noFrames,
    cutShort,
    missing,
    text,
    flac
};

/** The input file of a case, made in `folder` (or not, when it is to be missing). */
juce::File makeInput (Input kind, const juce::File& folder)
{
    const auto file = folder.getChildFile (kind == Input::flac ? "in.flac" : "in.wav");
    auto wav = [&file] (int channels, int frames) {
        juce::AudioBuffer<float> buffer (channels, frames);
        buffer.clear();
        for (int c = 0; c < channels && frames > 0; ++c)
            buffer.setSample (c, 0, 0.5f);
        juce::String error;
        EXPECT_TRUE (halvane::host::writeWav (file, buffer, sampleRate, error)) << error;
    };
    switch (kind)
    {
        case Input::stereo: wav (2, int (0.25 * sampleRate)); break;
        case Input::sixChannels: wav (6, 4800); break;
        case Input::noFrames: wav (2, 0); break;
        case Input::cutShort:
        {
            // half the 4800 frames its header gives; a 32-bit stereo frame is 8 bytes
            wav (2, 4800);
            const auto header = file.getSize() - 4800 * 8;
            EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), off_t (header + 2400 * 8)), 0);
            break;
        }
        case Input::missing: break;
        case Input::text: file.replaceWithText ("not audio\n"); break;
        case Input::flac:
        {
            // the start of a FLAC stream: its marker and a STREAMINFO block
            juce::MemoryOutputStream bytes;
            bytes.write ("fLaC", 4);
            const unsigned char blockHeader[] = { 0x80, 0, 0, 34 };
            bytes.write (blockHeader, sizeof (blockHeader));
            bytes.writeRepeatedByte (0, 34);
            file.replaceWithData (bytes.getData(), bytes.getDataSize());
            break;
        }
    }
    return file;
}

/** Where the case writes: over an earlier file, at an empty folder, into a folder that isn't there. */
enum class Target
{
    earlierFile,
    emptyFolder,
    missingFolder
};

juce::String names (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        found.add (f.getFileName());
    found.sort (false);
    return found.joinIntoString (", ");
}
} // namespace

TEST (RenderTool, ReplacesTheEarlierFileOnlyWithACompleteRenderAndOtherwiseSaysWhy)
{
    const auto strerror = [] (int e) { return juce::String (std::strerror (e)); };
    const struct
    {
        const char* what;
        Input input;
        Target target;
        rlim_t fileSizeLimit;
        int exitCode;
        juce::String message; // {in} and {out} stand for the paths given
        bool rendered;
    } cases[] = {
        { "a complete render", Input::stereo, Target::earlierFile, RLIM_INFINITY, 0, "output: {out} (2 channels", true },
        { "a disk that fills up", Input::stereo, Target::earlierFile, 64 * 1024, 1, "cannot write {out}: " + strerror (EFBIG), true },
        { "an output path that is a folder", Input::stereo, Target::emptyFolder, RLIM_INFINITY, 1,
          "cannot write {out}: it is a folder", false },
        { "a target folder that can't be written", Input::stereo, Target::missingFolder, RLIM_INFINITY, 1,
          "cannot write {out}: " + strerror (ENOENT), false },
        { "more channels than the plug-in's inputs", Input::sixChannels, Target::earlierFile, RLIM_INFINITY, 1,
          "{in} has 6 channels; Orvel Digital Halvane takes 1 or 2", false },
        { "no frames", Input::noFrames, Target::earlierFile, RLIM_INFINITY, 1, "{in} has no audio frames", false },
        { "less data than its header gives", Input::cutShort, Target::earlierFile, RLIM_INFINITY, 1,
          "cannot read {in}: its header gives 4800 frames, but its data holds only 2400", false },
        { "a missing input", Input::missing, Target::earlierFile, RLIM_INFINITY, 1, "cannot read {in}: no such file", false },
        { "a text file", Input::text, Target::earlierFile, RLIM_INFINITY, 1,
          "cannot read {in}: not an audio file JUCE reads (WAV or AIFF)", false },
        { "a FLAC file", Input::flac, Target::earlierFile, RLIM_INFINITY, 1,
          "cannot read {in}: it is FLAC audio, which this build does not read", false },
    };

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvane-render", "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = root.getNonexistentChildFile ("case", "");
        ASSERT_TRUE (folder.createDirectory());
        const auto in = makeInput (c.input, folder);
        const auto out = folder.getChildFile (c.target == Target::missingFolder ? "missing/out.wav" : "out.wav");
        const juce::String earlier = "the earlier render";
        if (c.target == Target::earlierFile)
        {
            ASSERT_TRUE (out.replaceWithText (earlier));
        }
        else if (c.target == Target::emptyFolder)
        {
            ASSERT_TRUE (out.createDirectory());
        }

        const auto run = runRender ({ bundleFor ("VST3").getFullPathName(), in.getFullPathName(), out.getFullPathName() },
                                    c.fileSizeLimit);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message.replace ("{in}", in.getFullPathName()).replace ("{out}", out.getFullPathName())))
            << run.output;
        // refused before any rendering, where it can be known then
        EXPECT_EQ (run.output.contains ("program:"), c.rendered) << run.output;

        // the new render in place of the earlier file, or everything as it was; no temporary file
        juce::StringArray expected;
        if (in.existsAsFile())
            expected.add (in.getFileName());
        if (c.target == Target::missingFolder)
            EXPECT_FALSE (out.getParentDirectory().exists());
        else
            expected.add (out.getFileName());
        expected.sort (false);
        EXPECT_EQ (names (folder), expected.joinIntoString (", "));
        if (c.target == Target::emptyFolder)
        {
            EXPECT_TRUE (out.isDirectory() && names (out).isEmpty());
        }
        else if (c.target == Target::earlierFile && c.exitCode != 0)
        {
            EXPECT_EQ (out.loadFileAsString(), earlier);
        }
        if (c.exitCode == 0)
        {
            juce::AudioBuffer<float> output;
            double rate = 0.0;
            juce::String error;
            EXPECT_TRUE (halvane::host::readWav (out, output, rate, error)) << error;
            EXPECT_GT (output.getNumSamples(), int (0.25 * sampleRate));
        }
    }
    root.deleteRecursively();
}

TEST (RenderTool, HelpNamesEachProgramOfThePlugInAndHowToPickOne)
{
    // the tool lists the plug-in's programs when asked for one it hasn't got
    const juce::TemporaryFile out (".wav");
    const auto listing = runRender ({ bundleFor ("VST3").getFullPathName(), "-", out.getFile().getFullPathName(), "No such room" });
    ASSERT_EQ (listing.exitCode, 1) << listing.output;
    juce::StringArray programs;
    for (const auto& line : juce::StringArray::fromLines (listing.output))
        if (line.startsWith ("  "))
            programs.add (line.trim());
    ASSERT_EQ (programs.size(), 5) << listing.output;

    const auto help = runRender ({ "--help" }).output;
    EXPECT_TRUE (help.contains ("one of the 5 factory programs (without one, the first); quote it")) << help;
    for (const auto& name : programs)
        EXPECT_TRUE (help.contains ("\"" + name + "\"")) << name;
    EXPECT_FALSE (out.getFile().exists());
}

TEST (RenderTool, RendersTheNamedProgramInEitherFormat)
{
    juce::TemporaryFile in (".wav");
    juce::String error;
    ASSERT_TRUE (halvane::host::writeWav (in.getFile(), impulse (2, 0.25), sampleRate, error)) << error;

    auto renderOf = [&] (const char* format, const char* program) {
        const juce::TemporaryFile out (".wav");
        const auto run = runRender ({ bundleFor (format).getFullPathName(), in.getFile().getFullPathName(),
                                      out.getFile().getFullPathName(), program });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String ("program: ") + program)) << run.output;
        juce::MemoryBlock bytes;
        out.getFile().loadFileAsData (bytes);
        return bytes;
    };
    const auto plate = renderOf ("VST3", "Gold plate");
    EXPECT_NE (plate, renderOf ("VST3", "Medium hall"));
    EXPECT_EQ (plate, renderOf ("LV2", "Gold plate")); // not the first program under another name
}
