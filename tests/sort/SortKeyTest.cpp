/*
 * Tests sort key building and comparison. It checks the fixed-width keys KeyText builds for each
 * kind and the cap on their size. It checks that the locale name picks byte or locale comparison.
 * It also checks that CompareByValue orders every tested pair as Compare does. RandomNamePart and
 * RandomNameLines produce Windows-1252 names with many shared prefixes and case-only repeats,
 * which feed the agreement tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sort/SortKey.h"
#include "sort/SortTestSupport.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

// what labels a failing case; key is the exact text KeyText must return for line.
struct KeyCase {
    const char* what;
    SortKeyKind kind;
    std::string line;
    std::string key;
};

TEST(MakeSortKey, BuildsTheKeyOfEachKind) {
    std::string longSurname(100, 'x');
    // NameKey pads the surname to 90 and the given names to 90 ("Smith" plus 85 blanks), takes the
    // suffix from the seventh column padded to 40, then takes the first four characters of the
    // third column ("1850/1921" gives "1850", "/1921" gives "/192"). The parts add up to 220 plus
    // 4. FirstColumnKey keeps up to 29 bytes before the first tab. IndexKey pads the id to 21,
    // then appends the flag, then the position zero-filled to seven digits.
    const KeyCase cases[] = {
        {"name: surname, given names, suffix, birth year", NameKey,
         "Smith\tJohn\t1850/1921\tM\tA\tI1\tJr\t@F3\t\t\t\t\t\t\t\n",
         "Smith" + Blanks(85) + "John" + Blanks(86) + "Jr" + Blanks(38) + "1850"},
        {"name: lifespan without birth year", NameKey, "Smith\tJohn\t/1921\tM\t\tI1\t\t\n",
         "Smith" + Blanks(85) + "John" + Blanks(86) + Blanks(40) + "/192"},
        {"name: empty columns give blanks only", NameKey, "\t\t\t\t\t\t\t\n", Blanks(220)},
        {"name: long surname cut at 90", NameKey, longSurname + "\tA\t1900/\n",
         std::string(90, 'x') + "A" + Blanks(89) + Blanks(40) + "1900"},
        {"name: columns missing at the end of the line", NameKey, "Smith\tJohn\n",
         "Smith" + Blanks(85) + "John" + Blanks(86) + Blanks(40)},
        {"first column", FirstColumnKey, "F12" + Blanks(18) + "18500312\tF12\tI5\t\t\t\n",
         "F12" + Blanks(18) + "18500312"},
        {"first column cut at 29", FirstColumnKey, std::string(40, 'k') + "\tx\n", std::string(29, 'k')},
        {"first column: a leading tab gives an empty key", FirstColumnKey, "\tN1\ttext\n", ""},
        {"first column: a line without a tab, newline left out", FirstColumnKey, "N17 text\n", "N17 text"},
        {"index: id, flag, zero-filled position", IndexKey, "I12\t34\t0\n", "I12" + Blanks(18) + "0" + "0000034"},
        {"index: alternate name line", IndexKey, "I12\t1234567\t1\n", "I12" + Blanks(18) + "1" + "1234567"},
        {"index: long position is not cut", IndexKey, "I1\t123456789\t0\n", "I1" + Blanks(19) + "0" + "123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyText(c.kind, c.line), c.key) << c.what;
}

// 90 + 90 + 40 + 4 = 224, so overlong columns cut to their widths reach the cap exactly. The index
// key with a 300-byte id is held to the same 224.
TEST(MakeSortKey, NeverExceedsTheCapacity) {
    std::string line = std::string(300, 'a') + "\t" + std::string(300, 'b') + "\t" + std::string(300, 'c');
    EXPECT_EQ(KeyText(NameKey, line).size(), 224u);
    EXPECT_EQ(KeyText(IndexKey, line + " 1 " + std::string(300, 'd')).size(), 224u);
}

// "C", "POSIX" and "C.UTF-8" pick the byte comparison. Other names use locale collation, under the
// name stripped of its encoding and modifier ("de_DE.UTF-8@euro" gives "de_DE").
TEST(KeyCollator, LocaleNamesChooseTheComparison) {
    EXPECT_FALSE(KeyCollator("C").UsesLocaleCollation());
    EXPECT_FALSE(KeyCollator("POSIX").UsesLocaleCollation());
    EXPECT_FALSE(KeyCollator("C.UTF-8").UsesLocaleCollation());
    KeyCollator german("de_DE.UTF-8@euro");
    EXPECT_TRUE(german.UsesLocaleCollation());
    EXPECT_EQ(german.CollationLocale(), "de_DE");
}

// Orders that hold under both comparisons.
TEST(KeyCollator, CaseIgnoredAndBlanksFirstUnderBothComparisons) {
    for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8"}) {
        KeyCollator coll(locale);
        SCOPED_TRACE(locale);
        EXPECT_EQ(coll.Compare("smith", "Smith"), 0);
        EXPECT_EQ(coll.Compare("MACDONALD", "MacDonald"), 0);
        // The blank after "Smith" sorts before the "s" of "Smithson", so the shorter surname comes
        // first whatever follows.
        EXPECT_LT(coll.Compare("Smith" + Blanks(85) + "John", "Smithson" + Blanks(82) + "Adam"), 0);
        EXPECT_LT(coll.Compare("F12" + Blanks(18) + "0       ", "F12" + Blanks(18) + "18500312"), 0);
        EXPECT_LT(coll.Compare("A 1", "A1"), 0);     // blank before digit
        EXPECT_LT(coll.Compare("A9", "AA"), 0);      // digit before letter
        EXPECT_LT(coll.Compare("", "a"), 0);
        EXPECT_GT(coll.Compare("b", "a"), 0);
    }
}

std::vector<std::string> SortedBy(const KeyCollator& coll, std::vector<std::string> names) {
    // A stable sort keeps names that compare equal in their input order, so the expected vectors
    // are deterministic.
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return coll.Compare(a, b) < 0; });
    return names;
}

TEST(KeyCollator, LocaleCollationPutsAccentedNamesBesideTheirBaseLetters) {
    // Windows-1252 text: \xC1 A-acute, \xFC u-umlaut, \x8A S-caron, \xC9 E-acute.
    const std::vector<std::string> names = {"Zimmer", "M\xFCller", "Murphy", "\xC1""bel", "Muller",
                                            "Mulder", "Adams", "\x8Aimon", "Simon", "Sarah",
                                            "\xC9mile", "Ewald", "Abel", "Tom"};
    const std::vector<std::string> expected = {"Abel", "\xC1""bel", "Adams", "\xC9mile", "Ewald",
                                               "Mulder", "Muller", "M\xFCller", "Murphy", "Sarah",
                                               "Simon", "\x8Aimon", "Tom", "Zimmer"};
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(SortedBy(KeyCollator(locale), names), expected);
    }
    // The byte comparison leaves the accented letters behind the ASCII ones.
    const std::vector<std::string> byBytes = {"Abel", "Adams", "Ewald", "Mulder", "Muller",
                                              "Murphy", "M\xFCller", "Sarah", "Simon", "Tom",
                                              "Zimmer", "\x8Aimon", "\xC1""bel", "\xC9mile"};
    EXPECT_EQ(SortedBy(KeyCollator("C"), names), byBytes);
}

// Entries such as "abcdefg" and "abcdefg\0" differ only in length within the first eight bytes.
// They show whether a trailing zero byte is ordered after the shorter key rather than taken as
// equal.
TEST(CompareCollationKeys, PrefixAndLengthEdges) {
    // Ascending under the byte comparison; the pairs straddle the eight
    // bytes kept as a number.
    const std::vector<std::string> ascending = {
        "", std::string("\0", 1), "abcdefg", std::string("abcdefg\0", 8), "abcdefgh",
        std::string("abcdefgh\0", 9), "abcdefgh0", "abcdefgha", "abcdefgi", "b",
    };
    KeyCollator coll("C");
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j) {
            // Both comparisons must give, for each pair, a sign matching the order of the indexes:
            // negative when i < j and zero only when i == j.
            for (int c : {coll.Compare(ascending[i], ascending[j]), coll.CompareByValue(ascending[i], ascending[j])}) {
                EXPECT_EQ(c < 0, i < j) << i << " " << j;
                EXPECT_EQ(c == 0, i == j) << i << " " << j;
            }
        }
}

// The comparisons may return any magnitude, so only signs are compared.
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// A random name part in Windows-1252: letters of either case, accented
// letters, blanks, apostrophes and hyphens, sometimes a ligature or a sharp s.
std::string RandomNamePart(std::mt19937& rng, int maxLength) {
    static const char* const pieces[] = {
        "a", "e", "i", "o", "u", "n", "s", "t", "r", "l", "A", "E", "M", "S", "Z", "z", "y", "w", "v",
        " ", "'", "-", "\xE5", "\xC5", "\xE4", "\xC4", "\xF6", "\xD6", "\xFC", "\xDC", "\xE9", "\xC9",
        "\xE8", "\xE7", "\xF1", "\xDF", "\xE6", "\xC6", "\xF8", "\x8A", "\x9A", "\x8C", "\x9C",
        "aa", "ae", "ss", "th", "Mc", "Mac", "van ", "d'", "O'", "St. ", "0", "9"};
    std::string s;
    // Pieces run up to four bytes, so a part can overshoot length by up to three bytes. That lets
    // a 29-byte maximum exceed the FirstColumnKey cut.
    int length = int(rng() % unsigned(maxLength + 1));
    while (int(s.size()) < length) s += pieces[rng() % std::size(pieces)];
    return s;
}

// Individual lines of random names, many of them near each other: a few
// stems with random endings, and exact repeats in other case.
std::vector<std::string> RandomNameLines(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::vector<std::string> stems;
    for (int i = 0; i < 12; ++i) stems.push_back(RandomNamePart(rng, 8));
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // Twelve shared stems make many surnames share long prefixes, where value and collation
        // comparisons are most likely to part.
        std::string surname = stems[rng() % stems.size()] + (rng() % 2 ? RandomNamePart(rng, 4) : "");
        std::string given = rng() % 4 ? RandomNamePart(rng, 12) : stems[rng() % stems.size()];
        std::string suffix = rng() % 5 ? "" : RandomNamePart(rng, 3);
        // Two times in three the lifespan carries a birth year from 1600 to 1999. Otherwise it has
        // only a death year, so the key ends in "/" and digits.
        std::string lifespan = rng() % 3 ? std::to_string(1600 + rng() % 400) + "/" : "/" + std::to_string(rng() % 2000);
        // About one line in seven repeats an earlier one with some ASCII letters made capital,
        // giving keys that must compare equal.
        if (rng() % 7 == 0 && !lines.empty()) {
            // A repeat of an earlier line with its case changed.
            std::string again = lines[rng() % lines.size()];
            for (char& ch : again)
                if (rng() % 2 && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            lines.push_back(again);
            continue;
        }
        // The columns follow the NameKey layout: surname, given names, lifespan, sex, an empty
        // column, the id, then the suffix.
        lines.push_back(surname + "\t" + given + "\t" + lifespan + "\tM\t\tI" + std::to_string(i) + "\t" + suffix + "\n");
    }
    return lines;
}

// The sort compares prepared key values; they must order every pair of keys
// exactly as the collation keys do, in each locale the program is run in.
TEST(KeyCollator, ValuesCompareExactlyAsCollationKeys) {
    for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8"}) {
        SCOPED_TRACE(locale);
        KeyCollator coll(locale);
        // Of these locale names, only "C" should use the byte comparison.
        EXPECT_EQ(coll.UsesLocaleCollation(), std::string(locale) != "C");
        std::vector<std::string> keys;
        for (const std::string& line : RandomNameLines(11, 1500)) keys.push_back(KeyText(NameKey, line));
        std::mt19937 rng(5);
        for (int i = 0; i < 400; ++i) {
            std::string first = RandomNamePart(rng, 29);
            keys.push_back(KeyText(FirstColumnKey, first + "\tx\n"));
            keys.push_back(KeyText(IndexKey, "I" + std::to_string(rng() % 500) + "\t" + std::to_string(rng() % 5000) +
                                                 "\t" + std::to_string(rng() % 2) + "\n"));
        }
        // Random pairs, and the neighbours in the order of the collation
        // keys, where the keys are closest.
        int disagreements = 0;
        // Every disagreement is counted, but only the first four are reported to keep the output
        // short. The final check fails on any count.
        for (int i = 0; i < 20000; ++i) {
            const std::string& a = keys[rng() % keys.size()];
            const std::string& b = keys[rng() % keys.size()];
            if (Sign(coll.Compare(a, b)) != Sign(coll.CompareByValue(a, b)) && ++disagreements < 5)
                ADD_FAILURE() << "'" << a << "' / '" << b << "'";
        }
        std::vector<std::string> sorted = SortedBy(coll, keys);
        // In sorted order neighbours hold the closest keys. Each neighbour pair is checked in both
        // directions, since an asymmetric fault would show in only one.
        for (size_t i = 1; i < sorted.size(); ++i) {
            const std::string& a = sorted[i - 1];
            const std::string& b = sorted[i];
            if ((Sign(coll.Compare(a, b)) != Sign(coll.CompareByValue(a, b)) ||
                 Sign(coll.Compare(b, a)) != Sign(coll.CompareByValue(b, a))) &&
                ++disagreements < 5)
                ADD_FAILURE() << "'" << a << "' / '" << b << "'";
        }
        EXPECT_EQ(disagreements, 0);
    }
}

TEST(KeyCollator, SwedishPutsTheRingAndDiaeresisLettersAfterZ) {
    // \xC5 A-ring, \xC4 A-diaeresis, \xD6 O-diaeresis.
    const std::vector<std::string> names = {"\xD6" "berg", "Zorn", "\xC5" "berg", "Abel", "\xC4hr"};
    const std::vector<std::string> expected = {"Abel", "Zorn", "\xC5" "berg", "\xC4hr", "\xD6" "berg"};
    KeyCollator swedish("sv_SE.UTF-8");
    EXPECT_EQ(SortedBy(swedish, names), expected);
    // The value comparison must give the same Swedish order as the collation keys.
    std::vector<std::string> byValue = names;
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&](const std::string& a, const std::string& b) { return swedish.CompareByValue(a, b) < 0; });
    EXPECT_EQ(byValue, expected);
}

}  // namespace
