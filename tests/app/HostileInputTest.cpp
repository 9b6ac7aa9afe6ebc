// GEDCOM files no genealogy program would write: binary garbage, NUL bytes,
// a single huge line, very deep nesting, files cut short, UTF-16. Each must
// end in a sound outcome with a clear message or warnings, never a crash or
// a hang, and leave the GEDCOM file as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "passes/DBCreateIndex.h"
#include "support/ReliabilitySupport.h"

namespace fs = std::filesystem;
using namespace reliability;

namespace {

// Feeds the conversion run GEDCOM files that are malformed on purpose and checks that each one
// ends soundly. Cases() pairs a content generator with an expected Outcome and the exact message
// boxes. EndsSoundly writes the content to a scratch file and runs a Harness. It then checks that
// the input is byte-identical, that no temp file remains and that no cancel was recorded. After
// that it expects either the fatal flag with no database, or a finished database whose records
// read without error. The suite caps file size for its whole duration, and the plain TESTs reset
// run state themselves because they have no TearDown.
const std::string Header = "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";
// Two plain individuals: a database needs at least two index entries.
const std::string TwoPeople = "0 @I8@ INDI\n1 NAME Ann /Lee/\n0 @I9@ INDI\n1 NAME Bob /Lee/\n";

// Seeded mt19937, so a case's bytes are identical on every run; each byte is the low 8 bits of one
// draw, so NULs and newlines turn up among them.
std::string Garbage(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Every line one level deeper than the one before, under each kind of
// record, with tags whose readers read sub-lines of their own.
std::string DeepNesting(int levels) {
    std::string g = Header;
    const char* records[] = {"@I1@ INDI", "@F1@ FAM", "@S1@ SOUR", "@R1@ REPO", "@N1@ NOTE"};
    const char* tags[] = {"BIRT", "SOUR @S1@", "NOTE", "PLAC", "ADDR", "CONT x", "REPO @R1@", "DATE 1900", "CONC y"};
    // For 100000 levels each of the five records gets 20000 lines; level % 9 cycles the tags, e.g.
    // level 1 gives "SOUR @S1@" and level 9 gives "BIRT".
    int perRecord = levels / 5;
    for (const char* record : records) {
        g += std::string("0 ") + record + "\n";
        for (int level = 1; level <= perRecord; ++level)
            g += std::to_string(level) + " " + tags[level % 9] + "\n";
    }
    // The two plain individuals are appended after the nested records, so the index has its two
    // entries whatever those records yield.
    return g + TwoPeople + "0 TRLR\n";
}

// Handles only ASCII and two-byte UTF-8 sequences; with mark set, 0xFEFF goes first and comes out
// as FF FE in little-endian order.
std::string Utf16(const std::string& utf8, bool bigEndian, bool mark) {
    std::string out;
    auto put = [&](uint32_t unit) {
        char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    // The mark is emitted through put like any other unit, so its byte order always matches the
    // body.
    if (mark) put(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            put(c);
            ++i;
        } else {   // two-byte sequences only in these fixtures
            // Five payload bits of the lead byte and six of the next: for 0xC2 0xB0 that is (2 <<
            // 6) | 0x30 = 0xB0, one 16-bit unit.
            put(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu));
            i += 2;
        }
    }
    return out;
}

// A tree in UTF-8 with letters outside ASCII.
std::string Utf8Tree() {
    std::string g = FamilyTree(6);
    // The header must name UTF-8 once multi-byte letters appear; every "Mary" is replaced by a
    // two-byte sequence, giving Utf16 non-ASCII input.
    g.replace(g.find("1 CHAR ASCII"), 12, "1 CHAR UTF-8");
    for (size_t at; (at = g.find("Mary")) != std::string::npos;) g.replace(at, 4, "Zo\xC3\xAB");
    return g;
}

enum class Outcome { Finished, Fatal };

// content is a generator, so the 10 MB inputs are only built when their case runs; messages is
// compared exactly and in order.
struct HostileCase {
    std::string name;
    std::function<std::string()> content;
    Outcome outcome;
    std::vector<std::string> messages;   // every box shown ("caption: text")
    bool warnings = false;               // data warnings must have been written
};

const std::string NotGedcom = "KinloomPCDlg: Error: The file you selected is not a valid GEDCOM file.    \n";
const std::string NoData = "KinloomPCDlg: Error: The file you selected has no data in it.    \n";
const std::string VersionPrompt = std::string("GEDCOM Version Warning: ") + StringText(IdsVersionWarning);
const std::string TooFewNames = std::string("DBCreateIndex::Run: ") + DBCreateIndex::TooFewNamesText();

std::vector<HostileCase> Cases() {
    return {
        {"binary garbage", [] { return Garbage(1 << 16, 1); }, Outcome::Fatal, {NotGedcom}},
        {"garbage after a good header", [] { return Header + Garbage(1 << 16, 2) + "\n" + TwoPeople + "0 TRLR\n"; },
         Outcome::Finished, {}, true},
        {"garbage records between good ones",
         [] {
             std::string g = FamilyTree(4);
             // A fake individual followed by 5000 random bytes, placed just before record @F2@, so
             // good records stand on both sides of it.
             g.insert(g.find("0 @F2@"), "0 @X1@ INDI\n" + Garbage(5000, 3) + "\n");
             return g;
         },
         Outcome::Finished, {}, true},
        {"NUL bytes in lines",
         [] {
             // Explicit lengths keep the embedded NULs, which the C-string constructor would stop
             // at.
             return Header + std::string("0 @I1@ INDI\n1 NAME A\0B /C\0D/\n", 28) + std::string(100, '\0') +
                    "\n1 SEX \0\n1 BIRT\n2 DATE \0 1900\n" + std::string("0 @F1@ FAM\0\n1 HUSB @I1@\n", 25) +
                    TwoPeople + "0 TRLR\n";
         },
         Outcome::Finished, {}},
        {"NUL bytes only", [] { return std::string(70000, '\0'); }, Outcome::Fatal, {NoData}},
        {"a NUL in the header line", [] { return std::string("0 HE\0AD\n1 GEDC\n2 VERS 5.5\n0 TRLR\n", 32); },
         Outcome::Fatal, {NotGedcom}},
        {"one 10 MB value line",
         [] { return Header + TwoPeople + "0 @I1@ INDI\n1 NAME A /B/\n1 NOTE " + std::string(10 << 20, 'x') + "\n0 TRLR\n"; },
         Outcome::Finished, {}, true},
        // Read in pieces: the header line, then thousands of lines that are
        // not GEDCOM; without a version the prompt comes first, and without
        // individuals there is no index.
        {"a 10 MB file without a line end", [] { return "0 HEAD " + std::string(10 << 20, 'y'); }, Outcome::Fatal,
         {VersionPrompt, TooFewNames}},
        {"a 10 MB level-0 line", [] { return Header + "0 " + std::string(10 << 20, 'z') + "\n" + TwoPeople + "0 TRLR\n"; },
         Outcome::Finished, {}, true},
        {"100,000 nested levels", [] { return DeepNesting(100000); }, Outcome::Finished, {}, true},
        {"cut inside a line", [] { std::string g = FamilyTree(20); return g.substr(0, g.size() / 2 + 3); },
         Outcome::Finished, {}},
        {"cut after a record line", [] { std::string g = FamilyTree(20); return g.substr(0, g.find("0 @F7@ FAM") + 11); },
         Outcome::Finished, {}},
        {"cut inside the header", [] { return std::string("0 HEAD\n1 GEDC\n2 VE"); }, Outcome::Fatal,
         {VersionPrompt, TooFewNames}},
        {"a single individual", [] { return Header + "0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n"; }, Outcome::Fatal,
         {TooFewNames}},
        {"empty", [] { return std::string(); }, Outcome::Fatal, {NoData}},
        {"blank lines only", [] { return std::string(5000, '\n') + "   \n\r\n"; }, Outcome::Fatal, {NoData}},
        {"lone CR line ends", [] {
             std::string g = FamilyTree(5);
             // Every LF becomes CR, so no line in the file ends in LF.
             for (char& c : g) if (c == '\n') c = '\r';
             return g;
         },
         Outcome::Finished, {}, true},
        {"UTF-8", Utf8Tree, Outcome::Finished, {}, true},
        {"UTF-16 little-endian with a mark", [] { return Utf16(Utf8Tree(), false, true); }, Outcome::Finished, {},
         true},
        {"UTF-16 big-endian with a mark", [] { return Utf16(Utf8Tree(), true, true); }, Outcome::Finished, {}, true},
        {"UTF-16 little-endian without a mark", [] { return Utf16(Utf8Tree(), false, false); }, Outcome::Finished,
         {}, true},
        {"UTF-16 cut in half a character", [] { std::string u = Utf16(Utf8Tree(), false, true); return u.substr(0, u.size() - 1); },
         Outcome::Finished, {}, true},
        {"UTF-16 with lone surrogates",
         [] {
             std::string u = Utf16(Utf8Tree(), false, true);
             // In little-endian order these bytes give units 0xD800 and 0xDC00, each without its
             // partner, inside a NOTE line placed before the trailer.
             std::string bad = Utf16("0 @N9@ NOTE a", false, false) + std::string("\x00\xD8\x41\x00\x00\xDC\n\x00", 8);
             return u.insert(u.find(Utf16("0 TRLR", false, false)), bad);
         },
         Outcome::Finished, {}, true},
    };
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {
protected:
    // 1u << 30 is 1 GiB, well above the 10 MB inputs; it is lifted again once the suite ends.
    static void SetUpTestSuite() { LimitFileSize(1u << 30); }
    static void TearDownTestSuite() { UnlimitFileSize(); }
    // Clears the run's shared state after each case, so one case's failure cannot carry into the
    // next.
    void TearDown() override { ResetRunState(); }
};

TEST_P(HostileInput, EndsSoundly) {
    const HostileCase& c = GetParam();
    ScratchDir gedcomDir;
    const std::string gedcom = gedcomDir / "input.ged";
    const std::string content = c.content();
    WriteFile(gedcom, content);

    Harness h;
    h.view.answer = true;
    ASSERT_TRUE(h.Run(gedcom));
    EXPECT_EQ(ReadFile(gedcom), content);
    EXPECT_EQ(h.Leftovers(), std::vector<std::string>{}) << Joined(h.Leftovers());
    EXPECT_EQ(h.ctx.CancelFlag, 0);
    // A fatal run leaves no database, so the checks end here.
    if (c.outcome == Outcome::Fatal) {
        EXPECT_EQ(h.ctx.FatalFlag, 1);
        EXPECT_EQ(h.view.messages, c.messages);
        EXPECT_FALSE(fs::exists(h.OutputPath()));
        return;
    }
    // On failure the shown messages and the run log are printed to help locate the stage that
    // stopped.
    ASSERT_TRUE(h.Finished()) << Joined(h.view.messages) << "\n" << h.Log();
    EXPECT_EQ(h.view.messages, c.messages);
    if (c.warnings) {
        // Warnings are checked both through the counter and through a non-empty ErrLog.txt in the
        // program folder.
        EXPECT_GT(Counters.Warnings, 0u);
        EXPECT_GT(fs::file_size(h.programDir / "ErrLog.txt"), 0u);
    }
    std::string error;
    // The records themselves are discarded; only a database that reads back without error counts.
    Records(h.OutputPath(), &error);
    EXPECT_EQ(error, "");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& test) {
                             std::string n;
                             // Each non-alphanumeric character becomes '_', e.g. "100,000 nested
                             // levels" gives "100_000_nested_levels", a name gtest accepts.
                             for (char c : test.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// The same tree read from UTF-8 and from each UTF-16 form gives the same
// database.
TEST(HostileInputUtf16, SameDatabaseAsUtf8) {
    ScratchDir dir;
    std::vector<std::string> expected;
    const std::string utf8 = Utf8Tree();
    int n = 0;
    for (const std::string& content :
         {utf8, Utf16(utf8, false, true), Utf16(utf8, true, true), Utf16(utf8, false, false), Utf16(utf8, true, false)}) {
        SCOPED_TRACE("form " + std::to_string(n));
        std::string gedcom = dir / ("tree" + std::to_string(n++) + ".ged");
        WriteFile(gedcom, content);
        Harness h;
        ASSERT_TRUE(h.Run(gedcom));
        ASSERT_TRUE(h.Finished()) << Joined(h.view.messages);
        std::string error;
        std::vector<std::string> records = Records(h.OutputPath(), &error);
        EXPECT_EQ(error, "");
        // The UTF-8 form comes first and sets the expected records; the four UTF-16 forms must
        // equal them.
        if (expected.empty()) expected = records;
        else EXPECT_EQ(records, expected);
    }
    // Plain TESTs get no fixture TearDown, so run state is reset here.
    ResetRunState();
}

}  // namespace

namespace {

// Reading the GEDCOM file fails (a directory opens for reading on Linux, but
// every read of it fails): the read error ends the run, it is not taken for
// the end of the file.
TEST(HostileInputReadError, AFailingReadIsFatal) {
    Harness h;
    ScratchDir gedcomDir;
    // The scratch folder's own path is passed as the GEDCOM file.
    ASSERT_TRUE(h.Run(gedcomDir.path()));
    EXPECT_EQ(h.ctx.FatalFlag, 1);
    // A single box with the read error code, not the no-data or invalid-file message an empty read
    // would give.
    EXPECT_EQ(h.view.messages, std::vector<std::string>{"GedcomParser: \nFatal Error #GP02 reading GEDCOM file    \n"
                                                        "GEDCOM Processing Terminated\n"});
    EXPECT_EQ(h.Leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(h.OutputPath()));
    ResetRunState();
}

}  // namespace
