// The individual file's rewrite sent straight into the combined stream as
// its individuals part: the same stream, run log, progress and part counts
// as rewriting the file and combining it afterwards; the pieces cut the same
// however the text arrives; a failure or a cancel on the way stops the
// combining and leaves no database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "passes/CombinedPart.h"
#include "passes/DBCombFiles.h"
#include "passes/DBLinkRefs.h"
#include "passes/PassTestSupport.h"
#include "pdb/MakePDB.h"
#include "run/FileLayouts.h"
#include "run/Logs.h"
#include "run/RunFiles.h"
#include "support/CombinedStreams.h"

namespace {

// An individual line of the fixture.
std::string Individual(const std::string& name, const std::string& alt, const std::string& xref,
                       const std::string& spouse, const std::string& parent) {
    return Row({"Smith", name, "1850/", "M", alt, xref, "", spouse, parent, "", "", "", "", "", ""});
}

// The sorted files of a run: a family whose wife is missing (logged in the
// family rewrite), individuals naming a missing family and a missing parent
// family (logged in the individual rewrite), an alternate name, a line longer
// than a piece of the combined stream (cut by the rewrite), a zero byte inside a line, a few
// thousand plain lines (more than a block of the part) and a last line
// without its newline; citations of a known and an unknown source.
void WriteRunFiles(const ScratchDir& dir) {
    std::string individuals = Individual("John", "A", "I1", "@F1@F9", "") + Individual("Johnny", "01", "I1", "", "") +
                              Individual("Jane", "", "I2", "@F1", "F8") +
                              Individual(std::string(40000, 'L'), "", "I3", "", "F1");
    individuals += "Doe\tAnn" + std::string(1, '\0') + "lost\t\t\tI4\n";
    for (int i = 0; i < 4000; ++i) individuals += Individual("Child " + std::to_string(i), "", "I9", "", "F1");
    individuals += "Roe\tLast\t\tF\t\tI7\t\t@F2";
    WriteFile(dir / "_tmp-In.dat", individuals);
    WriteFile(dir / "_tmp-Ix.dat", "I1\t0\t0\nI1\t1\t1\nI2\t2\t0\nI3\t3\t0\nI7\t4\t0\n");
    WriteFile(dir / "_tmp-Ch.dat", Row({"F1                   18800101", "F1", "I3", "birth", "", ""}));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "I1", "I2", "1", "E1", "", "", ""}) +
                                       Row({"F2", "I1", "I5", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-SC.dat", Row({"S1", "", "p. 5", "", "", "", "", ""}) + Row({"S4", "", "", "", "", "", "", ""}));
    WriteFile(dir / "_tmp-RC.dat", Row({"R1", "", "call", ""}));
    WriteFile(dir / "_tmp-So.dat", Row({"S1", "", "", "", "", "", "", "", "Title", "", "", ""}));
    WriteFile(dir / "_tmp-Re.dat", Row({"R1", "", "Archive", ""}));
    WriteFile(dir / "_tmp-Ge.dat", "12 MAR 2003\t5\tfamily.ged\t05 MAR 2004\t3\n");
    WriteFile(dir / "_tmp-Ev.dat", Row({"1", "BIRT", "1850"}));
    WriteFile(dir / "_tmp-No.dat", Row({"N1", "a note"}));
    Counters.IndexEntries = 5;
    Counters.Families = 2;
    Counters.Sources = 1;
    Counters.Repositories = 1;
    Counters.Events = 1;
    Counters.Notes = 1;
    Counters.Citations = 2;
    Counters.RepoCitations = 1;
    Counters.ChildLinks = 1;
}

// The individuals part made by the rewrite, the citations numbered after it.
DBCombFiles::PartMaker Fused(DBLinkRefs& links) {
    return {[&links](CombinedPart& part) { return links.RewriteIndividuals(part); },
            [&links] { return links.NumberCitationFiles(); }};
}

struct IndividualsPart : RunLogTest<CancelingView> {
    void SetUp() override {
        RunLogTest<CancelingView>::SetUp();
        DBLinkRefs::UseSecondThread = false;
        WriteRunFiles(dir);
        StepCounter = 0;
    }
    void TearDown() override {
        DBLinkRefs::UseSecondThread = true;
        RunLogTest<CancelingView>::TearDown();
    }
    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }
};

struct Outcome {
    std::vector<std::string> lines;
    std::string log;
    std::vector<uint32_t> partLines;
    uint32_t ticks = 0;
    std::vector<std::string> left;
};

// The passes from the index on, in a program folder of their own, the
// individuals part made by the rewrite (fused) or read back from the
// rewritten file.
Outcome Combine(bool fused) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    OpenRunLog(ctx.ProgramDir);
    DBLinkRefs::UseSecondThread = false;
    WriteRunFiles(dir);
    StepCounter = 0;
    CombinedLines sink;
    {
        DBLinkRefs links(ctx);
        const DBCombFiles::PartMaker maker = Fused(links);
        EXPECT_TRUE(links.LinkChildren() && links.CountChildren());
        if (fused) {
            EXPECT_TRUE(links.RewriteFamilies());
            EXPECT_TRUE(DBCombFiles(ctx).CombineFiles(sink, &maker));
        } else {
            EXPECT_TRUE(links.RewriteFiles());
            EXPECT_TRUE(DBCombFiles(ctx).CombineFiles(sink));
        }
    }
    DBLinkRefs::UseSecondThread = true;
    EXPECT_TRUE(view.messages.empty());
    CloseRunLog();
    Outcome o{sink.lines, ReadFile(dir / "Logfile.txt"), ctx.CombinedPartLines, StepCounter, ListDir(dir.path())};
    SetCurrentView(nullptr);
    return o;
}

TEST(IndividualsPartSent, AsRewritingAndCombiningTheFileSendsIt) {
    const Outcome apart = Combine(false);
    const Outcome fused = Combine(true);
    ASSERT_EQ(fused.lines.size(), apart.lines.size());
    for (size_t i = 0; i < apart.lines.size(); ++i) ASSERT_EQ(fused.lines[i], apart.lines[i]) << "line " << i;
    EXPECT_EQ(fused.log, apart.log);
    EXPECT_EQ(fused.partLines, apart.partLines);
    EXPECT_EQ(fused.ticks, apart.ticks);
    EXPECT_EQ(fused.left, apart.left);
    EXPECT_EQ(fused.left, std::vector<std::string>{"Logfile.txt"});
    // The fixture reaches the family rewrite's entry before the individual
    // rewrite's, the cut of the long line, and the last line's newline.
    const size_t family = apart.log.find("I5 cross reference missing");
    EXPECT_NE(family, std::string::npos);
    EXPECT_LT(family, apart.log.find("F9 cross reference missing"));
    EXPECT_EQ(apart.partLines[1], 4000u + 15u);
    EXPECT_EQ(apart.lines[apart.partLines[0] + 1 + apart.partLines[1] - 1].back(), '\n');
}

TEST(CombinedPartPieces, TheSameLinesHoweverTheTextArrives) {
    // Lines around a piece's length, zero bytes inside and at the start of a
    // line and of a first column, a first column longer than a piece, lines
    // without a tab, and a last line without its newline.
    const std::string z(1, '\0');
    std::mt19937 random(11);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += (random() % 500 == 0 ? std::string(36010, 'K') : "I" + std::to_string(i)) + "\t" +
                std::string(random() % 80, 'x');
        if (random() % 40 == 0) text += z + "lost\tlost";
        if (random() % 300 == 0) text += std::string(35990 + random() % 20, 'L');
        if (random() % 100 == 0) text += "\nnotab";
        if (random() % 150 == 0) text += "\n" + z + "gone";
        text += "\n";
    }
    text += "last\tline";
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        CombinedLines whole, chunked;
        {
            CombinedPart part(whole, drop);
            size_t room;
            std::memcpy(part.Space(text.size(), room), text.data(), text.size());
            ASSERT_TRUE(part.Commit(text.size()));
            ASSERT_TRUE(part.Finish());
        }
        CombinedPart part(chunked, drop);
        // Small and large pieces of text. Often a piece ends just past a
        // zero byte and the next space asked for is one byte more than the
        // part has free, so that it moves its unsent text, that zero byte
        // in it, to the front of its block (or into a larger block).
        size_t free = 0;
        bool pastZero = false;
        for (size_t at = 0; at < text.size();) {
            size_t room;
            const size_t ask = pastZero ? free + 1 : random() % 500 == 0 ? CombinedPart::BlockSize : 1;
            char* space = part.Space(ask, room);
            ASSERT_GE(room, ask);
            const size_t zero = text.find('\0', at);
            pastZero = zero != std::string::npos && zero - at < 3000 && random() % 2 == 0;
            const size_t want = pastZero               ? zero + 1 - at
                                : random() % 20 == 0 ? random() % 70000 + 1
                                                     : random() % 200 + 1;
            const size_t n = std::min({want, room, text.size() - at});
            std::memcpy(space, text.data() + at, n);
            ASSERT_TRUE(part.Commit(n));
            at += n;
            free = room - n;
        }
        ASSERT_TRUE(part.Finish());
        ASSERT_EQ(chunked.lines.size(), whole.lines.size());
        for (size_t i = 0; i < whole.lines.size(); ++i) ASSERT_EQ(chunked.lines[i], whole.lines[i]) << "line " << i;
        EXPECT_EQ(part.Lines() + 1, whole.lines.size());
    }
}

// A failure once the database has been started: reported as the step reports
// it, fatal, and no database is left.
TEST_F(IndividualsPart, AFailureAfterTheDatabaseStartedLeavesNoDatabase) {
    const FileErrorCase cases[] = {
        {"individual file missing", [&] { std::filesystem::remove(dir / "_tmp-In.dat"); }, "_tmp-In.dat",
         "DBIndiRefSwap::PrepDB: Fatal Error opening file: "},
        {"individual file cannot be read",
         [&] {
             std::filesystem::remove(dir / "_tmp-In.dat");
             std::filesystem::create_directory(dir / "_tmp-In.dat");
         },
         "_tmp-In.dat", "DBIndiRefSwap::PrepDB: Unknown Fatal Error accessing file: "},
        {"source keys missing", [&] { std::filesystem::remove(dir / "_tmp-So.dat"); }, "_tmp-So.dat",
         "DBSubRefNo::CreateXRefArray: Fatal Error opening file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "_tmp-In.dat");
        WriteRunFiles(dir);
        ctx.FatalFlag = 0;
        view.messages.clear();
        {
            DBLinkRefs links(ctx);
            const DBCombFiles::PartMaker maker = Fused(links);
            ASSERT_TRUE(links.LinkChildren() && links.CountChildren() && links.RewriteFamilies());
            c.arrange();
            MakePDB database(ctx);
            database.Start(40);
            EXPECT_FALSE(DBCombFiles(ctx).CombineFiles(database, &maker));
            EXPECT_EQ(ctx.FatalFlag, 1);
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0], c.Message(dir));
            EXPECT_TRUE(ctx.CombinedPartLines.empty());
            for (const auto& t : TempFileTable) EXPECT_EQ(t.Handle, nullptr);
        }
        EXPECT_FALSE(FileExists(dir / "GenDB-Lore.pdb"));
        EXPECT_FALSE(FileExists(dir / "_tmpFile.dat"));
    }
}

TEST_F(IndividualsPart, ACancelDuringThePartStopsAtTheNextTick) {
    // The lines the writer took once the run was canceled.
    struct Counting : CombinedLineSink {
        MakePDB& writer;
        RunContext& ctx;
        int afterCancel = 0;
        uint32_t individuals = 0;
        int parts = 0;
        Counting(MakePDB& w, RunContext& c) : writer(w), ctx(c) {}
        bool Line(const char* text, size_t length) override {
            const bool canceled = ctx.CancelFlag != 0;
            if (!writer.Line(text, length)) return false;
            afterCancel += canceled;
            individuals += parts == 1;
            return true;
        }
        bool EndPart() override {
            ++parts;
            return writer.EndPart();
        }
    };
    DBLinkRefs links(ctx);
    const DBCombFiles::PartMaker maker = Fused(links);
    ASSERT_TRUE(links.LinkChildren() && links.CountChildren() && links.RewriteFamilies());
    const std::string citations = ReadFile(dir / "_tmp-SC.dat");
    {
        MakePDB database(ctx);
        Counting sink(database, ctx);
        // Three ticks a line (two of the rewrite, one of the writer): about
        // 120 pumps for the individuals part; the cancel comes midway.
        view.cancelAt = view.pumps + 60;
        database.Start(200);
        EXPECT_FALSE(DBCombFiles(ctx).CombineFiles(sink, &maker));
        EXPECT_EQ(ctx.CancelFlag, 1);
        EXPECT_EQ(ctx.FatalFlag, 0);
        // Only the notice of the cancel.
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_NE(view.messages[0].find("Canceled"), std::string::npos);
        EXPECT_EQ(sink.parts, 1);
        EXPECT_GT(sink.individuals, 1000u);
        EXPECT_LT(sink.individuals, 3000u);
        EXPECT_EQ(sink.afterCancel, 0);
        EXPECT_FALSE(database.Finish());
    }
    // The citations were not numbered, and no database is left.
    EXPECT_EQ(ReadFile(dir / "_tmp-SC.dat"), citations);
    EXPECT_FALSE(FileExists(dir / "GenDB-Lore.pdb"));
    for (const auto& t : TempFileTable) EXPECT_EQ(t.Handle, nullptr);
}

}  // namespace
