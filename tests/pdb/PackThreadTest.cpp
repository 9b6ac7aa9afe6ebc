// The records packed on a thread of their own while the combining pass reads
// on: the same database and run log as packing on the run's thread, a write
// failure on the packing thread told by Finish as before, and a cancel seen
// within a hundred lines of a pump even while the packing thread is stalled.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "passes/DBCombFiles.h"
#include "pdb/MakePDB.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"

namespace {

const char* const Sources[] = {"_tmp-Ge.dat", "_tmp-In.dat", "_tmp-Ev.dat", "_tmp-SC.dat", "_tmp-RC.dat",
                               "_tmp-Fa.dat", "_tmp-Ch.dat", "_tmp-So.dat", "_tmp-Re.dat", "_tmp-No.dat"};

// A view that notes how many lines had been sent at each pump and cancels
// the run at pump number cancelAt (0: never).
struct PumpCountingView : RecordingView {
    RunContext* ctx = nullptr;
    const std::atomic<uint32_t>* lines = nullptr;
    std::atomic<bool> canceled{false};
    std::vector<uint32_t> linesAtPump;
    int cancelAt = 0;
    void PumpMessages() override {
        RecordingView::PumpMessages();
        linesAtPump.push_back(lines ? lines->load() : 0);
        if (int(linesAtPump.size()) == cancelAt && ctx) {
            ctx->CancelFlag = 1;
            canceled = true;
        }
    }
};

// Counts the lines the combining pass hands the writer.
struct CountingSink : CombinedLineSink {
    MakePDB& writer;
    std::atomic<uint32_t> lines{0};
    explicit CountingSink(MakePDB& w) : writer(w) {}
    bool Line(const char* text, size_t length) override {
        if (!writer.Line(text, length)) return false;
        ++lines;
        return true;
    }
    bool EndPart() override { return writer.EndPart(); }
};

struct PackThread : RunLogTest<PumpCountingView> {
    void TearDown() override {
        MakePDB::UsePackThread = true;
        MakePDB::BeforePackingBlock = nullptr;
        FailWritesToRunFile("");
        RunLogTest<PumpCountingView>::TearDown();
    }
    // Intermediate files of well over the packing thread's blocks: long
    // events, families, sources whose texts are cut to fit their record (a
    // warning for the run log), an individual line longer than a piece, and
    // notes with carriage returns.
    void WriteSources() {
        for (const char* name : Sources) WriteFile(dir / name, "");
        WriteFile(dir / "_tmp-Ge.dat", "12 MAR 2003\t5\tfamily.ged\t05 MAR 2004\t3\n");
        std::string individuals, events, families, sources, notes;
        for (int i = 0; i < 300; ++i) individuals += "I" + std::to_string(i) + "\tName " + std::to_string(i) + "\n";
        individuals += "I300\t" + std::string(50000, 'L') + "\n";
        for (int i = 0; i < 6000; ++i)
            events += std::to_string(i) + "\tBirth\t\t" + std::string(200 + i % 300, 'd') + "\tPlace\n";
        for (int i = 0; i < 900; ++i) families += "F" + std::to_string(i) + "\t1\t2\t\tE" + std::to_string(i) + "\n";
        for (int i = 0; i < 45; ++i)
            sources += "S" + std::to_string(i) + "\t\t\t\t\t\t\t\t\t" + std::string(2000, 't') + "\n";
        for (int i = 0; i < 2000; ++i) notes += "N" + std::to_string(i) + "\tline\rnext " + std::string(i, 'n') + "\n";
        WriteFile(dir / "_tmp-In.dat", individuals);
        WriteFile(dir / "_tmp-Ev.dat", events);
        WriteFile(dir / "_tmp-Fa.dat", families);
        WriteFile(dir / "_tmp-So.dat", sources);
        WriteFile(dir / "_tmp-No.dat", notes);
        WriteFile(dir / "_tmp-Ix.dat", "I1\t0\t0\n");
        Counters.IndexEntries = 302;
        Counters.Events = 6000;
        Counters.Families = 900;
        Counters.Sources = 45;
    }
    // Combines the files into a database as the run does; the lines the
    // combining pass handed over are counted in sent.
    bool Convert(bool thread) {
        MakePDB::UsePackThread = thread;
        MakePDB writer(ctx);
        CountingSink sink(writer);
        view.lines = &sink.lines;
        DBCombFiles combine(ctx);
        NotesRecordCounter notes;
        combine.ReadNotesAhead(notes);
        writer.Start(MakePDB::ExpectedRecordCount(ctx, notes.Records()));
        const bool done = combine.CombineFiles(sink) && writer.Finish();
        sent = sink.lines;
        view.lines = nullptr;
        return done;
    }
    // The database's bytes, the times and record ids (which differ from run
    // to run) blanked.
    std::string Database() const {
        std::string bytes = ReadFile(dir / "GenDB-Lore.pdb");
        if (bytes.size() < 78) return bytes;
        for (size_t i = 36; i < 44; ++i) bytes[i] = 0;
        const size_t records = size_t(uint8_t(bytes[76])) << 8 | uint8_t(bytes[77]);
        for (size_t r = 0; r < records && 78 + 8 * r + 8 <= bytes.size(); ++r)
            for (size_t i = 5; i < 8; ++i) bytes[78 + 8 * r + i] = 0;
        return bytes;
    }
    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }
    int Steps() const {
        int steps = 0;
        for (const std::string& call : view.calls) steps += call == "StepProgressBar";
        return steps;
    }

    uint32_t sent = 0;
};

TEST_F(PackThread, TheDatabaseLogAndProgressAreThoseOfPackingOnTheRunsThread) {
    struct Outcome {
        std::string database, log;
        std::vector<std::string> messages;
        std::vector<uint32_t> partLines;
        int steps;
        uint32_t stepCounter;
    };
    // Packed on the run's thread, on the packing thread, and shared between
    // them: a packing thread slowed down falls behind, and the run's thread
    // then packs the entries itself.
    enum Mode { RunsThread, PackingThread, Shared };
    std::vector<Outcome> outcomes;
    for (Mode mode : {RunsThread, PackingThread, Shared}) {
        SCOPED_TRACE(mode);
        const bool thread = mode != RunsThread;
        if (mode == Shared)
            MakePDB::BeforePackingBlock = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
        WriteSources();
        StepCounter = 0;
        view.calls.clear();
        const size_t logBefore = Log().size();
        ASSERT_TRUE(Convert(thread));
        outcomes.push_back(
            {Database(), Log().substr(logBefore), view.messages, ctx.CombinedPartLines, Steps(), StepCounter});
        std::filesystem::remove(dir / "GenDB-Lore.pdb");
    }
    const Outcome& before = outcomes[0];
    // Well over the packing thread's eight blocks of 64 KB.
    EXPECT_GT(before.database.size(), size_t(3) << 20);
    EXPECT_NE(before.log.find("Data Warning: long texts of source entries 0 to 39 cut"), std::string::npos);
    for (size_t i = 1; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        const Outcome& after = outcomes[i];
        EXPECT_TRUE(after.database == before.database);
        EXPECT_EQ(after.log, before.log);
        EXPECT_EQ(after.messages, before.messages);
        EXPECT_EQ(after.partLines, before.partLines);
        EXPECT_EQ(after.steps, before.steps);
        EXPECT_EQ(after.stepCounter, before.stepCounter);
    }
}

TEST_F(PackThread, AWriteFailureOfThePackingThreadIsToldByFinishAsBefore) {
    // The records overflow the writer's first 256 KB block, so the failing
    // write is the packing thread's; the run learns of it at Finish, with
    // the fatal flag and no box, and no database is left.
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread);
        WriteSources();
        ctx.FatalFlag = 0;
        view.messages.clear();
        FailWritesToRunFile("GenDB-Lore.pdb");
        MakePDB::UsePackThread = thread;
        MakePDB writer(ctx);
        DBCombFiles combine(ctx);
        NotesRecordCounter notes;
        combine.ReadNotesAhead(notes);
        writer.Start(MakePDB::ExpectedRecordCount(ctx, notes.Records()));
        EXPECT_TRUE(combine.CombineFiles(writer));
        EXPECT_EQ(ctx.FatalFlag, 0);
        EXPECT_FALSE(writer.Finish());
        FailWritesToRunFile("");
        EXPECT_EQ(ctx.FatalFlag, 1);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_FALSE(FileExists(dir / "GenDB-Lore.pdb"));
        // Nothing of packing is logged once it has failed.
        EXPECT_EQ(Log().find("Data Warning"), std::string::npos);
    }
}

TEST_F(PackThread, ACancelIsSeenWithinAHundredLinesOfAPump) {
    // The packing thread packs freely, or is held until the cancel, so that
    // the run's thread fills every block and waits for one; the cancel comes
    // at the third pump or at the sixtieth (after some thirty pumps of
    // progress, the rest while it waits).
    struct Case {
        bool held;
        int cancelAt;
    };
    for (Case c : {Case{false, 3}, Case{true, 60}}) {
        SCOPED_TRACE(c.held);
        WriteSources();
        ctx.CancelFlag = 0;
        StepCounter = 0;
        view.messages.clear();
        view.linesAtPump.clear();
        view.canceled = false;
        view.cancelAt = c.cancelAt;
        if (c.held) {
            MakePDB::BeforePackingBlock = [this] {
                // Bounded, so that a run that misses the cancel fails
                // instead of hanging.
                for (int i = 0; i < 1000 && !view.canceled; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            };
        }
        EXPECT_FALSE(Convert(true));
        MakePDB::BeforePackingBlock = nullptr;
        EXPECT_EQ(ctx.CancelFlag, 1);
        ASSERT_EQ(int(view.linesAtPump.size()), c.cancelAt);
        uint32_t last = 0;
        for (uint32_t lines : view.linesAtPump) {
            EXPECT_LE(lines - last, 100u);
            last = lines;
        }
        // Not one line more after the pump that saw the cancel.
        EXPECT_EQ(sent, view.linesAtPump.back());
        // Held, the last pumps came while the run's thread waited.
        if (c.held) {
            EXPECT_LT(sent, uint32_t(c.cancelAt - 1) * 100);
        }
        int notices = 0;
        for (const std::string& m : view.messages) notices += m == "Kinloom: GEDCOM File Processing Canceled    ";
        EXPECT_EQ(notices, 1);
        EXPECT_FALSE(FileExists(dir / "GenDB-Lore.pdb"));
    }
}

}  // namespace
