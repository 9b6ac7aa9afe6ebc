// ANSEL and UTF-8 values with long plain-ASCII runs: the decoders pass over
// those in whole words, so the bytes they rewrite are put at every offset
// around a word's edge.
#include <gtest/gtest.h>

#include <string>

#include "gedcom/Charsets.h"
#include "gedcom/GedcomParser.h"

namespace {

std::string Ansel(std::string text) {
    GedcomParser::DecodeAnsel(text.data());
    return text.c_str();
}

TEST(AnselLongValue, RewrittenBytesAtEveryOffset) {
    for (size_t before = 0; before <= 18; ++before) {
        for (size_t after : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(17)}) {
            const std::string a(before, 'a'), c(after, 'c');
            // e with an acute accent, nine ASCII bytes, then L with a stroke.
            const std::string in = a + "\xE2" "e" + std::string(9, 'b') + "\xA1" + c;
            const std::string out = a + "\xE9" + std::string(9, 'b') + "L" + c;
            EXPECT_EQ(Ansel(in), out) << before << " " << after;
            // A diacritic with nothing after it is dropped.
            EXPECT_EQ(Ansel(a + "\xE2"), a) << before;
            // Stacked diacritics: the last one counts.
            EXPECT_EQ(Ansel(a + "\xE1\xE2" "e" + c), a + "\xE9" + c) << before << " " << after;
        }
    }
}

TEST(AnselLongValue, BytesBelowA1AmongAsciiAreKept) {
    const std::string same = std::string(11, 'x') + "\x80\x9F\xA0" + std::string(13, 'y');
    EXPECT_EQ(Ansel(same), same);
    EXPECT_EQ(Ansel(std::string(16, 'z')), std::string(16, 'z'));
    EXPECT_EQ(Ansel(std::string(20, 'q') + "\xA1" + std::string(3, 'r')), std::string(20, 'q') + "L" + "rrr");
}

TEST(Utf8LongValue, RewrittenBytesAtEveryOffset) {
    CharsetDecoder decoder;
    decoder.Select(ValueCharset::Utf8);
    auto decode = [&](std::string text) {
        decoder.Decode(text.data());
        return std::string(text.c_str());
    };
    for (size_t before = 0; before <= 18; ++before) {
        for (size_t after : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(17)}) {
            const std::string a(before, 'a'), c(after, 'c');
            // e with an acute accent, nine ASCII bytes, L with a stroke (no
            // Windows-1252 form: its base letter), a byte that is not UTF-8.
            const std::string in = a + "\xC3\xA9" + std::string(9, 'b') + "\xC5\x81" + c + "\xE9" + c;
            const std::string out = a + "\xE9" + std::string(9, 'b') + "L" + c + "\xE9" + c;
            EXPECT_EQ(decode(in), out) << before << " " << after;
            EXPECT_EQ(decode(a + c), a + c) << before << " " << after;
        }
    }
}

}  // namespace
