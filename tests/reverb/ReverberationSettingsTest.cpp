/*
 * Checks the static reflection tables of ReverberationSettings: each pattern index yields a table
 * with its expected row count, and rows whose pan, width and gain stay in range with strictly
 * rising delays. Indices outside the tables yield a null, empty table, and the indices map to the
 * named tables in order.
 */
#include "reverb/ReverberationSettings.h"

#include <gtest/gtest.h>

using namespace orvel::audio;

TEST (ReverberationSettings, EveryPatternHasItsRowCountAndOrderedPlausibleRows)
{
    // One expected row count per pattern, indexed by pattern number; together they sum to the 121
    // checked at the end.
    const int rowCounts[] = { 12, 14, 7, 6, 8, 11, 11, 8, 12, 20, 12 };
    int total = 0;

    for (int pattern = 0; pattern < ReverberationSettings::numReflectionPatterns; ++pattern)
    {
        SCOPED_TRACE (pattern);
        const auto table = ReverberationSettings::getReflectionTable (pattern);
        ASSERT_EQ (table.numRows, rowCounts[pattern]);
        total += table.numRows;

        for (int row = 0; row < table.numRows; ++row)
        {
            const auto& r = table.rows[row];
            EXPECT_GE (r.pan, -1.0f);
            EXPECT_LE (r.pan, 1.0f);
            EXPECT_GT (r.width, 0.0f);
            EXPECT_GE (r.gain, -18.0f);
            EXPECT_LE (r.gain, 12.0f);
            if (row > 0)
            {
                // Strictly greater, so two rows sharing a delay also fail.
                EXPECT_GT (r.delay, table.rows[row - 1].delay) << "row " << row;
            }
        }
    }

    EXPECT_EQ (total, 121);
}

TEST (ReverberationSettings, PatternsOutsideTheTablesGiveAnEmptyTable)
{
    // 11 is the first index past the eleven row counts listed above.
    for (int pattern : { -1, 11, 1000 })
    {
        const auto table = ReverberationSettings::getReflectionTable (pattern);
        EXPECT_EQ (table.rows, nullptr);
        EXPECT_EQ (table.numRows, 0);
    }
}

TEST (ReverberationSettings, PatternsAreLookedUpInTableOrder)
{
    // Compares pointers, so the lookup must return the named array itself.
    EXPECT_EQ (ReverberationSettings::getReflectionTable (0).rows, ReverberationSettings::roomReflections1);
    EXPECT_EQ (ReverberationSettings::getReflectionTable (2).rows, ReverberationSettings::hallReflections1);
    EXPECT_EQ (ReverberationSettings::getReflectionTable (5).rows, ReverberationSettings::plateReflections1);
    EXPECT_EQ (ReverberationSettings::getReflectionTable (10).rows, ReverberationSettings::tiledReflections1);

    // the spread delay comes from row 1
    EXPECT_EQ (ReverberationSettings::hallReflections1[1].delay, 10.0f);
    EXPECT_EQ (ReverberationSettings::outdoorReflections[7].delay, 42.0f);
}
