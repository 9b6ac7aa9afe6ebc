/*
 * Checks two text helpers: the cut copy, which keeps at most capacity minus one characters and a
 * terminator whether the text is terminated or given with its length, and which copies a text that
 * overlaps its target whole; and the tab test on a 64-bit word, which must find a tab at each of
 * the word's eight byte positions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/Helpers.h"

// Every copy keeps at most capacity - 1 characters and a terminator, whether
// the text is terminated or given with its length.
TEST(CopyCut, KeepsWhatFitsTheCapacity) {
    const struct {
        const char* text;
        size_t capacity;
        const char* kept;
    } rows[] = {
        {"", 5, ""},           {"abc", 5, "abc"},  {"abcd", 5, "abcd"},
        {"abcde", 5, "abcd"},  {"abcdefgh", 1, ""}, {"ab", 2, "a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in " + std::to_string(row.capacity));
        char out[8];
        std::memset(out, 'x', sizeof out);
        CopyCut(out, row.text, row.capacity);
        EXPECT_STREQ(out, row.kept);
        std::memset(out, 'x', sizeof out);
        // The view covers only row.text's characters, so the tab and the next column sitting right
        // after it in memory must not be copied; for {"ab", 2} only "a" and the terminator fit.
        const std::string longer = std::string(row.text) + "\tnext column";
        CopyCut(out, std::string_view(longer.data(), std::strlen(row.text)), row.capacity);
        EXPECT_STREQ(out, row.kept);
    }
}

TEST(CopyCut, AnOverlappingTextIsCopiedWhole) {
    char text[16] = "xxabcdef";
    CopyCut(text, text + 2, 5);
    EXPECT_STREQ(text, "abcd");
}

TEST(HasTabByte, FindsATabAtEveryPositionOfTheWord) {
    for (int at = 0; at < 8; ++at) {
        // High bytes (0x80, 0xff) and the control bytes on either side of a tab (0x08, 0x0a) must
        // not count as a tab.
        char bytes[8] = {'a', 'b', '\x80', '\xff', 'e', '\x08', '\x0a', 'h'};
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        EXPECT_EQ(HasTabByte(word), 0u) << at;
        bytes[at] = '\t';
        std::memcpy(&word, bytes, 8);
        EXPECT_NE(HasTabByte(word), 0u) << at;
    }
}
