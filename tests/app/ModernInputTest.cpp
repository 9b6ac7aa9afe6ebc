// The files genealogy programs export today, converted whole: GEDCOM 7,
// byte-order marks, CR LF ends, long and UUID ids, and GEDZIP archives. Each
// is checked against a plain GEDCOM 5.5.1 file of the same tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gedcom/GedzipInput.h"
#include "run/Logs.h"
#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace {

// Ends in a slash so a file name can be added straight on, as in DataDir + "tree7.ged".
const std::string DataDir = std::string(KINLOOM_SOURCE_DIR) + "/tests/data/gedcom7/";

// One conversion as the Start command runs it, the database kept at a path.
struct Conversion {
    // The program folder receives Logfile.txt and ErrLog.txt, which the constructor reads into
    // runLog and errLog.
    ScratchDir programDir, outputDir;
    RecordingView view;
    RunContext ctx;
    PdbFile pdb;
    std::string runLog, errLog;

    // Steps in order: reset the run state, build the context with the recording view, run it,
    // clear the current view, then read the database at ctx.OutputPath and both logs from the
    // program folder.
    explicit Conversion(const std::string& gedcom) {
        ResetRunState();
        ctx = StartContext(programDir, outputDir, &view, gedcom);
        RunAsStartDoes(ctx);
        // Leaves no current view set once the run is over, so nothing keeps pointing at this
        // object's view after the object is gone.
        SetCurrentView(nullptr);
        pdb = ReadPdb(ctx.OutputPath);
        runLog = ReadFile(programDir / "Logfile.txt");
        errLog = ReadFile(programDir / "ErrLog.txt");
    }

    // Each entry becomes its columns joined, each followed by "|", so columns {"a","b"} give
    // "a|b|". A read error is reported through EXPECT_EQ and the lines read so far are still
    // returned, so the test fails but goes on.
    std::vector<std::string> Section(int s) const {
        std::string error;
        std::vector<std::string> out;
        for (const PdbEntry& e : SectionEntries(pdb, s, &error)) {
            std::string line;
            for (const std::string& c : e.columns) line += c + "|";
            out.push_back(line);
        }
        EXPECT_EQ(error, "") << "section " << s;
        return out;
    }
    // Every entry of every section and the general facts but the two that
    // differ by design (the conversion date and the file name).
    std::vector<std::string> Content() const {
        // A marker line opens each of the nine sections, so an entry that moves from one section
        // to the next still changes the list.
        std::vector<std::string> all = {pdb.headerDate, std::to_string(pdb.individualCount)};
        for (int s = 0; s < 9; ++s) {
            all.push_back("-- section " + std::to_string(s));
            for (std::string& line : Section(s)) all.push_back(std::move(line));
        }
        return all;
    }
    // The links of the tree told by names, whatever the ids: each family
    // with its husband, wife and children, and each person's spouse families.
    std::vector<std::string> Links() const {
        // People come from section 0, families from section 4 and children from section 5. name()
        // turns an index into column 2 then column 1 of that person: an empty index gives "-" and
        // one past the end gives "?". stoul throws on text that is not a number.
        const auto people = SectionEntries(pdb, 0, nullptr);
        const auto families = SectionEntries(pdb, 4, nullptr);
        const auto children = SectionEntries(pdb, 5, nullptr);
        auto name = [&](const std::string& number) -> std::string {
            if (number.empty()) return "-";
            const size_t n = std::stoul(number);
            return n < people.size() ? people[n].col(2) + " " + people[n].col(1) : "?";
        };
        std::vector<std::string> familyText;
        for (const PdbEntry& f : families) {
            std::vector<std::string> kids;
            // Family columns 8 and 9 hold the first index and the count of its children in section
            // 5. The loop also stops at the end of that section, so a count that runs too far
            // reads nothing out of range.
            if (!f.col(8).empty()) {
                const size_t first = std::stoul(f.col(8)), count = std::stoul(f.col(9));
                for (size_t c = first; c < first + count && c < children.size(); ++c)
                    kids.push_back(name(children[c].col(1)));
            }
            // Sorting the children makes the order of CHIL lines irrelevant.
            std::sort(kids.begin(), kids.end());
            // Gives text such as "H + W: K1 K2", with "-" where a husband or wife is missing.
            std::string text = name(f.col(1)) + " + " + name(f.col(2)) + ":";
            for (const std::string& k : kids) text += " " + k;
            familyText.push_back(text);
        }
        std::vector<std::string> links = familyText;
        std::set<std::string> xrefs;
        size_t mains = 0;
        for (const PdbEntry& p : people) {
            // Entries with "A" in column 5 are skipped. Only the others are counted and checked
            // for their id in column 6.
            if (p.col(5) == "A") continue;
            ++mains;
            xrefs.insert(p.col(6));
            // Any id longer than 21 characters fails here, which is what the long-id shapes test.
            EXPECT_LE(p.col(6).size(), 21u) << p.col(6);
            // &p - people.data() is the index of p in people. It is turned back into text so
            // name() looks it up like any other index.
            std::string text = name(std::to_string(&p - people.data())) + " married in";
            const std::string& spouse = p.col(8);
            // Each '@' in column 8 is followed by a family index. stoul stops at the first
            // non-digit, so "@0@1" gives families 0 and then 1.
            for (size_t at = 0; (at = spouse.find('@', at)) != std::string::npos; ++at) {
                const size_t k = std::stoul(spouse.substr(at + 1));
                text += " [" + (k < familyText.size() ? familyText[k] : "?") + "]";
            }
            links.push_back(text);
        }
        // A set of ids smaller than the count of people means two of them share an id.
        EXPECT_EQ(xrefs.size(), mains) << "two people share an id";
        // Sorting makes the result independent of the order the database stores people and
        // families in.
        std::sort(links.begin(), links.end());
        return links;
    }
};

// A conversion is clean when FatalFlag is 0, the database reads back whole and the run log has no
// missing cross reference.
void ExpectClean(const Conversion& c, const std::string& what) {
    EXPECT_EQ(c.ctx.FatalFlag, 0) << what << "\n" << c.runLog;
    EXPECT_TRUE(c.pdb.ok()) << what << ": " << c.pdb.error;
    EXPECT_EQ(c.runLog.find("cross reference missing"), std::string::npos) << what;
}

TEST(ModernInput, Gedcom7FileGivesTheDatabaseOfItsGedcom551Twin) {
    const Conversion seven(DataDir + "tree7.ged"), five(DataDir + "tree551.ged");
    ExpectClean(seven, "GEDCOM 7");
    ExpectClean(five, "GEDCOM 5.5.1");
    EXPECT_EQ(seven.Content(), five.Content());
    EXPECT_EQ(seven.pdb.individualCount, 3);
    EXPECT_EQ(seven.pdb.sourceName, "tree7.ged");
    EXPECT_NE(seven.runLog.find("GEDCOM Version:  7.0\n"), std::string::npos);
    // What has no place in the database is named, as for any tag not read.
    EXPECT_NE(seven.errLog.find("ignored: 1 EXID 123"), std::string::npos);
    EXPECT_NE(seven.errLog.find("ignored: 1 UID "), std::string::npos);
    EXPECT_EQ(five.errLog, "");
}

// A small tree whose ids are filled in from a table: %A to %G for five
// people and two families, %N a note, %S a source.
const std::string TreeTemplate =
    "0 @%A@ INDI\n1 NAME Adam /Alpha/\n1 SEX M\n1 FAMS @%F@\n1 SOUR @%S@\n2 PAGE 3\n"
    "0 @%B@ INDI\n1 NAME Bella /Beta/\n1 SEX F\n1 FAMS @%F@\n"
    "0 @%C@ INDI\n1 NAME Carl /Alpha/\n1 SEX M\n1 FAMC @%F@\n1 FAMS @%G@\n1 BIRT\n2 DATE 1 MAR 1901\n"
    "0 @%D@ INDI\n1 NAME Dora /Delta/\n1 SEX F\n1 FAMS @%G@\n1 NOTE @%N@\n"
    "0 @%E@ INDI\n1 NAME Emil /Alpha/\n1 SEX M\n1 FAMC @%G@\n"
    "0 @%F@ FAM\n1 HUSB @%A@\n1 WIFE @%B@\n1 CHIL @%C@\n"
    "0 @%G@ FAM\n1 HUSB @%C@\n1 WIFE @%D@\n1 CHIL @%E@\n1 MARR\n2 DATE 1925\n"
    "0 @%N@ NOTE Dora's note\n"
    "0 @%S@ SOUR\n1 TITL Census\n"
    "0 TRLR\n";

// Copies the template after the header, replacing each '%' and the letter after it with that
// letter's id, so "@%A@" with A mapped to "I1" gives "@I1@". ids.at throws for a letter missing
// from the map.
std::string Tree(const std::string& header, const std::map<char, std::string>& ids) {
    std::string text = header;
    for (size_t i = 0; i < TreeTemplate.size(); ++i) {
        if (TreeTemplate[i] == '%') text += ids.at(TreeTemplate[++i]);
        else text += TreeTemplate[i];
    }
    return text;
}

const std::string Header551 = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";
const std::string Header7 = "0 HEAD\n1 GEDC\n2 VERS 7.0\n";
const std::map<char, std::string> ShortIds = {{'A', "I1"}, {'B', "I2"}, {'C', "I3"}, {'D', "I4"}, {'E', "I5"},
                                              {'F', "F1"}, {'G', "F2"}, {'N', "N1"}, {'S', "S1"}};

// Moving past the inserted text means a replacement that contains the searched text is never
// replaced again. Turning "\n" into "\r\n" without this would never end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(ModernInput, RealWorldShapesLinkLikeThePlainFile) {
    ScratchDir dir;
    const std::string control = Tree(Header551, ShortIds);
    WriteFile(dir / "control.ged", control);
    const Conversion plain(dir / "control.ged");
    ExpectClean(plain, "control");

    // Thirty characters, so each 40-character id below differs from the others only in its last
    // ten.
    const std::string prefix30 = "X" + std::string(29, '7');
    const struct Shape {
        const char* what;
        std::string text;
        // When false, the ids differ from the control file, so only the links, citations and note
        // text are compared.
        bool sameIds;   // the ids are those of the control file: the whole content must match
    } shapes[] = {
        {"UTF-8 with a byte-order mark, no CHAR line", "\xEF\xBB\xBF" + Tree(Header7, ShortIds), true},
        {"CR LF line ends", Replaced(control, "\n", "\r\n"), true},
        {"ids of 1 to 60 characters",
         Tree(Header551, {{'A', "1"}, {'B', "B2345"}, {'C', "C" + std::string(20, 'c')}, {'D', "D" + std::string(21, 'd')},
                          {'E', "E" + std::string(59, 'e')}, {'F', "F" + std::string(39, 'f')},
                          {'G', "G" + std::string(35, 'g')}, {'N', "N" + std::string(44, 'n')},
                          {'S', "S" + std::string(29, 's')}}),
         false},
        {"40-character ids that share their first 30",
         Tree(Header551, {{'A', prefix30 + "PERSON0001"}, {'B', prefix30 + "PERSON0002"}, {'C', prefix30 + "PERSON0003"},
                          {'D', "I4"}, {'E', "I5"}, {'F', prefix30 + "FAMILY0001"}, {'G', "F2"},
                          {'N', prefix30 + "NOTE000001"}, {'S', prefix30 + "SOURCE0001"}}),
         false},
        {"UUID ids, GEDCOM 7",
         Tree(Header7, {{'A', "7C0E2A53-5F0A-4E1B-9D33-0B6A6F5E0A01"}, {'B', "7C0E2A53-5F0A-4E1B-9D33-0B6A6F5E0A02"},
                        {'C', "7C0E2A53-5F0A-4E1B-9D33-0B6A6F5E0A03"}, {'D', "0D4F1C22-1111-4A2B-8C3D-5E6F70819203"},
                        {'E', "E1F2A3B4-C5D6-4E7F-8091-A2B3C4D5E6F7"}, {'F', "7C0E2A53-5F0A-4E1B-9D33-0B6A6F5E0AFF"},
                        {'G', "9B8A7C6D-5E4F-4321-8765-43210FEDCBA9"}, {'N', "11111111-2222-4333-8444-555555555555"},
                        {'S', "66666666-7777-4888-9999-AAAAAAAAAAAA"}}),
         false},
    };
    // Every shape reuses the file shape.ged, written over on each pass.
    for (const Shape& shape : shapes) {
        WriteFile(dir / "shape.ged", shape.text);
        const Conversion c(dir / "shape.ged");
        ExpectClean(c, shape.what);
        EXPECT_EQ(c.errLog, "") << shape.what;
        EXPECT_EQ(c.pdb.individualCount, 5) << shape.what;
        // Links compare the tree by names, so they must match even where the ids differ.
        EXPECT_EQ(c.Links(), plain.Links()) << shape.what;
        if (shape.sameIds) {
            EXPECT_EQ(c.Content(), plain.Content()) << shape.what;
        }
        // Citations come out alike; notes keep their ids in the database, so
        // the note's entry and the pointer to it carry the same short form.
        EXPECT_EQ(c.Section(2), plain.Section(2)) << shape.what;
        const auto notes = SectionEntries(c.pdb, 8, nullptr);
        const auto events = SectionEntries(c.pdb, 1, nullptr);
        ASSERT_EQ(notes.size(), 1u) << shape.what;
        EXPECT_EQ(notes[0].col(2), "Dora's note");
        ASSERT_EQ(events.size(), 3u) << shape.what;
        // Column 13 of the second event must carry the same value as column 1 of the only note.
        EXPECT_EQ(events[1].col(13), notes[0].col(1)) << shape.what;
    }
}

TEST(ModernInput, GedzipArchiveGivesTheDatabaseOfItsGedcomFile) {
    ScratchDir dir;
    const std::string tree = ReadFile(DataDir + "tree7.ged");
    WriteFile(dir / "tree.ged", tree);
    // The archive holds the tree as gedcom.ged next to a 3000-byte media file, which has to be
    // passed over.
    ASSERT_TRUE(WriteZip(dir / "tree.gdz", {{"gedcom.ged", tree}, {"media/photo.jpg", std::string(3000, '\x7f')}}));
    const Conversion plain(dir / "tree.ged"), zipped(dir / "tree.gdz");
    ExpectClean(zipped, "GEDZIP");
    EXPECT_EQ(zipped.Content(), plain.Content());
    EXPECT_EQ(zipped.pdb.sourceName, "tree.gdz");
    EXPECT_EQ(plain.pdb.sourceName, "tree.ged");
    EXPECT_EQ(zipped.errLog, plain.errLog);
    EXPECT_NE(zipped.runLog.find("Started processing GEDCOM file: tree.gdz"), std::string::npos);
    // No temporary file may be left in the program folder after the archive has been read.
    EXPECT_FALSE(FileExists(zipped.programDir / "_tmp-Gz.dat"));
}

}  // namespace
