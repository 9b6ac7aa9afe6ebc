// The parse stage over whole files: the bundled sample of a few hundred
// people, and a generated file of thousands for the memory the reader needs.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gedcom/GedcomTestSupport.h"
#include "run/FileLayouts.h"

using namespace gedcom_test;

namespace {

// Splits on tabs and keeps every empty column, so "a\t\tb\t" gives four columns with the last one
// empty, and an empty line gives one empty column.
Strings Columns(const std::string& line) {
    Strings cols;
    size_t begin = 0;
    while (true) {
        const size_t end = line.find('\t', begin);
        cols.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return cols;
        begin = end + 1;
    }
}

// A column of a line split by Columns, by its name in the file's layout.
template <ColumnLayout E>
const std::string& At(const Strings& columns, E column) {
    // Layout values count columns from 1, hence the minus one; at() throws on a line with too few
    // columns.
    return columns.at(size_t(column) - 1);
}

// The numbers of a list of ids such as "E13E9E40" or "B3D7", by letter.
std::vector<std::pair<char, long>> IdList(const std::string& text) {
    // Each id is one character of any kind followed by its digits. "B3D7" gives (B,3) and (D,7),
    // and a letter with no digits, as in "S", gives -1.
    std::vector<std::pair<char, long>> ids;
    for (size_t i = 0; i < text.size();) {
        const char letter = text[i++];
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        ids.push_back({letter, end > i ? std::stol(text.substr(i, end - i)) : -1});
        i = end;
    }
    return ids;
}

// Only all-digit ids count as numbers; an id such as "N9" does not.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Every id in [0, count) is referenced exactly once.
void ExpectEachOnce(const std::map<long, int>& references, size_t count, const char* what) {
    // A map size equal to count, together with every key lying in range, means the keys are
    // exactly 0 to count-1.
    EXPECT_EQ(references.size(), count) << what;
    for (const auto& [id, times] : references) {
        EXPECT_TRUE(id >= 0 && size_t(id) < count) << what << " " << id;
        EXPECT_EQ(times, 1) << what << " " << id;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under AddressSanitizer; Clang reports it through __has_feature,
// which is tested only after it is known to exist.
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

// Returns the number after the first occurrence of name, with atol skipping the spaces before it,
// or -1 when the name is absent; "VmHWM:   5120 kB" gives 5120, in kB.
long FieldOf(const char* status, const char* name) {
    const char* at = std::strstr(status, name);
    return at ? std::atol(at + std::strlen(name)) : -1;
}

// Where /proc/self/status cannot be opened the text is empty, and FieldOf then gives -1.
std::string ProcStatus() {
    std::ifstream in("/proc/self/status");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ReadersWholeFile, SampleFileGivesTenConsistentFiles) {
    const std::string sample = ReadFile(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged");
    ASSERT_FALSE(sample.empty());
    // whole is set because the sample carries its own header and trailer.
    const ParseOutput out = ParseGedcom(sample, DefaultOptions(), true);
    ASSERT_TRUE(out.parsed);
    const RunCounters& n = out.counters;

    const Strings individuals = out.LinesOf(TmpIndividuals), events = out.LinesOf(TmpEvents),
                  families = out.LinesOf(TmpFamilies), childLinks = out.LinesOf(TmpChildLinks),
                  citations = out.LinesOf(TmpSourceCitations), sources = out.LinesOf(TmpSources),
                  repoCitations = out.LinesOf(TmpRepoCitations), notes = out.LinesOf(TmpNotes);
    // Each temp file must have one line per item its counter counts.
    EXPECT_EQ(individuals.size(), n.Names);
    EXPECT_EQ(events.size(), n.Events);
    EXPECT_EQ(childLinks.size(), n.ChildLinks);
    EXPECT_EQ(families.size(), n.Families);
    EXPECT_EQ(citations.size(), n.Citations);
    EXPECT_EQ(sources.size(), n.Sources);
    EXPECT_EQ(repoCitations.size(), n.RepoCitations);
    EXPECT_EQ(out.LinesOf(TmpRepositories).size(), n.Repositories);
    EXPECT_EQ(notes.size(), n.Notes);
    EXPECT_EQ(out.LinesOf(TmpGeneral).size(), 1u);
    EXPECT_EQ(out.ErrLogLines().size(), n.Warnings);
    EXPECT_EQ(n.Individuals, 350u);
    EXPECT_GT(n.Events, 1000u);
    EXPECT_GT(n.Citations, 100u);

    // Event ids are line numbers in the events file, so eventCodes[id] is the code of event id.
    std::vector<int> eventCodes;
    for (const std::string& line : events) eventCodes.push_back(std::stoi(At(Columns(line), EventColumn::Code)));
    std::map<long, int> eventRefs, citationRefs, repoCitationRefs, gatheredNoteRefs;
    std::set<std::string> noteIds;
    for (const std::string& line : notes) noteIds.insert(At(Columns(line), NoteColumn::Id));
    // An empty column means no note. Any other id must be a line of the notes file, and each
    // gathered note, whose id is a number, may be referenced once at most; pointer ids may be
    // shared.
    auto noteRef = [&](const std::string& id) {
        if (id.empty()) return;
        EXPECT_TRUE(noteIds.count(id)) << "note " << id;
        if (IsNumber(id)) ++gatheredNoteRefs[std::stol(id)];
    };
    auto citationList = [&](const std::string& list) {
        for (auto [letter, id] : IdList(list)) {
            EXPECT_EQ(letter, 'S');
            ++citationRefs[id];
        }
    };
    // An event id names the line of its event: the codes fit where the id stands.
    auto eventRef = [&](long id, int lowCode, int highCode, const std::string& where) {
        ++eventRefs[id];
        // An ASSERT inside the lambda returns only from the lambda, so the test goes on with the
        // next id.
        ASSERT_TRUE(id >= 0 && size_t(id) < eventCodes.size()) << where;
        EXPECT_TRUE(eventCodes[id] >= lowCode && eventCodes[id] <= highCode)
            << where << ": E" << id << " has code " << eventCodes[id];
    };

    // Lines whose AltNames column is not exactly two characters long count as main lines, and
    // there must be one per individual.
    uint32_t mainLines = 0;
    for (const std::string& line : individuals) {
        const Strings c = Columns(line);
        ASSERT_EQ(c.size(), 15u) << line;
        if (At(c, IndiColumn::AltNames).size() != 2) ++mainLines;
        // B ids must point at events with codes 1 to 3, and D ids at events with codes 4 to 7.
        for (auto [letter, id] : IdList(At(c, IndiColumn::SummaryRefs))) {
            if (letter == 'B')
                eventRef(id, 1, 3, "birth of " + At(c, IndiColumn::XRef));
            else if (letter == 'D')
                eventRef(id, 4, 7, "death of " + At(c, IndiColumn::XRef));
            else ADD_FAILURE() << line;
        }
        for (auto [letter, id] : IdList(At(c, IndiColumn::Events))) {
            EXPECT_EQ(letter, 'E');
            eventRef(id, 1, 55, "events of " + At(c, IndiColumn::XRef));
            // Codes 8 to 17, except 14, never stand among an individual's events.
            EXPECT_TRUE(eventCodes[id] < 8 || eventCodes[id] > 17 || eventCodes[id] == 14) << line;
        }
        noteRef(At(c, IndiColumn::NameNote));
        citationList(At(c, IndiColumn::NameCitations));
    }
    EXPECT_EQ(mainLines, n.Individuals);
    for (const std::string& line : families) {
        const Strings c = Columns(line);
        ASSERT_EQ(c.size(), 8u) << line;
        // Marriage ids point only at events with code 8.
        for (auto [letter, id] : IdList(At(c, FamColumn::Marriage)))
            eventRef(id, 8, 8, "marriage of " + At(c, FamColumn::Id));
        for (auto [letter, id] : IdList(At(c, FamColumn::Events))) {
            eventRef(id, 8, 51, "events of " + At(c, FamColumn::Id));
            // Combined with eventRef's range, family events may only have codes 8 to 17, 45 or 51.
            EXPECT_TRUE(eventCodes[id] <= 17 || eventCodes[id] == 45 || eventCodes[id] == 51) << line;
        }
        noteRef(At(c, FamColumn::Note));
        citationList(At(c, FamColumn::Citations));
    }
    for (const std::string& line : childLinks) {
        const Strings c = Columns(line);
        ASSERT_EQ(c.size(), 6u) << line;
        // Every child link's sort key is exactly 29 characters long.
        EXPECT_EQ(At(c, ChildLinkColumn::SortKey).size(), 29u) << line;
        noteRef(At(c, ChildLinkColumn::Note));
        citationList(At(c, ChildLinkColumn::Citations));
    }
    for (const std::string& line : events) {
        const Strings c = Columns(line);
        ASSERT_EQ(c.size(), 14u) << line;
        noteRef(At(c, EventColumn::Note));
        citationList(At(c, EventColumn::Citations));
    }
    for (const std::string& line : citations) {
        ASSERT_EQ(Columns(line).size(), 8u) << line;
        noteRef(At(Columns(line), CitationColumn::Note));
    }
    for (const std::string& line : repoCitations) {
        ASSERT_EQ(Columns(line).size(), 4u) << line;
        noteRef(At(Columns(line), RepoCitationColumn::Note));
    }
    for (const std::string& line : sources) {
        const Strings c = Columns(line);
        ASSERT_EQ(c.size(), 12u) << line;
        // Each source names at most one repository citation, and each repository citation must be
        // named by exactly one source.
        if (!At(c, SourceColumn::RepoCitation).empty())
            ++repoCitationRefs[std::stol(At(c, SourceColumn::RepoCitation))];
        noteRef(At(c, SourceColumn::Note));
    }
    for (const std::string& line : out.LinesOf(TmpRepositories)) noteRef(At(Columns(line), RepoColumn::Note));

    // The individuals and families together reference every event line exactly once, and the
    // citation lists reference every citation exactly once.
    ExpectEachOnce(eventRefs, n.Events, "event");
    ExpectEachOnce(citationRefs, n.Citations, "citation");
    ExpectEachOnce(repoCitationRefs, n.RepoCitations, "repository citation");
    for (const auto& [id, times] : gatheredNoteRefs) EXPECT_EQ(times, 1) << "note " << id;
}

// The reader holds one record at a time: a file of thousands of people
// needs no more memory than a small one.
TEST(ReadersWholeFile, ThousandsOfPeopleFitInAFewMegabytes) {
    ScratchDir dir;
    const std::string path = dir / "large.ged";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(Header55, f);
        std::fputs("0 @S1@ SOUR\n1 TITL Parish register\n1 REPO @R1@\n0 @R1@ REPO\n1 NAME Archive\n", f);
        const int people = 20000;
        for (int i = 0; i < people; ++i) {
            // Person i is a spouse in family i/2 and a child of family i/4. The odd person of each
            // pair writes the family: i = 3 writes F1 with husband I3 (M) and wife I2 (F).
            const int family = i / 2, parents = i / 4;
            std::fprintf(f,
                         "0 @I%d@ INDI\n1 NAME Given%d /Surname%d/\n2 NOTE A note on the name of person %d\n"
                         "1 SEX %c\n1 BIRT\n2 DATE %d MAR %d\n2 PLAC Leeds, Yorkshire, England\n"
                         "2 SOUR @S1@\n3 PAGE folio %d\n3 QUAY 2\n1 OCCU Farmer\n1 RESI\n2 DATE 1870\n"
                         "2 ADDR %d High Street\n3 CITY Leeds\n1 DEAT\n2 DATE %d\n1 FAMS @F%d@\n"
                         "1 FAMC @F%d@\n2 PEDI birth\n1 NOTE Person %d was invented for a test.\n"
                         "2 CONT It has a second line.\n",
                         i, i, i % 500, i, i % 2 ? 'M' : 'F', i % 28 + 1, 1800 + i % 90, i, i % 200,
                         1890 + i % 60, family, parents, i);
            if (i % 2 == 1)
                std::fprintf(f, "0 @F%d@ FAM\n1 HUSB @I%d@\n1 WIFE @I%d@\n1 MARR\n2 DATE 1850\n"
                                "1 NOTE Family %d\n",
                             family, i, i - 1, family);
        }
        std::fputs("0 TRLR\n", f);
        ASSERT_EQ(std::fclose(f), 0);
    }

    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ctx.Options = DefaultOptions();
    ctx.GedcomPath = path;
    ASSERT_TRUE(GedcomInput.Open(path));
    ASSERT_TRUE(OpenErrLog(ctx));

    // Start the peak afresh where the kernel allows it (writing 5 to
    // clear_refs); otherwise the peak so far stands as the base.
    std::string status = ProcStatus();
    long base = FieldOf(status.c_str(), "VmHWM:");
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        const bool written = std::fputs("5", clear) >= 0;
        // The base becomes the resident size just after the reset, but only when both the write
        // and the close succeed, since a buffered write may fail only on close.
        if (std::fclose(clear) == 0 && written) base = FieldOf(ProcStatus().c_str(), "VmRSS:");
    }
    bool parsed = false;
    {
        // The parser is destroyed inside the block, before the peak is read.
        GedcomParser parser(ctx);
        parsed = parser.ReadHeader() == 0 && parser.ParseGedcomFile();
    }
    // The peak is read before the logs are closed and the counters are copied.
    const long peak = FieldOf(ProcStatus().c_str(), "VmHWM:");
    CloseErrLog();
    const RunCounters counters = Counters;
    ResetRunState();
    SetCurrentView(nullptr);

    ASSERT_TRUE(parsed);
    EXPECT_EQ(counters.Individuals, 20000u);
    // Five events per person plus the MARR of each of the 10000 families.
    EXPECT_EQ(counters.Events, 20000u * 5 + 10000u);
    // _tmp-In.dat has one line per person.
    EXPECT_EQ(Lines(ReadFile(dir / "_tmp-In.dat")).size(), 20000u);
    // A base of -1 means VmHWM or VmRSS could not be read, and the difference below would mean
    // nothing.
    ASSERT_GT(base, 0);
    std::printf("[ reader peak memory above base: %ld kB ]\n", peak - base);
    // The input is about 12 MB; the reader itself needs well under 8 MB.
    // (A sanitizer's quarantine keeps freed memory, so there the figure
    // says nothing about the reader.)
    if (!SanitizedBuild) {
        // 8 * 1024 kB is 8 MB above the base.
        EXPECT_LT(peak - base, 8 * 1024) << "kB above the base";
    }
}
