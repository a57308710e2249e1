/*
 * Holds eleven constant reflection tables and maps a pattern number to one of them. Each row holds
 * a delay in ms, a gain in dB, a pan and a width. getReflectionTable returns a view: a pointer to
 * the first row and a row count. The count is taken with std::size, so it always matches the array
 * length declared in the header. The position of each table in the lookup array decides its
 * pattern number.
 */
#include "reverb/ReverberationSettings.h"

#include <iterator>

namespace orvel::audio
{

// Rows: delay (ms), gain (dB), pan, width.

const ReverberationSettings::Reflection ReverberationSettings::roomReflections1[12] =
{
    {   3.0f,   0.0f,   0.9f,   1.0f },
    {   6.0f,   0.0f,  -0.9f,   1.0f },
    {   7.5f,   0.0f,   0.0f,   1.3f },
    {   9.0f,   9.0f,   0.9f,   1.7f },
    {  12.0f,   5.0f,  -0.9f,   1.7f },
    {  15.0f,   6.0f,   0.6f,   2.0f },
    {  18.0f,   0.0f,  -0.8f,   2.7f },
    {  21.0f,   0.0f,   0.8f,   3.1f },
    {  22.5f,  -1.0f,   0.0f,   3.1f },
    {  24.0f,   0.0f,  -0.7f,   4.3f },
    {  27.0f,   0.0f,   0.7f,   4.9f },
    {  30.0f,   0.0f,  -0.2f,   4.9f },
};

// Pattern 1, fourteen rows whose delays rise from 3 to 30 ms; like every table here, the rows are
// in order of rising delay.
const ReverberationSettings::Reflection ReverberationSettings::roomReflections2[14] =
{
    {   3.0f,  -3.0f,   1.0f,   1.0f },
    {   4.0f,  -3.0f,   0.0f,   1.0f },
    {   6.0f,  -3.0f,  -1.0f,   1.3f },
    {   9.0f,   9.0f,   1.0f,   1.5f },
    {  10.0f,   3.0f,   0.0f,   1.5f },
    {  12.0f,   2.0f,  -1.0f,   2.0f },
    {  15.0f,   3.0f,   0.8f,   2.7f },
    {  16.0f,  -1.0f,   0.0f,   2.7f },
    {  18.0f,   1.0f,  -0.8f,   2.7f },
    {  21.0f,   0.0f,   0.7f,   3.1f },
    {  22.0f,  -2.0f,   0.0f,   3.1f },
    {  24.0f,   0.0f,  -0.7f,   3.1f },
    {  27.0f,   0.0f,   0.5f,   4.9f },
    {  30.0f,  -1.0f,  -0.1f,   4.9f },
};

// Pattern 2, seven rows from 5 to 30 ms.
const ReverberationSettings::Reflection ReverberationSettings::hallReflections1[7] =
{
    {   5.0f,   0.0f,   1.0f,   2.5f },
    {  10.0f,  -3.0f,  -1.0f,   2.5f },
    {  13.0f,   0.0f,   0.0f,   2.5f },
    {  15.0f,   9.0f,   0.8f,   3.5f },
    {  20.0f,   0.0f,  -0.8f,   3.5f },
    {  25.0f,   0.0f,   0.7f,   5.0f },
    {  30.0f,  -3.0f,  -0.7f,   5.0f },
};

// Pattern 3 is hall 1 without its 13 ms centred row, with the first two pans at ±0.9 instead of
// ±1.0; the other rows match.
const ReverberationSettings::Reflection ReverberationSettings::hallReflections2[6] =
{
    {   5.0f,   0.0f,   0.9f,   2.5f },
    {  10.0f,  -3.0f,  -0.9f,   2.5f },
    {  15.0f,   9.0f,   0.8f,   3.5f },
    {  20.0f,   0.0f,  -0.8f,   3.5f },
    {  25.0f,   0.0f,   0.7f,   5.0f },
    {  30.0f,  -3.0f,  -0.7f,   5.0f },
};

// Pattern 4, eight rows starting at 2.5 ms, with the widths alternating between 1.5 and 2.7 over
// the first four rows.
const ReverberationSettings::Reflection ReverberationSettings::chamberReflections[8] =
{
    {   2.5f,  -3.0f,   0.9f,   1.5f },
    {   5.0f,   9.0f,   0.9f,   2.7f },
    {   7.5f,  -8.0f,  -0.9f,   1.5f },
    {  10.0f,   2.0f,  -0.9f,   2.7f },
    {  15.0f,   0.0f,   0.8f,   3.5f },
    {  20.0f,   0.0f,  -0.8f,   3.5f },
    {  25.0f,   0.0f,   0.7f,   5.0f },
    {  30.0f,  -3.0f,  -0.7f,   5.0f },
};

// Pattern 5: eleven rows every 3 ms from 0 ms. Every pan is 0, and the widths are 4 for the first
// row and 8 for the rest.
const ReverberationSettings::Reflection ReverberationSettings::plateReflections1[11] =
{
    {   0.0f,   3.0f,   0.0f,   4.0f },
    {   3.0f,  -3.0f,   0.0f,   8.0f },
    {   6.0f,  -3.0f,   0.0f,   8.0f },
    {   9.0f,  -3.0f,   0.0f,   8.0f },
    {  12.0f,  -3.0f,   0.0f,   8.0f },
    {  15.0f,  -3.0f,   0.0f,   8.0f },
    {  18.0f,  -3.0f,   0.0f,   8.0f },
    {  21.0f,  -4.0f,   0.0f,   8.0f },
    {  24.0f,  -4.0f,   0.0f,   8.0f },
    {  27.0f,  -6.0f,   0.0f,   8.0f },
    {  30.0f,  -6.0f,   0.0f,   8.0f },
};

// Pattern 6 has the delays and widths of pattern 5, with each gain 3 dB higher and pans
// alternating between +1 and -1 from the first row.
const ReverberationSettings::Reflection ReverberationSettings::plateReflections2[11] =
{
    {   0.0f,   6.0f,   1.0f,   4.0f },
    {   3.0f,   0.0f,  -1.0f,   8.0f },
    {   6.0f,   0.0f,   1.0f,   8.0f },
    {   9.0f,   0.0f,  -1.0f,   8.0f },
    {  12.0f,   0.0f,   1.0f,   8.0f },
    {  15.0f,   0.0f,  -1.0f,   8.0f },
    {  18.0f,   0.0f,   1.0f,   8.0f },
    {  21.0f,  -1.0f,  -1.0f,   8.0f },
    {  24.0f,  -1.0f,   1.0f,   8.0f },
    {  27.0f,  -3.0f,  -1.0f,   8.0f },
    {  30.0f,  -3.0f,   1.0f,   8.0f },
};

// Pattern 7, eight rows with unevenly spaced delays reaching 42 ms, the longest among the first
// eight patterns.
const ReverberationSettings::Reflection ReverberationSettings::outdoorReflections[8] =
{
    {   3.0f,  -6.0f,   0.3f,   2.0f },
    {   4.8f,  -6.0f,  -0.2f,   2.0f },
    {   8.1f,  -3.0f,   0.6f,   3.3f },
    {  12.2f,  -6.0f,  -0.4f,   3.3f },
    {  17.7f,   0.0f,   0.3f,   4.7f },
    {  24.0f,  -3.0f,  -0.2f,   4.7f },
    {  30.0f,  -6.0f,  -0.4f,   6.9f },
    {  42.0f,  -4.0f,   0.1f,   6.9f },
};

// Pattern 8, twelve rows every 2.5 ms up to 30 ms, all of width 2.5, with pans in pairs: +1, +1,
// -1, -1 and so on.
const ReverberationSettings::Reflection ReverberationSettings::digitalReflections1[12] =
{
    {   2.5f, -15.0f,   1.0f,   2.5f },
    {   5.0f,   3.0f,   1.0f,   2.5f },
    {   7.5f, -18.0f,  -1.0f,   2.5f },
    {  10.0f,   0.0f,  -1.0f,   2.5f },
    {  12.5f,  -6.0f,   1.0f,   2.5f },
    {  15.0f,  12.0f,   1.0f,   2.5f },
    {  17.5f, -15.0f,  -1.0f,   2.5f },
    {  20.0f,   3.0f,  -1.0f,   2.5f },
    {  22.5f, -15.0f,   1.0f,   2.5f },
    {  25.0f,   3.0f,   1.0f,   2.5f },
    {  27.5f, -18.0f,  -1.0f,   2.5f },
    {  30.0f,   0.0f,  -1.0f,   2.5f },
};

// Pattern 9 runs twenty rows every 2.5 ms up to 50 ms; its first six rows equal those of pattern
// 8, and the gains differ from the seventh row on.
const ReverberationSettings::Reflection ReverberationSettings::digitalReflections2[20] =
{
    {   2.5f, -15.0f,   1.0f,   2.5f },
    {   5.0f,   3.0f,   1.0f,   2.5f },
    {   7.5f, -18.0f,  -1.0f,   2.5f },
    {  10.0f,   0.0f,  -1.0f,   2.5f },
    {  12.5f,  -6.0f,   1.0f,   2.5f },
    {  15.0f,  12.0f,   1.0f,   2.5f },
    {  17.5f,  -9.0f,  -1.0f,   2.5f },
    {  20.0f,   9.0f,  -1.0f,   2.5f },
    {  22.5f,  -9.0f,   1.0f,   2.5f },
    {  25.0f,   9.0f,   1.0f,   2.5f },
    {  27.5f, -12.0f,  -1.0f,   2.5f },
    {  30.0f,   6.0f,  -1.0f,   2.5f },
    {  32.5f, -15.0f,   1.0f,   2.5f },
    {  35.0f,   3.0f,   1.0f,   2.5f },
    {  37.5f, -15.0f,  -1.0f,   2.5f },
    {  40.0f,   3.0f,  -1.0f,   2.5f },
    {  42.5f, -15.0f,   1.0f,   2.5f },
    {  45.0f,  -3.0f,   1.0f,   2.5f },
    {  47.5f, -12.0f,  -1.0f,   2.5f },
    {  50.0f,  -6.0f,  -1.0f,   2.5f },
};

// Pattern 10, twelve rows every 5 ms up to 60 ms, with pans alternating between +1 and -1 and
// widths rising in pairs from 3.0 to 4.4.
const ReverberationSettings::Reflection ReverberationSettings::tiledReflections1[12] =
{
    {   5.0f,   3.0f,   1.0f,   3.0f },
    {  10.0f,   0.0f,  -1.0f,   3.0f },
    {  15.0f,   6.0f,   1.0f,   3.3f },
    {  20.0f,   3.0f,  -1.0f,   3.3f },
    {  25.0f,   3.0f,   1.0f,   3.6f },
    {  30.0f,   0.0f,  -1.0f,   3.6f },
    {  35.0f,   0.0f,   1.0f,   3.9f },
    {  40.0f,  -3.0f,  -1.0f,   3.9f },
    {  45.0f,  -3.0f,   1.0f,   4.1f },
    {  50.0f,  -6.0f,  -1.0f,   4.1f },
    {  55.0f,  -6.0f,   1.0f,   4.4f },
    {  60.0f,  -9.0f,  -1.0f,   4.4f },
};

// The lookup array is a function-local static, so it is built once, on the first call. The
// language makes that first initialization thread-safe, and later calls only read it.
ReverberationSettings::ReflectionTable ReverberationSettings::getReflectionTable (int pattern) noexcept
{
    // indexed by the reflection pattern
    static const ReflectionTable tables[numReflectionPatterns] =
    {
        { roomReflections1, int (std::size (roomReflections1)) },
        { roomReflections2, int (std::size (roomReflections2)) },
        { hallReflections1, int (std::size (hallReflections1)) },
        { hallReflections2, int (std::size (hallReflections2)) },
        { chamberReflections, int (std::size (chamberReflections)) },
        { plateReflections1, int (std::size (plateReflections1)) },
        { plateReflections2, int (std::size (plateReflections2)) },
        { outdoorReflections, int (std::size (outdoorReflections)) },
        { digitalReflections1, int (std::size (digitalReflections1)) },
        { digitalReflections2, int (std::size (digitalReflections2)) },
        { tiledReflections1, int (std::size (tiledReflections1)) },
    };

    // A negative pattern, or one of 11 or more, gets a default table: rows is nullptr and numRows
    // is 0. A loop up to numRows then does nothing.
    if (pattern < 0 || pattern >= numReflectionPatterns)
        return {};

    // The returned view points into the static arrays, which last for the whole program, so the
    // caller may keep it without copying the rows.
    return tables[pattern];
}

} // namespace orvel::audio
