// Values reach the intermediate files in Windows-1252 whatever the file's
// character set: ANSEL by its table, UTF-8 / UTF-16 / code page 437 / Mac
// Roman through ICU with base-letter fallback.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <initializer_list>

#include "gedcom/Charsets.h"
#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"

using namespace gedcom_test;

namespace {

// Builds a string from byte values; each int is narrowed to char, so 0x80–0xFF fit and a 0 would
// be kept as an embedded NUL.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// DecodeAnsel works in place on a NUL-terminated buffer; taking the result through c_str() keeps
// only the bytes before the first NUL, which is how a decode that shortens the text is measured.
std::string Ansel(std::string text) {
    GedcomParser::DecodeAnsel(text.data());
    return text.c_str();
}

TEST(Ansel, SingleCharacters) {
    EXPECT_EQ(Ansel(B({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE})),
              B({'L', 0xD8, 0xD0, 0xDE, 0xC6, 0x8C, 0x92, 0xB7, 'b', 0xAE, 0xB1, 'O', 'U', '\''}));
    EXPECT_EQ(Ansel(B({0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD})),
              B({'\'', 'l', 0xF8, 'd', 0xFE, 0xE6, 0x9C, 0x94, 'l', 0xA3, 0xF0, 'o', 'u'}));
    EXPECT_EQ(Ansel(B({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCF})),
              B({0xB0, 'l', 'p', 0xA9, '#', 0xBF, 0xA1, 0xDF}));
    // Undefined bytes and everything below A1 are copied.
    const std::string same = B({0xAF, 0xBB, 0xBE, 0xBF, 0xC7, 0xCE, 0xD0, 0xDF, 0x80, 0x9F, 0xA0, 'a', ' '});
    // Undefined codes and every byte below 0xA1 pass through unchanged.
    EXPECT_EQ(Ansel(same), same);
}

TEST(Ansel, CombiningDiacritics) {
    const struct {
        int diacritic;
        const char* letters;
        std::string results;
    } table[] = {
        {0xE1, "AEIOUaeiou", B({0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9})},
        {0xE2, "AEIOUYaeiouy", B({0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD})},
        {0xE3, "AEIOUaeiou", B({0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB})},
        {0xE4, "ANOano", B({0xC3, 0xD1, 0xD5, 0xE3, 0xF1, 0xF5})},
        {0xE8, "AEIOUYaeiouy", B({0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0x9F, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF})},
        {0xE9, "Ss", B({0x8A, 0x9A})},
        {0xEA, "Aa", B({0xC5, 0xE5})},
        {0xF0, "Cc", B({0xC7, 0xE7})},
    };
    // For each row, the input is the diacritic byte placed before each listed letter, and the
    // expected output has one byte per pair, so the result is half the input length.
    for (const auto& row : table) {
        std::string in;
        for (const char* p = row.letters; *p; ++p) in += B({row.diacritic, *p});
        EXPECT_EQ(Ansel(in), row.results) << std::hex << row.diacritic;
        // A letter the diacritic has no combination for is written alone.
        EXPECT_EQ(Ansel(B({row.diacritic, 'x', 'y'})), "xy");
    }
    // Traced example for stacked diacritics: in {0xE2, 0xE8, 'e'} the 0xE8 next to the letter wins
    // and gives 0xEB, the same byte the 0xE8 row gives for 'e'; the earlier 0xE2 is discarded.
    const struct {
        std::string in, out;
    } others[] = {
        {B({0xE0, 'a', 0xE5, 'b', 0xE6, 'c', 0xE7, 'd', 0xEB, 'e', 0xEF, 'f', 0xF1, 'g', 0xFF, 'h'}), "abcdefgh"},
        {B({'a', 'b', 0xE1}), "ab"},                 // a diacritic at the end is dropped
        {B({0xE2, 0xE8, 'e'}), B({0xEB})},           // stacked diacritics: the one next to the letter
        {B({0xE2, 0xA5, 'x'}), B({0xC6, 'x'})},      // a special character after a diacritic is decoded
    };
    for (const auto& c : others) EXPECT_EQ(Ansel(c.in), c.out);
}

// Selects the character set, then decodes in place; as in Ansel, the result is cut at the first
// NUL.
std::string Decode(ValueCharset charset, std::string text) {
    CharsetDecoder decoder;
    decoder.Select(charset);
    decoder.Decode(text.data());
    return text.c_str();
}

TEST(Charsets, Utf8ToWindows1252WithBaseLetterFallback) {
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"Jos\xC3\xA9 \xC5\x81ukasz", "Jos\xE9 Lukasz"},
        {"\xE2\x82\xAC 5", B({0x80, ' ', '5'})},                          // euro sign
        {"\xC5\x91\xC4\x91\xC4\xA7\xC5\x92", B({'o', 'd', 'h', 0x8C})},     // ő đ ħ Œ
        {"\xE4\xB8\xAD \xF0\x9F\x98\x80", "? ?"},                         // no letter to fall back on
        {"caf\xE9 ok", "caf\xE9 ok"},                                      // not UTF-8: kept as it is
        {"plain", "plain"},
    };
    // Each case is decoded as UTF-8; a byte run that is not valid UTF-8 is left as it is rather
    // than replaced.
    for (const auto& c : cases) EXPECT_EQ(Decode(ValueCharset::Utf8, c.in), c.out) << c.in;
}

TEST(Charsets, EightBitCodePages) {
    EXPECT_EQ(Decode(ValueCharset::CodePage437, B({'J', 0x82, 0x81, 0xE1, 0x9C, 'z'})),
              B({'J', 0xE9, 0xFC, 0xDF, 0xA3, 'z'}));
    EXPECT_EQ(Decode(ValueCharset::MacRoman, B({'J', 0x8E, 0x87, 0xA5, 0xD0, 'z'})),
              B({'J', 0xE9, 0xE1, 0x95, 0x96, 'z'}));
    // AsIs copies every byte, even a pair that would be valid UTF-8.
    EXPECT_EQ(Decode(ValueCharset::AsIs, B({0x82, 0xC3, 0xA9})), B({0x82, 0xC3, 0xA9}));
}

// The note of a one-record file, by the file's CHAR line.
TEST(Charsets, TheHeaderChoosesTheDecoding) {
    // The CHAR value picks the decoder: lowercase "utf8" without a hyphen still selects UTF-8,
    // while an 8-bit file labelled UNICODE is not converted.
    const struct {
        const char* charLine;
        std::string value, note;
    } cases[] = {
        {"ANSEL", B({'J', 'o', 's', 0xE2, 'e'}), "Jos\xE9"},
        {"UTF-8", "Jos\xC3\xA9 \xC5\x81ukasz", "Jos\xE9 Lukasz"},
        {"utf8", "Jos\xC3\xA9", "Jos\xE9"},
        {"IBMPC", B({'J', 'o', 's', 0x82}), "Jos\xE9"},
        {"MACINTOSH", B({'J', 'o', 's', 0x8E}), "Jos\xE9"},
        {"UNICODE", "Jos\xC3\xA9", "Jos\xC3\xA9"},     // an 8-bit file that says UNICODE: as it is
        {"ANSI", "Jos\xE9", "Jos\xE9"},
    };
    for (const auto& c : cases) {
        // A minimal file with HEAD, the CHAR line and one NOTE; TmpNotes receives the note's xref
        // without its @ signs, a tab, then the decoded text.
        ParserRun run(std::string("0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ") + c.charLine +
                      "\n0 @N1@ NOTE " + c.value + "\n0 TRLR\n");
        ASSERT_TRUE(run.Parse()) << c.charLine;
        EXPECT_EQ(run.File(TmpNotes), "N1\t" + c.note + "\n") << c.charLine;
    }
}

// Converts UTF-8 through ICU into UTF-16 code units and writes each unit as two bytes in the
// chosen order, with an optional byte-order mark first.
std::string Utf16(const std::string& utf8, bool littleEndian, bool mark) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::string out;
    if (mark) out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (int32_t i = 0; i < u.length(); ++i) {
        char lo = static_cast<char>(u[i] & 0xFF), hi = static_cast<char>(u[i] >> 8);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(Charsets, TheSameTreeInEveryEncodingGivesTheSameFiles) {
    auto tree = [](const std::string& charset, const std::string& j, const std::string& l,
                   const std::string& o, const std::string& u, const std::string& ss) {
        return "0 HEAD\r\n1 GEDC\r\n2 VERS 5.5\r\n1 CHAR " + charset + "\r\n0 @I1@ INDI\r\n1 NAME Jos" + j +
               " /" + l + "ukasz/\r\n1 BIRT\r\n2 PLAC Krak" + o + "w,Polska\r\n0 @N1@ NOTE Jos" + j + " " + l +
               "ukasz\r\n1 CONT M" + u + "ller-Stra" + ss + "e\r\n0 TRLR\r\n";
    };
    // The tree labelled UNICODE is fed as UTF-8 with a mark and as UTF-16, so each is decoded from
    // its bytes rather than from the CHAR line, which in an 8-bit file keeps the text as it is.
    const std::string unicode = tree("UNICODE", "\xC3\xA9", "\xC5\x81", "\xC3\xB3", "\xC3\xBC", "\xC3\x9F");
    const struct {
        const char* name;
        std::string file;
        const char* decodingLog;
    } files[] = {
        {"ANSEL", tree("ANSEL", B({0xE2, 'e'}), B({0xA1}), B({0xE2, 'o'}), B({0xE8, 'u'}), B({0xCF})),
         "\n>> Decoding ANSEL\n"},
        {"UTF-8", tree("UTF-8", "\xC3\xA9", "\xC5\x81", "\xC3\xB3", "\xC3\xBC", "\xC3\x9F"), "\n>> Decoding UTF-8\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + unicode, "\n>> Decoding UTF-8\n"},
        {"UTF-16 LE with a mark", Utf16(unicode, true, true), "\n>> Decoding UTF-16\n"},
        {"UTF-16 BE without a mark", Utf16(unicode, false, false), "\n>> Decoding UTF-16\n"},
        {"UTF-16 LE without a mark", Utf16(unicode, true, false), "\n>> Decoding UTF-16\n"},
    };
    // Holds the ten temporary files from the first, ANSEL, run; every later encoding must
    // reproduce them exactly.
    std::string expected[10];
    for (const auto& f : files) {
        ParserRun run(f.file);
        // Checked before Parse(), so the count is already set once ParserRun is built; 11 is the
        // number of CRLF-ended lines in the tree, from HEAD to TRLR.
        EXPECT_EQ(Counters.TotalLines, 11u) << f.name;
        ASSERT_TRUE(run.Parse()) << f.name;
        EXPECT_NE(run.RunLog().find(f.decodingLog), std::string::npos) << f.name;
        EXPECT_EQ(run.ErrLog(), "") << f.name;
        // The CONT line is joined to the note after a space; the literal is split after \xDF so
        // that the 'e' is not read as part of the hex escape.
        EXPECT_EQ(run.File(TmpNotes), "N1\tJos\xE9 Lukasz M\xFCller-Stra\xDF" "e\n") << f.name;
        const bool first = &f == &files[0];
        for (int i = 0; i < 10; ++i) {
            if (first) expected[i] = run.File(i);
            else EXPECT_EQ(run.File(i), expected[i]) << f.name << ", file " << TempFileTable[i].Name;
        }
    }
    EXPECT_NE(expected[TmpIndividuals].find("Jos\xE9"), std::string::npos);
    // The place "Krak…w,Polska" reaches the events file with a space added after the comma.
    EXPECT_NE(expected[TmpEvents].find("Krak\xF3w, Polska"), std::string::npos);
}

}  // namespace
