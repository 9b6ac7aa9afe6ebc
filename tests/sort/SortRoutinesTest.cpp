/*
 * Tests the sort stage, which orders six temporary files and the index file, under both the
 * balanced and the cascade schedule. The SortTest fixture writes input files into the program
 * directory and runs a sort through MakeSort or a SortRoutines object. It then reads back the
 * output files, the run log, the calls and messages the view recorded, and any scratch names left
 * behind. Generators build individual lines with unique reversed keys or seeded random keys.
 * ReferenceSort gives a stable order by collation key to check results against. TearDown restores
 * the static limits the tests change, so a test may set them without undoing them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run/Logs.h"
#include "run/RunFiles.h"
#include "sort/CascadeSort.h"
#include "sort/SortRoutines.h"
#include "sort/SortTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Each test that loops over these runs both schedules against the same expectations, so the two
// must agree on files, log and window calls.
const Schedule kSchedules[] = {Schedule::Balanced, Schedule::Cascade};

// The six files of the sort stage, by their key kinds.
const int kSortedTables[] = {TmpIndividuals, TmpChildLinks, TmpFamilies,
                             TmpSources,     TmpRepositories, TmpNotes};

// Builds a tab-separated individual line: surname, given name, lifespan, a fixed "M" column, an
// empty column, the xref and nine more empty columns, always ending in a newline.
std::string IndividualLine(const std::string& surname, const std::string& given,
                           const std::string& lifespan, const std::string& xref) {
    return surname + "\t" + given + "\t" + lifespan + "\tM\t\t" + xref + "\t\t\t\t\t\t\t\t\t\n";
}

// Individual lines with unique keys, in descending key order: replacement
// selection with 24 buffers then writes runs of exactly 24 lines.
std::vector<std::string> ReversedIndividuals(int count) {
    std::vector<std::string> lines;
    // Counting down makes the keys strictly descending. %06d zero-pads, so byte order matches
    // numeric order: 12 becomes N000012 and sorts before N000100.
    for (int i = count - 1; i >= 0; --i) {
        char surname[16];
        std::snprintf(surname, sizeof surname, "N%06d", i);
        lines.push_back(IndividualLine(surname, "Given", "1800/1870", "I" + std::to_string(i)));
    }
    return lines;
}

// Random individuals from a few names: many equal keys, mixed case, accents.
std::vector<std::string> RandomIndividuals(int count, unsigned seed, int distinct) {
    static const char* const surnames[] = {"Smith", "smith", "SMITH", "M\xFCller", "Muller", "Brown",
                                           "O'Neil", "van Berg", "\xC1lvarez", "Zoe"};
    static const char* const givens[] = {"John", "john", "Mary Ann", "\xC9lise", ""};
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // k picks one of `distinct` name combinations. With distinct 40, k = 23 gives surnames[3],
        // givens[2] and lifespan "1702/". Lines with the same k share a key but differ in xref, so
        // the order of equal keys shows. With distinct 1, k is always 0.
        int k = int(rng() % unsigned(distinct));
        std::string lifespan = std::to_string(1700 + k % 7) + "/";
        lines.push_back(IndividualLine(surnames[k % 10], givens[(k / 10) % 5], lifespan,
                                       "I" + std::to_string(i)));
    }
    return lines;
}

// The tests use the ctx, dir and view that RunLogTest supplies; view records calls and messages
// and can cancel at a chosen look at the window.
class SortTest : public RunLogTest<CancelingView> {
protected:
    // Restores the statics after the base teardown, so a limit or budget set by one test never
    // leaks into the next.
    void TearDown() override {
        RunLogTest::TearDown();
        SortRoutines::SelectionAllocationLimit = -1;
        SortRoutines::MemoryBudget = DefaultBudget;
    }

    // Holds MemoryBudget as read when this member is initialized, before any test here changes it;
    // TearDown and the budget loops use it as the default.
    static inline const size_t DefaultBudget = SortRoutines::MemoryBudget;

    std::string PathOf(int table) const { return dir / TempFileTable[table].Name; }

    // Writes the six files: the given contents, the others empty.
    void WriteSortFiles(const std::map<int, std::string>& contents) {
        // All six files are rewritten, so a table missing from contents becomes empty instead of
        // keeping the previous sort's output. The loops over schedules rely on this reset.
        for (int table : kSortedTables) {
            auto it = contents.find(table);
            WriteFile(PathOf(table), it == contents.end() ? "" : it->second);
        }
    }

    // Builds the sort for the given schedule and returns whether SortTempFiles succeeded.
    bool SortAll(Schedule schedule) {
        return MakeSort(ctx, schedule)->SortTempFiles();
    }

    // The names left in the program directory besides the sorted files and
    // the run log.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> left;
        for (const auto& name : ListDir(dir.path())) {
            // Any other name, such as a scratch run file, counts as left behind; the index file is
            // allowed because the index tests create it.
            bool known = name == "Logfile.txt" || name == "_tmp-Ix.dat";
            for (int table : kSortedTables) known = known || name == TempFileTable[table].Name;
            if (!known) left.push_back(name);
        }
        return left;
    }

    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }

    // Each test starts under the C locale unless it switches with UnderEachLocale or LocaleEnv.
    LocaleEnv locale{"C"};
};

// The stable order of the lines by their keys under the given collation.
std::vector<std::string> ReferenceSort(std::vector<std::string> lines, SortKeyKind kind,
                                       const std::string& locale) {
    KeyCollator coll(locale);
    // Each line's key is collated once and paired with its input position. stable_sort then keeps
    // equal keys in input order, which makes the reference deterministic.
    std::vector<std::pair<CollationKey, size_t>> keyed(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = KeyText(kind, lines[i]);
        coll.Collate(text.data(), int(text.size()), keyed[i].first);
        keyed[i].second = i;
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return CompareCollationKeys(a.first, b.first) < 0;
    });
    std::vector<std::string> sorted;
    for (const auto& k : keyed) sorted.push_back(lines[k.second]);
    return sorted;
}

// Sorted by key, and the same lines as the reference (equal keys in any order).
void ExpectSortedLike(const std::string& output, const std::vector<std::string>& reference,
                      SortKeyKind kind, const std::string& locale) {
    // Two checks: keys must match line by line (lines with equal keys may change places), then
    // byte-sorted copies must be equal. Swapping two equal-key lines passes both checks; dropping
    // or duplicating a line fails the second.
    KeyCollator coll(locale);
    std::vector<std::string> got = SplitLines(output);
    // Asserted first so that the indexed loop below stays within both vectors.
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(coll.Compare(KeyText(kind, got[i]), KeyText(kind, reference[i])), 0)
            << "line " << i << ": " << got[i] << " / " << reference[i];
    std::vector<std::string> a = got, b = reference;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST_F(SortTest, FilesOfNoOneAndTwoLines) {
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        // Files of zero or one line, including one without a final newline, must come out byte for
        // byte as written.
        const std::string one = "F1                   0       \tF1\tI1\t\t\t\n";
        const std::string noNewline = "S1\tSource";
        WriteSortFiles({{TmpChildLinks, one},
                        {TmpFamilies, "F2\tx\nF1\ty\n"},
                        {TmpSources, noNewline},
                        {TmpRepositories, "R1\ta\nR2\tb\n"}});
        // A fresh run log and a cleared call list, so only this sort's entries and calls are
        // compared.
        WriteFile(dir / "Logfile.txt", "");
        ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
        view.calls.clear();

        ASSERT_TRUE(SortAll(schedule));
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), "");
        EXPECT_EQ(ReadFile(PathOf(TmpChildLinks)), one);
        EXPECT_EQ(ReadFile(PathOf(TmpFamilies)), "F1\ty\nF2\tx\n");
        EXPECT_EQ(ReadFile(PathOf(TmpSources)), noNewline);
        EXPECT_EQ(ReadFile(PathOf(TmpRepositories)), "R1\ta\nR2\tb\n");
        EXPECT_EQ(ReadFile(PathOf(TmpNotes)), "");
        EXPECT_EQ(ctx.FatalFlag, 0);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_TRUE(Leftovers().empty());

        // Only the files of two lines are logged, with their full paths.
        EXPECT_EQ(Log(), "\nSorting file: " + PathOf(TmpFamilies) + "\nTotal Lines Read: = 2\n" +
                             "\nSorting file: " + PathOf(TmpRepositories) + "\nTotal Lines Read: = 2\n");
        // Only the files that are actually sorted get a progress range, stage text and step. The
        // stage text counts position among all six files, so families is 3 and repositories is 5.
        // Repositories is already in order but is still sorted and logged.
        const std::vector<std::string> expectedCalls = {
            "SetProgressRange 1", "SetStageText Sorting file 3 of 6", "PumpMessages", "StepProgressBar",
            "SetProgressRange 1", "SetStageText Sorting file 5 of 6", "PumpMessages", "StepProgressBar"};
        EXPECT_EQ(view.calls, expectedCalls);
    }
}

// 'smith' and 'Smith' sort together, 'Smith' 'John' before 'Smithson', and
// equal names by the start of the lifespan, under both comparisons.
TEST_F(SortTest, IndividualsByNameUnderBothComparisons) {
    UnderEachLocale({"C", "en_US.UTF-8"}, [&] {
        // The expected order ignores case in the surname, so the given names Anna, John and Mary
        // decide among the three Smiths. An empty birth start, as in "/1921", comes before
        // "1850/1921".
        const std::vector<std::string> expected = {
            IndividualLine("Brown", "Zed", "1900/", "I6"),
            IndividualLine("SMITH", "Anna", "1820/", "I5"),
            IndividualLine("Smith", "John", "/1921", "I4"),
            IndividualLine("Smith", "John", "1850/1921", "I3"),
            IndividualLine("smith", "Mary", "1830/", "I2"),
            IndividualLine("Smithson", "Adam", "1800/", "I1"),
        };
        std::vector<std::string> input = {expected[5], expected[3], expected[1], expected[4],
                                          expected[0], expected[2]};
        for (Schedule schedule : kSchedules) {
            // Rewritten for each schedule because the previous sort replaced the file.
            WriteSortFiles({{TmpIndividuals, JoinLines(input)}});
            ASSERT_TRUE(SortAll(schedule));
            EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), JoinLines(expected)) << ScheduleName(schedule);
        }
    });
}

TEST_F(SortTest, AccentedNamesBesideTheirBaseLettersUnderALocale) {
    UnderEachLocale({"en_US.UTF-8", "de_DE.UTF-8"}, [&] {
        // The expected order puts the accented surname level with Muller, so the given names Anna,
        // Berta and Carl order the three; Mueller and Murphy stay outside them.
        const std::vector<std::string> expected = {
            IndividualLine("Mueller", "Hans", "", "I1"),  IndividualLine("Muller", "Anna", "", "I2"),
            IndividualLine("M\xFCller", "Berta", "", "I3"), IndividualLine("Muller", "Carl", "", "I4"),
            IndividualLine("Murphy", "Dan", "", "I5"),
        };
        WriteSortFiles({{TmpIndividuals, JoinLines({expected[4], expected[2], expected[0],
                                                    expected[3], expected[1]})}});
        ASSERT_TRUE(SortAll(Schedule::Balanced));
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), JoinLines(expected));
    });
}

TEST_F(SortTest, ChildLinksGroupedByFamilyAndOrderedByBirthKey) {
    auto link = [](const std::string& family, const std::string& birth, const std::string& child) {
        // The key is the family padded to 21 characters, then the birth key padded to 8. "F12"
        // precedes "F2" because '1' is below '2', and birth "0" precedes "18480101" because '0' is
        // below '1'.
        std::string key = family + std::string(21 - family.size(), ' ') + birth +
                          std::string(8 - birth.size(), ' ');
        return key + "\t" + family + "\t" + child + "\t\t\t\n";
    };
    const std::vector<std::string> expected = {
        link("F12", "0", "I9"),        link("F12", "18480101", "I7"), link("F12", "18500312", "I8"),
        link("F2", "0", "I3"),         link("F2", "17990000", "I1"),  link("F3", "18000101", "I2"),
    };
    WriteSortFiles({{TmpChildLinks, JoinLines({expected[5], expected[2], expected[4], expected[0],
                                               expected[3], expected[1]})}});
    ASSERT_TRUE(SortAll(Schedule::Balanced));
    EXPECT_EQ(ReadFile(PathOf(TmpChildLinks)), JoinLines(expected));
}

TEST_F(SortTest, IndexMainLineBeforeAlternatesByPosition) {
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        // The I1 lines must come out by numeric position (3, 9, 10) even though "10" precedes "9"
        // as bytes. I10 falls between I1 and I2 by its id text.
        WriteFile(dir / "_tmp-Ix.dat", "I2\t5\t0\nI1\t10\t1\nI1\t9\t1\nI10\t1\t0\nI1\t3\t0\n");
        view.calls.clear();
        ASSERT_TRUE(MakeSort(ctx, schedule)->SortIndexFile());
        EXPECT_EQ(ReadFile(dir / "_tmp-Ix.dat"), "I1\t3\t0\nI1\t9\t1\nI1\t10\t1\nI10\t1\t0\nI2\t5\t0\n");
        // The index sort sets its stage text before its progress range.
        EXPECT_EQ(view.calls[0], "SetStageText Sorting Index");
        EXPECT_EQ(view.calls[1], "SetProgressRange 1");
    }
}

TEST_F(SortTest, IndexOfFewerThanTwoLinesIsFatalWithoutMessage) {
    // An empty index and a one-line index both fail: FatalFlag is set, no message is shown and the
    // file is left as it was.
    for (const char* content : {"", "I1\t0\t0\n"}) {
        WriteFile(dir / "_tmp-Ix.dat", content);
        // Reset so each content is checked for its own fatal flag.
        ctx.FatalFlag = 0;
        {
            // The block ends the sort object's life before the flag and the file are checked.
            SortRoutines sort(ctx);
            EXPECT_FALSE(sort.SortIndexFile());
        }
        EXPECT_EQ(ctx.FatalFlag, 1);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(ReadFile(dir / "_tmp-Ix.dat"), content);
    }
}

// Reversed input of 145 runs: the cascade goes through seven passes, the
// sort merges them in memory at once.
TEST_F(SortTest, ReversedInputOfManyRunsAndPasses) {
    // 145 × 24 = 3480 lines. With runs of 24 lines from reversed input, that is 145 runs.
    std::vector<std::string> input = ReversedIndividuals(145 * 24);
    // Computed once under C and compared byte for byte with each schedule's output.
    std::vector<std::string> reference = ReferenceSort(input, NameKey, "C");
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        WriteSortFiles({{TmpIndividuals, JoinLines(input)}});
        ASSERT_TRUE(SortAll(schedule));
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), JoinLines(reference));
        EXPECT_TRUE(Leftovers().empty());
    }
}

// The sort writes the same file as the cascade of passes, byte for byte,
// with the same calls to the window (the merge's extra looks at the window
// aside) and the same run log: in memory, and in chunks of a small memory
// budget, more of them than there are chunk files for the larger inputs.
TEST_F(SortTest, BalancedScheduleMatchesTheCascade) {
    struct Input {
        std::string what;
        int table;
        SortKeyKind kind;
        std::vector<std::string> lines;
        // -1 is the limit used when an input sets none; TearDown restores the same value.
        int selectionLimit = -1;
    };
    std::vector<Input> inputs;
    // Each reversed input has runs × 24 lines; for example, 47 gives 1128 lines in 47 runs.
    for (int runs : {1, 12, 13, 23, 24, 47, 145})
        inputs.push_back({"reversed, runs " + std::to_string(runs), TmpIndividuals, NameKey,
                          ReversedIndividuals(runs * 24)});
    for (int count : {3, 50, 700, 2500, 6000})
        inputs.push_back({"random " + std::to_string(count), TmpIndividuals, NameKey,
                          RandomIndividuals(count, unsigned(count), 40)});
    // With distinct 1, every line has the same key, so only the order of equal keys is at stake.
    inputs.push_back({"all keys equal", TmpIndividuals, NameKey, RandomIndividuals(1500, 7, 1)});
    // Only two keys, with the selection limited to 3 as with SelectionAllocationLimit.
    inputs.push_back({"two keys, small selection", TmpIndividuals, NameKey,
                      RandomIndividuals(1000, 8, 2), 3});
    {
        std::vector<std::string> sorted = ReversedIndividuals(2000);
        // Reversing the descending lines yields input that is already in ascending order.
        std::reverse(sorted.begin(), sorted.end());
        inputs.push_back({"already sorted", TmpIndividuals, NameKey, sorted});
    }
    {
        // First columns: empty keys (lines beginning with a tab) among others.
        std::mt19937 rng(99);
        std::vector<std::string> lines;
        for (int i = 0; i < 3000; ++i) {
            unsigned k = rng() % 9;
            // k below 3 gives an empty key, 3 to 5 give "N3" to "N5", and 6 to 8 give "n3" to
            // "n5". For example, k = 7 gives "n4", so the upper- and lower-case keys pair up.
            std::string first = k < 3 ? "" : (k < 6 ? "N" + std::to_string(k) : "n" + std::to_string(k - 3));
            if (i % 97 == 0) first += std::string("\0\0z", 3);   // zero bytes in the key
            lines.push_back(first + "\tnote " + std::to_string(i) + "\n");
        }
        inputs.push_back({"notes with empty keys and zero bytes", TmpNotes, FirstColumnKey, lines});
    }

    // Removes every PumpMessages entry, since the two schedules look at the window a different
    // number of times.
    auto withoutPumps = [](std::vector<std::string> calls) {
        calls.erase(std::remove(calls.begin(), calls.end(), "PumpMessages"), calls.end());
        return calls;
    };
    // Two locales × two budgets × every input × both schedules. The 2000-byte budget forces the
    // chunked path.
    for (const char* localeName : {"C", "en_US.UTF-8"})
    for (size_t budget : {DefaultBudget, size_t(2000)}) {
        LocaleEnv env(localeName);
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(localeName) + ", budget " + std::to_string(budget) + ": " + input.what);
            std::string outputs[2], logs[2];
            std::vector<std::string> calls[2];
            // s = 0 is Balanced and s = 1 is Cascade. The statics are set before every sort
            // because the limit changes from input to input.
            for (int s = 0; s < 2; ++s) {
                SortRoutines::SelectionAllocationLimit = input.selectionLimit;
                SortRoutines::MemoryBudget = budget;
                WriteSortFiles({{input.table, JoinLines(input.lines)}});
                WriteFile(dir / "Logfile.txt", "");
                ASSERT_TRUE(OpenRunLog(ctx.ProgramDir));
                view.calls.clear();
                ASSERT_TRUE(SortAll(kSchedules[s]));
                outputs[s] = ReadFile(PathOf(input.table));
                logs[s] = Log();
                calls[s] = withoutPumps(view.calls);
                EXPECT_TRUE(Leftovers().empty());
            }
            // Asserted first, so logs and calls are compared only for identical files. The
            // reference check then confirms that the shared output really is sorted.
            ASSERT_EQ(outputs[0], outputs[1]);
            EXPECT_EQ(logs[0], logs[1]);
            EXPECT_EQ(calls[0], calls[1]);
            ExpectSortedLike(outputs[0], ReferenceSort(input.lines, input.kind, localeName), input.kind,
                             localeName);
        }
    }
}

TEST_F(SortTest, ProgressStepsEveryFortyLines) {
    WriteSortFiles({{TmpIndividuals, JoinLines(ReversedIndividuals(1000))}});
    ASSERT_TRUE(SortAll(Schedule::Balanced));
    // 1000 lines at one step per 40 lines make 25 steps, against a range of 26.
    EXPECT_EQ(view.calls.front(), "SetProgressRange 26");
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "StepProgressBar"), 25);
}

// Cancel is seen at the next look at the window: however the file is
// sorted, in memory or in chunks with their merges, no more than a bounded
// number of lines is handled between two looks.
TEST_F(SortTest, LooksAtTheWindowAfterABoundedNumberOfLines) {
    // 6000 lines with up to 3000 distinct keys, sorted under the default budget, then 20000 and
    // 1000 bytes.
    const std::vector<std::string> input = RandomIndividuals(6000, 4, 3000);
    for (size_t budget : {DefaultBudget, size_t(20000), size_t(1000)}) {
        SCOPED_TRACE(budget);
        SortRoutines::MemoryBudget = budget;
        WriteSortFiles({{TmpIndividuals, JoinLines(input)}});
        SortRoutines sort(ctx);
        ASSERT_TRUE(sort.SortTempFiles());
        // Whatever the path, no stretch between two looks at the window may exceed MergePumpLines.
        EXPECT_LE(sort.LongestStretchWithoutPump(), SortRoutines::MergePumpLines);
        // The merges look at the window too, beside the steps of the reading.
        EXPECT_GT(std::count(view.calls.begin(), view.calls.end(), "PumpMessages"),
                  std::count(view.calls.begin(), view.calls.end(), "StepProgressBar"));
        // Cleared at the end, so the next budget counts only its own calls.
        view.calls.clear();
    }
}

// A cancel seen during a merge stops the sort there, with the notice.
TEST_F(SortTest, CancelDuringAMergeStopsIt) {
    // 6000 lines at one step per 40 lines make 150 steps, so a cancel at look 152 falls just after
    // reading.
    const std::string input = JoinLines(RandomIndividuals(6000, 4, 3000));
    WriteSortFiles({{TmpIndividuals, input}});
    // 150 steps read the file; the pumps after them come from the merge.
    view.cancelAt = 152;
    EXPECT_FALSE(SortAll(Schedule::Balanced));
    EXPECT_EQ(ctx.CancelFlag, 1);
    // The cancelled sort must leave the individuals file byte for byte as written.
    EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), input);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SortTest, CancelLeavesTheFileUnchangedAndNoScratchFile) {
    const std::string input = JoinLines(ReversedIndividuals(2000));
    // Pump 30 reads line 1160: the cascade is in its third pass by then.
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        // The two-line families file follows the individuals, so it must still read F2 before F1
        // after the cancel.
        WriteSortFiles({{TmpIndividuals, input}, {TmpFamilies, "F2\tx\nF1\ty\n"}});
        ctx.CancelFlag = 0;
        // The view counts looks across sorts, so the counter, cancel point and messages are reset
        // for each schedule.
        view.pumps = 0;
        view.cancelAt = 30;
        view.messages.clear();
        EXPECT_FALSE(SortAll(schedule));
        EXPECT_EQ(ctx.CancelFlag, 1);
        EXPECT_EQ(ctx.FatalFlag, 0);
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), input);
        EXPECT_EQ(ReadFile(PathOf(TmpFamilies)), "F2\tx\nF1\ty\n");
        EXPECT_TRUE(Leftovers().empty());
        EXPECT_EQ(view.messages, std::vector<std::string>{"Kinloom: GEDCOM File Processing Canceled    "});
    }
}

TEST_F(SortTest, FailuresReportTheirErrorAndKeepTheFile) {
    struct Failure {
        const char* what;
        Schedule schedule;
        std::string blocked;   // scratch name made unwritable ("" none)
        bool directory;        // a directory in its way instead of a full device
        std::string text;
    };
    // Each case blocks one scratch name and expects its error code and text: sr008 while a run is
    // formed, sr006 for a merge output, and sr001 when a run file cannot be created.
    const Failure failures[] = {
        {"run being formed", Schedule::Cascade, "_sort003.dat", false,
         "\nFatal Error #sr008 writing to file: _sort003.dat    \n"},
        {"run being formed", Schedule::Balanced, "_sort003.dat", false,
         "\nFatal Error #sr008 writing to file: _sort003.dat    \n"},
        {"merge output", Schedule::Cascade, "_sort023.dat", false,
         "\nFatal Error #sr006 writing to file: _sort023.dat    \n"},
        {"merge output", Schedule::Balanced, "_sort023.dat", false,
         "\nFatal Error #sr006 writing to file: _sort023.dat    \n"},
        {"merge of every chunk file into one", Schedule::Balanced, "_sort022.dat", false,
         "\nFatal Error #sr006 writing to file: _sort022.dat    \n"},
        {"run file cannot be created", Schedule::Balanced, "_sort005.dat", true,
         "Fatal Error #sr001 opening file: _sort005.dat    \n"},
    };
    // About 16 lines to a chunk: 45 chunks, more than the chunk files.
    SortRoutines::MemoryBudget = 1000;
    // 30 × 24 = 720 lines, which at about 16 lines a chunk gives the 45 chunks.
    const std::string input = JoinLines(ReversedIndividuals(30 * 24));
    for (const Failure& f : failures) {
        SCOPED_TRACE(std::string(f.what) + ", " + ScheduleName(f.schedule));
        WriteSortFiles({{TmpIndividuals, input}});
        std::string blocked = dir / f.blocked;
        // A directory under the scratch name makes creating that file fail; otherwise
        // FailWritesToRunFile makes writes to it fail.
        if (f.directory) std::filesystem::create_directory(blocked);
        else FailWritesToRunFile(f.blocked);
        ctx.FatalFlag = 0;
        view.messages.clear();

        EXPECT_FALSE(SortAll(f.schedule));
        // Cleared right after the sort so the checks below and the next case are not affected.
        FailWritesToRunFile("");
        EXPECT_EQ(ctx.FatalFlag, 1);
        // The view shows the text with a "SortRoutines: " prefix, and the run log contains the
        // same text.
        EXPECT_EQ(view.messages, std::vector<std::string>{"SortRoutines: " + f.text});
        EXPECT_NE(Log().find(f.text), std::string::npos);
        EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), input);
        // The blocking directory is removed before Leftovers, so only names the sort left behind
        // count.
        std::filesystem::remove(blocked);
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(SortTest, MissingFilesReportTheirNames) {
    // All six files are written empty, then the families file is removed. No index file is written
    // in this test, so both calls fail.
    WriteSortFiles({});
    std::filesystem::remove(PathOf(TmpFamilies));
    {
        SortRoutines sort(ctx);
        EXPECT_FALSE(sort.SortTempFiles());
        EXPECT_FALSE(sort.SortIndexFile());
    }
    EXPECT_EQ(ctx.FatalFlag, 1);
    // The missing temp file is named without its directory, while the missing index is named by
    // its full path.
    EXPECT_EQ(view.messages,
              (std::vector<std::string>{"SortRoutines: \nFatal Error #sr012 opening file: _tmp-Fa.dat    \n",
                                        "SortRoutines: \nFatal Error #sr014 opening file: " +
                                            (dir / "_tmp-Ix.dat") + "    \n"}));
}

TEST_F(SortTest, SmallerSelectionWhenMemoryRunsShort) {
    std::vector<std::string> input = RandomIndividuals(500, 3, 500);
    // The limit shrinks the selection to the 8 that SelectionSize reports, and the sort must still
    // produce a correctly sorted file.
    SortRoutines::SelectionAllocationLimit = 10;
    WriteSortFiles({{TmpIndividuals, JoinLines(input)}});
    {
        SortRoutines sort(ctx);
        EXPECT_EQ(sort.SelectionSize(), 8);
        ASSERT_TRUE(sort.SortTempFiles());
    }
    ExpectSortedLike(ReadFile(PathOf(TmpIndividuals)), ReferenceSort(input, NameKey, "C"), NameKey, "C");

    // With no buffer at all the sort fails instead of losing the file.
    SortRoutines::SelectionAllocationLimit = 1;
    WriteSortFiles({{TmpIndividuals, JoinLines(input)}});
    {
        SortRoutines sort(ctx);
        EXPECT_EQ(sort.SelectionSize(), 0);
        EXPECT_FALSE(sort.SortTempFiles());
    }
    EXPECT_EQ(ctx.FatalFlag, 1);
    EXPECT_EQ(ReadFile(PathOf(TmpIndividuals)), JoinLines(input));
}

// When the input runs out, the emptied buffer leaves the selection even
// though another waiting line has an empty key too (a line beginning with a
// tab): that line is written, not the emptied buffer's old line again.
TEST_F(SortTest, EmptyKeyWaitingAtTheEndOfInputIsNeitherLostNorDoubled) {
    std::vector<std::string> input;
    // 24 lines keyed "B" come first, followed by one empty-key line and one "C" line.
    for (int i = 0; i < 24; ++i) input.push_back("B\tb" + std::to_string(i) + "\n");
    input.push_back("\tempty\n");
    input.push_back("C\tc\n");
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        WriteSortFiles({{TmpNotes, JoinLines(input)}});
        ASSERT_TRUE(SortAll(schedule));
        std::vector<std::string> got = SplitLines(ReadFile(PathOf(TmpNotes)));
        ASSERT_EQ(got.size(), input.size());
        // The empty key sorts first and "C" last; the multiset check below catches a lost or
        // doubled line.
        EXPECT_EQ(got.front(), "\tempty\n");
        EXPECT_EQ(got.back(), "C\tc\n");
        std::sort(got.begin(), got.end());
        std::sort(input.begin(), input.end());
        EXPECT_EQ(got, input);
    }
}

TEST_F(SortTest, LongLinesStayWholeAndALastLineGetsItsNewline) {
    // The 50,003-byte line must come out whole. "N2\tlast" has no newline and gains one, since it
    // is no longer the last line.
    const std::string longLine = "N3\t" + std::string(50000, 'x') + "\n";
    for (Schedule schedule : kSchedules) {
        SCOPED_TRACE(ScheduleName(schedule));
        WriteSortFiles({{TmpNotes, longLine + "N1\tshort\nN2\tlast"}});
        ASSERT_TRUE(SortAll(schedule));
        EXPECT_EQ(ReadFile(PathOf(TmpNotes)), "N1\tshort\nN2\tlast\n" + longLine);
    }
}

}  // namespace
