// Cross-reference ids as the reader writes them: ids of any length with
// fixed short forms, control characters inside ids, and the line rules of a
// GEDCOM 7 file.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ReadersTest.h"
#include "gedcom/RecordIds.h"

using namespace readers_test;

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

TEST(LongIdTable, ShortFormsAreFixedDistinctAndClearOfFittingIds) {
    // The form is part of the database: it may never change between runs or versions.
    EXPECT_EQ(LongIdTable::Candidate(Uuid, 0), "3F2504E0~72C56501DB2F");

    // Ids that share their first 30 characters still get distinct forms, and
    // the order in which ids are met plays no part.
    std::vector<std::string> ids;
    for (char c : std::string("ABCDEFGH")) ids.push_back(std::string(30, 'X') + "0123456789" + c);
    LongIdTable forward, backward;
    for (const std::string& id : ids) forward.Add(id);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) backward.Add(*it);
    forward.Assign();
    backward.Assign();
    std::set<std::string> forms;
    for (const std::string& id : ids) {
        const std::string form = forward.ShortFormOf(id);
        EXPECT_EQ(form.size(), LongIdTable::ShortChars) << form;
        EXPECT_EQ(form.substr(0, 9), "XXXXXXXX~");
        EXPECT_EQ(form, backward.ShortFormOf(id));
        forms.insert(form);
    }
    EXPECT_EQ(forms.size(), ids.size());

    // A form that an id of the file already spells is drawn again.
    LongIdTable clash;
    clash.Add(LongIdTable::Candidate(Uuid, 0));
    clash.Add(Uuid);
    clash.Assign();
    EXPECT_EQ(clash.ShortFormOf(Uuid), LongIdTable::Candidate(Uuid, 1));
    EXPECT_NE(LongIdTable::Candidate(Uuid, 1), LongIdTable::Candidate(Uuid, 0));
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

    const std::string personForm = LongIdTable::Candidate(Uuid, 1);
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

// A tab or another control character inside an id becomes a blank: no
// column is added, and every pointer that spells the id alike still matches.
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
}

std::string Gedcom7(const std::string& body) {
    return "0 HEAD\n1 GEDC\n2 VERS 7.0\n" + body + "0 TRLR\n";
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
    EXPECT_EQ(events[0], Ev({"46", "", "", "", "", "", "", "", "", "", "", "", "N1"}));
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
