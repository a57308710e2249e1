/*
 * Tests the saved-state block of the reverb processor: what getStateInformation writes, and how
 * setStateInformation and setParameterSettings read it back. Helpers build blocks byte by byte,
 * least significant byte first: a fixed 12-byte header, a 32-bit pair count, index and float
 * pairs, then an optional 8-byte tag and a zero-terminated preset name. The tests compare a fresh
 * instance's block with a hand-built one and round-trip saved states through fresh instances. They
 * also check which values and name each valid block applies, and that a malformed block changes
 * nothing and notifies nobody but still stamps the restore time.
 */
#include "RecordingReverberation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using P = orvel::audio::Reverberation::Parameter;

// Deprecation warnings are silenced because the tests call deprecated AudioProcessor members such
// as the index-based setParameter.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Writes the four bytes least significant first. The cast to unsigned makes the shift logical,
    // so -1 gives four 0xff bytes rather than depending on signed shifts.
    void appendInt (Bytes& bytes, std::int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (std::uint8_t (std::uint32_t (value) >> shift));
    }

    void appendFloat (Bytes& bytes, float value)
    {
        std::uint32_t bits;
        // memcpy takes the float's bit pattern without breaking aliasing rules, so 1.0f (bits
        // 0x3F800000) is written as 00 00 80 3F.
        std::memcpy (&bits, &value, 4);
        appendInt (bytes, std::int32_t (bits));
    }

    void appendText (Bytes& bytes, const char* text)
    {
        // The +1 keeps the terminating zero, so an empty name still writes one byte after the tag.
        bytes.insert (bytes.end(), text, text + std::strlen (text) + 1);
    }

    // Twelve bytes, so the pair count always sits at offset 12 and the first pair at offset 16.
    const Bytes header { 0x4C, 0x56, 0x52, 0x4F, 0x4E, 0x56, 0x4C, 0x48, 0x01, 0x00, 0x01, 0x00 };
    // The eight bytes that must come directly before the name for the name to be read.
    const Bytes tag { 0x3E, 0x47, 0x43, 0x09, 0x4A, 0xAF, 0x04, 0x87 };

    /** A block with the given pairs, and a tail with the name unless it is null. */
    Bytes makeBlock (const std::vector<std::pair<int, float>>& pairs, const char* name)
    {
        // Each pair takes 8 bytes, so with n pairs the tag starts at 16 + 8n.
        Bytes bytes = header;
        appendInt (bytes, std::int32_t (pairs.size()));
        for (const auto& pair : pairs)
        {
            appendInt (bytes, pair.first);
            appendFloat (bytes, pair.second);
        }
        // A null name leaves the block ending right after its last pair.
        if (name != nullptr)
        {
            bytes.insert (bytes.end(), tag.begin(), tag.end());
            appendText (bytes, name);
        }
        return bytes;
    }

    Bytes getState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // Copies the block into a byte vector so gtest can compare whole blocks and print where
        // they differ.
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    void setState (juce::AudioProcessor& processor, const Bytes& bytes)
    {
        // The int cast follows setStateInformation's size parameter.
        processor.setStateInformation (bytes.data(), int (bytes.size()));
    }
} // namespace

TEST (StateBlock, AFreshInstanceWritesItsSevenValuesAndPresetNameIn92Bytes)
{
    TestHalvane processor;

    Bytes expected = header;
    appendInt (expected, 7);
    // The fresh instance's engine indices and values, in the order the block lists them.
    for (const auto& pair : std::vector<std::pair<int, float>> { { 0, 0.0f }, { 1, -6.0f }, { 2, 2.4f }, { 13, 10.0f },
                                                                 { 21, 10000.0f }, { 23, 0.0f }, { 24, 0.0f } })
    {
        appendInt (expected, pair.first);
        appendFloat (expected, pair.second);
    }
    expected.insert (expected.end(), tag.begin(), tag.end());
    appendText (expected, "Medium hall");

    // 12 header + 4 count + 7 × 8 pairs = 72, + 8 tag + 12 for "Medium hall" and its zero = 92.
    ASSERT_EQ (expected.size(), 92u);
    EXPECT_EQ (getState (processor), expected);

    // both state pairs give the same block, and write over what the block held
    juce::MemoryBlock block ("leftover bytes that are longer than nothing", 44);
    // The block comes in holding 44 bytes, so an exact match shows the call replaces its contents
    // instead of appending.
    processor.getCurrentProgramStateInformation (block);
    EXPECT_EQ (Bytes (static_cast<const std::uint8_t*> (block.getData()),
                      static_cast<const std::uint8_t*> (block.getData()) + block.getSize()),
               expected);
}

TEST (StateBlock, RestoringASavedStateInAFreshInstanceReproducesAllTwentySixValues)
{
    struct Case
    {
        int program;
        const char* what;
    };

    // Program 2 is renamed before saving, so the stored name no longer matches a factory program.
    for (const auto& c : { Case { 0, "the first program" }, Case { 4, "a program other than the first" },
                           Case { 2, "a renamed program" } })
    {
        SCOPED_TRACE (c.what);
        TestHalvane saved;
        if (c.program == 2)
            saved.changeProgramName (2, "Plate of mine");
        saved.setCurrentProgram (c.program);
        // The index-based setter takes normalized values, so 1.0f sets parameter 6 to its maximum.
        saved.setParameter (1, 0.25f);
        saved.setParameter (6, 1.0f);
        const auto state = getState (saved);

        TestHalvane restored;
        // Attached before the restore so only the listener calls from setState are logged.
        ScopedLoggingListener logged (restored);
        // The clock value the restore must record in lastSetStateTime.
        restored.now = 777;

        setState (restored, state);

        // a program renamed by the user is not a factory program: only the stored values come back
        if (c.program == 2)
        {
            EXPECT_EQ (restored.getEngine().getParameterValue (P::ReverbLevel), saved.getEngine().getParameterValue (P::ReverbLevel));
            // The saved program's room size is not restored; 40 is what the other cases that keep
            // or fail to match a name also show.
            EXPECT_EQ (restored.getEngine().getParameterValue (P::RoomSize), 40.0f);
        }
        else
        {
            EXPECT_EQ (restored.getEngine().getAllValues(), saved.getEngine().getAllValues());
        }
        EXPECT_EQ (restored.getCurrentPresetName(), saved.getCurrentPresetName());
        // One restore leads to exactly one effectuation, however many values it sets.
        EXPECT_EQ (restored.getEngine().effectuations, 1);
        EXPECT_EQ (logged.log, (std::vector<LoggingListener::Entry> { { &logged.listener, -1 } }));
        EXPECT_EQ (restored.lastSetStateTime.load(), 777u);

        // a restore selects no program
        EXPECT_EQ (restored.getCurrentProgram(), 0);
        // Writing the state again gives the saved bytes, even though the restored instance reports
        // program 0.
        EXPECT_EQ (getState (restored), state);
    }
}

TEST (StateBlock, AValidBlockAppliesItsPairsInOrderAndTakesTheNameItCarries)
{
    struct Case
    {
        const char* what;
        Bytes block;
        std::vector<std::pair<int, float>> expectedValues;
        const char* expectedName;
    };

    Bytes withoutName = makeBlock ({ { P::ReverbTime, 3.0f } }, nullptr);
    // Same as withoutName until the tag is appended below.
    Bytes shortTail = makeBlock ({ { P::ReverbTime, 3.0f } }, nullptr);
    shortTail.insert (shortTail.end(), tag.begin(), tag.end()); // a tag, but no byte after it
    Bytes foreignTail = makeBlock ({ { P::ReverbTime, 3.0f } }, "Gold plate");
    // Offset 16 + 8 is the first tag byte after the single pair; flipping its bits makes the tail
    // unrecognized, so no name is read.
    foreignTail[16 + 8] ^= 0xff;

    // Where the name matches a program ("Studio A", "Gold plate"), that program's values show and
    // the pairs apply over them in order: two room sizes leave the later one, 75. Out-of-range
    // values are clamped, so 1e9 gives 32.
    const Case cases[] = {
        { "the shell's part only", withoutName, { { P::ReverbTime, 3.0f } }, "Medium hall" },
        { "a tag and no name after it", shortTail, { { P::ReverbTime, 3.0f } }, "Medium hall" },
        { "another tag", foreignTail, { { P::ReverbTime, 3.0f }, { P::RoomSize, 40.0f } }, "Medium hall" },
        { "an empty name", makeBlock ({ { P::ReverbTime, 3.0f } }, ""), { { P::ReverbTime, 3.0f } }, "" },
        { "a name of no program", makeBlock ({ { P::ReverbTime, 3.0f } }, "Somewhere"),
          { { P::ReverbTime, 3.0f }, { P::RoomSize, 40.0f } }, "Somewhere" },
        { "no pairs", makeBlock ({}, "Studio A"), { { P::ReverbTime, 1.0f }, { P::RoomSize, 20.0f } }, "Studio A" },
        { "an engine parameter that is not public, twice",
          makeBlock ({ { P::RoomSize, 70.0f }, { P::RoomSize, 75.0f } }, "Gold plate"),
          { { P::RoomSize, 75.0f }, { P::ReverbTime, 1.4f } }, "Gold plate" },
        { "a value beyond the range", makeBlock ({ { P::ReverbTime, 1.0e9f } }, nullptr), { { P::ReverbTime, 32.0f } },
          "Medium hall" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHalvane processor;
        ScopedLoggingListener logged (processor);

        juce::MemoryInputStream stream (c.block.data(), c.block.size(), false);
        // The same bytes must also be accepted by setParameterSettings; the calls it makes are
        // then forgotten and the log cleared so the checks below see only setState's effects.
        EXPECT_TRUE (processor.setParameterSettings (stream));
        processor.getEngine().forgetCalls();
        logged.log.clear();

        setState (processor, c.block);

        for (const auto& value : c.expectedValues)
            EXPECT_EQ (processor.getEngine().getParameterValue (value.first), value.second) << "engine index " << value.first;
        EXPECT_EQ (processor.getCurrentPresetName(), c.expectedName);
        // One effectuation and one log entry per restore, even with zero or duplicate pairs.
        EXPECT_EQ (processor.getEngine().effectuations, 1);
        EXPECT_EQ (logged.log.size(), 1u);
    }
}

TEST (StateBlock, ABlockThatIsNotWholeAndValidChangesNothingAndTellsNobody)
{
    // 12 + 4 + 2 × 8 + 8 + 23 for the 22-character name and its zero = 63 bytes.
    const Bytes valid = makeBlock ({ { P::ReverbLevel, -20.0f }, { P::ReverbTime, 5.0f } }, "Large gothic cathedral");

    auto withByte = [&] (size_t offset, std::uint8_t value)
    {
        Bytes bytes = valid;
        bytes[offset] = value;
        return bytes;
    };

    auto withCount = [&] (std::int32_t count)
    {
        Bytes bytes = valid;
        Bytes countBytes;
        appendInt (countBytes, count);
        // Offset 12 is the pair count, just past the header.
        std::copy (countBytes.begin(), countBytes.end(), bytes.begin() + 12);
        return bytes;
    };

    struct Case
    {
        const char* what;
        Bytes block;
    };

    // Nine pairs would end at byte 88, past the 63-byte block, and three end at 40, so the third
    // pair would be read from the tag. Fifteen bytes is one short of the header and count, and 31
    // is one short of two pairs.
    const Case cases[] = {
        { "empty", {} },
        { "15 bytes", Bytes (valid.begin(), valid.begin() + 15) },
        { "another maker's code", withByte (0, 'X') },
        { "another product's code", withByte (7, 'X') },
        { "a negative count", withCount (-1) },
        { "shorter than its pairs", Bytes (valid.begin(), valid.begin() + 16 + 8 * 2 - 1) },
        { "a count beyond the block's end", withCount (9) },
        { "a count that reads the tail as pairs", withCount (3) },
        { "an engine index the engine does not know", makeBlock ({ { P::ReverbLevel, -20.0f }, { 99, 0.5f } }, "Studio A") },
        { "a negative engine index", makeBlock ({ { -1, 0.5f } }, nullptr) },
        { "a value that is not a number",
          makeBlock ({ { P::ReverbLevel, -20.0f }, { P::ReverbTime, std::numeric_limits<float>::quiet_NaN() } }, nullptr) },
        { "an infinite value", makeBlock ({ { P::ReverbTime, -std::numeric_limits<float>::infinity() } }, nullptr) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHalvane processor;
        // Program 1 sets the name "Studio A", which every case below must leave in place.
        processor.setCurrentProgram (1);
        auto& engine = processor.getEngine();
        const auto before = engine.getAllValues();
        engine.forgetCalls();

        ScopedLoggingListener logged (processor);
        struct : juce::AudioProcessorListener
        {
            int calls = 0;
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++calls; }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++calls; }
        } host;
        processor.addListener (&host);

        juce::MemoryInputStream stream (c.block.data(), c.block.size(), false);
        // Any block that setParameterSettings accepts would not test rejection, so each case is
        // checked here first.
        EXPECT_FALSE (processor.setParameterSettings (stream));

        processor.now = 4242;
        // The empty case passes null rather than the data of an empty vector.
        processor.setStateInformation (c.block.empty() ? nullptr : c.block.data(), int (c.block.size()));

        EXPECT_EQ (engine.getAllValues(), before);
        EXPECT_TRUE (engine.sets.empty());
        EXPECT_EQ (engine.effectuations, 0);
        EXPECT_EQ (processor.getCurrentPresetName(), "Studio A");
        EXPECT_TRUE (logged.log.empty());
        EXPECT_EQ (host.calls, 0);

        // the attempt still counts as a restore for the 200 ms rule
        EXPECT_EQ (processor.lastSetStateTime.load(), 4242u);

        // The host is destroyed before the processor at the end of each iteration, so it is
        // removed from the listener list first.
        processor.removeListener (&host);
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
