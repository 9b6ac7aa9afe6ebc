#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "passes/DBCombFiles.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"
#include "support/CombinedStreams.h"

namespace {

const char* const Sources[] = {"_tmp-Ge.dat", "_tmp-In.dat", "_tmp-Ev.dat", "_tmp-SC.dat", "_tmp-RC.dat",
                               "_tmp-Fa.dat", "_tmp-Ch.dat", "_tmp-So.dat", "_tmp-Re.dat", "_tmp-No.dat"};

struct CombineFixture : RunLogTest<> {
    void SetUp() override {
        RunLogTest<>::SetUp();
        for (const char* name : Sources) WriteFile(dir / name, "");
        WriteFile(dir / "_tmp-Ix.dat", "I1\t0\t0\n");
    }
};

const std::string End = "<<ENDOFDATABASE>>\n";

// What the pass sends, as text.
std::string Combine(RunContext& ctx, bool expected = true) {
    CombinedText out;
    EXPECT_EQ(DBCombFiles(ctx).CombineFiles(out), expected);
    return out.text;
}

}  // namespace

TEST_F(CombineFixture, JoinsTheSectionsInOrder) {
    WriteFile(dir / "_tmp-Ge.dat", Row({"5.5", "1 JAN 2000", "src"}));
    WriteFile(dir / "_tmp-In.dat", Row({"Smith", "John", "", "M", "", "I1"}) + Row({"Doe", "Jane"}));
    WriteFile(dir / "_tmp-Ev.dat", Row({"1", "BIRT"}));
    WriteFile(dir / "_tmp-SC.dat", Row({"0", "", "p. 5"}));
    WriteFile(dir / "_tmp-Fa.dat", Row({"F1", "0", "1", "", "E1", "", "", "", "0", "2"}));
    WriteFile(dir / "_tmp-Ch.dat", Row({"F1", "1", "birth", "", ""}) + "F2\n" + "\n");
    WriteFile(dir / "_tmp-So.dat", Row({"S1", "", "", "Title"}));
    WriteFile(dir / "_tmp-Re.dat", Row({"R1", "", "Library"}));
    WriteFile(dir / "_tmp-No.dat", "N1\tfirst\rsecond\n0\t\n");
    EXPECT_EQ(Combine(ctx),
              Row({"5.5", "1 JAN 2000", "src"}) + End +                                    // general
                  Row({"Smith", "John", "", "M", "", "I1"}) + Row({"Doe", "Jane"}) + End +   // individuals
                  Row({"1", "BIRT"}) + End +                                               // events
                  Row({"0", "", "p. 5"}) + End +                                           // citations
                  End +                                                                    // no repository citations
                  Row({"0", "1", "", "E1", "", "", "", "0", "2"}) + End +                  // families from the husband
                  Row({"1", "birth", "", ""}) + "\n" + "\n" + End +                        // children
                  Row({"", "", "Title"}) + End +                                           // sources
                  Row({"", "Library"}) + End +                                             // repositories
                  "N1\tfirst\rsecond\n0\t\n" + End);                                       // notes keep their id
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"Logfile.txt"}));
    EXPECT_EQ(ctx.CombinedPartLines, (std::vector<uint32_t>{1, 2, 1, 1, 0, 1, 3, 1, 1, 2}));
    EXPECT_EQ(ctx.FatalFlag, 0);
    for (const auto& t : TempFileTable) EXPECT_EQ(t.Handle, nullptr);
}

TEST_F(CombineFixture, DropsTheFirstColumnOfALineLongerThanTheBuffer) {
    std::string text(40000, 'x');
    WriteFile(dir / "_tmp-So.dat", "S1\t" + text + "\nS2\tshort\n");
    std::string note = "N1\t" + std::string(36500, 'n') + "\n";
    WriteFile(dir / "_tmp-No.dat", note);
    EXPECT_EQ(Combine(ctx),
              End + End + End + End + End + End + End + text + "\nshort\n" + End + End + note + End);
    // Counted as the database writer reads them: in pieces of 35999 bytes.
    EXPECT_EQ(ctx.CombinedPartLines, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 3, 0, 2}));
}

TEST_F(CombineFixture, ALastLineWithoutItsNewlineKeepsTheMarkerOnALineOfItsOwn) {
    WriteFile(dir / "_tmp-Ge.dat", "general");
    WriteFile(dir / "_tmp-So.dat", "S1\tTitle");
    EXPECT_EQ(Combine(ctx),
              "general\n" + End + End + End + End + End + End + End + "Title\n" + End + End + End);
    EXPECT_EQ(ctx.CombinedPartLines, (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST_F(CombineFixture, FailureStopsCombiningAndIsFatal) {
    const FileErrorCase cases[] = {
        {"source missing", [&] { std::remove((dir / "_tmp-Fa.dat").c_str()); }, "_tmp-Fa.dat",
         "Fatal Error opening file: "},
        {"source cannot be read",
         [&] {
             std::remove((dir / "_tmp-Fa.dat").c_str());
             std::filesystem::create_directory(dir / "_tmp-Fa.dat");
         },
         "_tmp-Fa.dat", "Unknown Fatal Error accessing file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "_tmp-Fa.dat");
        for (const char* name : Sources) WriteFile(dir / name, "line\n");
        WriteFile(dir / "_tmp-Ix.dat", "I1\t0\t0\n");
        view.messages.clear();
        ctx.FatalFlag = 0;
        c.arrange();
        Combine(ctx, false);
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0], "DBCombFiles::CombineFiles: " + c.Message(dir));
        EXPECT_FALSE(FileExists(dir / "_tmp-Ix.dat"));
        // The files not yet copied stay for the run's clean-up.
        EXPECT_TRUE(FileExists(dir / "_tmp-No.dat"));
        for (const auto& t : TempFileTable) EXPECT_EQ(t.Handle, nullptr);
    }
}

TEST_F(CombineFixture, SourceMissingMidwayCopiesTheEarlierParts) {
    WriteFile(dir / "_tmp-Ge.dat", "general\n");
    std::remove((dir / "_tmp-Fa.dat").c_str());
    EXPECT_EQ(Combine(ctx, false), "general\n" + End + End + End + End + End);
    EXPECT_FALSE(FileExists(dir / "_tmp-In.dat"));   // copied, so deleted
    EXPECT_TRUE(FileExists(dir / "_tmp-Ch.dat"));
}

TEST_F(CombineFixture, ASinkThatStopsEndsThePassWithoutAFailure) {
    // A sink that stops after its third line, as the writer does on Cancel.
    struct Stopping : CombinedLineSink {
        int lines = 0;
        bool Line(const char*, size_t) override { return ++lines < 3; }
        bool EndPart() override { return true; }
    } sink;
    WriteFile(dir / "_tmp-In.dat", "a\nb\nc\nd\n");
    WriteFile(dir / "_tmp-Ge.dat", "general\n");
    EXPECT_FALSE(DBCombFiles(ctx).CombineFiles(sink));
    EXPECT_EQ(sink.lines, 3);
    EXPECT_EQ(ctx.FatalFlag, 0);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(FileExists(dir / "_tmp-In.dat"));   // left for the run's clean-up
    for (const auto& t : TempFileTable) EXPECT_EQ(t.Handle, nullptr);
}

TEST_F(CombineFixture, TheNotesPartReadAheadIsThePartCombiningSends) {
    const std::string notes = "N1\t" + std::string(36500, 'n') + "\n0\tlast";
    WriteFile(dir / "_tmp-No.dat", notes);
    CombinedText ahead;
    DBCombFiles(ctx).ReadNotesAhead(ahead);
    EXPECT_EQ(ahead.text, notes + "\n" + End);
    EXPECT_TRUE(FileExists(dir / "_tmp-No.dat"));
    std::string nineEnds;
    for (int i = 0; i < 9; ++i) nineEnds += End;
    EXPECT_EQ(Combine(ctx), nineEnds + notes + "\n" + End);

    // A notes file that cannot be read is told by combining, not ahead.
    CombinedText none;
    DBCombFiles(ctx).ReadNotesAhead(none);
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(ReadFile(dir / "Logfile.txt"), "");
}

namespace {

// The combined text of the files as the pass has always made it: each file
// read with fgets into 36000 bytes, a piece's text up to its first zero byte,
// the first column dropped where the part drops it, the marker on a line of
// its own.
std::string CombinedByFgets(const ScratchDir& dir) {
    const bool drops[] = {false, false, false, false, false, true, true, true, true, false};
    std::string out;
    for (int i = 0; i < 10; ++i) {
        std::FILE* in = std::fopen((dir / Sources[i]).c_str(), "r");
        std::vector<char> line(36000);
        bool lineStart = true, skipping = false;
        std::string part;
        while (std::fgets(line.data(), 36000, in)) {
            char* p = line.data();
            const size_t total = std::strlen(p);
            if (lineStart && drops[i]) skipping = true;
            if (skipping) {
                p += std::strcspn(p, "\t\n");
                if (*p == '\t') {
                    ++p;
                    skipping = false;
                } else if (*p == '\n') {
                    skipping = false;
                }
            }
            lineStart = total > 0 && line[total - 1] == '\n';
            part.append(p, total - size_t(p - line.data()));
        }
        std::fclose(in);
        // A last line without its newline: one is added, counted as the
        // lines are cut (pieces of 35999).
        size_t pending = 0;
        for (size_t at = 0; at < part.size();) {
            const size_t take = CombinedLineEnd(part.data() + at, part.size() - at);
            pending = take == 0 ? part.size() - at : 0;
            at += take == 0 ? part.size() - at : take;
        }
        out += part + (pending > 0 ? "\n" : "") + End;
    }
    return out;
}

}  // namespace

TEST_F(CombineFixture, PiecesZeroBytesAndDroppedColumnsAsFgetsReadThem) {
    // Lines around the 35999-byte piece, zero bytes inside and at the start
    // of a line and of a first column, lines without a tab, a last line
    // without its newline, in parts that keep and that drop their first
    // column; and a file of many blocks.
    const std::string z(1, '\0');
    std::mt19937 random(7);
    std::string many;
    for (int i = 0; i < 30000; ++i) {
        many += "S" + std::to_string(i) + "\t" + std::string(random() % 60, 'x');
        if (random() % 50 == 0) many += z + "lost\tlost";
        if (random() % 200 == 0) many += std::string(36000 + random() % 3, 'L');
        many += "\n";
    }
    const std::string files[10] = {
        "general\n",
        "I1\t" + std::string(35995, 'a') + "\nI2\t" + std::string(35996, 'b') + "\nI3\t" + std::string(35997, 'c') + "\n",
        "1\tBIRT" + z + "\tlost\n2\tDEAT\n" + z + "whole line lost\n3\t",
        "",
        "no newline at all",
        "F1\t0\t1\nF2" + z + "\t9\nnotab\n" + z + "\nF3\t" + std::string(40000, 'f') + "\n",
        std::string(36001, 'C') + "\tchild\n",
        many,
        "R1\tname",
        "N1\ttext\r\n" + std::string(71998, 'n') + "\n",
    };
    for (int i = 0; i < 10; ++i) WriteFile(dir / Sources[i], files[i]);
    // The lines as they were read back from the combined text, and as sent.
    CombinedLines expected, sent;
    SendCombined(CombinedByFgets(dir), expected);
    ASSERT_TRUE(DBCombFiles(ctx).CombineFiles(sent));
    ASSERT_EQ(sent.lines.size(), expected.lines.size());
    for (size_t i = 0; i < sent.lines.size(); ++i) ASSERT_EQ(sent.lines[i], expected.lines[i]) << "line " << i;
}
