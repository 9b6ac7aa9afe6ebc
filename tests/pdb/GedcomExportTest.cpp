// The GEDCOM export: converting a file, exporting the database, converting
// the export and exporting again gives the same file; the export is well
// formed GEDCOM whose pointers all name records of the file; what the
// database holds comes back where a conversion takes it from.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdb/DatabaseFile.h"
#include "pdb/GedcomExport.h"
#include "support/DatabaseFixtures.h"

namespace {

const std::string Source = KINLOOM_SOURCE_DIR;

std::string Export(const std::string& pdb, GedcomExportSummary* summary = nullptr) {
    auto file = DatabaseFile::Load(pdb);
    return ExportGedcomText(*file, "9.9", summary);
}

std::string WithoutFileLine(const std::string& gedcom) {
    std::istringstream in(gedcom);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("1 FILE ", 0) != 0) out += line + "\n";
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || (extra && c < 0xC2 && extra == 1) || i + extra >= s.size() + (extra ? 0 : 1)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The faults of the form of a GEDCOM text: lines over 255 characters,
// levels that jump, CONC values that begin with a blank, text that is not
// UTF-8, pointers to records the file does not have; "" for none. records
// gets the number of records of each tag.
std::string FormFaults(const std::string& gedcom, std::map<std::string, size_t>* records = nullptr) {
    std::string faults;
    std::set<std::string> defined;
    std::vector<std::pair<size_t, std::string>> pointers;
    int previous = -1;
    const std::vector<std::string> lines = Lines(gedcom);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        if (CodePoints(line) > 255) faults += at + "longer than 255 characters\n";
        if (!ValidUtf8(line)) faults += at + "not UTF-8\n";
        std::istringstream words(line);
        int level = -1;
        std::string tag;
        words >> level >> tag;
        if (level < 0 || level > previous + 1) faults += at + "level out of order\n";
        previous = level;
        std::string value;
        const size_t valueAt = line.find(' ', line.find(' ') + 1);
        if (valueAt != std::string::npos) value = line.substr(valueAt + 1);
        if (level == 0 && tag.size() > 2 && tag.front() == '@') {
            defined.insert(tag);
            const std::string kind = value.substr(0, value.find(' '));
            if (records) ++(*records)[kind];
        } else if (tag == "CONC" && !value.empty() && value[0] == ' ') {
            faults += at + "a CONC value that begins with a blank\n";
        } else if (value.size() > 2 && value.front() == '@' && value.back() == '@') {
            pointers.emplace_back(i + 1, value);
        }
    }
    for (const auto& [line, pointer] : pointers)
        if (!defined.count(pointer)) faults += "line " + std::to_string(line) + ": " + pointer + " names no record\n";
    if (lines.empty() || lines.front() != "0 HEAD" || lines.back() != "0 TRLR") faults += "no HEAD or TRLR\n";
    return faults;
}

// What the round trip of one file gives: the first export, the second, and
// any failure on the way.
struct RoundTrip {
    std::string first, second, error;
    GedcomExportSummary summary;
};

RoundTrip Trip(const std::string& gedcom) {
    RoundTrip t;
    ScratchDir dir;
    t.error = ConvertToDatabase(gedcom, dir / "d1.pdb");
    if (!t.error.empty()) return t;
    t.first = Export(dir / "d1.pdb", &t.summary);
    WriteFile(dir / "e1.ged", t.first);
    t.error = ConvertToDatabase(dir / "e1.ged", dir / "d2.pdb");
    if (!t.error.empty()) return t;
    t.second = Export(dir / "d2.pdb");
    return t;
}

}  // namespace

// Every bundled sample and every test file that converts round-trips to a
// fixed point, and its export is well formed.
TEST(GedcomExport, RoundTripIsAFixedPoint) {
    const char* const files[] = {
        "samples/sample.ged",        "fuzz/corpus/ansel.ged",      "fuzz/corpus/cr_only.ged",
        "fuzz/corpus/crlf.ged",      "fuzz/corpus/dates.ged",      "fuzz/corpus/forged_marker.ged",
        "fuzz/corpus/gedcom7.ged",   "fuzz/corpus/long_ids.ged",   "fuzz/corpus/tree.ged",
        "fuzz/corpus/utf16be.ged",   "fuzz/corpus/utf16le.ged",    "fuzz/corpus/utf8_bom.ged",
        "tests/data/gedcom7/tree551.ged", "tests/data/gedcom7/tree7.ged", "tests/data/export/family.ged",
        // Ids with a tab and with letters beyond ASCII, a header date beyond ASCII.
        "tests/data/export/odd-ids.ged",
        // A birth and a death summary that lose to events of the list once written first.
        "tests/data/export/summary-beyond-sight.ged",
        // Tags that the reader's lists take as events a record of that kind cannot have.
        "tests/data/export/odd-event-tags.ged",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const RoundTrip t = Trip(Source + "/" + name);
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(FormFaults(t.first), "");
        EXPECT_EQ(WithoutFileLine(t.first), WithoutFileLine(t.second));
    }
}

// The sample's export has a record for every person, family, source and
// repository of its database, and no reference was left out.
TEST(GedcomExport, SampleHasEveryRecord) {
    ScratchDir dir;
    ASSERT_EQ(ConvertToDatabase(Source + "/samples/sample.ged", dir / "d.pdb"), "");
    GedcomExportSummary summary;
    const std::string gedcom = Export(dir / "d.pdb", &summary);
    std::map<std::string, size_t> records;
    EXPECT_EQ(FormFaults(gedcom, &records), "");
    auto file = DatabaseFile::Load(dir / "d.pdb");
    EXPECT_EQ(records["INDI"], file->AppInfo().individualCount);
    EXPECT_EQ(records["FAM"], file->EntryCount(FamiliesSection));
    EXPECT_EQ(records["SOUR"], file->EntryCount(SourcesSection));
    EXPECT_EQ(records["REPO"], file->EntryCount(RepositoriesSection));
    EXPECT_EQ(summary.individuals, records["INDI"]);
    EXPECT_TRUE(summary.leftOut.empty());
    EXPECT_EQ(gedcom.rfind("0 HEAD\n1 CHAR UTF-8\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 SOUR Kinloom\n"
                           "2 VERS 9.9\n2 NAME Kinloom\n1 DATE 2 JAN 2024\n1 FILE sample.ged\n",
                           0),
              0u);
}

// The hand-made family: text converted to UTF-8, the summary events before
// the others, a note's line break as an empty CONT, long text in CONC pieces,
// an alternate name with its note and citation, the children in order of
// birth, and each person's parent family the same after a second conversion.
TEST(GedcomExport, FamilyComesBackAsTheDatabaseHoldsIt) {
    ScratchDir dir;
    ASSERT_EQ(ConvertToDatabase(Source + "/tests/data/export/family.ged", dir / "d1.pdb"), "");
    GedcomExportSummary summary;
    const std::string e1 = Export(dir / "d1.pdb", &summary);
    const auto has = [&](const std::string& text) { return e1.find(text) != std::string::npos; };
    EXPECT_TRUE(has("1 DATE 3 MAR 2021\n"));
    EXPECT_TRUE(has("0 @I1@ INDI\n1 NAME Karl /M\xC3\xBCller/ Jr.\n1 NAME Carl /Miller/\n2 NOTE Anglicised on "
                    "arrival.\n2 SOUR @S0000@\n3 PAGE p. 4\n1 SEX M\n1 BIRT\n2 DATE 2 FEB 1870\n2 PLAC K\xC3\xB6ln\n"))
        << e1;
    EXPECT_TRUE(has("1 NOTE First line\n2 CONT\n2 CONC Second line, after a break.\n")) << e1;
    EXPECT_TRUE(has("1 OCCU Weaver\n"));
    // Lena (born 1903) before Otto (1905), though Otto's link was read first.
    EXPECT_TRUE(has("1 CHIL @I3@\n1 CHIL @I4@\n")) << e1;
    // Lena's parents are her birth family, her adoptive link comes after.
    EXPECT_TRUE(has("1 FAMC @F0000@\n1 FAMC @F0001@\n2 PEDI adopted\n")) << e1;
    EXPECT_TRUE(has("1 REPO @R0000@\n2 CALN K-17\n"));
    EXPECT_TRUE(has("1 NOTE @N1@\n"));
    EXPECT_TRUE(has("0 @N1@ NOTE A shared note.\n"));
    EXPECT_EQ(FormFaults(e1), "");

    // A second conversion gives every person the same parent family and the
    // same names.
    WriteFile(dir / "e1.ged", e1);
    ASSERT_EQ(ConvertToDatabase(dir / "e1.ged", dir / "d2.pdb"), "");
    auto d1 = DatabaseFile::Load(dir / "d1.pdb");
    auto d2 = DatabaseFile::Load(dir / "d2.pdb");
    ASSERT_EQ(d1->EntryCount(IndividualsSection), d2->EntryCount(IndividualsSection));
    for (uint32_t n = 0; n < d1->EntryCount(IndividualsSection); ++n) {
        const DatabaseEntry a = d1->Entry(IndividualsSection, n), b = d2->Entry(IndividualsSection, n);
        for (IndiColumn c : {IndiColumn::Surname, IndiColumn::GivenNames, IndiColumn::Lifespan, IndiColumn::Sex,
                             IndiColumn::NameSuffix, IndiColumn::ParentFamily, IndiColumn::SpouseFamilies,
                             IndiColumn::HasChildren})
            EXPECT_EQ(a.Column(c), b.Column(c)) << "individual " << n << " column " << int(c);
    }
    for (uint32_t n = 0; n < d1->EntryCount(FamiliesSection); ++n)
        EXPECT_EQ(d1->Entry(FamiliesSection, n).Column(FamColumn::ChildCount),
                  d2->Entry(FamiliesSection, n).Column(FamColumn::ChildCount));
}

// References that point nowhere are left out, each reported, and the file
// has no pointer to a missing record.
TEST(GedcomExport, ReferencesThatPointNowhereAreLeftOut) {
    ScratchDir dir;
    auto sections = SmallFamilySections();
    // John: an event past the events, a spouse family past the families, a
    // name note no note has; the family's wife an alternate name; the
    // citation's source past the sources.
    sections[0][1] = "Smith\tJohn\t1850/1920\tM\tA3\tI1\t\t@0@7\t\tB0D1\tE6E99\tN9\tS0\t\t1";
    sections[4][0] = "1\t3\t\tE5\t\t\t\t0\t1";
    sections[2][0] = "4\t\tp. 12";
    const std::string path = WriteDatabase(dir, CombinedStream(sections));
    ASSERT_NE(path, "");
    GedcomExportSummary summary;
    const std::string gedcom = Export(path, &summary);
    EXPECT_EQ(FormFaults(gedcom), "");
    std::string all;
    for (const std::string& s : summary.leftOut) all += s + "\n";
    EXPECT_EQ(summary.leftOut.size(), 5u) << all;
    for (const char* what : {"E99", "@7", "\"N9\"", "alternate name", "\"4\""})
        EXPECT_NE(all.find(what), std::string::npos) << what << "\n" << all;
    EXPECT_NE(gedcom.find("1 FAMS @F0000@\n"), std::string::npos);
    EXPECT_EQ(gedcom.find("WIFE"), std::string::npos);
}

// Long text is cut into lines of at most 255 characters, never next to a
// blank, and the pieces join back to the text.
TEST(GedcomExport, LongTextIsCutBesideNoBlank) {
    ScratchDir dir;
    auto sections = SmallFamilySections();
    std::string note;
    for (int i = 0; i < 120; ++i) note += "word" + std::to_string(i) + (i % 7 == 0 ? "   " : " ");
    note += "\r\r\xE9t\xE9 " + std::string(600, 'x');
    sections[8][0] = "N1\t" + note;
    const std::string path = WriteDatabase(dir, CombinedStream(sections));
    ASSERT_NE(path, "");
    const std::string gedcom = Export(path);
    EXPECT_EQ(FormFaults(gedcom), "");
    const std::string stored = DatabaseFile::Load(path)->Entry(NotesSection, 0).Column(NoteColumn::Text);
    ASSERT_GT(stored.size(), 1000u);
    std::string joined;
    bool inNote = false;
    for (const std::string& line : Lines(gedcom)) {
        if (line.rfind("0 @N1@ NOTE ", 0) == 0) {
            inNote = true;
            joined = line.substr(12);
        } else if (inNote && line == "1 CONT") {
            joined += "\n";
        } else if (inNote && line.rfind("1 CONC ", 0) == 0) {
            EXPECT_NE(joined.back(), ' ');
            joined += line.substr(7);
        } else {
            inNote = false;
        }
    }
    EXPECT_EQ(joined, Windows1252ToUtf8(stored)) << gedcom;
}
