// The header pass: result codes, version, date, the run-log lines, and the
// general line written at the end of the parse.
#include <gtest/gtest.h>

#include <ctime>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomTestSupport.h"
#include "run/Logs.h"

using namespace gedcom_test;

namespace {

// One header test: the file's whole text, the code ReadHeader returns, the version HeaderInfo
// keeps, and the exact run log the header pass writes.
struct HeaderCase {
    const char* name;
    std::string file;
    int code;
    std::string version;
    std::string runLog;
};

TEST(Header, CodesVersionsAndRunLogLines) {
    // The codes pair up as follows in this table: 0 with a header of version 5.5 or later, -1207
    // with an older or missing version, -1206 with an empty or blank file, and -1208 with a first
    // line that is not "0 HEAD". A DEST naming 5.5 gives version 5.5 whether it comes before or
    // after VERS 4.0. Before it, the VERS line is logged as ignored; after it, both lines are
    // logged.
    const HeaderCase cases[] = {
        {"plain 5.5", "0 HEAD\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n0 TRLR\n", 0, "5.5",
         "GEDCOM Version:  5.5\n\n"},
        {"5.5.1", "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n0 TRLR\n", 0, "5.5.1", "GEDCOM Version:  5.5.1\n\n"},
        {"5.3", "0 HEAD\n1 GEDC\n2 VERS 5.3\n0 TRLR\n", -1207, "5.3", "GEDCOM Version:  5.3\n\n"},
        {"GEDC without VERS", "0 HEAD\n1 GEDC\n2 FORM LINEAGE-LINKED\n0 TRLR\n", -1207, "Unknown",
         "GEDCOM Version:  \n\n"},
        {"no GEDC", "0 HEAD\n1 CHAR ANSI\n0 TRLR\n", -1207, "Unknown",
         "GEDCOM Character Set: ANSI \n\n"},
        {"DEST before a low VERS", "0 HEAD\n1 DEST GEDCOM55\n1 GEDC\n2 VERS 4.0\n0 TRLR\n", 0, "5.5",
         "GEDCOM Dest: GEDCOM55 \nTag Ignored on Line      4: 2 VERS 4.0\nGEDCOM Version:  5.5\n\n"},
        {"DEST after a low VERS", "0 HEAD\n1 GEDC\n2 VERS 4.0\n1 DEST ANSTFILE 5.5\n0 TRLR\n", 0, "5.5",
         "GEDCOM Version:  4.0\nGEDCOM Dest: ANSTFILE 5.5 \n\n"},
        {"SOUR with VERS", "0 HEAD\n1 SOUR ABC\n2 VERS 5.2\n2 NAME Abc Program\n1 GEDC\n2 VERS 5.5\n", 0,
         "5.5", "GEDCOM Source: ABC 5.2\nGEDCOM Version:  5.5\n\n"},
        {"SOUR without VERS", "0 HEAD\n1 SOUR ABC\n1 GEDC\n2 VERS 5.5\n", 0, "5.5",
         "GEDCOM Source: ABC \nGEDCOM Version:  5.5\n\n"},
        {"ANSEL", "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ANSEL\n", 0, "5.5",
         "GEDCOM Version:  5.5\nGEDCOM Character Set: ANSEL \n\n>> Decoding ANSEL\n"},
        {"UNICODE in an 8-bit file", "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR UNICODE\n", 0, "5.5",
         "GEDCOM Version:  5.5\nGEDCOM Character Set: UNICODE \n\n"},
        {"known and user tags skipped silently",
         "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 SUBM @U1@\n1 COPR (c)\n2 CONT more\n1 _TREE x\n2 _SUB y\n"
         "1 FILE a.ged\n1 PLAC\n2 FORM City\n0 @U1@ SUBM\n",
         0, "5.5", "GEDCOM Version:  5.5\n\n"},
        {"empty file", "", -1206, "", ""},
        {"blanks only", "  \n\n \t\n", -1206, "", ""},
        {"not starting with HEAD", "0 @I1@ INDI\n1 NAME x\n", -1208, "", ""},
        {"HEADER is not HEAD", "0 HEADER\n", -1208, "", ""},
        {"level too long", "00000 HEAD\n", -1208, "", ""},
        {"HEAD alone", "0\n", -1208, "", ""},
    };
    for (const HeaderCase& c : cases) {
        // A new ParserRun per case gives each file its own scratch folder, logs and run state.
        ParserRun run(c.file);
        EXPECT_EQ(run.parser->ReadHeader(), c.code) << c.name;
        EXPECT_EQ(std::string(run.parser->HeaderInfo().gedcomVersion), c.version) << c.name;
        EXPECT_EQ(run.RunLog(), c.runLog) << c.name;
        EXPECT_EQ(run.ErrLog(), "") << c.name;
        // The file name is checked only for the cases whose first line was "0 HEAD".
        if (c.code != -1206 && c.code != -1208) {
            EXPECT_EQ(std::string(run.parser->HeaderInfo().sourceFileName), "input.ged");
        }
    }
}

TEST(Header, DateIsTheFirstDateInUpperCase) {
    // Only the first DATE counts: the TIME under it and the later DATE leave "12 DEC 2004" as it
    // is.
    ParserRun run("0 HEAD\n1 DATE 12 dec 2004\n2 TIME 10:00\n1 DATE 1 JAN 1999\n1 GEDC\n2 VERS 5.5\n");
    EXPECT_EQ(run.parser->ReadHeader(), 0);
    EXPECT_EQ(std::string(run.parser->HeaderInfo().headerDate), "12 DEC 2004");
    EXPECT_EQ(run.ErrLog(), "");
}

TEST(Header, UnknownHeaderLinesAreWarnedAboutOnceByTheHeaderPassAndAgainByTheLoop) {
    ParserRun run(std::string(Header55) + "1 PLAC Somewhere\n2 FORM City\n00001 NAME x\n0 TRLR\n");
    ASSERT_TRUE(run.Parse());
    const std::string header = Warning("Header", 5, "1 PLAC Somewhere") + "\n";
    const std::string malformed = "GedCom         Record on line      7 ignored: 00001 NAME x\n";
    // The malformed line's warning is written twice. With the PLAC warning, that makes the three
    // warnings counted.
    EXPECT_EQ(run.ErrLog(), header + malformed + malformed);
    EXPECT_EQ(Counters.Warnings, 3u);
    const std::vector<std::string> ignored = IgnoredTags(run.RunLog());
    // Only PLAC and its FORM child are logged as ignored tags.
    EXPECT_EQ(ignored, (std::vector<std::string>{Ignored(5, "1 PLAC Somewhere"), Ignored(6, "2 FORM City")}));
}

TEST(Header, AUtf8MarkIsSkipped) {
    // The three bytes before "0 HEAD" do not stop the header from being read, and the run log
    // reports that UTF-8 decoding starts.
    ParserRun run("\xEF\xBB\xBF" "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR UTF-8\n0 TRLR\n");
    EXPECT_EQ(run.parser->ReadHeader(), 0);
    EXPECT_EQ(run.RunLog(),
              "GEDCOM Version:  5.5\nGEDCOM Character Set: UTF-8 \n\n>> Decoding UTF-8\n");
}

TEST(Header, GeneralLineHoldsDateFileNameConversionDayAndIndividuals) {
    // I3 comes after TRLR, so the line counts 2 individuals, I1 and I2.
    ParserRun run(std::string("0 HEAD\n1 DATE 5 mar 2004\n1 GEDC\n2 VERS 5.5\n") +
                  "0 @I1@ INDI\n1 NAME A /B/\n0 @I2@ INDI\n0 TRLR\n0 @I3@ INDI\n");
    ASSERT_TRUE(run.Parse());
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Today is formatted as the conversion day is, with "%d %b %Y" and then upper case, so the two
    // can be compared.
    std::string day = FormatTime("%d %b %Y", local);
    for (char& c : day) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run.File(TmpGeneral), "5 MAR 2004\t5\tinput.ged\t" + day + "\t2\n");
    // HeaderInfo keeps the same day as its conversion date.
    EXPECT_EQ(std::string(run.parser->HeaderInfo().conversionDate), day);
}

}  // namespace
