// The index handed from DBCreateIndex to DBIndiRefSwap in memory must give
// every lookup, run-log entry and progress step the index file gave, and a
// run that hands it over must neither write nor need that file. Cancel and a
// lack of memory end the hand-over as they end the file's writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "passes/DBCreateIndex.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/PassTestSupport.h"
#include "run/Logs.h"
#include "run/RunFiles.h"
#include "sort/SortRoutines.h"

namespace {

std::string Individual(const std::string& mark, const std::string& xref) {
    return Row({"Smith", "John", "1850/", "M", mark, xref, "", "", "", "", "", "", "", "", ""});
}

using Names = std::vector<std::pair<std::string, std::string>>;   // alternate-name mark, identifier

// Duplicate identifiers, alternate names (marked "01"), case and accents
// the byte order sorts apart, and a line without an identifier.
Names Mixed() {
    return {{"", "I10"},  {"", "i2"},        {"A", "I2"},    {"01", "I2"},   {"", "\xC9mile"},
            {"", "Emile"}, {"", "\xC3\xA9mile"}, {"", ""},   {"A", "I10"},   {"01", "I10"},
            {"01", "I10"}, {"", "I1"},       {"", "I1"},     {"01", "i2"},   {"", "@x@"}};
}

// Identifiers longer than an entry holds, cut to a shared first part whose
// lines then need sorting.
Names Long() {
    const std::string shared(IdWidth, 'L');
    return {{"", shared + "B"}, {"01", shared + "A"}, {"", shared + "A"}, {"", shared}, {"", "I1"}, {"", "I2"}};
}

// An individual line of empty leading columns with the longest identifier a
// piece of it can hold: its index line, entry 10 on, is longer than a pass
// reads at once and comes from the file in pieces, each an index line.
const std::string LongestIdentifier(PassLineSize - 6, 'X');
const std::string LongestLine = "\t\t\t\t\t" + LongestIdentifier + "\n";

// Enough lines for several sorted blocks and the second thread's part.
Names Many() {
    Names names;
    const int people = 2 * int(DBCreateIndex::SortBlockLines) + 321;
    for (int i = 0; i < people; ++i) {
        const std::string xref = (i % 5 == 0 ? "LONGPREFIX-" : "I") + std::to_string((i * 7919) % (people + 13));
        names.push_back({i % 7 == 3 ? "01" : "", xref});
    }
    return names;
}

struct Outcome {
    std::vector<std::string> lookups, calls;
    std::string log;
    uint32_t entries = 0;
    bool operator==(const Outcome&) const = default;
};

class IndexHandOverTest : public RunLogTest<CancelingView> {
protected:
    void TearDown() override {
        DBCreateIndex::UseSecondThread = true;
        DBCreateIndex::SecondThreadMinBytes = DefaultMinBytes;
        DBCreateIndex::HandOverFindsNoMemory = false;
        FailWritesToRunFile("");
        RunLogTest::TearDown();
    }
    static inline const uint64_t DefaultMinBytes = DBCreateIndex::SecondThreadMinBytes;


    void WriteIndividuals(const Names& names, const std::string& more = "") {
        std::string in;
        for (const auto& [mark, xref] : names) in += Individual(mark, xref);
        WriteFile(dir / "_tmp-In.dat", in + more);
    }

    // The index made and loaded through its file, or handed over; then
    // every identifier (and its first IdWidth characters) looked up, and
    // LongestIdentifier.
    Outcome Convert(const Names& names, const std::string& more, bool handOver) {
        Restart();
        WriteIndividuals(names, more);
        std::filesystem::remove(dir / "_tmp-Ix.dat");
        IndexHandOver lines;
        EXPECT_TRUE(DBCreateIndex(ctx).Run(handOver ? &lines : nullptr));
        EXPECT_EQ(FileExists(dir / "_tmp-Ix.dat"), !handOver);
        DBIndiRefSwap swap(ctx);
        EXPECT_TRUE(swap.AllocateArray(Counters.IndexEntries));
        EXPECT_TRUE(handOver ? swap.LoadIndexArray(lines) : swap.LoadIndexArray());
        EXPECT_TRUE(lines.Lines.empty() && lines.Text.empty());
        Outcome out;
        Names looked = names;
        looked.push_back({"", LongestIdentifier});
        for (const auto& name : looked) {
            for (const std::string& xref : {name.second, name.second.substr(0, IdWidth)}) {
                char list[AltListSize] = {}, number[16] = {};
                const int first = swap.FindIndiNo(xref.c_str(), list, false);
                swap.FindIndiNo(xref.c_str(), list, true);
                const char* text = swap.EntryText(xref.c_str(), number);
                out.lookups.push_back(xref + " " + std::to_string(first) + " " + list + " " + (text ? text : "-"));
            }
        }
        for (const std::string& call : view.calls)
            if (call != "PumpMessages") out.calls.push_back(call);
        out.log = ReadFile(dir / "Logfile.txt");
        out.entries = Counters.IndexEntries;
        return out;
    }
};

}  // namespace

TEST_F(IndexHandOverTest, LookupsAreThoseOfTheIndexFile) {
    DBCreateIndex::SecondThreadMinBytes = 0;
    const struct {
        const char* what;
        Names names;
        std::string more;   // further individual lines
        bool second;
    } cases[] = {
        {"mixed identifiers", Mixed(), "", false},
        {"long identifiers", Long(), "", false},
        {"an index line in pieces", Mixed(), LongestLine + LongestLine, false},
        {"several blocks, one thread", Many(), "", false},
        {"several blocks, two threads", Many(), "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBCreateIndex::UseSecondThread = c.second;
        const Outcome file = Convert(c.names, c.more, false);
        const Outcome handed = Convert(c.names, c.more, true);
        EXPECT_EQ(handed.lookups, file.lookups);
        EXPECT_EQ(handed.calls, file.calls);
        EXPECT_EQ(handed.log, file.log);
        EXPECT_EQ(handed.entries, file.entries);
    }
}

TEST_F(IndexHandOverTest, HandedOverTheIndexFileIsNeitherOpenedNorWritten) {
    WriteIndividuals(Mixed());
    // Either would fail: a directory where the file goes, and writes to it.
    std::filesystem::create_directory(dir / "_tmp-Ix.dat");
    FailWritesToRunFile("_tmp-Ix.dat");
    IndexHandOver lines;
    ASSERT_TRUE(DBCreateIndex(ctx).Run(&lines));
    EXPECT_EQ(ctx.FatalFlag, 0);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(lines.Lines.size(), Mixed().size());
    // The run log still names the file the index sort showed.
    EXPECT_NE(ReadFile(dir / "Logfile.txt").find("\nSorting file: " + (dir / "_tmp-Ix.dat") + "\n"),
              std::string::npos);
    EXPECT_EQ(TempFileTable[TmpIndex].Handle, nullptr);
}

TEST_F(IndexHandOverTest, CancelEndsTheHandOverAtTheSameLookAsTheFile) {
    DBCreateIndex::UseSecondThread = false;
    const Names names = Many();
    WriteIndividuals(names);
    IndexHandOver lines;
    ASSERT_TRUE(DBCreateIndex(ctx).Run(&lines));
    const int people = int(names.size());
    const int reading = (people + 99) / 100, blocks = 3;
    const int merging = people / int(DBCreateIndex::MergePumpLines);
    ASSERT_EQ(view.pumps, reading + blocks + merging + (people + 39) / 40);

    for (int cancelAt : {5, reading + 2, reading + blocks + 2, reading + blocks + merging + 3}) {
        SCOPED_TRACE(cancelAt);
        std::vector<std::string> messages[2];
        std::string logs[2];
        for (bool handOver : {false, true}) {
            Restart();
            view.cancelAt = cancelAt;
            EXPECT_FALSE(DBCreateIndex(ctx).Run(handOver ? &lines : nullptr));
            EXPECT_EQ(view.pumps, cancelAt);
            EXPECT_EQ(ctx.FatalFlag, 0);
            messages[handOver] = view.messages;
            logs[handOver] = ReadFile(dir / "Logfile.txt");
        }
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(logs[1], logs[0]);
        // Canceled before the index was whole, nothing is handed over.
        if (cancelAt < reading + blocks + merging) {
            EXPECT_TRUE(lines.Lines.empty());
        }
    }
}

TEST_F(IndexHandOverTest, NoMemoryForTheHandOverIsReportedAsTheIndexSortReportsIt) {
    WriteIndividuals(Mixed());
    DBCreateIndex::HandOverFindsNoMemory = true;
    IndexHandOver lines;
    EXPECT_FALSE(DBCreateIndex(ctx).Run(&lines));
    EXPECT_EQ(ctx.FatalFlag, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{std::string("SortRoutines: ") + SortRoutines::NoMemoryText()});
    const std::string log = ReadFile(dir / "Logfile.txt");
    EXPECT_NE(log.find(SortRoutines::NoMemoryText()), std::string::npos);
    EXPECT_EQ(log.find("Sorting file: "), std::string::npos);
    EXPECT_TRUE(lines.Lines.empty());
    EXPECT_EQ(TempFileTable[TmpIndividuals].Handle, nullptr);
}
