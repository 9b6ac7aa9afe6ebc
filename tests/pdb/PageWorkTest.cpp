// The work of the viewer's pages on databases made to be costly: notes whose
// ids all share one string hash, references repeated thousands of times,
// and distinct references that multiply. The work is counted (entries read,
// note ids compared), never timed.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"
#include "support/FloodDatabases.h"

namespace {

uint64_t EntriesRead(const DatabaseFile& file) { return file.WorkDone().entries; }

TEST(NoteIds, CraftedIdsShareOneHash) {
    const std::vector<std::string> ids = flood::CollidingIds(500);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (const std::string& id : ids) {
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_of(std::string("\0\t\n\r", 4)), std::string::npos);
    }
#ifdef __GLIBCXX__
    const size_t hash = std::hash<std::string>()(ids[0]);
    for (const std::string& id : ids) EXPECT_EQ(std::hash<std::string>()(id), hash);
#endif
}

// Every note found, by its id, with as many comparisons as a binary search
// of that many ids makes, whether the ids were made to collide or not.
TEST(NoteIds, LookupsCostTheSameForCraftedAndOrdinaryIds) {
    constexpr size_t Count = 4000;
    const uint64_t perLookup = uint64_t(std::ceil(std::log2(double(Count)))) + 1;
    struct Case {
        const char* name;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{"ordinary", flood::OrdinaryIds(Count)}, {"colliding", flood::CollidingIds(Count)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = DatabaseFile::FromBytes(flood::Pack(flood::NoteFlood(c.ids)));
        Genealogy tree(*file);
        for (size_t i = 0; i < Count; ++i) {
            const auto note = tree.Note(c.ids[i]);
            ASSERT_TRUE(note) << i;
            ASSERT_EQ(*note, std::to_string(i));
        }
        EXPECT_LE(tree.NoteComparisons(), Count * perLookup);
        EXPECT_FALSE(tree.Note("no such id"));
        EXPECT_FALSE(tree.Note(c.ids[0] + "!"));
        // The pages and the Problems list find the notes named by John's
        // name, his occupation and its citation.
        const PersonInfo p = tree.Person(1);
        EXPECT_EQ(p.note, std::to_string(Count - 1));
        ASSERT_EQ(p.events.size(), 1u);
        EXPECT_EQ(p.events[0].note, std::to_string(Count - 3));
        ASSERT_EQ(p.events[0].citations.size(), 1u);
        EXPECT_EQ(p.events[0].citations[0].note, std::to_string(Count - 2));
        const uint64_t before = tree.NoteComparisons();
        EXPECT_TRUE(tree.FindProblems().empty());
        EXPECT_LE(tree.NoteComparisons() - before, 3 * perLookup);
    }
}

TEST(NoteIds, TheFirstOfTwoNotesWithOneIdIsFound) {
    auto sections = flood::Family();
    sections[8] = {"N2\tsecond", "N1\tfirst", "N1\tlater", "N0\tzero"};
    auto file = DatabaseFile::FromBytes(flood::Pack(sections));
    Genealogy tree(*file);
    EXPECT_EQ(tree.Note("N1").value_or(""), "first");
    EXPECT_EQ(tree.Note("N0").value_or(""), "zero");
    EXPECT_EQ(tree.Note("N2").value_or(""), "second");
}

// A reference repeated in a list is one item with its count: John's
// occupation named 32,000 times, citing its source 32,000 times, is read
// once, and so are his repeated alternate names, spouse family and
// citations.
TEST(PageWork, RepeatedReferencesAreReadOnceAndCounted) {
    struct Case {
        size_t times, otherTimes;
    };
    for (const Case c : {Case{32000, 1}, Case{2000, 2000}}) {
        SCOPED_TRACE(c.times);
        auto file = DatabaseFile::FromBytes(flood::Pack(flood::MultipliedReferences(c.times, c.otherTimes)));
        Genealogy tree(*file);
        uint64_t before = EntriesRead(*file);
        const PersonInfo p = tree.Person(1);
        EXPECT_LE(EntriesRead(*file) - before, 60u);
        EXPECT_EQ(p.names, (std::vector<std::string>{"John Smith", "Johnny Smythe"}));
        ASSERT_EQ(p.events.size(), 1u);
        EXPECT_EQ(p.events[0].times, c.times);
        ASSERT_EQ(p.events[0].citations.size(), 1u);
        EXPECT_EQ(p.events[0].citations[0].times, c.times);
        EXPECT_EQ(p.events[0].citations[0].sourceTitle, "Parish Register of Leeds");
        ASSERT_EQ(p.citations.size(), 1u);
        EXPECT_EQ(p.citations[0].times, c.otherTimes);
        EXPECT_EQ(p.spouseFamilies, std::vector<uint32_t>{0});
        ASSERT_EQ(p.families.size(), 1u);
        EXPECT_EQ(p.families[0].times, c.otherTimes);
        ASSERT_EQ(p.families[0].children.size(), 1u);
        EXPECT_EQ(p.families[0].children[0].name, "Mary Smith");
        EXPECT_EQ(p.moreEvents + p.moreCitations + p.moreFamilies + p.moreNames, 0u);
        // The Problems list reads every entry about once.
        before = EntriesRead(*file);
        EXPECT_TRUE(tree.FindProblems().empty());
        EXPECT_LE(EntriesRead(*file) - before, 40u);
    }
}

// Distinct references can still multiply (1,500 events each citing the
// same 250 citations): the page stops its lists at its limit and counts
// what it left out.
TEST(PageWork, MultiplyingReferencesStopAtThePageLimit) {
    constexpr size_t Events = 1500, Citations = 250;
    auto file = DatabaseFile::FromBytes(flood::Pack(flood::CrossReferences(Events, Citations)));
    Genealogy tree(*file);
    const uint64_t before = EntriesRead(*file);
    const PersonInfo p = tree.Person(1);
    const uint64_t read = EntriesRead(*file) - before;
    EXPECT_LE(read, Genealogy::PageEntryLimit + 16);
    EXPECT_GE(read, Genealogy::PageEntryLimit);
    EXPECT_EQ(p.events.size() + p.moreEvents, Events);
    EXPECT_GT(p.moreEvents, 0u);
    ASSERT_FALSE(p.events.empty());
    EXPECT_EQ(p.events[0].citations.size(), Citations);
    // The last event built was cut short; those after it were not built.
    const EventInfo& last = p.events.back();
    EXPECT_EQ(last.citations.size() + last.moreCitations, Citations);
    // The next page starts with a fresh allowance.
    const FamilyInfo f = tree.Family(0);
    EXPECT_EQ(f.children.size(), 1u);
}

// Broken references: the same fault repeated in one column is one problem
// with its count, the quoted column is cut short, and a list stopped at its
// limit counts the problems it leaves out.
TEST(PageWork, ProblemsAreCountedNotRepeated) {
    auto sections = flood::Family();
    std::string repeated, distinct;
    for (int i = 0; i < 10000; ++i) repeated += "E99";
    for (int i = 0; i < 3000; ++i) distinct += "S" + std::to_string(100 + i);
    sections[0][2] = "Smith\tMary\t1880/\tF\t\tI3\t\t\t0\tB4\t" + repeated + "\t\t" + distinct;
    auto file = DatabaseFile::FromBytes(flood::Pack(sections));
    Genealogy tree(*file);
    size_t more = 0;
    const std::vector<DatabaseProblem> problems = tree.FindProblems(100, &more);
    ASSERT_EQ(problems.size(), 100u);
    EXPECT_EQ(problems[0].text, "individuals 2, column 11 (\"" + repeated.substr(0, 60) +
                                    "...\"): E99 points past the events (7) (10000 times)");
    EXPECT_EQ(problems[1].text.rfind("individuals 2, column 13 (\"S100S101S102", 0), 0u);
    EXPECT_NE(problems[1].text.find("...\"): S100 points past the citations (1)"), std::string::npos);
    EXPECT_EQ(more, 3000u - 99u);
}

}  // namespace
