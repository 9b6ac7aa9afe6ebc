// Whole conversions of inputs that once ended in a database reported as
// sound while data was missing or misplaced: values and file names that
// forge the end of a section, long attribute values under a small note
// limit, CR CR LF line ends, and a tree too small to index.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "passes/DBCreateIndex.h"
#include "support/ReliabilitySupport.h"

namespace fs = std::filesystem;
using namespace reliability;

namespace {

const std::string Header = "0 HEAD\n1 SOUR TEST\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";

// Every entry of every section of a database, each as its columns.
using Sections = std::vector<std::vector<std::vector<std::string>>>;

Sections ReadSections(const PdbFile& f) {
    Sections sections(9);
    for (int s = 0; s < 9; ++s) {
        std::string error;
        for (const PdbEntry& e : SectionEntries(f, s, &error)) sections[size_t(s)].push_back(e.columns);
        EXPECT_EQ(error, "") << "section " << s;
    }
    return sections;
}

// Column k of every entry of a section, sorted.
std::vector<std::string> ColumnOf(const Sections& sections, int section, int k) {
    std::vector<std::string> values;
    for (const auto& entry : sections[size_t(section)]) values.push_back(entry.at(size_t(k - 1)));
    std::sort(values.begin(), values.end());
    return values;
}

// A run of `content` saved under `fileName`, which must finish.
struct Converted {
    PdbFile pdb;
    Sections sections;
    std::string errLog;
    RunCounters counters;
};

Converted Convert(const std::string& content, const std::string& fileName = "family.ged",
                  const std::function<void(RunContext&)>& prepare = {}) {
    ScratchDir gedcomDir;
    const std::string gedcom = gedcomDir / fileName;
    WriteFile(gedcom, content);
    Harness h;
    h.prepare = prepare;
    Converted c;
    EXPECT_TRUE(h.Run(gedcom));
    EXPECT_TRUE(h.Finished()) << Joined(h.view.messages) << "\n" << h.Log();
    EXPECT_EQ(h.view.messages, std::vector<std::string>{});
    c.counters = Counters;
    c.errLog = ReadFile(h.programDir / "ErrLog.txt");
    c.pdb = ReadPdb(h.OutputPath());
    EXPECT_TRUE(c.pdb.ok()) << c.pdb.error;
    if (c.pdb.ok()) c.sections = ReadSections(c.pdb);
    ResetRunState();
    return c;
}

std::string Tree(const std::string& surname, const std::string& noteId) {
    return Header + "0 @I1@ INDI\n1 NAME John /" + surname + "/\n1 BIRT\n2 DATE 1850\n1 NOTE about John\n" +
           "1 FAMS @F1@\n0 @I2@ INDI\n1 NAME Mary /Jones/\n1 FAMS @F1@\n" +
           "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1875\n" + "0 @" + noteId +
           "@ NOTE first record note\n0 @N9@ NOTE second record note\n" +
           "0 @S1@ SOUR\n1 TITL Register\n0 @R1@ REPO\n1 NAME Archive\n0 TRLR\n";
}

}  // namespace

// A value or a file name holding the end marker of the combined file, or a
// line break or tab in the file name, changes no section: every section has
// the entries of the control file, every note is there, and the person
// count is right.
TEST(ForgedSectionEnds, EverySectionKeepsItsEntries) {
    const Converted control = Convert(Tree("Smith", "N0"));
    ASSERT_TRUE(control.pdb.ok());
    const struct {
        const char* name;
        std::string content, fileName, sourceName;
    } cases[] = {
        {"a surname", Tree("<<ENDOFDATABASE>>", "N0"), "family.ged", "family.ged"},
        {"a note record's id", Tree("Smith", "<<ENDOFDATABASE>>"), "family.ged", "family.ged"},
        {"a line break in the file name", Tree("Smith", "N0"), "fam\nily.ged", "fam ily.ged"},
        {"a CR in the file name", Tree("Smith", "N0"), "fam\rily.ged", "fam ily.ged"},
        {"a tab in the file name", Tree("Smith", "N0"), "fam\tily.ged", "fam ily.ged"},
        {"the marker as the file name", Tree("Smith", "N0"), "<<ENDOFDATABASE>>", "<<ENDOFDATABASE>>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted got = Convert(c.content, c.fileName);
        ASSERT_TRUE(got.pdb.ok());
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(got.sections[size_t(s)].size(), control.sections[size_t(s)].size()) << "section " << s;
        EXPECT_EQ(ColumnOf(got.sections, 8, 2), ColumnOf(control.sections, 8, 2));
        EXPECT_EQ(ColumnOf(got.sections, 0, 2), ColumnOf(control.sections, 0, 2));
        EXPECT_EQ(got.pdb.individualCount, 2);
        EXPECT_EQ(got.pdb.sourceName, c.sourceName);
    }
}

// An attribute value too long for the description becomes the event's note
// whole, whatever the longest note kept and whether notes are excluded.
TEST(LongAttributeValues, BecomeTheEventsNoteWhole) {
    std::string occupation;
    for (int i = 0; occupation.size() < 200; ++i) occupation += "farmer" + std::to_string(i) + " ";
    occupation.resize(200);
    const std::string content = Header + "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OCCU " + occupation +
                                "\n0 @I2@ INDI\n1 NAME Bob /Lee/\n0 TRLR\n";
    for (int maxNote : {0, 50, 35000}) {
        for (int exclude : {0, 1}) {
            SCOPED_TRACE("max note " + std::to_string(maxNote) + ", exclude notes " + std::to_string(exclude));
            const Converted got = Convert(content, "family.ged", [&](RunContext& ctx) {
                ctx.Options.MaxNoteChars = maxNote;
                ctx.Options.MaxNoteText = std::to_string(maxNote);
                ctx.Options.ExcludeNotes = exclude;
            });
            ASSERT_TRUE(got.pdb.ok());
            ASSERT_EQ(got.sections[1].size(), 1u);
            const auto& event = got.sections[1][0];
            EXPECT_EQ(event[0], "25");   // OCCU
            EXPECT_EQ(event[1], "");
            ASSERT_EQ(got.sections[8].size(), 1u);
            EXPECT_EQ(got.sections[8][0][1], occupation);
            EXPECT_EQ(event[12], got.sections[8][0][0]);   // the event's note id
        }
    }
}

// The same file with every line end form gives the same database, ErrLog
// and counts; blank lines count as lines in every form.
TEST(LineEnds, EveryFormGivesTheSameConversion) {
    std::string lf = FamilyTree(5);
    lf.insert(lf.find("0 @I1@"), "\n\n");   // blank lines before the ignored line
    const Converted control = Convert(lf);
    ASSERT_TRUE(control.pdb.ok());
    ASSERT_NE(control.errLog, "");
    for (const char* end : {"\r\n", "\r", "\r\r\n"}) {
        std::string text;
        for (char c : lf) text += c == '\n' ? std::string(end) : std::string(1, c);
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const Converted got = Convert(text);
        ASSERT_TRUE(got.pdb.ok());
        EXPECT_EQ(got.sections, control.sections);
        EXPECT_EQ(got.errLog, control.errLog);
        EXPECT_EQ(got.counters.TotalLines, control.counters.TotalLines);
        EXPECT_EQ(got.counters.LinesRead, control.counters.LinesRead);
        EXPECT_EQ(got.counters.Warnings, control.counters.Warnings);
        EXPECT_EQ(got.counters.IndexEntries, control.counters.IndexEntries);
    }
}

// A file with a single name to index ends with the reason, on screen and in
// the run log; one person with two names converts.
TEST(TinyTrees, OneNameEndsTheRunWithTheReason) {
    ScratchDir gedcomDir;
    const std::string gedcom = gedcomDir / "one.ged";
    WriteFile(gedcom, Header + "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BIRT\n2 DATE 1900\n0 TRLR\n");
    Harness h;
    ASSERT_TRUE(h.Run(gedcom));
    EXPECT_EQ(h.ctx.FatalFlag, 1);
    EXPECT_EQ(h.view.messages,
              std::vector<std::string>{std::string("DBCreateIndex::Run: ") + DBCreateIndex::TooFewNamesText()});
    const std::string log = h.Log();
    const size_t reason = log.find(DBCreateIndex::TooFewNamesText());
    EXPECT_NE(reason, std::string::npos) << log;
    EXPECT_LT(reason, log.find("Fatal Error processing GEDCOM file"));
    EXPECT_FALSE(fs::exists(h.OutputPath()));

    const Converted two = Convert(Header + "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 NAME Anna /Lee/\n0 TRLR\n");
    EXPECT_EQ(two.sections[0].size(), 2u);
}
