#pragma once

namespace orvel::audio
{

/** The constant reflection tables of the early reflections, one per reflection pattern
    (0 to 10, in the order declared below). */
struct ReverberationSettings
{
    /** One reflection. Row 1 of each table also sets the table's front-to-rear spread delay. */
    struct Reflection
    {
        float delay; // ms after the direct sound, at room size 0
        float gain;  // dB
        float pan;   // -1 .. +1: positive favours speakers near the input's speaker, negative far ones
        float width; // length of the burst in units of the base duration
    };

    /** One pattern's rows, in table order. */
    struct ReflectionTable
    {
        const Reflection* rows = nullptr;
        int numRows = 0;
    };

    static constexpr int numReflectionPatterns = 11;

    static const Reflection roomReflections1[12];
    static const Reflection roomReflections2[14];
    static const Reflection hallReflections1[7];
    static const Reflection hallReflections2[6];
    static const Reflection chamberReflections[8];
    static const Reflection plateReflections1[11];
    static const Reflection plateReflections2[11];
    static const Reflection outdoorReflections[8];
    static const Reflection digitalReflections1[12];
    static const Reflection digitalReflections2[20];
    static const Reflection tiledReflections1[12];

    /** The table of a pattern; an empty table (no rows) for a value outside 0 to 10. */
    static ReflectionTable getReflectionTable (int pattern) noexcept;
};

} // namespace orvel::audio
