// The read-ahead thread decodes the values of the lines it reads (tabs to
// spaces, then the input's character set) where it writes them behind the
// line, and works out the date field of every DATE line. Every value the
// readers see must be the one the run's thread's own decoding gives: for
// lines the thread decoded, lines it did not (read before it had a decoder,
// read by the file itself past a long look-ahead), lines served again after
// a look-ahead, and values edited afterwards; and every event's date and
// sort key must be those the run's thread makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gedcom/Charsets.h"
#include "gedcom/GedcomFile.h"
#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"
#include "gedcom/LineCursor.h"
#include "gedcom/LineFeeder.h"
#include "support/TestSupport.h"

namespace {

class ValueDecodingAheadTest : public ::testing::Test {
protected:
    void TearDown() override {
        LineFeeder::Sizes = Defaults;
        GedcomFile::UseReadAhead = true;
        EXPECT_EQ(LineFeeder::RunningThreads(), 0);
    }
    static inline const LineFeeder::Limits Defaults = LineFeeder::Sizes;
    // Blocks of three lines, two kept for a look-ahead: a look-ahead over a
    // few lines goes past them and the file reads on itself.
    static inline const LineFeeder::Limits TinyBlocks{LineFeeder::LineRoom, 3, 1, 2};

    // Starts the file's read-ahead with a decoder of ANSEL values.
    static void StartAnselReadAhead(GedcomFile& file) {
        CharsetDecoder ansel;
        ansel.Select(ValueCharset::Ansel);
        file.StartReadAhead(ansel.ForAnotherThread());
    }
};

bool NotPlain(const std::string& text) {
    for (unsigned char c : text)
        if (c == '\t' || c >= 0x80) return true;
    return false;
}

// One value and what it decodes to in the file's character set.
struct Value {
    std::string raw;
    std::string decoded;
};

struct Input {
    const char* name;
    std::string header;   // up to and with the CHAR line
    std::vector<Value> values;
};

const std::string AtLimit(LineValueSize - 3, 'x');   // plus two bytes: the longest value

std::vector<Input> Inputs() {
    return {
        {"ANSEL",
         "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ANSEL\n",
         {
             {"a\tb\t\tc", "a b  c"},
             {"Jos\xE2" "e M\xE8" "uller", "Jos\xE9 M\xFCller"},
             {"\xE1\xE2" "e stacked, then \xA1\xB2 alone", "\xE9 stacked, then L\xF8 alone"},
             {"ends on a mark \xE2", "ends on a mark "},
             {"\tx\xE2" "e" + std::string(20, 'y') + "\xF0" "c", " x\xE9" + std::string(20, 'y') + "\xE7"},
             {AtLimit + "\xE2" "e", AtLimit + "\xE9"},
             {"plain", "plain"},
         }},
        {"UTF-8",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n",
         {
             {"caf\xC3\xA9\tbar", "caf\xE9 bar"},
             // L with a stroke: no Windows-1252 form and no decomposition, so
             // the thread's own transliterator gives its base letter.
             {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "L\xF3" "dz"},
             {"\xE2\x82\xAC 5, not UTF-8: \xE9", "\x80 5, not UTF-8: \xE9"},
             {"\xE4\xB8\xAD", "?"},
             {AtLimit + "\xC3\xA9", AtLimit + "\xE9"},
         }},
        {"Windows-1252",
         "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ANSI\n",
         {
             {"caf\xE9\tna\xEFve", "caf\xE9 na\xEFve"},
             {AtLimit + "\t\xFF", AtLimit + " \xFF"},
         }},
        {"IBM PC",
         "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR IBMPC\n",
         {
             {"caf\x82\t\x94", "caf\xE9 \xF6"},
         }},
        // GEDCOM 7 has no CHAR line: UTF-8; "@@" is undone after decoding.
        {"GEDCOM 7",
         "0 HEAD\n1 GEDC\n2 VERS 7.0\n",
         {
             {"@@\xC3\xA9t\xC3\xA9", "@\xE9t\xE9"},
             {"\xC3\xA9\t@@", "\xE9 @@"},
         }},
    };
}

// The input as a file: every value on a NOTE of one record, a DATE and a
// last line the look-ahead looks for at the record's end.
std::string FileOf(const Input& input) {
    std::string text = input.header + "0 @I1@ INDI\n";
    for (const Value& v : input.values) text += "1 NOTE " + v.raw + "\n";
    return text + "1 _END\n0 TRLR\n";
}

struct Served {
    std::vector<std::string> values;
    int decodedAhead = 0;   // lines whose value came decoded from the thread
};

// The parse's reading of the file after the header pass: every line the
// readers get, as they get it. With lookAhead, the record's first NOTE
// looks for the record's last line first.
Served Serve(const std::string& text, bool lookAhead) {
    Served out;
    gedcom_test::ParserRun run(text);
    EXPECT_TRUE(run.opened);
    EXPECT_EQ(run.parser->ReadHeader(), 0);
    GedcomParserTestPeer peer = run.peer();
    peer.StartReadingLines();
    bool lookedAhead = false;
    while (peer.ReadNextLine()) {
        const LineCursor& line = run.line();
        if (lookAhead && line.TagIs("NOTE") && !lookedAhead) {
            EXPECT_TRUE(peer.LookAheadForTag("_END", 0));
            lookedAhead = true;
        }
        out.values.push_back(line.Value());
        if (NotPlain(std::string(line.RawValue())) && !line.ValueNeedsDecoding()) ++out.decodedAhead;
    }
    GedcomInput.StopReadAhead();
    return out;
}

TEST_F(ValueDecodingAheadTest, ServedValuesAreThoseTheRunsThreadDecodes) {
    for (const Input& input : Inputs()) {
        const std::string text = FileOf(input);
        GedcomFile::UseReadAhead = false;
        const Served direct = Serve(text, false);
        GedcomFile::UseReadAhead = true;

        // The values as expected, read without a second thread.
        const size_t first = direct.values.size() - input.values.size() - 2;
        ASSERT_GE(direct.values.size(), input.values.size() + 2) << input.name;
        for (size_t i = 0; i < input.values.size(); ++i)
            EXPECT_EQ(direct.values[first + i], input.values[i].decoded) << input.name << " value " << i;
        EXPECT_EQ(direct.decodedAhead, 0) << input.name;

        const struct {
            const char* name;
            LineFeeder::Limits sizes;
            bool lookAhead;
        } ways[] = {
            {"read ahead", Defaults, false},
            {"served again after a look-ahead", Defaults, true},
            {"read by the file past a long look-ahead", TinyBlocks, true},
        };
        for (const auto& way : ways) {
            LineFeeder::Sizes = way.sizes;
            const Served ahead = Serve(text, way.lookAhead);
            EXPECT_EQ(ahead.values, direct.values) << input.name << ", " << way.name;
            if (way.sizes.blockLines == Defaults.blockLines) {
                // All but the plain values came decoded (GEDCOM 7 drops none here).
                int notPlain = 0;
                for (const Value& v : input.values) notPlain += NotPlain(v.raw);
                EXPECT_EQ(ahead.decodedAhead, notPlain) << input.name << ", " << way.name;
            }
        }
        LineFeeder::Sizes = Defaults;
    }
}

// At the cursor: a value taken to be edited (a date's escape taken off) is
// the decoded one; the edit stays with the cursor, so the line served again
// from the block is decoded and unedited; the raw value stays the bytes.
// Without a decoder the thread leaves the value to the run's thread.
TEST_F(ValueDecodingAheadTest, EditedAndUndecodedValuesAtTheCursor) {
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    WriteFile(path, "0 HEAD\n1 DATE @#DJULIAN@ 1 J\xE2" "an\t1700\n1 NOTE x\n0 TRLR\n");
    const std::string decoded = "@#DJULIAN@ 1 J\xE1n 1700";
    for (bool withDecoder : {true, false}) {
        GedcomFile file;
        ASSERT_TRUE(file.Open(path));
        LineCursor line(file);
        if (withDecoder) {
            StartAnselReadAhead(file);
        } else {
            file.StartReadAhead();
        }
        ASSERT_TRUE(line.ReadPhysical());
        int64_t back = 0;
        ASSERT_TRUE(file.GetPos(back));
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(line.ReadPhysical());
            ASSERT_EQ(line.Split(), LineCursor::Shape::Line);
            EXPECT_EQ(line.ValueNeedsDecoding(), !withDecoder);
            if (line.ValueNeedsDecoding()) {
                TabsToSpaces(line.ValueBuffer());
                GedcomParser::DecodeAnsel(line.ValueBuffer());
            }
            EXPECT_EQ(std::string(line.Value()), decoded) << withDecoder << pass;
            GedcomParser::StripDateEscape(line.ValueBuffer());
            EXPECT_EQ(std::string(line.Value()), "1 J\xE1n 1700") << withDecoder << pass;
            EXPECT_EQ(line.RawValue(), "@#DJULIAN@ 1 J\xE2" "an\t1700") << withDecoder << pass;
            ASSERT_TRUE(file.SetPos(back));
        }
        file.StopReadAhead();
    }
}

// Lines the cursor takes past the blocks a look-ahead may keep are read by
// the file itself, undecoded, and decoded on the run's thread as before.
TEST_F(ValueDecodingAheadTest, LinesReadByTheFileItselfAreLeftToTheRunsThread) {
    LineFeeder::Sizes = TinyBlocks;
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    std::string text = "0 HEAD\n";
    for (int i = 0; i < 30; ++i) text += "1 NOTE J\xE2" "an\n";
    WriteFile(path, text + "0 TRLR\n");
    GedcomFile file;
    ASSERT_TRUE(file.Open(path));
    LineCursor line(file);
    StartAnselReadAhead(file);
    ASSERT_TRUE(line.ReadPhysical());
    int64_t mark = 0;
    ASSERT_TRUE(file.GetPos(mark));   // and no return: the cursor reads on past the kept blocks
    int byThread = 0, byFile = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(line.ReadPhysical());
        ASSERT_EQ(line.Split(), LineCursor::Shape::Line);
        if (line.ValueNeedsDecoding()) {
            ++byFile;
            GedcomParser::DecodeAnsel(line.ValueBuffer());
        } else {
            ++byThread;
        }
        EXPECT_EQ(std::string(line.Value()), "J\xE1n") << i;
    }
    EXPECT_GT(byThread, 0);
    EXPECT_GT(byFile, 0);
    file.StopReadAhead();
}

// At the cursor: the thread's date field is offered only while the value
// is the one it worked on.
TEST_F(ValueDecodingAheadTest, DateFieldsOnlyForTheValueAsServed) {
    ScratchDir dir;
    const std::string path = dir / "in.ged";
    const std::string longDate = "from 1 jan 1700 to 31 dec 1799, " + std::string(10, 'z');
    WriteFile(path, "0 HEAD\n2 DATE @#DJULIAN@ 1 j\xE2" "an\t1700\n2 DATE " + longDate +
                        "\n2 NOTE 1 JAN 1700\n2 DATE @@ abt 1900\n2 DATE 2 feb 1800\n0 TRLR\n");
    GedcomFile file;
    ASSERT_TRUE(file.Open(path));
    LineCursor line(file);
    StartAnselReadAhead(file);
    auto next = [&] {
        EXPECT_TRUE(line.ReadPhysical());
        EXPECT_EQ(line.Split(), LineCursor::Shape::Line);
    };
    next();
    DateField field;
    const struct {
        bool ahead;
        const char* text;
        int32_t key;
        const char* year;
    } want[] = {
        {true, "1 J\xE1N 1700", 17000001, "1700"},
        {true, "FROM 1 JAN 1700 TO 31 DEC 1799, ZZZ", 17000101, "1700"},
        {false, "", 0, ""},
    };
    for (const auto& w : want) {
        next();
        ASSERT_EQ(line.DateFieldAhead(field), w.ahead) << line.Raw();
        if (!w.ahead) continue;
        EXPECT_EQ(std::string(field.text), w.text);
        EXPECT_EQ(field.key, w.key);
        EXPECT_EQ(std::string(field.year), w.year);
    }
    // A value that GEDCOM 7's rules edit, or a reader takes for editing.
    next();
    ASSERT_TRUE(line.ApplyVersion7Rules());
    EXPECT_FALSE(line.DateFieldAhead(field));
    next();
    EXPECT_TRUE(line.DateFieldAhead(field));
    line.ValueBuffer();
    EXPECT_FALSE(line.DateFieldAhead(field));
    file.StopReadAhead();
}

// Whole parses: the events' dates, their sort keys and the years on the
// individuals' lines come out the same with the thread's date fields as
// without the thread, for dates alone, after an earlier DATE, with escapes,
// cut at the field's size, decoded, and GEDCOM 7's phrases and "@@".
TEST_F(ValueDecodingAheadTest, EventDatesAreThoseTheRunsThreadMakes) {
    const std::string events =
        "1 BIRT\n2 DATE @#DJULIAN@ 1 j\xE2" "an\t1700\n"
        "1 DEAT\n2 DATE abt 1760\n2 DATE and more\n"
        "1 BURI\n2 DATE from 1 jan 1700 to 31 dec 1799 and then some\n"
        "1 CHR\n2 PLAC x\n2 DATE 3 M\xE8" "AR 1701\n"
        "1 EVEN\n2 DATE\n3 PHRASE sometime in spring\n"
        "1 RESI\n2 DATE @@ 5 may 1720\n"
        "1 CENS\n2 DATE (in the war)\n";
    const std::string individual = "0 @I1@ INDI\n1 NAME A /B/\n" + events;
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"ANSEL", "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ANSEL\n" + individual + "0 TRLR\n"},
        {"GEDCOM 7", "0 HEAD\n1 GEDC\n2 VERS 7.0\n" + individual + "0 TRLR\n"},
    };
    for (const auto& f : files) {
        GedcomFile::UseReadAhead = false;
        const gedcom_test::ParseOutput direct = gedcom_test::ParseGedcom(f.text, {}, true);
        GedcomFile::UseReadAhead = true;
        ASSERT_TRUE(direct.parsed) << f.name;
        for (const char* date : {"\t5 MAY 1720\t", "\tABT 1760AND MORE\t", "\tFROM 1 JAN 1700 TO 31 DEC 1799 AND \t"})
            EXPECT_NE(direct.files[TmpEvents].find(date), std::string::npos) << f.name << ": " << date;
        for (const LineFeeder::Limits& sizes : {Defaults, TinyBlocks}) {
            LineFeeder::Sizes = sizes;
            const gedcom_test::ParseOutput ahead = gedcom_test::ParseGedcom(f.text, {}, true);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(ahead.files[i], direct.files[i]) << f.name << " file " << i;
            EXPECT_EQ(ahead.errLog, direct.errLog) << f.name;
            EXPECT_EQ(ahead.runLog, direct.runLog) << f.name;
        }
        LineFeeder::Sizes = Defaults;
    }
}

}  // namespace
