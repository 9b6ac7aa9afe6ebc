// Cross-reference ids as the reader writes them: ids of any length with
// fixed short forms, control characters inside ids, and the line rules of a
// GEDCOM 7 file.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"
#include "gedcom/RecordIds.h"

using namespace gedcom_test;
using E = EventColumn;

namespace {

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> cols;
    size_t begin = 0;
    for (;;) {
        const size_t end = line.find('\t', begin);
        cols.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return cols;
        begin = end + 1;
    }
}

const std::string Uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(IdFormTable, ShortFormsAreFixedDistinctAndClearOfFittingIds) {
    // The form is part of the database: it may never change between runs or versions.
    EXPECT_EQ(IdFormTable::Candidate(Uuid, 0), "3F2504E0~72C56501DB2F");

    // Ids that share their first 30 characters still get distinct forms, and
    // the order in which ids are met plays no part.
    std::vector<std::string> ids;
    for (char c : std::string("ABCDEFGH")) ids.push_back(std::string(30, 'X') + "0123456789" + c);
    IdFormTable forward, backward;
    for (const std::string& id : ids) forward.Add(id);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) backward.Add(*it);
    forward.Assign();
    backward.Assign();
    std::set<std::string> forms;
    for (const std::string& id : ids) {
        const std::string form = forward.ShortFormOf(id);
        EXPECT_EQ(form.size(), IdFormTable::ShortChars) << form;
        EXPECT_EQ(form.substr(0, 9), "XXXXXXXX~");
        EXPECT_EQ(form, backward.ShortFormOf(id));
        forms.insert(form);
    }
    EXPECT_EQ(forms.size(), ids.size());

    // A form that an id of the file already spells is drawn again.
    IdFormTable clash;
    clash.Add(IdFormTable::Candidate(Uuid, 0));
    clash.Add(Uuid);
    clash.Assign();
    EXPECT_EQ(clash.ShortFormOf(Uuid), IdFormTable::Candidate(Uuid, 1));
    EXPECT_NE(IdFormTable::Candidate(Uuid, 1), IdFormTable::Candidate(Uuid, 0));
}

// Long ids at records and pointers of every kind: one short form each, the
// same at the definition and at every reference; ids that fit stay.
TEST(RecordIds, LongIdsGetOneShortFormEverywhere) {
    const std::string person = "@" + Uuid + "@";
    const std::string family = "@F" + std::string(59, 'f') + "@";             // 60 characters
    const std::string note = "@N2345678901234567890@";                        // 20: fits
    const std::string source = "@S" + std::string(21, 's') + "@";             // 22: one too many
    const ParseOutput out = ParseGedcom("0 " + person + " INDI\n1 NAME John /Long/\n1 FAMS " + family +
                                        "\n1 NOTE " + note + "\n1 SOUR " + source + "\n" +
                                        "0 @I2@ INDI\n1 NAME Ann /Long/\n1 FAMC " + family + "\n" +
                                        "0 " + family + " FAM\n1 HUSB " + person + "\n" +
                                        "0 " + note + " NOTE Fits as it is\n" +
                                        "0 " + source + " SOUR\n1 TITL Register\n" +
                                        // an id that fits and spells the first form of the person's id
                                        "0 @3F2504E0~72C56501DB2F@ INDI\n1 NAME Fits /Already/\n");
    ASSERT_TRUE(out.parsed);
    EXPECT_EQ(out.errLog, "");

    const std::string personForm = IdFormTable::Candidate(Uuid, 1);
    const auto people = out.LinesOf(TmpIndividuals);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(Columns(people[2])[5], "3F2504E0~72C56501DB2F");
    const auto john = Columns(people[0]);
    EXPECT_EQ(john[5], personForm);
    const std::string familyForm = john[7].substr(1);
    EXPECT_EQ(familyForm.size(), 21u);
    EXPECT_EQ(familyForm.substr(0, 9), "Ffffffff~");

    const auto families = out.LinesOf(TmpFamilies);
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(Columns(families[0])[0], familyForm);
    EXPECT_EQ(Columns(families[0])[1], personForm);
    EXPECT_EQ(Columns(Lines(out.files[TmpChildLinks])[0])[1], familyForm);
    EXPECT_EQ(Columns(people[1])[8], familyForm);   // parent family

    // A pointer of 20 characters is a pointer now, not note text.
    EXPECT_EQ(Lines(out.files[TmpNotes]), (std::vector<std::string>{Row("N2345678901234567890|Fits as it is")}));
    const auto sourceLine = Columns(Lines(out.files[TmpSources])[0]);
    EXPECT_EQ(sourceLine[0].size(), 21u);
    EXPECT_EQ(Columns(Lines(out.files[TmpSourceCitations])[0])[0], sourceLine[0]);
}

// A tab or another control character inside an id becomes a blank when no
// other id reads that way: no column is added, every pointer that spells the
// id alike still matches, and ErrLog.txt names each such id once.
TEST(RecordIds, ControlCharactersInIdsBecomeBlanks) {
    const ParseOutput out = ParseGedcom(
        "0 @I\t2@ INDI\n1 NAME John /Doe/\n1 FAMS @F\x01" "1@\n"
        "0 @N\t1@ NOTE text\n"
        "0 @F\x01" "1@ FAM\n1 HUSB @I\t2@\n1 NOTE @N\t1@\n");
    ASSERT_TRUE(out.parsed);
    const auto people = out.LinesOf(TmpIndividuals);
    ASSERT_EQ(people.size(), 1u);
    const auto john = Columns(people[0]);
    EXPECT_EQ(john.size(), 15u);
    EXPECT_EQ(john[0], "Doe");
    EXPECT_EQ(john[5], "I 2");
    EXPECT_EQ(john[7], "@F 1");
    EXPECT_EQ(out.files[TmpNotes], "N 1\ttext\n");
    const auto family = Columns(Lines(out.files[TmpFamilies])[0]);
    EXPECT_EQ(family.size(), 8u);
    EXPECT_EQ(family[0], "F 1");
    EXPECT_EQ(family[1], "I 2");
    EXPECT_EQ(family[6], "N 1");
    auto named = [](int line, const std::string& id, const std::string& form, const std::string& raw) {
        char head[64];
        std::snprintf(head, sizeof head, "%-14s Record on line %6d ", "Record Id", line);
        return head + ("id '" + id + "' written as '" + form + "': " + raw);
    };
    EXPECT_EQ(out.ErrLogLines(), (std::vector<std::string>{named(5, "I^I2", "I 2", "0 @I\t2@ INDI"),
                                                           named(7, "F^A1", "F 1", "1 FAMS @F\x01" "1@"),
                                                           named(8, "N^I1", "N 1", "0 @N\t1@ NOTE text")}));
    EXPECT_EQ(out.counters.Warnings, 3u);
}

std::string Gedcom7(const std::string& body) {
    return "0 HEAD\n1 GEDC\n2 VERS 7.0\n" + body + "0 TRLR\n";
}

// The people a file's first family links to as husband and wife, by their
// surnames ("" for a reference that names nobody), after checking that no
// two people got the same id.
std::pair<std::string, std::string> SpousesOf(const ParseOutput& out) {
    std::map<std::string, std::string> surnameOf;
    for (const std::string& line : out.LinesOf(TmpIndividuals)) {
        const auto cols = Columns(line);
        EXPECT_TRUE(surnameOf.emplace(cols[5], cols[0]).second) << "two people with the id " << cols[5];
    }
    const auto families = out.LinesOf(TmpFamilies);
    if (families.empty()) return {"no family", ""};
    const auto family = Columns(families[0]);
    auto who = [&](const std::string& id) {
        const auto it = surnameOf.find(id);
        return it == surnameOf.end() ? std::string() : it->second;
    };
    return {who(family[1]), who(family[2])};
}

// A reference links only to the record whose id it spells, byte for byte as
// read: never to the record whose long id has that short form, never to
// another record whose id reads alike once decoded or cleaned.
TEST(RecordIds, ReferencesLinkOnlyToTheRecordThatSpellsThem) {
    const std::string shortForm = IdFormTable::Candidate(Uuid, 0);   // what the long id would get first
    const std::string longPerson = "0 @" + Uuid + "@ INDI\n1 NAME Ann /Long/\n";
    const std::string header55 = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n";
    const std::string header7 = "0 HEAD\n1 GEDC\n2 VERS 7.0\n";
    struct Case {
        const char* name;
        std::string gedcom;
        const char* husband;
        const char* wife;
    };
    // A family whose husband is given by `husband` and whose wife spells the
    // long id, a blank after it.
    auto longFamily = [&](const std::string& header, const std::string& husband) {
        return header + longPerson + "0 @F1@ FAM\n1 HUSB " + husband + "\n1 WIFE @" + Uuid + "@ \n";
    };
    const Case cases[] = {
        {"short form with a blank after it", longFamily(header55, "@" + shortForm + "@ "), "", "Long"},
        {"short form without its last '@'", longFamily(header55, "@" + shortForm), "", "Long"},
        {"short form without '@' signs", longFamily(header55, shortForm), "", "Long"},
        {"short form escaped in GEDCOM 7", longFamily(header7, "@@" + shortForm + "@"), "", "Long"},
        {"short form spelled by a record of its own",
         longFamily(header55 + "0 @" + shortForm + "@ INDI\n1 NAME Bob /Short/\n", "@" + shortForm + "@ "), "Short",
         "Long"},
        {"UTF-8 id beside the same bytes read as Windows-1252",
         header55 + "0 @I\xC3\x89" "1@ INDI\n1 NAME Cy /Utf/\n0 @I\xC9" "1@ INDI\n1 NAME Di /Raw/\n"
                    "0 @F1@ FAM\n1 HUSB @I\xC3\x89" "1@\n1 WIFE @I\xC9" "1@\n",
         "Utf", "Raw"},
        {"ANSEL id with a diacritic beside its decoded bytes",
         "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ANSEL\n0 @I\xE2" "e1@ INDI\n1 NAME Ed /Ansel/\n0 @I\xE9" "1@ INDI\n"
         "1 NAME Flo /Decoded/\n0 @F1@ FAM\n1 HUSB @I\xE2" "e1@\n1 WIFE @I\xE9" "1@\n",
         "Ansel", "Decoded"},
        {"tab beside byte 1",
         header55 + "0 @I\t2@ INDI\n1 NAME Gus /Tab/\n0 @I\x01" "2@ INDI\n1 NAME Hal /One/\n"
                    "0 @F1@ FAM\n1 HUSB @I\t2@\n1 WIFE @I\x01" "2@\n",
         "Tab", "One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseOutput out = ParseGedcom(c.gedcom + "0 TRLR\n", DefaultOptions(), true);
        ASSERT_TRUE(out.parsed);
        EXPECT_EQ(SpousesOf(out), std::make_pair(std::string(c.husband), std::string(c.wife)));
    }
}

// Two ids that read alike once their control characters are blanks both get
// hashed forms, and ErrLog.txt says which each became.
TEST(RecordIds, IdsThatCleanAlikeStayApart) {
    const ParseOutput out = ParseGedcom("0 @I\t2@ INDI\n1 NAME Gus /Tab/\n0 @I\x01" "2@ INDI\n1 NAME Hal /One/\n");
    ASSERT_TRUE(out.parsed);
    const auto people = out.LinesOf(TmpIndividuals);
    ASSERT_EQ(people.size(), 2u);
    const std::string tab = Columns(people[0])[5], one = Columns(people[1])[5];
    EXPECT_EQ(tab, IdFormTable::Candidate("I\t2", 0));
    EXPECT_EQ(one, IdFormTable::Candidate("I\x01" "2", 0));
    EXPECT_EQ(tab.substr(0, 4), "I 2~");
    const auto warnings = out.ErrLogLines();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("Record on line      5 id 'I^I2' written as '" + tab + "': 0 @I\t2@ INDI"),
              std::string::npos);
    EXPECT_NE(warnings[1].find("Record on line      7 id 'I^A2' written as '" + one + "': "), std::string::npos);
}

// GEDCOM 7: a shared note's own text undoes its "@@" escape, and a record
// that comes without an id gets one that no id of the file spells. A 5.5
// file drops such a record, as before.
TEST(RecordIds, Gedcom7RecordsWithoutIdAndEscapedNoteText) {
    const std::string body =
        "0 @N01@ SNOTE @@ one leading\n1 CONT @@ and another\n"
        "0 INDI\n1 NAME Ivy /Nameless/\n1 SEX F\n"
        "0 @~1@ INDI\n1 NAME Jo /Tilde/\n"
        "0 FAM\n1 WIFE @~1@\n";
    const ParseOutput seven = ParseGedcom(Gedcom7(body), DefaultOptions(), true);
    ASSERT_TRUE(seven.parsed);
    EXPECT_EQ(seven.files[TmpNotes], "N01\t@ one leading @ and another\n");
    EXPECT_EQ(seven.counters.Individuals, 2u);
    const auto people = seven.LinesOf(TmpIndividuals);
    ASSERT_EQ(people.size(), 2u);
    const auto ivy = Columns(people[0]);
    EXPECT_EQ(ivy[0], "Nameless");
    EXPECT_EQ(ivy[3], "F");
    EXPECT_EQ(Columns(people[1])[5], "~1");
    const auto family = Columns(seven.LinesOf(TmpFamilies).at(0));
    EXPECT_EQ(family[2], "~1");
    const std::set<std::string> ids = {ivy[5], "~1", family[0]};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ivy[5].empty());
    EXPECT_FALSE(family[0].empty());
    EXPECT_EQ(seven.errLog, "");

    const ParseOutput five = ParseGedcom(body);
    ASSERT_TRUE(five.parsed);
    EXPECT_EQ(five.counters.Individuals, 1u);
    EXPECT_EQ(five.LinesOf(TmpIndividuals).size(), 1u);
    EXPECT_EQ(five.files[TmpFamilies], "");
}

// The line rules of a GEDCOM 7 file, and that a GEDCOM 5.5 file keeps none of them.
TEST(RecordIds, Gedcom7LineRules) {
    const std::string body =
        "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 FAMC @VOID@\n2 PEDI BIRTH\n1 FAMS @VOID@\n"
        "1 SOUR @VOID@\n2 PAGE 4\n1 SNOTE @N1@\n"
        "1 BIRT\n2 DATE\n3 PHRASE Spring of the flood\n"
        "1 DEAT\n2 DATE 1 MAY 1900\n3 PHRASE May Day\n"
        "1 OCCU @@ sign maker\n2 CONT @@@@ and a@@b\n"
        "0 @F1@ FAM\n1 HUSB @VOID@\n1 WIFE @I1@\n1 CHIL @VOID@\n1 NOTE @VOID@\n"
        "0 @N1@ SNOTE Shared\n1 CONT text\n";
    const ParseOutput seven = ParseGedcom(Gedcom7(body), DefaultOptions(), true);
    ASSERT_TRUE(seven.parsed);
    // Only the PHRASE under a dated DEAT is left out.
    EXPECT_EQ(seven.ErrLogLines(), (std::vector<std::string>{Warning("Event", 17, "3 PHRASE May Day")}));
    EXPECT_EQ(seven.counters.ChildLinks, 0u);
    EXPECT_EQ(seven.files[TmpSourceCitations], "");
    EXPECT_EQ(seven.files[TmpNotes], "N1\tShared text\n");
    const auto ann = Columns(seven.LinesOf(TmpIndividuals)[0]);
    EXPECT_EQ(ann[7], "");                     // no spouse family
    EXPECT_EQ(ann[8], "");                     // no parent family
    const auto events = seven.LinesOf(TmpEvents);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], EventLine({{E::Code, "46"}, {E::Note, "N1"}}));
    EXPECT_EQ(Columns(events[1])[2], "SPRING OF THE FLOOD");   // dates are kept in capitals
    EXPECT_EQ(Columns(events[2])[2], "1 MAY 1900");
    EXPECT_EQ(Columns(events[3])[1], "@ sign maker @@@ and a@@b");
    const auto family = Columns(seven.LinesOf(TmpFamilies)[0]);
    EXPECT_EQ(family[1], "");
    EXPECT_EQ(family[2], "I1");
    EXPECT_EQ(family[6], "");

    // The same lines in a GEDCOM 5.5 file: @VOID@ is an id like any other,
    // "@@" stays, SNOTE is an unknown tag.
    const ParseOutput five = ParseGedcom(body);
    ASSERT_TRUE(five.parsed);
    EXPECT_EQ(five.counters.ChildLinks, 1u);
    EXPECT_EQ(Columns(five.LinesOf(TmpFamilies)[0])[1], "VOID");
    EXPECT_NE(five.files[TmpEvents].find("@@ sign maker @@@@ and a@@b"), std::string::npos);
    EXPECT_EQ(five.files[TmpNotes], "");
}

}  // namespace
