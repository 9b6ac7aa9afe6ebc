// The sort stage with its second thread: the five files besides the
// individuals are put in order on that thread while the run's thread sorts
// the individuals, and the stage must come out exactly as a sort on one
// thread: the same files, run-log entries, progress steps, messages and
// cancel behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "run/Logs.h"
#include "run/RunFiles.h"
#include "sort/SortRoutines.h"
#include "sort/SortTestSupport.h"
#include "support/TestSupport.h"

namespace {

const int kTables[] = {TmpIndividuals, TmpChildLinks, TmpFamilies, TmpSources, TmpRepositories, TmpNotes};

// Lines of each of the six files with many equal keys (so that the order of
// equal keys shows), mixed case and accented names.
// noteTail lengthens every note line.
std::map<int, std::string> SortInput(int lines, unsigned seed, const std::string& noteTail = "") {
    static const char* const names[] = {"Smith", "smith", "M\xFCller", "Muller", "O'Neil", "van Berg", "\xC1lvarez"};
    std::mt19937 rng(seed);
    std::map<int, std::string> files;
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        const unsigned k = rng() % 40;
        files[TmpIndividuals] += std::string(names[k % 7]) + "\tGiven" + std::to_string(k % 3) + "\t18" +
                                 std::to_string(k % 5) + "0/\tM\t\tI" + n + "\t\t\t\t\t\t\t\t\t\n";
        files[TmpChildLinks] += "F" + std::to_string(k) + "                   " + std::to_string(k % 4) +
                                "       \tF" + std::to_string(k) + "\tI" + n + "\t\t\t\n";
        files[TmpFamilies] += "F" + std::to_string(rng() % 500) + "\tI" + n + "\t\t\t\n";
        files[TmpSources] += "S" + std::to_string(k) + "\tSource " + n + "\n";
        files[TmpRepositories] += "R" + std::to_string(k % 9) + "\tRepository " + n + "\n";
        files[TmpNotes] += std::to_string(rng() % 2000) + "\tNote text " + n + noteTail + "\n";
    }
    return files;
}

class SortSecondThreadTest : public RunLogTest<CancelingView> {
protected:
    void TearDown() override {
        RunLogTest::TearDown();
        SortRoutines::UseSecondThread = true;
        SortRoutines::SecondThreadMinBytes = DefaultMinBytes;
        SortRoutines::SecondThreadMaxBytes = DefaultMaxBytes;
        SortRoutines::SharedMergeMinLines = DefaultSharedLines;
        SortRoutines::SharedMergeWaitsForBack = false;
        SortRoutines::MemoryBudget = DefaultBudget;
        FailWritesToRunFile("");
    }
    static inline const uint64_t DefaultMinBytes = SortRoutines::SecondThreadMinBytes;
    static inline const uint64_t DefaultMaxBytes = SortRoutines::SecondThreadMaxBytes;
    static inline const size_t DefaultBudget = SortRoutines::MemoryBudget;
    static inline const uint32_t DefaultSharedLines = SortRoutines::SharedMergeMinLines;

    std::string PathOf(int table) const { return dir / TempFileTable[table].Name; }

    void WriteInput(const std::map<int, std::string>& files) {
        for (int table : kTables) {
            auto it = files.find(table);
            WriteFile(PathOf(table), it == files.end() ? "" : it->second);
        }
        WriteFile(dir / "Logfile.txt", "");
        CloseRunLog();
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
    }

    // Writes the input afresh; the view cancels the run at its cancelAt-th
    // look at the window.
    void PrepareCancel(const std::map<int, std::string>& input, int cancelAt) {
        WriteInput(input);
        view.messages.clear();
        view.pumps = 0;
        view.cancelAt = cancelAt;
        ctx.CancelFlag = 0;
    }

    // What one sort of the six files leaves and shows.
    struct Outcome {
        bool ok = false;
        std::vector<std::string> files;
        std::string log;
        std::vector<std::string> calls;   // without the looks at the window
        std::vector<std::string> messages;
        int fatal = 0;
        std::vector<std::string> leftovers;
        // Not compared: lines the second thread merged from the back.
        uint32_t fromBack = 0;
    };

    static void ExpectSame(const Outcome& got, const Outcome& want) {
        EXPECT_EQ(got.ok, want.ok);
        EXPECT_EQ(got.files, want.files);
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.calls, want.calls);
        EXPECT_EQ(got.messages, want.messages);
        EXPECT_EQ(got.fatal, want.fatal);
        EXPECT_EQ(got.leftovers, want.leftovers);
    }

    Outcome Sort(const std::map<int, std::string>& input, bool secondThread) {
        WriteInput(input);
        view.calls.clear();
        view.messages.clear();
        ctx.FatalFlag = 0;
        SortRoutines::UseSecondThread = secondThread;
        Outcome out;
        {
            SortRoutines sort(ctx);
            out.ok = sort.SortTempFiles();
            out.fromBack = sort.LinesMergedFromBack();
            EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
        }
        for (int table : kTables) out.files.push_back(ReadFile(PathOf(table)));
        out.log = ReadFile(dir / "Logfile.txt");
        for (const std::string& call : view.calls)
            if (call != "PumpMessages") out.calls.push_back(call);
        out.messages = view.messages;
        out.fatal = ctx.FatalFlag;
        for (const auto& name : ListDir(dir.path())) {
            bool known = name == "Logfile.txt";
            for (int table : kTables) known = known || name == TempFileTable[table].Name;
            if (!known) out.leftovers.push_back(name);
        }
        return out;
    }
};

// Every file sorted as on one thread, under a byte comparison and a locale's
// collation, whether the keys of its lines fit the memory budget (sorted on
// the second thread, also a file larger than the budget) or not (left to the
// run's thread, which sorts them in chunks).
TEST_F(SortSecondThreadTest, SortsTheFilesAsOneThreadDoes) {
    SortRoutines::SecondThreadMinBytes = 0;
    SortRoutines::SharedMergeMinLines = 0;
    // The notes file is larger than 200,000 bytes, its lines' keys are not.
    const std::map<int, std::string> input = SortInput(3000, 7, std::string(200, 'x'));
    UnderEachLocale({"C", "en_US.UTF-8"}, [&] {
        for (size_t budget : {DefaultBudget, size_t(200000), size_t(40000)}) {
            SCOPED_TRACE(budget);
            SortRoutines::MemoryBudget = budget;
            const Outcome one = Sort(input, false);
            const Outcome two = Sort(input, true);
            ASSERT_TRUE(one.ok);
            EXPECT_TRUE(one.leftovers.empty());
            ExpectSame(two, one);
            EXPECT_NE(two.files[1], input.at(TmpChildLinks));   // it did sort
        }
    });
}

// The second thread hands over only the order of the lines, which the run's
// thread writes from its own copy of the file: a last line without its
// newline still gets one, as on one thread.
// The same holds for a file the run's thread sorts from its mapping, also
// when its lines are more than the budget holds and go to chunk files.
TEST_F(SortSecondThreadTest, LastLineWithoutNewlineAsOneThreadDoes) {
    SortRoutines::SecondThreadMinBytes = 0;
    std::map<int, std::string> input = SortInput(2500, 29);
    for (auto& [table, text] : input) text.pop_back();
    const Outcome whole = Sort(input, false);
    ASSERT_TRUE(whole.ok);
    for (const std::string& file : whole.files) EXPECT_EQ(file.back(), '\n');
    // The notes file (50 KB) is mapped, its 2,500 lines need two chunks.
    for (size_t budget : {DefaultBudget, size_t(55000)}) {
        SCOPED_TRACE(budget);
        SortRoutines::MemoryBudget = budget;
        ExpectSame(Sort(input, false), whole);
        ExpectSame(Sort(input, true), whole);
    }
}

// A write failure on the sorted output of a file the second thread ordered
// is reported by the run's thread, as the sort on one thread reports it.
TEST_F(SortSecondThreadTest, ReportsAFailureAsOneThreadDoes) {
    SortRoutines::SecondThreadMinBytes = 0;
    SortRoutines::SharedMergeMinLines = 0;
    std::map<int, std::string> input = SortInput(2000, 3);
    input[TmpIndividuals] = "";
    FailWritesToRunFile("_sort023.dat");
    const Outcome one = Sort(input, false);
    const Outcome two = Sort(input, true);
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(one.fatal, 1);
    ASSERT_EQ(one.messages.size(), 1u);
    EXPECT_NE(one.messages[0].find("#sr006"), std::string::npos);
    ExpectSame(two, one);
}

// A cancel while the second thread works stops the stage at the next look at
// the window, with one notice, every file as it was and no scratch file left;
// the run's thread never does more than a bounded amount of work between two
// looks, whether it sorts, writes a sorted file or waits.
TEST_F(SortSecondThreadTest, CancelStopsBothThreads) {
    SortRoutines::SecondThreadMinBytes = 0;
    SortRoutines::SharedMergeMinLines = 0;
    const std::map<int, std::string> input = SortInput(4000, 11);
    for (int cancelAt : {5, 120, 160, 260}) {
        SCOPED_TRACE(cancelAt);
        PrepareCancel(input, cancelAt);
        SortRoutines sort(ctx);
        EXPECT_FALSE(sort.SortTempFiles());
        EXPECT_EQ(ctx.CancelFlag, 1);
        EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
        EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
        // Files already sorted stay sorted; the others are as they were.
        EXPECT_EQ(ReadFile(PathOf(TmpNotes)), input.at(TmpNotes));
    }
    ctx.CancelFlag = 0;
    for (const auto& name : ListDir(dir.path())) EXPECT_EQ(name.rfind("_sort", 0), std::string::npos) << name;
}

// A file larger than the memory budget is cut into chunks; each chunk's
// runs are merged from both ends, the second thread taking the back, and the
// chunk files then merged: the same files, log and progress as on one thread,
// also when there are more chunks than chunk files (they are merged into one
// on the way).
TEST_F(SortSecondThreadTest, ChunksAreMergedFromBothEnds) {
    SortRoutines::SharedMergeMinLines = 0;
    SortRoutines::SharedMergeWaitsForBack = true;
    const std::map<int, std::string> input = SortInput(8000, 17);
    UnderEachLocale({"C", "en_US.UTF-8"}, [&] {
        for (size_t budget : {size_t(200000), size_t(12000)}) {
            SCOPED_TRACE(budget);
            SortRoutines::MemoryBudget = budget;
            const Outcome one = Sort(input, false);
            const Outcome two = Sort(input, true);
            ASSERT_TRUE(one.ok);
            ExpectSame(two, one);
            EXPECT_GT(two.fromBack, 0u);
        }
    });
}

// A write failure on a chunk file merged from both ends is reported once,
// from the run's thread, as the sort on one thread reports it.
TEST_F(SortSecondThreadTest, ReportsAChunkWriteFailureAsOneThreadDoes) {
    SortRoutines::SharedMergeMinLines = 0;
    SortRoutines::SharedMergeWaitsForBack = true;
    SortRoutines::MemoryBudget = 100000;
    const std::map<int, std::string> input = SortInput(4000, 19);
    for (const char* failing : {"_sort000.dat", "_sort001.dat"}) {
        SCOPED_TRACE(failing);
        FailWritesToRunFile(failing);
        const Outcome one = Sort(input, false);
        const Outcome two = Sort(input, true);
        EXPECT_FALSE(one.ok);
        ASSERT_EQ(one.messages.size(), 1u);
        EXPECT_NE(one.messages[0].find("#sr008"), std::string::npos);
        ExpectSame(two, one);
    }
}

// A cancel while chunks are merged from both ends stops the stage at the next
// look at the window: one notice, the individual file as it was, no scratch
// file left, and never more than a bounded number of lines between two looks.
TEST_F(SortSecondThreadTest, CancelStopsAChunkMergedFromBothEnds) {
    SortRoutines::SharedMergeMinLines = 0;
    SortRoutines::SharedMergeWaitsForBack = true;
    SortRoutines::MemoryBudget = 200000;
    const std::map<int, std::string> input = SortInput(8000, 23);
    // 200 progress steps read the individual file; the chunk merges look at
    // the window every 1024 lines among them.
    for (int cancelAt = 3; cancelAt < 215; cancelAt += 6) {
        SCOPED_TRACE(cancelAt);
        PrepareCancel(input, cancelAt);
        {
            SortRoutines sort(ctx);
            EXPECT_FALSE(sort.SortTempFiles());
            EXPECT_EQ(ctx.CancelFlag, 1);
            EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
        }
        EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), input.at(TmpIndividuals));
        for (const auto& name : ListDir(dir.path())) EXPECT_EQ(name.rfind("_sort", 0), std::string::npos) << name;
    }
    ctx.CancelFlag = 0;
}

// The index: lines with many equal keys and keys equal only under the
// locale's collation (case), sorted with the merge shared between the two
// threads and on one thread alone.
std::string IndexInput(int lines, unsigned seed) {
    static const char* const ids[] = {"I", "i", "I1", "I10", "I2"};
    std::mt19937 rng(seed);
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::string(ids[rng() % 5]) + std::to_string(rng() % 300) + "\t" + std::to_string(rng() % 40) + "\t" +
                std::to_string(rng() % 2) + "\n";
    return text;
}

// The merge of the in-memory runs, shared between the two threads (the
// run's thread from the front, the second one from the back), writes the
// same file, log and progress as the sort on one thread, for the index and
// for the individuals; and the second thread did take part.
TEST_F(SortSecondThreadTest, SharedMergeSortsAsOneThreadDoes) {
    SortRoutines::SharedMergeMinLines = 0;
    const std::string index = IndexInput(20000, 5);
    UnderEachLocale({"C", "en_US.UTF-8"}, [&] {
        auto sortIndex = [&](bool secondThread, uint32_t* fromBack) {
            WriteInput({});
            WriteFile(dir / "_tmp-Ix.dat", index);
            view.calls.clear();
            SortRoutines::UseSecondThread = secondThread;
            SortRoutines sort(ctx);
            EXPECT_TRUE(sort.SortIndexFile());
            EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
            if (fromBack) *fromBack += sort.LinesMergedFromBack();
            std::vector<std::string> calls;
            for (const std::string& call : view.calls)
                if (call != "PumpMessages") calls.push_back(call);
            return std::make_tuple(ReadFile(dir / "_tmp-Ix.dat"), ReadFile(dir / "Logfile.txt"), calls);
        };
        const auto one = sortIndex(false, nullptr);
        EXPECT_NE(std::get<0>(one), index);
        for (bool waits : {false, true}) {
            SortRoutines::SharedMergeWaitsForBack = waits;
            uint32_t fromBack = 0;
            for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(sortIndex(true, &fromBack), one);
            if (waits) {
                EXPECT_GT(fromBack, 0u);
            }
        }

        std::map<int, std::string> input = SortInput(6000, 13);
        const Outcome single = Sort(input, false);
        ASSERT_TRUE(single.ok);
        ExpectSame(Sort(input, true), single);
    });
}

// A cancel during the shared merge of the index stops both threads at the
// next look at the window, leaves the index as it was and no scratch file.
TEST_F(SortSecondThreadTest, CancelStopsTheSharedMerge) {
    SortRoutines::SharedMergeMinLines = 0;
    const std::string index = IndexInput(30000, 9);
    // 750 progress steps read the file; the merge looks at the window every
    // 1024 lines after them.
    for (int cancelAt : {5, 751, 753, 765}) {
        SCOPED_TRACE(cancelAt);
        WriteFile(dir / "_tmp-Ix.dat", index);
        view.messages.clear();
        view.pumps = 0;
        view.cancelAt = cancelAt;
        ctx.CancelFlag = 0;
        {
            SortRoutines sort(ctx);
            EXPECT_FALSE(sort.SortIndexFile());
            EXPECT_EQ(ctx.CancelFlag, 1);
            EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
        }
        EXPECT_EQ(ReadFile(dir / "_tmp-Ix.dat"), index);
    }
    ctx.CancelFlag = 0;
    for (const auto& name : ListDir(dir.path())) EXPECT_EQ(name.rfind("_sort", 0), std::string::npos) << name;
}

// The warm-up selects the user's collation and learns it on a thread of its
// own; a collator made meanwhile (it waits for what the thread learns) orders
// as that locale does.
TEST(CollationWarmupTest, CollatorMadeMeanwhileFollowsTheUserLocale) {
    UnderEachLocale({"sv_SE.UTF-8", "de_DE.UTF-8"}, [] {
        CollationWarmup warmup;
        const KeyCollator made;
        const bool swedish = made.CollationLocale() == "sv_SE";
        EXPECT_TRUE(swedish || made.CollationLocale() == "de_DE");
        // An O with diaeresis is a letter of its own after Z in Swedish.
        EXPECT_EQ(made.CompareByValue("\xD6sten", "Zorn") > 0, swedish);
    });
}

}  // namespace
