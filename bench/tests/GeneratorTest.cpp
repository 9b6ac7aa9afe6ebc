/*
 * Checks the GEDCOM generator from the outside: each test builds a file in memory through
 * `Generate`, splits it with `ParseLines`, and then checks the result. `ParseLines` already fails
 * the test on any malformed line, so the tests only check content. They cover three kinds of
 * thing. The first is determinism under a seed. The second is structure and charset per line-end
 * mode. The third is cross-record pointer consistency, the spread of date forms and tags, and
 * `EncodeText`/`ParseCharset` conversions. No state is shared between tests; each builds its own
 * `GeneratorOptions`.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GedcomGenerator.h"

namespace {

// Output goes through `open_memstream` into a malloc'd buffer, which is copied into a string and
// freed. `stats` is passed through to `GenerateGedcom` and may be null.
std::string Generate(const GeneratorOptions& options, GeneratorStats* stats = nullptr)
{
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(GenerateGedcom(options, f, stats));
    // `data` and `size` are only final once the stream is closed, so the copy must come after
    // `fclose`.
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

// One parsed GEDCOM line. `xref` is filled only on level-0 lines that start with `@`, and `value`
// is empty when nothing follows the tag.
struct Line {
    int level;
    std::string xref;    // without '@', on record lines
    std::string tag;
    std::string value;
};

// Splits the file into lines; fails the test on any line that is not
// well-formed GEDCOM or breaks the file's line-end convention.
std::vector<Line> ParseLines(const std::string& text, bool crlf)
{
    std::vector<Line> lines;
    size_t pos = 0;
    // Starting at -1 means the first line must have level 0, given the jump check below.
    int previous = -1;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A trailing fragment without `\n` is reported and then dropped.
        EXPECT_NE(nl, std::string::npos) << "last line has no line end";
        if (nl == std::string::npos) break;
        std::string raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (crlf) {
            // In CRLF mode every line must end in `\r`. After it is stripped, the check below
            // rejects any other `\r`, so stray carriage returns in LF files fail too.
            EXPECT_TRUE(!raw.empty() && raw.back() == '\r') << raw;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        }
        EXPECT_EQ(raw.find('\r'), std::string::npos) << raw;
        // At most 255 characters, not counting the line end.
        EXPECT_LE(raw.size(), 255u) << raw;
        Line l;
        size_t sp = raw.find(' ');
        EXPECT_NE(sp, std::string::npos) << raw;
        if (sp == std::string::npos) continue;
        l.level = std::atoi(raw.substr(0, sp).c_str());
        // The level text must round-trip through `to_string`, so "01", "+1" or " 1" fail.
        EXPECT_EQ(raw.substr(0, sp), std::to_string(l.level)) << raw;
        // A level may rise by at most one per line but may drop by any amount, e.g. 3 then 1 is
        // accepted, 1 then 3 is not.
        EXPECT_LE(l.level, previous + 1) << "level jumps: " << raw;
        previous = l.level;
        std::string rest = raw.substr(sp + 1);
        // For "@I12@ INDI", `xref` becomes "I12" and `rest` becomes "INDI". A cross-reference is
        // only allowed on level 0.
        if (!rest.empty() && rest[0] == '@') {
            size_t end = rest.find("@ ", 1);
            EXPECT_EQ(l.level, 0) << raw;
            EXPECT_NE(end, std::string::npos) << raw;
            if (end == std::string::npos) continue;
            l.xref = rest.substr(1, end - 1);
            rest = rest.substr(end + 2);
        }
        sp = rest.find(' ');
        l.tag = rest.substr(0, sp);
        // The tag runs to the first blank; everything after that single blank is the value,
        // possibly empty.
        l.value = sp == std::string::npos ? "" : rest.substr(sp + 1);
        EXPECT_FALSE(l.tag.empty()) << raw;
        // Compiled once for all lines. An optional leading underscore allows user tags such as
        // `_UID`.
        static const std::regex tagPattern("_?[A-Z0-9]+");
        EXPECT_TRUE(std::regex_match(l.tag, tagPattern)) << raw;
        EXPECT_TRUE(l.value.empty() || l.value[0] != ' ') << "value starts with a blank: " << raw;
        lines.push_back(l);
    }
    return lines;
}

// Equal options must give identical bytes, and changing only the seed must change the output.
TEST(GedcomGenerator, SameArgumentsGiveSameBytesAndTheSeedChangesThem)
{
    GeneratorOptions a;
    a.people = 400;
    a.seed = 7;
    std::string first = Generate(a);
    EXPECT_EQ(first, Generate(a));
    GeneratorOptions b = a;
    b.seed = 8;
    EXPECT_NE(first, Generate(b));
}

TEST(GedcomGenerator, FilesAreWellFormedForEveryCharsetAndLineEnd)
{
    // The 2-person ANSEL case checks that a minimal file still has HEAD, records and TRLR.
    struct Case {
        uint32_t people;
        GedcomCharset charset;
        bool crlf;
        const char* charName;
    } cases[] = {
        {2, GedcomCharset::Ansel, false, "ANSEL"},
        {500, GedcomCharset::Ansel, false, "ANSEL"},
        {500, GedcomCharset::Utf8, true, "UTF-8"},
        {500, GedcomCharset::Ascii, false, "ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charName) + " " + std::to_string(c.people));
        GeneratorOptions o;
        o.people = c.people;
        o.charset = c.charset;
        o.crLf = c.crlf;
        GeneratorStats stats;
        std::string text = Generate(o, &stats);
        // The counts reported in `stats` must match the bytes and lines actually written.
        EXPECT_EQ(stats.bytes, text.size());
        std::vector<Line> lines = ParseLines(text, c.crlf);
        EXPECT_EQ(stats.lines, lines.size());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front().tag, "HEAD");
        EXPECT_EQ(lines.back().tag, "TRLR");
        EXPECT_EQ(lines.back().level, 0);

        uint32_t individuals = 0;
        std::string charset;
        bool inHead = true;
        for (const Line& l : lines) {
            // `inHead` is reset on every level-0 line, so CHAR is read only from the HEAD record.
            if (l.level == 0) inHead = l.tag == "HEAD";
            if (inHead && l.level == 1 && l.tag == "CHAR") charset = l.value;
            if (l.level == 0 && l.tag == "INDI") ++individuals;
        }
        EXPECT_EQ(charset, c.charName);
        EXPECT_EQ(individuals, c.people);
        EXPECT_EQ(stats.individuals, c.people);

        // The test counts bytes 0xC3 and 0xC5 as a sign of UTF-8 encoding. `high` records any byte
        // at or above 0x80.
        bool high = false, utf8Lead = false;
        for (unsigned char ch : text) {
            high |= ch >= 0x80;
            utf8Lead |= ch == 0xC3 || ch == 0xC5;
        }
        if (c.charset == GedcomCharset::Ascii) {
            EXPECT_FALSE(high);
        }
        // Accented letters are required only above 100 people, since a 2-person file may have
        // none.
        if (c.charset == GedcomCharset::Ansel && c.people > 100) {
            EXPECT_TRUE(high) << "no accented letters";
            EXPECT_FALSE(utf8Lead) << "UTF-8 bytes in an ANSEL file";
        }
        if (c.charset == GedcomCharset::Utf8) {
            EXPECT_TRUE(utf8Lead);
        }
    }
}

// Every pointer names a record of the right kind, and the two sides of each
// family link agree: FAMS <-> HUSB/WIFE, FAMC <-> CHIL.
TEST(GedcomGenerator, LinksBetweenRecordsAreConsistent)
{
    GeneratorOptions o;
    o.people = 3000;
    o.seed = 3;
    std::vector<Line> lines = ParseLines(Generate(o), false);

    // `emplace` returns false on a repeated xref, which fails the test.
    std::map<std::string, std::string> kind;    // xref -> record type
    for (const Line& l : lines)
        if (l.level == 0 && !l.xref.empty()) {
            EXPECT_TRUE(kind.emplace(l.xref, l.tag).second) << l.xref;
        }

    std::set<std::pair<std::string, std::string>> fams, famc, spouses, children;    // (person, family)
    std::string record;
    size_t pointers = 0;
    for (const Line& l : lines) {
        if (l.level == 0) record = l.xref;
        // Only values of at least 3 characters wrapped in `@` count as pointers, e.g. "@F12@"
        // gives target "F12".
        if (l.value.size() < 3 || l.value.front() != '@' || l.value.back() != '@') continue;
        std::string target = l.value.substr(1, l.value.size() - 2);
        ++pointers;
        auto it = kind.find(target);
        ASSERT_NE(it, kind.end()) << "dangling pointer " << l.value << " in " << record;
        // Maps each pointer tag to the record type it must name. Any other pointer tag fails the
        // test.
        static const std::map<std::string, std::string> expected = {
            {"FAMC", "FAM"}, {"FAMS", "FAM"}, {"HUSB", "INDI"}, {"WIFE", "INDI"}, {"CHIL", "INDI"},
            {"SOUR", "SOUR"}, {"REPO", "REPO"}, {"NOTE", "NOTE"}, {"ALIA", "INDI"}, {"ASSO", "INDI"},
            {"SUBM", "SUBM"},
        };
        auto want = expected.find(l.tag);
        ASSERT_NE(want, expected.end()) << "unexpected pointer tag " << l.tag;
        EXPECT_EQ(it->second, want->second) << l.tag << " " << l.value;
        // Only level-1 links are paired, so e.g. "2 HUSB" under ADOP is kind-checked above but
        // kept out of the family sets.
        if (l.level != 1) continue;
        if (l.tag == "FAMS") fams.insert({record, target});
        if (l.tag == "FAMC") famc.insert({record, target});
        // HUSB/WIFE/CHIL lines sit in the family record, so they are stored reversed as (person,
        // family). This lets the sets compare directly with FAMS/FAMC.
        if (l.tag == "HUSB" || l.tag == "WIFE") spouses.insert({target, record});
        if (l.tag == "CHIL") children.insert({target, record});
    }
    EXPECT_GT(pointers, 3000u);
    EXPECT_FALSE(fams.empty());
    // Set equality checks both directions: each FAMS has a matching HUSB or WIFE, and each HUSB or
    // WIFE has a matching FAMS.
    EXPECT_EQ(fams, spouses);
    EXPECT_FALSE(famc.empty());
    EXPECT_EQ(famc, children);
}

// The variety the reader's tests and the benchmark rely on is really there.
TEST(GedcomGenerator, CoversTheDateFormsAndStructuresOfRealFiles)
{
    GeneratorOptions o;
    o.people = 5000;
    std::vector<Line> lines = ParseLines(Generate(o), false);
    std::set<std::string> tags;
    std::vector<std::string> dates;
    for (const Line& l : lines) {
        // Keyed as "level tag" so that "1 NOTE" and "2 NOTE" count as different structures.
        tags.insert(std::to_string(l.level) + " " + l.tag);
        if (l.tag == "DATE") dates.push_back(l.value);
    }
    // Each pattern must match some DATE value in full, since `regex_match` anchors both ends. The
    // last pattern requires lower-case month names.
    const char* forms[] = {
        R"(\d{1,2} [A-Z]{3} \d{4})",        R"([A-Z]{3} \d{4})",
        R"(\d{4})",                          R"(ABT \d{4})",
        R"(EST \d{4})",                      R"(CAL \d{4})",
        R"(BEF .*\d{4})",                    R"(AFT \d{4})",
        R"(BET \d{4} AND \d{4})",            R"(FROM \d{4} TO \d{4})",
        R"(FROM \d{4})",                     R"(TO \d{4})",
        R"(\d{1,2} [A-Z]{3} \d{4}/\d{2})",   R"(@#DJULIAN@ .*)",
        R"(@#DFRENCH R@ \d{1,2} [A-Z]{4} 00\d\d)", R"(@#DHEBREW@ .*)",
        R"(@#DGREGORIAN@ .*)",               R"(INT \d{4} \(.*\))",
        R"(\(.*\))",                         R"(\d{1,2} [a-z]{3} \d{4})",
    };
    for (const char* form : forms) {
        std::regex re(form);
        bool found = false;
        for (const std::string& d : dates)
            if (std::regex_match(d, re)) {
                found = true;
                break;
            }
        EXPECT_TRUE(found) << "no date of the form " << form;
    }
    const char* wanted[] = {
        "1 NAME", "2 GIVN", "1 TITL", "1 BIRT", "1 CHR", "1 DEAT", "1 BURI", "1 RESI", "2 ADDR",
        "3 CITY", "1 OCCU", "1 EDUC", "2 AGE", "2 CAUS", "2 NOTE", "1 NOTE", "2 CONT", "2 CONC",
        "1 CONC", "2 SOUR", "3 PAGE", "3 QUAY", "3 DATA", "4 TEXT", "1 FAMC", "2 PEDI", "1 FAMS",
        "1 MARR", "1 DIV", "1 CHIL", "1 TEXT", "1 AUTH", "1 PUBL", "1 REPO", "2 CALN", "3 MEDI",
        "1 BAPL", "1 ENDL", "1 SLGC", "1 SLGS", "2 TEMP", "1 REFN", "1 RIN", "1 CHAN", "1 _UID",
        "1 _MILT", "1 ADOP", "2 HUSB", "3 AGE", "1 PHON", "1 _EMAIL",
    };
    for (const char* w : wanted) {
        EXPECT_TRUE(tags.count(w)) << "no line '" << w << "'";
    }
}

// Each row gives the input and its expected ANSEL and ASCII bytes. Characters with no mapping,
// like the snowman, become '?' in both, and UTF-8 output must equal the input.
TEST(GedcomGenerator, EncodesAccentedLettersForEachCharset)
{
    struct Case {
        const char* utf8;
        const char* ansel;
        const char* ascii;
    } cases[] = {
        {"José", "Jos\xE2" "e", "Jose"},
        {"Zoë", "Zo\xE8" "e", "Zoe"},
        {"Besançon", "Besan\xF0" "con", "Besancon"},
        {"Ødegård", "\xA2" "deg\xEA" "ard", "Odegard"},
        {"Łódź", "\xA1\xE2" "od\xE2" "z", "Lodz"},
        {"Weiß", "Wei\xCF", "Weis"},
        {"Čapek", "\xE9" "Capek", "Capek"},
        {"plain", "plain", "plain"},
        {"snow ☃", "snow ?", "snow ?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeText(c.utf8, GedcomCharset::Ansel), c.ansel) << c.utf8;
        EXPECT_EQ(EncodeText(c.utf8, GedcomCharset::Ascii), c.ascii) << c.utf8;
        EXPECT_EQ(EncodeText(c.utf8, GedcomCharset::Utf8), c.utf8);
    }
    // `cs` is preset so that the later checks show each successful call overwrote it. Lower- and
    // mixed-case names are accepted, "UNICODE" is not.
    GedcomCharset cs = GedcomCharset::Ascii;
    EXPECT_TRUE(ParseCharset("utf-8", &cs));
    EXPECT_EQ(cs, GedcomCharset::Utf8);
    EXPECT_TRUE(ParseCharset("Ansel", &cs));
    EXPECT_EQ(cs, GedcomCharset::Ansel);
    EXPECT_FALSE(ParseCharset("UNICODE", &cs));
}

}    // namespace
