#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sort/SortKey.h"
#include "sort/SortTestHelpers.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

struct KeyCase {
    const char* what;
    SortKeyKind kind;
    std::string line;
    std::string key;
};

TEST(MakeSortKey, BuildsTheKeyOfEachKind) {
    std::string longSurname(100, 'x');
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

TEST(MakeSortKey, NeverExceedsTheCapacity) {
    std::string line = std::string(300, 'a') + "\t" + std::string(300, 'b') + "\t" + std::string(300, 'c');
    EXPECT_EQ(KeyText(NameKey, line).size(), 224u);
    EXPECT_EQ(KeyText(IndexKey, line + " 1 " + std::string(300, 'd')).size(), 224u);
}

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
        EXPECT_LT(coll.Compare("Smith" + Blanks(85) + "John", "Smithson" + Blanks(82) + "Adam"), 0);
        EXPECT_LT(coll.Compare("F12" + Blanks(18) + "0       ", "F12" + Blanks(18) + "18500312"), 0);
        EXPECT_LT(coll.Compare("A 1", "A1"), 0);     // blank before digit
        EXPECT_LT(coll.Compare("A9", "AA"), 0);      // digit before letter
        EXPECT_LT(coll.Compare("", "a"), 0);
        EXPECT_GT(coll.Compare("b", "a"), 0);
    }
}

std::vector<std::string> SortedBy(const KeyCollator& coll, std::vector<std::string> names) {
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
            int c = coll.Compare(ascending[i], ascending[j]);
            EXPECT_EQ(c < 0, i < j) << i << " " << j;
            EXPECT_EQ(c == 0, i == j) << i << " " << j;
        }
}

}  // namespace
