// Date sort keys and year texts, and month words of the three calendars.
#include <gtest/gtest.h>

#include <cstring>

#include "gedcom/DateValues.h"

namespace {

// Each row gives a date text, the sort key expected and the year text expected. The key is the
// year times 10000, plus the month times 100, plus the day, with 0 and an empty year for text that
// is not read. For "12 MAR 1850" that is 18500312. For "5 JUN 50" the key is 500605 and the year
// is padded to "0050". For "3 COMP 0210" the key is 2101303, that month counting as 13.
TEST(DateValues, SortKeyAndYear) {
    const struct {
        const char* date;
        int32_t key;
        const char* year;
    } table[] = {
        {"12 MAR 1850", 18500312, "1850"},
        {"MAR 1850", 18500300, "1850"},
        {"1850", 18500000, "1850"},
        {"ABT 1850", 18500000, "1850"},
        {"EST 1850", 18500000, "1850"},
        {"CAL 1850", 18500000, "1850"},
        {"BEF 1850", 18500000, "1850"},
        {"AFT 1850", 18500000, "1850"},
        {"BET 1850 AND 1860", 18500000, "1850"},
        {"FROM 1850 TO 1860", 18500000, "1850"},
        {"TO 1860", 18600000, "1860"},
        {"1750/51", 17500000, "1750"},
        {"12-25-1850", 0, ""},
        {"5 JUNE 1850", 18500005, "1850"},
        {"5 JUN 50", 500605, "0050"},
        {"1 VEND 0012", 0, ""},
        {"3 COMP 0210", 2101303, "0210"},
        {"1 TSH 5760", 57600101, "5760"},
        {"INT 1850 (STORY)", 18500000, "1850"},
        {"(ABOUT THE WAR)", 0, ""},
        {"", 0, ""},
        {"10000", 0, ""},
        {"1 JAN 1850 1860", 18600101, "1860"},
        {"9998 31 DEC", 99981231, "9998"},
        {"1 JU 1850", 18500001, "1850"},                            // a fragment sets the month back to 00
        {"                                   12 MAR 1850", 0, ""},  // only 35 characters are looked at
    };
    // One DateWords serves every row in turn.
    DateWords words;
    for (const auto& row : table) {
        // The year starts as "x", so every row proves DateSortKey writes the year, the empty text
        // included.
        char text[64], year[5] = "x";
        // The date is copied into a writable buffer because DateSortKey changes the caller's text,
        // as the next test shows.
        std::strcpy(text, row.date);
        EXPECT_EQ(DateSortKey(text, year, words), row.key) << row.date;
        EXPECT_STREQ(year, row.year) << row.date;
    }
}

// The text is upper-cased in place before it is read, so "mar" counts as March and the caller is
// left holding "MAR".
TEST(DateValues, TheCallersTextBecomesUpperCase) {
    char text[] = "12 mar 1850";
    char year[5];
    DateWords words;
    EXPECT_EQ(DateSortKey(text, year, words), 18500312);
    EXPECT_STREQ(text, "12 MAR 1850");
}

TEST(DateValues, MonthNumbersOfTheThreeCalendars) {
    // The row of JAN to DEC has twelve words and ends in nullptr, where the inner loop stops; the
    // other two rows have thirteen.
    const char* const words[3][13] = {
        {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC", nullptr},
        {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM", "FLOR", "PRAI", "MESS", "THER", "FRUC", "COMP"},
        {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS", "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"},
    };
    for (int calendar = 0; calendar < 3; ++calendar) {
        for (int m = 0; m < 13 && words[calendar][m]; ++m) {
            // The two digits come from m + 1: m = 0 gives "01", and m = 12 gives "13".
            char expected[3] = {char('0' + (m + 1) / 10), char('0' + (m + 1) % 10), 0};
            EXPECT_STREQ(MonthNumber(words[calendar][m], calendar), expected) << words[calendar][m];
            // No word appears in two rows, so a word asked for under the next calendar gives "00".
            EXPECT_STREQ(MonthNumber(words[calendar][m], (calendar + 1) % 3), "00");
        }
    }
    // Only an exact upper-case word matches.
    for (const char* word : {"JU", "", "jan", "JANUARY"}) EXPECT_STREQ(MonthNumber(word, 0), "00") << word;
}

}  // namespace
