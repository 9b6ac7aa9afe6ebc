// Writing the parse's files on a writer thread: a parse must write the same
// files and logs as when the run's thread writes its blocks itself; a failed
// write is still reported from the run's thread with the same message and
// leaves no file; Cancel and a fatal error stop and join the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"
#include "gedcom/ParseWriter.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

using gedcom_test::ParseOutput;
using gedcom_test::ParserRun;

// Blocks of a few lines and one block in flight: every file spans many
// blocks, the hand-offs wait for the thread, and many lines (the notes, the
// long names) are longer than a block.
constexpr ParseWriter::Limits TinyBlocks{200, 1};

class ParseWriterThreadTest : public ::testing::Test {
protected:
    void TearDown() override {
        ParseWriter::Sizes = Defaults;
        ParseWriter::UseThread = true;
        FailWritesToRunFile("");
        EXPECT_EQ(ParseWriter::RunningThreads(), 0);
    }
    static inline const ParseWriter::Limits Defaults = ParseWriter::Sizes;
};

// People with names, events, notes (some long), citations and families, and
// a line of an unknown tag now and then (ErrLog.txt and the run log).
std::string Tree(int people) {
    std::string text = gedcom_test::Header55;
    for (int i = 0; i < people; ++i) {
        const std::string n = std::to_string(i);
        text += "0 @I" + n + "@ INDI\n1 NAME Given" + n + " /Surname" + std::to_string(i % 37) + "/\n";
        text += "1 BIRT\n2 DATE " + std::to_string(1 + i % 28) + " MAR " + std::to_string(1800 + i % 150) +
                "\n2 PLAC Town" + std::to_string(i % 11) + ",County\n2 SOUR @S" + std::to_string(i % 5) +
                "@\n3 PAGE p. " + n + "\n";
        if (i % 3 == 0) text += "1 DEAT\n2 DATE ABT " + std::to_string(1850 + i % 90) + "\n";
        if (i % 4 == 0) text += "1 NOTE " + std::string(300 + i % 50, char('a' + i % 26)) + "\n2 CONT more\n";
        if (i % 9 == 0) text += "1 ZZZ odd\n";
        if (i % 7 == 0) text += "1 _CUSTOM kept in the run log\n";
        text += "1 FAMS @F" + std::to_string(i / 2) + "@\n";
    }
    for (int f = 0; f < people / 2; ++f) {
        const std::string n = std::to_string(f);
        text += "0 @F" + n + "@ FAM\n1 HUSB @I" + std::to_string(2 * f) + "@\n1 WIFE @I" + std::to_string(2 * f + 1) +
                "@\n1 MARR\n2 DATE 1870\n";
    }
    for (int s = 0; s < 5; ++s)
        text += "0 @S" + std::to_string(s) + "@ SOUR\n1 TITL Book " + std::to_string(s) + "\n1 REPO @R1@\n";
    text += "0 @R1@ REPO\n1 NAME Archive\n0 @N1@ NOTE shared\n1 CONT note\n";
    return text + "0 TRLR\n";
}

ParseOutput ParseWith(const std::string& text, bool thread) {
    ParseWriter::UseThread = thread;
    ParseOutput out = gedcom_test::ParseGedcom(text, {}, true);
    ParseWriter::UseThread = true;
    return out;
}

void ExpectSameParse(const ParseOutput& got, const ParseOutput& want, const std::string& name) {
    EXPECT_EQ(got.parsed, want.parsed) << name;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got.files[i], want.files[i]) << name << " file " << i;
    EXPECT_EQ(got.errLog, want.errLog) << name;
    EXPECT_EQ(got.runLog, want.runLog) << name;
    EXPECT_EQ(got.counters.LinesRead, want.counters.LinesRead) << name;
    EXPECT_EQ(got.counters.Warnings, want.counters.Warnings) << name;
}

TEST_F(ParseWriterThreadTest, AParseWritesTheSameFilesAndLogs) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> inputs = {{"tree", Tree(600)}};
    for (const char* file : {"samples/sample.ged", "fuzz/corpus/deep_records.ged", "fuzz/corpus/gedcom7.ged"})
        inputs.push_back({file, ReadFile((fs::path(KINLOOM_SOURCE_DIR) / file).string())});
    for (const auto& [name, text] : inputs) {
        const ParseOutput direct = ParseWith(text, false);
        ASSERT_TRUE(direct.parsed) << name;
        for (const ParseWriter::Limits& sizes : {Defaults, TinyBlocks}) {
            ParseWriter::Sizes = sizes;
            ExpectSameParse(ParseWith(text, true), direct, name + ", blocks of " + std::to_string(sizes.blockBytes));
        }
        ParseWriter::Sizes = Defaults;
    }
    // The tree spans many blocks of every file it writes.
    EXPECT_GT(ParseWith(inputs[0].second, true).files[TmpEvents].size(), 20 * TinyBlocks.blockBytes);
}

// Lines of every length from empty to longer than a block, in blocks of
// many sizes: each line goes whole into its block, into the next one, or
// (longer than a block) straight to the file, always as with large blocks.
TEST_F(ParseWriterThreadTest, LinesOfEveryLengthAtTheEndOfABlock) {
    std::string notes = gedcom_test::Header55;
    for (int length = 0; length < 120; ++length)
        notes += "0 @N" + std::to_string(length) + "@ NOTE " + std::string(size_t(length), char('a' + length % 26)) +
                 "\n1 CONC " + std::string(size_t(length % 5), 'z') + "\n";
    notes += "0 TRLR\n";
    const ParseOutput direct = ParseWith(notes, false);
    ASSERT_TRUE(direct.parsed);
    for (size_t bytes = 64; bytes <= 100; ++bytes) {
        for (bool thread : {false, true}) {
            ParseWriter::Sizes = {bytes, 1};
            const ParseOutput got = ParseWith(notes, thread);
            EXPECT_EQ(got.files[TmpNotes], direct.files[TmpNotes]) << bytes << (thread ? " on the thread" : "");
        }
    }
}

// The thread runs while the records are read, and only then.
TEST_F(ParseWriterThreadTest, TheThreadRunsDuringTheRecordLoopOnly) {
    struct ThreadView : RecordingView {
        int seen = 0;
        void PumpMessages() override {
            RecordingView::PumpMessages();
            seen = std::max(seen, ParseWriter::RunningThreads());
        }
    };
    for (bool thread : {false, true}) {
        ParseWriter::UseThread = thread;
        ThreadView view;
        ParserRun run(Tree(100), gedcom_test::DefaultOptions(), &view);
        ASSERT_TRUE(run.Parse());
        EXPECT_EQ(view.seen, thread ? 1 : 0);
        EXPECT_EQ(ParseWriter::RunningThreads(), 0);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(TempFileTable[i].Handle, nullptr);
    }
}

bool NoIntermediateFiles(const ParserRun& run) {
    for (const std::string& name : ListDir(run.dir.path()))
        if (name.rfind("_tmp", 0) == 0) return false;
    return true;
}

// A write the thread could not make is reported from the run's thread, with
// the message the run's own write gives, at the next hand-off or at the end;
// the thread is joined and every intermediate file removed.
TEST_F(ParseWriterThreadTest, AFailedWriteIsReportedAsWithoutTheThread) {
    const std::string tree = Tree(400);
    const struct {
        const char* file;
        ParseWriter::Limits sizes;
    } cases[] = {
        {"_tmp-Ev.dat", TinyBlocks},   // fails part way, reported at a later hand-off
        {"_tmp-In.dat", TinyBlocks},
        {"_tmp-Ev.dat", Defaults},     // fails with the last block, reported at the end
        {"_tmp-Ge.dat", TinyBlocks},
        {"ErrLog.txt", TinyBlocks},    // on the run's thread, as before
    };
    for (const auto& c : cases) {
        ParseWriter::Sizes = c.sizes;
        std::vector<std::string> messages[2];
        uint32_t linesRead[2] = {0, 0};
        for (bool thread : {false, true}) {
            ParseWriter::UseThread = thread;
            ParserRun run(tree);
            CloseErrLog();
            FailWritesToRunFile(c.file);
            OpenErrLog(run.ctx);
            EXPECT_FALSE(run.Parse()) << c.file;
            FailWritesToRunFile("");
            EXPECT_EQ(run.ctx.FatalFlag, 1);
            EXPECT_EQ(ParseWriter::RunningThreads(), 0);
            EXPECT_TRUE(NoIntermediateFiles(run)) << c.file;
            EXPECT_FALSE(GedcomInput.IsOpen());
            for (int i = 0; i < 10; ++i) EXPECT_EQ(TempFileTable[i].Handle, nullptr);
            messages[thread] = run.view.messages;
            linesRead[thread] = Counters.LinesRead;
            EXPECT_NE(run.RunLog().find(messages[thread].empty() ? "?" : messages[thread][0].substr(14)),
                      std::string::npos);
        }
        const std::string text =
            std::string("\nFatal Error #GP01 writing to file: ") + c.file + "    \nGEDCOM Processing Terminated\n";
        EXPECT_EQ(messages[0], std::vector<std::string>{"GedcomParser: " + text}) << c.file;
        EXPECT_EQ(messages[1], messages[0]) << c.file;
        // The thread's failure comes to light a few blocks later at most.
        EXPECT_GE(linesRead[1], linesRead[0]) << c.file;
        if (c.sizes.blockBytes == TinyBlocks.blockBytes && std::string(c.file) != "_tmp-Ge.dat") {
            EXPECT_LT(linesRead[1], linesRead[0] + 100) << c.file;
        }
    }
}

// A write the thread has not yet been asked about when the run's thread meets
// an error of its own (here an unbuffered ErrLog.txt on a full device) came
// first: it is the one reported, as without the thread.
TEST_F(ParseWriterThreadTest, AnEarlierFailedWriteComesBeforeALaterError) {
    std::string text = Tree(12);
    for (size_t at; (at = text.find("1 ZZZ odd\n")) != std::string::npos;) text.erase(at, 10);
    text.insert(text.find("0 @I4@ INDI"), "0 @X1@ ZZZ\n");
    ParseWriter::Sizes = {200, 8};
    for (bool thread : {false, true}) {
        ParseWriter::UseThread = thread;
        ParserRun run(text);
        CloseErrLog();
        FailWritesToRunFile("ErrLog.txt");
        OpenErrLog(run.ctx);
        std::setvbuf(TempFileTable[TmpErrLog].Handle, nullptr, _IONBF, 0);
        FailWritesToRunFile("_tmp-Ev.dat");
        EXPECT_FALSE(run.Parse());
        EXPECT_EQ(run.view.messages, std::vector<std::string>{"GedcomParser: \nFatal Error #GP01 writing to file: "
                                                              "_tmp-Ev.dat    \nGEDCOM Processing Terminated\n"})
            << thread;
        EXPECT_EQ(ParseWriter::RunningThreads(), 0);
        EXPECT_TRUE(NoIntermediateFiles(run));
    }
}

// Cancel stops the parse at the same line with or without the thread; the
// thread is joined before the parse returns, and the files are left open
// for the run's clean-up as before.
TEST_F(ParseWriterThreadTest, CancelJoinsTheThread) {
    ParseWriter::Sizes = TinyBlocks;
    const std::string tree = Tree(400);
    uint32_t linesRead[2] = {0, 0};
    for (bool thread : {false, true}) {
        ParseWriter::UseThread = thread;
        CancelingView view;
        view.cancelAt = 20;
        ParserRun run(tree, gedcom_test::DefaultOptions(), &view);
        view.ctx = &run.ctx;
        EXPECT_FALSE(run.Parse());
        EXPECT_EQ(run.ctx.CancelFlag, 1);
        EXPECT_EQ(run.ctx.FatalFlag, 0);
        EXPECT_EQ(ParseWriter::RunningThreads(), 0);
        for (int i = 0; i < 10; ++i) EXPECT_NE(TempFileTable[i].Handle, nullptr);
        linesRead[thread] = Counters.LinesRead;
    }
    EXPECT_EQ(linesRead[1], linesRead[0]);
    EXPECT_GT(linesRead[0], 1900u);
}

}  // namespace
