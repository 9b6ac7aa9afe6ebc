// The index is put in order in memory and written once, in the byte order
// its reader searches; the index sort that used to follow is only shown.
// What the run gets must be what it got from the sorted index: the same
// lookups, run-log entries and progress steps, in every locale; Cancel must
// be seen within a bounded number of lines while the index is ordered; and a
// failure to write the index is reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "passes/DBCreateIndex.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"
#include "sort/SortRoutines.h"
#include "sort/SortTestSupport.h"

namespace {

std::string Individual(const std::string& mark, const std::string& xref) {
    return Row({"Smith", "John", "1850/", "M", mark, xref, "", "", "", "", "", "", "", "", ""});
}

// Identifiers where a locale's case-insensitive order and the byte order
// disagree, long ones that share their first eight bytes, accented ones,
// several names of one person and a line without an identifier.
std::vector<std::pair<std::string, std::string>> Names() {
    return {{"", "I10"},        {"", "i2"},          {"", "I2"},          {"A", "I2"},
            {"", "@x@"},        {"", "LONGPREFIX-B"}, {"", "LONGPREFIX-A"}, {"A", "LONGPREFIX-A"},
            {"", "LONGPREFI"},  {"", "\xC9mile"},     {"", "Emile"},       {"", ""},
            {"A", "I10"},       {"", "I1"},           {"", "LONGPREFIX"},  {"a", "i2"}};
}

// Whether index line a goes before b: by the identifier's bytes, then the
// flag, then the entry number.
bool InIndexOrder(const std::string& a, const std::string& b) {
    const std::string xa = a.substr(0, a.find('\t')), xb = b.substr(0, b.find('\t'));
    if (xa != xb) return xa < xb;
    if (a.back() != b.back()) return a.back() < b.back();
    return std::stoi(a.substr(xa.size() + 1)) < std::stoi(b.substr(xb.size() + 1));
}

// What the rest of the run sees of an index file: every lookup it makes.
std::vector<std::string> Lookups(RunContext& ctx) {
    DBIndiRefSwap swap(ctx);
    EXPECT_TRUE(swap.AllocateArray(Counters.IndexEntries));
    EXPECT_TRUE(swap.LoadIndexArray());
    std::vector<std::string> found;
    for (const auto& [mark, xref] : Names()) {
        char list[AltListSize];
        const int first = swap.FindIndiNo(xref.c_str(), list, false);
        swap.FindIndiNo(xref.c_str(), list, true);
        found.push_back(xref + " " + std::to_string(first) + " " + list);
    }
    return found;
}

// The view's calls from the index sort's stage text on.
std::vector<std::string> SortCalls(const std::vector<std::string>& calls) {
    auto at = std::find(calls.begin(), calls.end(), "SetStageText Sorting Index");
    return {at, calls.end()};
}

class IndexOrderTest : public RunLogTest<CancelingView> {
protected:
    void TearDown() override {
        FailWritesToRunFile("");
        DBCreateIndex::UseSecondThread = true;
        DBCreateIndex::SecondThreadMinBytes = DefaultMinBytes;
        DBCreateIndex::SecondThreadGivesUp = false;
        DBCreateIndex::SecondThreadHeld = false;
        RunLogTest::TearDown();
    }
    static inline const uint64_t DefaultMinBytes = DBCreateIndex::SecondThreadMinBytes;

    // Individuals with alternate names, identifiers out of order and, with
    // longLine, a line longer than a pass reads at once (read in pieces,
    // each one an index line) in the middle of the file.
    void WriteIndividuals(int people, bool longLine = false) {
        std::string in;
        std::string last;
        for (int i = 0; i < people; ++i) {
            // Every seventh line a second name of the person before; long
            // identifiers that share their first eight bytes.
            const bool alternate = i % 7 == 3;
            const std::string number = std::to_string((i * 7919) % (people + 13));
            if (!alternate) last = (i % 5 == 0 ? "LONGPREFIX-" : "I") + number;
            in += Individual(alternate ? "01" : "A", last);
            if (longLine && i == people / 2)
                in += Individual("", "X" + std::string(PassLineSize + 100, 'x') + "\t" + std::string(9000, 'y'));
        }
        WriteFile(dir / "_tmp-In.dat", in);
    }
};

TEST_F(IndexOrderTest, GivesTheRunWhatTheSortedIndexGaveIt) {
    std::string in, unsorted;
    int entry = 0;
    for (const auto& [mark, xref] : Names()) {
        in += Individual(mark, xref);
        const bool alternate = !mark.empty() && mark != "A";
        unsorted += xref + "\t" + std::to_string(entry++) + "\t" + (alternate ? "1" : "0") + "\n";
    }
    UnderEachLocale({"C", "en_US.UTF-8", "sv_SE.UTF-8"}, [&] {
        // Before: the index in entry order, then sorted by the index sort.
        ResetRunState();
        view.calls.clear();
        std::remove((dir / "Logfile.txt").c_str());
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
        WriteFile(dir / "_tmp-Ix.dat", unsorted);
        Counters.IndexEntries = uint32_t(Names().size());
        ASSERT_TRUE(SortRoutines(ctx).SortIndexFile());
        const std::vector<std::string> sortCalls = SortCalls(view.calls);
        const std::string sortLog = ReadFile(dir / "Logfile.txt");
        const std::vector<std::string> sorted = Lookups(ctx);

        ResetRunState();
        view.calls.clear();
        std::remove((dir / "Logfile.txt").c_str());
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
        WriteFile(dir / "_tmp-In.dat", in);
        ASSERT_TRUE(DBCreateIndex(ctx).Run());
        EXPECT_EQ(Counters.IndexEntries, Names().size());
        EXPECT_EQ(SortCalls(view.calls), sortCalls);
        EXPECT_EQ(ReadFile(dir / "Logfile.txt"), sortLog);
        EXPECT_EQ(Lookups(ctx), sorted);
        // The same lines, in the order of the bytes.
        std::vector<std::string> lines = SplitLines(ReadFile(dir / "_tmp-Ix.dat"));
        std::vector<std::string> expected = SplitLines(unsorted);
        std::sort(expected.begin(), expected.end(), InIndexOrder);
        EXPECT_EQ(lines, expected);
    });
}

TEST_F(IndexOrderTest, LargeIndexComesOutInOrderLookingAtTheWindowOften) {
    const int people = 3 * int(DBCreateIndex::SortBlockLines) + 500;
    WriteIndividuals(people);
    DBCreateIndex index(ctx);
    ASSERT_TRUE(index.Run());
    EXPECT_LE(index.LongestStretchWithoutPump(), DBCreateIndex::SortBlockLines);
    const std::vector<std::string> lines = SplitLines(ReadFile(dir / "_tmp-Ix.dat"));
    ASSERT_EQ(lines.size(), size_t(people));
    for (size_t i = 1; i < lines.size(); ++i) ASSERT_TRUE(InIndexOrder(lines[i - 1], lines[i])) << "line " << i;
    const std::string log = ReadFile(dir / "Logfile.txt");
    EXPECT_NE(log.find("Total Lines Read: = " + std::to_string(people) + "\n"), std::string::npos);
}

TEST_F(IndexOrderTest, CancelStopsTheIndexAtTheNextLook) {
    DBCreateIndex::UseSecondThread = false;
    const int people = 3 * int(DBCreateIndex::SortBlockLines) + 500;
    const int blocks = 4;
    WriteIndividuals(people);
    // The looks at the window of a whole run: one per hundred lines read,
    // one per block sorted, one per MergePumpLines lines written, then the
    // index sort's steps.
    ASSERT_TRUE(DBCreateIndex(ctx).Run());
    const int reading = (people + 99) / 100;
    const int merging = people / int(DBCreateIndex::MergePumpLines);
    ASSERT_EQ(view.pumps, reading + blocks + merging + (people + 39) / 40);

    const struct {
        const char* when;
        int cancelAt;
        bool complete;      // the index written whole
        bool sortShown;
    } cases[] = {
        {"while reading", 7, false, false},
        {"while sorting a block", reading + 2, false, false},
        {"while writing", reading + blocks + 3, false, false},
        {"while the sort is shown", reading + blocks + merging + 5, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Restart();
        view.cancelAt = c.cancelAt;
        WriteFile(dir / "_tmp-Ix.dat", "");
        EXPECT_FALSE(DBCreateIndex(ctx).Run());
        EXPECT_EQ(view.pumps, c.cancelAt);
        EXPECT_EQ(ctx.FatalFlag, 0);
        EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
        const size_t written = SplitLines(ReadFile(dir / "_tmp-Ix.dat")).size();
        if (c.complete) EXPECT_EQ(written, size_t(people));
        else EXPECT_LT(written, size_t(people));
        const std::string log = ReadFile(dir / "Logfile.txt");
        EXPECT_EQ(log.find("Sorting file: ") != std::string::npos, c.sortShown);
        EXPECT_EQ(log.find("Total Lines Read"), std::string::npos);
        EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
        EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
    }
}

TEST_F(IndexOrderTest, WriteFailureOfALargeIndexIsReportedOnce) {
    WriteIndividuals(2 * int(DBCreateIndex::SortBlockLines));
    DBCreateIndex::SecondThreadMinBytes = 0;
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "two threads" : "one thread");
        Restart();
        DBCreateIndex::UseSecondThread = second;
        FailWritesToRunFile("_tmp-Ix.dat");
        DBCreateIndex index(ctx);
        EXPECT_FALSE(index.Run());
        EXPECT_EQ(index.LinesFromSecondThread() > 0, second);
        EXPECT_EQ(ctx.FatalFlag, 1);
        const std::string text = "Fatal Error writing to file: " + (dir / "_tmp-Ix.dat") + "    \n";
        EXPECT_EQ(view.messages, std::vector<std::string>{"DBCreateIndex::CreateIndex: " + text});
        const std::string log = ReadFile(dir / "Logfile.txt");
        EXPECT_NE(log.find(text), std::string::npos);
        EXPECT_EQ(log.find("Sorting file: "), std::string::npos);
        EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
        EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
    }
}

TEST_F(IndexOrderTest, SecondThreadGivesTheSameIndexProgressAndLog) {
    const int people = 3 * int(DBCreateIndex::SortBlockLines) + 777;
    WriteIndividuals(people, true);
    DBCreateIndex::SecondThreadMinBytes = 0;
    struct Outcome {
        std::string index, log;
        std::vector<std::string> calls;
        uint32_t entries;
        bool operator==(const Outcome&) const = default;
    };
    auto convert = [&](bool second, bool givesUp, uint32_t fromSecond) -> Outcome {
        Restart();
        DBCreateIndex::UseSecondThread = second;
        DBCreateIndex::SecondThreadGivesUp = givesUp;
        DBCreateIndex index(ctx);
        EXPECT_TRUE(index.Run());
        EXPECT_EQ(index.LinesFromSecondThread(), fromSecond);
        EXPECT_LE(index.LongestStretchWithoutPump(), DBCreateIndex::SortBlockLines);
        // The looks at the window differ (the wait, the blocks); the steps
        // of the bar and the texts may not.
        std::vector<std::string> calls;
        for (const std::string& call : view.calls)
            if (call != "PumpMessages") calls.push_back(call);
        return Outcome{ReadFile(dir / "_tmp-Ix.dat"), ReadFile(dir / "Logfile.txt"), calls, Counters.IndexEntries};
    };
    const Outcome alone = convert(false, false, 0);
    // The long line is read in pieces, each an index line.
    EXPECT_EQ(alone.entries, uint32_t(people + 4));
    // The second part: the lines after the first newline past the middle
    // of the file.
    const std::string in = ReadFile(dir / "_tmp-In.dat");
    const size_t split = in.find('\n', in.size() / 2) + 1;
    const uint32_t secondLines = uint32_t(std::count(in.begin() + std::ptrdiff_t(split), in.end(), '\n'));
    {
        SCOPED_TRACE("with the second thread");
        EXPECT_EQ(convert(true, false, secondLines), alone);
    }
    {
        SCOPED_TRACE("the second thread gives up");
        EXPECT_EQ(convert(true, true, 0), alone);
    }
}

TEST_F(IndexOrderTest, CancelWhileWaitingForTheSecondThreadStopsAndJoinsIt) {
    const int people = 4 * int(DBCreateIndex::SortBlockLines);
    WriteIndividuals(people);
    DBCreateIndex::SecondThreadMinBytes = 0;
    DBCreateIndex::SecondThreadHeld = true;
    // Past the looks of reading the first part (one per hundred lines) and
    // sorting it (one per block): the run's thread waits, looking at the
    // window, until Cancel at its second look there.
    const std::string in = ReadFile(dir / "_tmp-In.dat");
    const int first = int(std::count(in.begin(), in.begin() + std::ptrdiff_t(in.find('\n', in.size() / 2) + 1), '\n'));
    const int blockLines = int(DBCreateIndex::SortBlockLines);
    view.cancelAt = (first + 99) / 100 + (first + blockLines - 1) / blockLines + 2;
    DBCreateIndex index(ctx);
    EXPECT_FALSE(index.Run());
    EXPECT_EQ(view.pumps, view.cancelAt);
    EXPECT_EQ(ctx.FatalFlag, 0);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    EXPECT_LT(Counters.IndexEntries, uint32_t(people));
    EXPECT_EQ(index.LinesFromSecondThread(), 0u);
    EXPECT_LE(index.LongestStretchWithoutPump(), DBCreateIndex::SortBlockLines);
    EXPECT_EQ(ReadFile(dir / "Logfile.txt").find("Sorting file: "), std::string::npos);
    EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
    EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
}

}  // namespace
