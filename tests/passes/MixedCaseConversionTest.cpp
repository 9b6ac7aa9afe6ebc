#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "passes/DBCombFiles.h"
#include "passes/DBCountChil.h"
#include "passes/DBCreateIndex.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBSubRefNo.h"
#include "passes/PassTestSupport.h"
#include "run/FileLayouts.h"
#include "run/Logs.h"
#include "support/CombinedStreams.h"

namespace {

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> out;
    std::string column;
    std::istringstream in(line);
    while (std::getline(in, column, '\t')) out.push_back(column);
    if (!line.empty() && line.back() == '\t') out.push_back("");
    return out;
}

// A column of a line of the combined file, named by the layout of the
// intermediate file the line comes from.
template <ColumnLayout E>
std::string Column(const std::vector<std::string>& columns, E column) {
    const size_t n = size_t(EntryColumn(column));
    return n <= columns.size() ? columns[n - 1] : "";
}

// The ten parts of the combined file, each a list of lines.
std::vector<std::vector<std::string>> Parts(const std::string& combined) {
    std::vector<std::vector<std::string>> parts(1);
    std::istringstream in(combined);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "<<ENDOFDATABASE>>")
            parts.emplace_back();
        else
            parts.back().push_back(line);
    }
    parts.pop_back();
    return parts;
}

}  // namespace

// Identifiers that differ only in case, or whose case-blind order differs
// from their byte order, go through the real parse, sort and passes; every
// number must then name the right record.
TEST(MixedCaseConversion, EveryReferenceNamesTheRightRecord) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ctx.GedcomPath = dir / "mixed.ged";
    WriteFile(ctx.GedcomPath,
              "0 HEAD\n1 SOUR test\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n"
              "0 @Ab@ INDI\n1 NAME Al /Zed/\n1 FAMS @F1@\n"
              "0 @aC@ INDI\n1 NAME Bea /Zed/\n1 FAMS @F1@\n"
              "0 @B@ INDI\n1 NAME Cy /Zed/\n1 BIRT\n2 DATE 1900\n1 FAMC @F1@\n"
              "0 @C3@ INDI\n1 NAME Cat /Zed/\n1 BIRT\n2 DATE 1880\n1 FAMC @F1@\n"
              "0 @b@ INDI\n1 NAME Di /Yew/\n1 NAME Dina /Yew/\n1 BIRT\n2 DATE 1890\n1 FAMC @f1@\n"
              "0 @X1@ INDI\n1 NAME Ed /Yew/\n1 FAMS @f1@\n"
              "0 @F1@ FAM\n1 HUSB @Ab@\n1 WIFE @aC@\n1 CHIL @B@\n"
              "0 @f1@ FAM\n1 HUSB @X1@\n1 WIFE @b@\n"
              "0 TRLR\n");
    ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    ASSERT_TRUE(GedcomInput.Open(ctx.GedcomPath));
    Counters.TotalLines = GedcomInput.CountLines();
    ASSERT_TRUE(OpenErrLog(ctx));
    ASSERT_TRUE(ParseStage(ctx));
    ASSERT_TRUE(SortStage(ctx));
    ASSERT_TRUE(DBCreateIndex(ctx).Run());
    ASSERT_TRUE(DBIndiRefSwap(ctx).Run());
    ASSERT_TRUE(DBCountChil(ctx).Run());
    ASSERT_TRUE(DBSubRefNo(ctx).Run());
    CombinedText combined;
    ASSERT_TRUE(DBCombFiles(ctx).CombineFiles(combined));
    CloseErrLog();
    EXPECT_EQ(ReadFile(dir / "Logfile.txt").find("Data Error"), std::string::npos);

    auto parts = Parts(combined.text);
    ASSERT_EQ(parts.size(), 10u);
    const auto& people = parts[1];
    const auto& families = parts[5];
    const auto& children = parts[6];
    ASSERT_EQ(people.size(), 7u);   // six people, one with a second name
    ASSERT_EQ(families.size(), 2u);
    ASSERT_EQ(children.size(), 3u);

    // Who is who: the main line of each person carries its identifier.
    auto xrefOf = [&](const std::string& number) {
        size_t i = std::stoul(number);
        EXPECT_LT(i, people.size());
        auto line = Columns(people[i]);
        EXPECT_NE(Column(line, IndiColumn::AltNames), "A") << "an alternate-name line";
        return Column(line, IndiColumn::XRef);
    };
    std::map<std::string, std::vector<std::string>> person;
    for (const auto& line : people) {
        auto c = Columns(line);
        if (Column(c, IndiColumn::AltNames) != "A") person[Column(c, IndiColumn::XRef)] = c;
    }
    ASSERT_EQ(person.size(), 6u);

    // Families: husband, wife and the run of children.
    std::map<std::string, std::pair<std::string, std::set<std::string>>> byHusband;
    for (size_t f = 0; f < families.size(); ++f) {
        auto c = Columns(families[f]);
        std::set<std::string> kids;
        if (!Column(c, FamColumn::FirstChild).empty()) {
            size_t first = std::stoul(Column(c, FamColumn::FirstChild)),
                   count = std::stoul(Column(c, FamColumn::ChildCount));
            ASSERT_LE(first + count, children.size());
            for (size_t k = first; k < first + count; ++k)
                kids.insert(xrefOf(Column(Columns(children[k]), ChildColumn::Child)));
        }
        std::string husband = xrefOf(Column(c, FamColumn::Husband));
        byHusband[husband] = {Column(c, FamColumn::Wife).empty() ? "" : xrefOf(Column(c, FamColumn::Wife)), kids};
        // Each child names this family as its parent family, each spouse lists it.
        for (const auto& kid : kids) EXPECT_EQ(Column(person[kid], IndiColumn::ParentFamily), std::to_string(f)) << kid;
        EXPECT_EQ(Column(person[husband], IndiColumn::SpouseFamilies), "@" + std::to_string(f));
        EXPECT_EQ(Column(person[husband], IndiColumn::HasChildren), "1");
    }
    EXPECT_EQ(byHusband["Ab"].first, "aC");
    EXPECT_EQ(byHusband["Ab"].second, (std::set<std::string>{"B", "C3"}));
    EXPECT_EQ(byHusband["X1"].first, "b");
    EXPECT_EQ(byHusband["X1"].second, (std::set<std::string>{"b"}));

    // b's second name points at its main line and back.
    auto b = person["b"];
    ASSERT_EQ(Column(b, IndiColumn::AltNames).substr(0, 1), "A");
    auto alternate = Columns(people[std::stoul(Column(b, IndiColumn::AltNames).substr(1))]);
    EXPECT_EQ(Column(alternate, IndiColumn::GivenNames), "Dina");
    EXPECT_EQ(xrefOf(Column(alternate, IndiColumn::XRef)), "b");
    SetCurrentView(nullptr);
}
