// Converts the bundled sample GEDCOM file through the whole run and decodes
// the database with the independent reader: every reference must point at an
// entry that exists and is the right one, judged against a minimal reading
// of the GEDCOM file itself. Also checks what a finished, canceled or failed
// run leaves in the program directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "run/FileLayouts.h"
#include "run/Logs.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace {

// A column of a database entry, named by the intermediate file's layout. The
// entries themselves come from the tests' own reader of the database.
template <ColumnLayout E>
const std::string& Col(const PdbEntry& entry, E column) {
    // Converts the named column to its number with EntryColumn, so the checks below follow the
    // intermediate file's layout instead of bare column numbers.
    return entry.col(EntryColumn(column));
}

const std::string SamplePath = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";

// ---- The truth: a minimal reading of the GEDCOM file -----------------------

struct GedCitation {
    std::string source;   // xref of the cited source, "" for a citation given as text
    std::string page;
};

struct GedIndividual {
    std::vector<std::string> names;   // NAME and non-pointer ALIA values
    std::string sex;
    std::vector<std::string> fams, famc;
    std::vector<GedCitation> citations;   // the record's and its first name's
    std::vector<std::string> birthDates, deathDates;
};

// Only the first HUSB, WIFE and MARR of a family are kept, and marriageDate is the DATE under that
// first MARR.
struct GedFamily {
    std::string husband, wife;
    std::vector<GedCitation> citations;
    std::string marriageDate;
    bool married = false;
};

struct GedSource {
    std::string title, repository, callNumber;
};

// Records are kept by xref without their @ signs; childrenOf is built from the individuals' FAMC
// lines, not from the families' CHIL lines.
struct Gedcom {
    std::map<std::string, GedIndividual> individuals;
    std::map<std::string, GedFamily> families;
    std::map<std::string, GedSource> sources;
    std::map<std::string, std::string> repositories;   // xref -> name
    std::set<std::string> notes;                       // xrefs of NOTE records
    std::map<std::string, std::vector<std::string>> childrenOf;   // family -> FAMC individuals
};

std::string StripAt(const std::string& v) {
    // Strips one pair of enclosing @ signs, so "@I1@" gives I1; a value without them is returned
    // as is.
    if (v.size() >= 2 && v.front() == '@' && v.back() == '@') return v.substr(1, v.size() - 2);
    return v;
}

// At least three characters are needed, so "@@" does not count as a pointer.
bool IsPointer(const std::string& v) { return v.size() >= 3 && v.front() == '@' && v.back() == '@'; }

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// The text before its first byte outside ASCII: equal in the GEDCOM file
// (ANSEL) and in the database (Windows-1252).
std::string AsciiPrefix(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (unsigned char)s[i] < 0x80) ++i;
    return s.substr(0, i);
}

std::string NormalDate(std::string d) {
    // Drops a leading calendar escape such as @#DJULIAN@, trims spaces, uppercases and keeps at
    // most 35 characters: "@#DJULIAN@ 1 jan 1700 " becomes "1 JAN 1700". Without a closing @ the
    // text is kept whole.
    if (d.rfind("@#D", 0) == 0) {
        size_t end = d.find('@', 3);
        d = end == std::string::npos ? d : d.substr(end + 1);
    }
    while (!d.empty() && d.front() == ' ') d.erase(0, 1);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    for (char& c : d) c = char(std::toupper((unsigned char)c));
    return d.substr(0, 35);
}

// Reads the file line by line as a level, an optional level-0 xref, a tag and a value. It keeps
// just enough state per record to tell which event a DATE belongs to and which citation a PAGE
// belongs to; each level-0 line starts a new record and resets that state.
Gedcom ReadGedcom(const std::string& path) {
    Gedcom g;
    std::ifstream in(path, std::ios::binary);
    std::string line, type, xref;
    std::string l1Tag;           // the last level-1 tag of the record
    // Counts the names seen in the current record, so that only citations under the first NAME are
    // collected.
    int namesSeen = 0;
    // Where the open citation was pushed and at which level it started; a citationLevel of -1
    // means no citation is open, so PAGE lines are ignored.
    std::vector<GedCitation>* citations = nullptr;
    size_t citationIndex = 0;
    int citationLevel = -1;
    // The birth or death date list of the event being read, or null outside such events.
    std::vector<std::string>* dates = nullptr;
    bool inMarriage = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        int level = -1;
        std::string tag;
        // Lines that do not start with a level number are skipped.
        if (!(words >> level)) continue;
        size_t afterLevel = line.find(' ');
        // Example: "0 @I1@ INDI" gives id "@I1@" and tag INDI; "1 NAME John /Smith/" gives tag
        // NAME and value "John /Smith/". An xref is looked for only at level 0.
        std::string rest = afterLevel == std::string::npos ? "" : line.substr(afterLevel + 1);
        std::string id;
        if (!rest.empty() && rest[0] == '@' && level == 0) {
            size_t sp = rest.find(' ');
            id = rest.substr(0, sp);
            rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
        }
        size_t sp = rest.find(' ');
        tag = rest.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : rest.substr(sp + 1);

        if (level == 0) {
            type = tag;
            xref = StripAt(id);
            namesSeen = 0;
            citations = nullptr;
            citationLevel = -1;
            dates = nullptr;
            inMarriage = false;
            // operator[] creates an empty entry, so a record with no further lines still counts.
            if (type == "INDI") g.individuals[xref];
            if (type == "FAM") g.families[xref];
            if (type == "SOUR") g.sources[xref];
            if (type == "REPO") g.repositories[xref];
            if (type == "NOTE" || (tag.rfind("NOTE", 0) == 0 && !xref.empty())) g.notes.insert(xref);
            continue;
        }
        // A line at or above the citation's level closes it before the line itself is looked at,
        // so a following level-1 SOUR opens a new citation.
        if (citationLevel >= 0 && level <= citationLevel) citationLevel = -1;
        // Any level-1 tag ends the event before it, so a DATE further down belongs only to the
        // event that set dates or inMarriage.
        if (level == 1) {
            l1Tag = tag;
            dates = nullptr;
            inMarriage = false;
        }
        if (type == "INDI") {
            GedIndividual& p = g.individuals[xref];
            if (level == 1 && (tag == "NAME" || (tag == "ALIA" && !IsPointer(value)))) {
                p.names.push_back(value);
                ++namesSeen;
            } else if (level == 1 && tag == "SEX") {
                p.sex = value.substr(0, 1);
            } else if (level == 1 && tag == "FAMS") {
                p.fams.push_back(StripAt(value));
            } else if (level == 1 && tag == "FAMC") {
                p.famc.push_back(StripAt(value));
                g.childrenOf[StripAt(value)].push_back(xref);
            } else if (tag == "SOUR" && (level == 1 || (level == 2 && l1Tag == "NAME" && namesSeen == 1))) {
                citations = &p.citations;
                // A pointer value names the cited source; any other value is a citation given as
                // text, recorded with an empty source.
                citations->push_back({IsPointer(value) ? StripAt(value) : "", ""});
                citationIndex = citations->size() - 1;
                citationLevel = level;
            } else if (level == 1 && (tag == "BIRT" || tag == "CHR" || tag == "BAPM")) {
                dates = &p.birthDates;
            } else if (level == 1 && (tag == "DEAT" || tag == "BURI" || tag == "CREM" || tag == "PROB")) {
                dates = &p.deathDates;
            } else if (level == 2 && tag == "DATE" && dates) {
                dates->push_back(NormalDate(value));
            }
        } else if (type == "FAM") {
            GedFamily& f = g.families[xref];
            if (level == 1 && tag == "HUSB" && f.husband.empty()) f.husband = StripAt(value);
            if (level == 1 && tag == "WIFE" && f.wife.empty()) f.wife = StripAt(value);
            // A later MARR neither sets inMarriage nor replaces the date, because the level-1
            // reset above has already cleared inMarriage.
            if (level == 1 && tag == "MARR" && !f.married) {
                f.married = true;
                inMarriage = true;
            }
            if (level == 2 && tag == "DATE" && inMarriage) f.marriageDate = NormalDate(value);
            if (level == 1 && tag == "SOUR") {
                citations = &f.citations;
                citations->push_back({IsPointer(value) ? StripAt(value) : "", ""});
                citationIndex = citations->size() - 1;
                citationLevel = level;
            }
        } else if (type == "SOUR") {
            GedSource& s = g.sources[xref];
            if (level == 1 && tag == "TITL") s.title = value;
            if (level == 1 && tag == "REPO" && s.repository.empty()) s.repository = StripAt(value);
            if (level == 2 && tag == "CALN" && l1Tag == "REPO" && s.callNumber.empty()) s.callNumber = value;
        } else if (type == "REPO") {
            if (level == 1 && tag == "NAME") g.repositories[xref] = value;
        }
        // A PAGE exactly one level below the open citation sets that citation's page; deeper PAGE
        // lines are ignored.
        if (citationLevel >= 0 && level == citationLevel + 1 && tag == "PAGE")
            (*citations)[citationIndex].page = value;
    }
    return g;
}

// ---- Reading the references of a decoded entry ------------------------------

// "E13E9E40", "B12D14", "A17A18", "@3@7", "S0S7" as (letter, number) pairs.
std::vector<std::pair<char, uint32_t>> Refs(const std::string& text) {
    // Each letter takes the digits that follow it, so "E13E9" gives (E,13) and (E,9). A letter
    // without digits gives UINT32_MAX, which every range check below rejects.
    std::vector<std::pair<char, uint32_t>> refs;
    size_t i = 0;
    while (i < text.size()) {
        char letter = text[i++];
        size_t start = i;
        while (i < text.size() && std::isdigit((unsigned char)text[i])) ++i;
        if (i == start) {
            refs.push_back({letter, UINT32_MAX});   // a letter without a number: broken
            continue;
        }
        refs.push_back({letter, uint32_t(std::stoul(text.substr(start, i - start)))});
    }
    return refs;
}

// Only a non-empty run of digits is a number; on false, n is left as it was.
bool ToNumber(const std::string& s, uint32_t& n) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit((unsigned char)c); }))
        return false;
    n = uint32_t(std::stoul(s));
    return true;
}

// ---- The run ----------------------------------------------------------------

// A view that can act at a chosen PumpMessages call, and remembers the stage
// caption that was showing at every call.
class ScriptedView : public RecordingView {
public:
    int pumps = 0;
    // Zero-based number of the PumpMessages call at which action runs; -1 never matches.
    int actAt = -1;
    std::function<void()> action;
    std::string stage;
    std::vector<std::string> stageAtPump;

    void SetStageText(const std::string& text) override {
        RecordingView::SetStageText(text);
        // Empty captions leave the last stage in place, so every pump is tagged with the stage it
        // happened in.
        if (!text.empty()) stage = text;
    }
    void PumpMessages() override {
        RecordingView::PumpMessages();
        stageAtPump.push_back(stage);
        // The post-increment compares the pump's own number, so an actAt of 0 acts at the first
        // call, after stageAtPump has recorded it.
        if (pumps++ == actAt && action) action();
    }
};

// A run in its own program and output directories, both scratch, so each run starts with nothing
// left over from another.
struct Conversion {
    ScratchDir programDir;
    ScratchDir outputDir;
    ScriptedView view;
    RunContext ctx;

    std::string OutputPath() const { return outputDir / "GenDB-Lore.pdb"; }

    // What the Start command does around the run.
    void Run(const std::string& gedcom = SamplePath) {
        // Resets run state, builds the context for this run's directories, view and GEDCOM file,
        // and runs as Start does. The run must return true even when it was canceled or failed,
        // which the tests below rely on.
        ResetRunState();
        ctx = StartContext(programDir, outputDir, &view, gedcom);
        EXPECT_TRUE(RunAsStartDoes(ctx));
        // The current view is cleared afterwards, since view belongs to this object and goes away
        // with it.
        SetCurrentView(nullptr);
    }

    // Files in ProgramDir other than the two logs.
    std::vector<std::string> Leftovers(const std::string& except = "") const {
        // except lets a test leave out a directory it made itself.
        std::vector<std::string> names;
        for (const std::string& n : ListDir(programDir.path()))
            if (n != "Logfile.txt" && n != "ErrLog.txt" && n != except) names.push_back(n);
        return names;
    }
};

// While the passes before the writer are stubs, nothing writes the combined
// stream and the writer cannot open it.
bool PassesAreStubs(const Conversion& run) {
    // Detected from the log: a fatal run whose log names the failed open of _tmp-Cb.dat in
    // ProgramDir.
    return run.ctx.FatalFlag && ReadFile(run.programDir / "Logfile.txt")
                                        .find("Fatal Error opening file: " + run.programDir.path() +
                                              "_tmp-Cb.dat") != std::string::npos;
}

// Names joined with a trailing space after each, for failure messages.
std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

// What a check found wrong, the first 40 of it, reported together.
struct Problems {
    std::vector<std::string> list;
    void operator()(const std::string& what) {
        // Later problems are dropped, so one broken link does not flood the output with thousands
        // of lines.
        if (list.size() < 40) list.push_back(what);
    }
};

void ExpectNoProblems(const Problems& problems) {
    // One check shows the whole list, then each problem gets a failure of its own.
    EXPECT_TRUE(problems.list.empty()) << Joined(problems.list);
    for (const std::string& p : problems.list) ADD_FAILURE() << p;
}

// The sample converted once for every check of the suite, its database
// decoded, and its entries matched with the GEDCOM records they came from.
struct Sample {
    Conversion run;
    bool stubs = false;   // the database passes are still stubs
    Gedcom g;
    PdbFile f;
    // The nine sections as decoded, named by the accessors below.
    std::vector<PdbEntry> sec[9];
    std::string sectionErrors;

    // Individuals: main lines by xref and back. Problems met on the way.
    std::map<std::string, uint32_t> mainOf;
    std::map<uint32_t, std::string> xrefOf;
    Problems individualProblems;

    // Families: the GEDCOM family of each family entry ("" when none
    // matched), and what matching them met.
    std::vector<std::string> famXref;
    std::set<std::string> familiesSeen;
    // How many family child runs include each child entry; each count must end at 1.
    std::vector<int> childRunOwners;
    Problems familyProblems;

    // Sources and repositories, matched by the ASCII start of their title
    // and name.
    std::map<std::string, std::string> sourceByTitle, repositoryByName;
    std::vector<std::string> sourceXref, repositoryXref;
    Problems sourceProblems;

    const std::vector<PdbEntry>& people() const { return sec[0]; }
    const std::vector<PdbEntry>& events() const { return sec[1]; }
    const std::vector<PdbEntry>& citations() const { return sec[2]; }
    const std::vector<PdbEntry>& repoCitations() const { return sec[3]; }
    const std::vector<PdbEntry>& families() const { return sec[4]; }
    const std::vector<PdbEntry>& children() const { return sec[5]; }
    const std::vector<PdbEntry>& sources() const { return sec[6]; }
    const std::vector<PdbEntry>& repositories() const { return sec[7]; }
    const std::vector<PdbEntry>& notes() const { return sec[8]; }

    // The xref of the individual whose main line has the given number.
    std::string PersonXref(const std::string& number, const std::string& where, Problems& bad) const {
        uint32_t n;
        // The number must be all digits and the index of a main line. Otherwise the problem is
        // recorded and "?" is returned, so the caller goes on with the next link.
        if (!ToNumber(number, n) || !xrefOf.count(n)) {
            bad(where + ": '" + number + "' is not a main individual line");
            return "?";
        }
        return xrefOf.at(n);
    }

    // The xref of the family with the given entry number.
    std::string FamilyXref(uint32_t n, const std::string& where, Problems& bad) const {
        // An index past the families section records a problem and gives "?"; a family entry that
        // matched no GEDCOM family gives "".
        if (n >= families().size()) {
            bad(where + ": family " + std::to_string(n) + " does not exist");
            return "?";
        }
        return famXref[n];
    }

    // Order matters: families are matched through xrefOf, which MatchIndividuals fills. An
    // unreadable database returns before any matching, and SetUp then stops every test on f.ok().
    void Convert() {
        run.Run();
        stubs = PassesAreStubs(run);
        g = ReadGedcom(SamplePath);
        f = ReadPdb(run.OutputPath());
        if (!f.ok()) return;
        for (int s = 0; s < 9; ++s) {
            std::string error;
            sec[s] = SectionEntries(f, s, &error);
            // Section errors are gathered instead of stopping, so SetUp can show all of them.
            if (!error.empty()) sectionErrors += "section " + std::to_string(s) + ": " + error + "\n";
        }
        MatchIndividuals();
        MatchFamilies();
        MatchSources();
    }

    // Individuals: one main line per INDI record, identified by its xref.
    void MatchIndividuals() {
        Problems& bad = individualProblems;
        for (uint32_t i = 0; i < people().size(); ++i) {
            // An alternate line has exactly "A" in its AltNames column; every other line is a main
            // line.
            if (Col(people()[i], IndiColumn::AltNames) == "A") continue;
            const std::string& xref = Col(people()[i], IndiColumn::XRef);
            if (!g.individuals.count(xref)) bad("main line " + std::to_string(i) + " names unknown " + xref);
            // A duplicate is reported, and the later line wins in both maps.
            if (mainOf.count(xref)) bad("two main lines for " + xref);
            mainOf[xref] = i;
            xrefOf[i] = xref;
        }
    }

    // Families: identified by husband, wife and the children of their child run.
    void MatchFamilies() {
        Problems& bad = familyProblems;
        using Signature = std::tuple<std::string, std::string, std::vector<std::string>>;
        std::map<Signature, std::vector<std::string>> gedBySignature;
        // GEDCOM families are keyed by husband, wife and sorted children; several families can
        // share a key, so each key holds a list of xrefs.
        for (const auto& [xref, fam] : g.families) {
            std::vector<std::string> kids;
            if (g.childrenOf.count(xref)) kids = g.childrenOf.at(xref);
            std::sort(kids.begin(), kids.end());
            gedBySignature[{fam.husband, fam.wife, kids}].push_back(xref);
        }
        famXref.assign(families().size(), "");
        childRunOwners.assign(children().size(), 0);
        for (uint32_t k = 0; k < families().size(); ++k) {
            const PdbEntry& e = families()[k];
            std::string where = "family " + std::to_string(k);
            // An empty spouse column stands for no spouse, which matches the empty husband or wife
            // of a GEDCOM family without HUSB or WIFE.
            std::string husband = Col(e, FamColumn::Husband).empty()
                                      ? ""
                                      : PersonXref(Col(e, FamColumn::Husband), where + " husband", bad);
            std::string wife =
                Col(e, FamColumn::Wife).empty() ? "" : PersonXref(Col(e, FamColumn::Wife), where + " wife", bad);
            std::vector<std::string> kids;
            uint32_t first = 0, count = 0;
            // Both child columns empty means no children. Otherwise both must be numbers, with a
            // count of at least 1 and the run inside the children section: first 10 and count 3
            // cover entries 10 to 12 and need at least 13 children entries.
            if (!Col(e, FamColumn::FirstChild).empty() || !Col(e, FamColumn::ChildCount).empty()) {
                if (!ToNumber(Col(e, FamColumn::FirstChild), first) ||
                    !ToNumber(Col(e, FamColumn::ChildCount), count) || count == 0 ||
                    first + count > children().size()) {
                    bad(where + ": child run " + Col(e, FamColumn::FirstChild) + "/" + Col(e, FamColumn::ChildCount) +
                        " out of the children section");
                    // A broken run is treated as no children, so the family is still looked up by
                    // its spouses alone.
                    count = 0;
                }
            }
            // Each child entry in the run counts one owner and adds its individual's xref to the
            // family's key.
            for (uint32_t c = first; c < first + count; ++c) {
                ++childRunOwners[c];
                kids.push_back(
                    PersonXref(Col(children()[c], ChildColumn::Child), where + " child " + std::to_string(c), bad));
            }
            std::sort(kids.begin(), kids.end());
            auto it = gedBySignature.find({husband, wife, kids});
            if (it == gedBySignature.end()) {
                bad(where + ": no GEDCOM family with husband " + husband + ", wife " + wife + " and " +
                    std::to_string(kids.size()) + " children");
                continue;
            }
            // Families with the same members are interchangeable; take them in turn.
            famXref[k] = it->second.front();
            // The used xref is removed and an emptied key is dropped, so each GEDCOM family
            // matches at most one entry.
            it->second.erase(it->second.begin());
            if (it->second.empty()) gedBySignature.erase(it);
            familiesSeen.insert(famXref[k]);
        }
    }

    void MatchSources() {
        // Titles and names are compared by their ASCII start, because the two files encode other
        // characters differently. Two sources sharing a start collapse into one map entry, which
        // AssertSourcesMatched detects by size.
        Problems& bad = sourceProblems;
        for (const auto& [xref, s] : g.sources) sourceByTitle[AsciiPrefix(s.title)] = xref;
        for (const auto& [xref, name] : g.repositories) repositoryByName[AsciiPrefix(name)] = xref;
        sourceXref.assign(sources().size(), "");
        repositoryXref.assign(repositories().size(), "");
        for (size_t k = 0; k < sources().size(); ++k) {
            auto it = sourceByTitle.find(AsciiPrefix(Col(sources()[k], SourceColumn::Title)));
            // An unmatched source keeps an empty xref, which the repository test skips.
            if (it == sourceByTitle.end()) bad("source " + std::to_string(k) + " has an unknown title");
            else sourceXref[k] = it->second;
        }
        for (size_t k = 0; k < repositories().size(); ++k) {
            auto it = repositoryByName.find(AsciiPrefix(Col(repositories()[k], RepoColumn::Name)));
            if (it == repositoryByName.end()) bad("repository " + std::to_string(k) + " has an unknown name");
            else repositoryXref[k] = it->second;
        }
    }
};

// Converts the bundled sample and decodes the database with the independent
// reader: every reference must point at an entry that exists and is the
// right one, judged against a minimal reading of the GEDCOM file itself.
class EndToEnd : public ::testing::Test {
protected:
    // One Sample for the whole suite: the sample is converted and decoded once, and every test
    // reads the same result.
    static void SetUpTestSuite() {
        sample = new Sample;
        sample->Convert();
    }
    static void TearDownTestSuite() {
        delete sample;
        sample = nullptr;
    }
    void SetUp() override {
        // Every test is skipped while the passes before the writer are stubs. Otherwise each test
        // needs a finished run, a readable database and sections that all decoded.
        if (sample->stubs) GTEST_SKIP() << "the database passes are still stubs: no combined stream";
        // The run log is printed when the run failed.
        ASSERT_EQ(s.run.ctx.FatalFlag, 0) << ReadFile(s.run.programDir / "Logfile.txt");
        ASSERT_EQ(s.run.ctx.CancelFlag, 0);
        ASSERT_TRUE(s.f.ok()) << s.f.error;
        ASSERT_EQ(s.sectionErrors, "");
    }

    // Sources and repositories can be told apart by their titles and names,
    // and each has its entry.
    void AssertSourcesMatched() const {
        // Fewer titles than sources means two titles share their ASCII start, and matching by
        // title cannot tell them apart.
        ASSERT_EQ(s.sourceByTitle.size(), s.g.sources.size()) << "source titles must tell the sources apart";
        ASSERT_EQ(s.repositoryByName.size(), s.g.repositories.size());
        ASSERT_EQ(s.sources().size(), s.g.sources.size());
        ASSERT_EQ(s.repositories().size(), s.g.repositories.size());
    }

    static Sample* sample;
    // Bound when each test object is made, after SetUpTestSuite has created the sample.
    const Sample& s = *sample;
};

Sample* EndToEnd::sample = nullptr;

TEST_F(EndToEnd, FinishedRunLeavesOnlyTheDatabase) {
    ASSERT_TRUE(FileExists(s.run.OutputPath()));
    // Both logs may stay; any other file in ProgramDir is a leftover.
    EXPECT_EQ(s.run.Leftovers(), std::vector<std::string>{}) << Joined(s.run.Leftovers());
}

TEST_F(EndToEnd, HeaderApplicationInfoAndSections) {
    ASSERT_GE(s.g.individuals.size(), 300u);
    EXPECT_EQ(s.f.name, "GenDB-Lore");
    EXPECT_EQ(s.f.type, "kinl");
    EXPECT_EQ(s.f.creator, "Lore");
    EXPECT_EQ(s.f.formatVersion, 5);
    // The application info counts GEDCOM individuals; alternate name lines are not included.
    EXPECT_EQ(s.f.individualCount, s.g.individuals.size());
    EXPECT_EQ(s.f.sourceName, "sample.ged");
    // Sections 0 to 7 must each hold entries; the notes section is checked against the NOTE
    // records instead.
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(s.sec[k].empty()) << "section " << k << " is empty";
    EXPECT_GE(s.notes().size(), s.g.notes.size());
}

TEST_F(EndToEnd, EveryIndividualHasOneMainLine) {
    ExpectNoProblems(s.individualProblems);
    EXPECT_EQ(s.mainOf.size(), s.g.individuals.size());
}

// Main and alternate lines point at each other; surnames and sex as given.
TEST_F(EndToEnd, AlternateNamesSurnamesAndSex) {
    const auto& people = s.people();
    Problems bad;
    std::vector<int> altOwners(people.size(), 0);
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        const PdbEntry& e = people[i];
        // At most 20 names are stored per individual, and a person with no name still has a main
        // line. So the number of alternate references is max(stored, 1) - 1: three names give two.
        size_t stored = std::min<size_t>(p.names.size(), 20);
        auto alts = Refs(Col(e, IndiColumn::AltNames));
        if (alts.size() + 1 != std::max<size_t>(stored, 1)) bad(xref + ": wrong number of alternate names");
        for (size_t k = 0; k < alts.size(); ++k) {
            auto [letter, j] = alts[k];
            // An alternate line is marked by "A" in AltNames and holds the number of its main line
            // in the XRef column.
            if (letter != 'A' || j >= people.size() || Col(people[j], IndiColumn::AltNames) != "A" ||
                Col(people[j], IndiColumn::XRef) != std::to_string(i)) {
                bad(xref + ": alternate name reference " + Col(e, IndiColumn::AltNames) + " broken");
                continue;
            }
            ++altOwners[j];
            // Alternate k stands for GEDCOM name k + 1; the first name belongs to the main line.
            std::string given = p.names[k + 1];
            size_t slash = given.find('/');
            if (slash != std::string::npos) {
                // The surname lies between the slashes, with trailing spaces trimmed: "John /Smith
                // /" gives Smith. Without a closing slash it runs to the end; non-ASCII surnames
                // are not compared.
                std::string surname = given.substr(slash + 1, given.find('/', slash + 1) - slash - 1);
                while (!surname.empty() && surname.back() == ' ') surname.pop_back();
                if (!surname.empty() && IsAscii(surname) && Col(people[j], IndiColumn::Surname) != surname)
                    bad(xref + ": alternate surname " + Col(people[j], IndiColumn::Surname) + " instead of " + surname);
            }
        }
        if (!p.names.empty()) {
            const std::string& name = p.names[0];
            size_t slash = name.find('/');
            if (slash != std::string::npos) {
                std::string surname = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
                while (!surname.empty() && surname.back() == ' ') surname.pop_back();
                if (!surname.empty() && IsAscii(surname) && Col(e, IndiColumn::Surname) != surname)
                    bad(xref + ": surname " + Col(e, IndiColumn::Surname) + " instead of " + surname);
            }
        }
        if (Col(e, IndiColumn::Sex) != p.sex) bad(xref + ": sex " + Col(e, IndiColumn::Sex) + " instead of " + p.sex);
    }
    // Each alternate line must be listed by exactly one main line.
    for (uint32_t j = 0; j < people.size(); ++j)
        if (Col(people[j], IndiColumn::AltNames) == "A" && altOwners[j] != 1)
            bad("alternate line " + std::to_string(j) + " listed by " + std::to_string(altOwners[j]) + " main lines");
    ExpectNoProblems(bad);
}

// Every family entry is a GEDCOM family with the same spouses and children,
// and every child entry is in exactly one family's child run.
TEST_F(EndToEnd, FamiliesMatchTheirSpousesAndChildren) {
    // Starts from the problems family matching met, then adds child entries that are in no run or
    // in several.
    Problems bad = s.familyProblems;
    // Every GEDCOM family must have been matched by some family entry.
    EXPECT_EQ(s.familiesSeen.size(), s.g.families.size());
    for (size_t c = 0; c < s.children().size(); ++c)
        if (s.childRunOwners[c] != 1)
            bad("child entry " + std::to_string(c) + " is in " + std::to_string(s.childRunOwners[c]) + " child runs");
    ExpectNoProblems(bad);
}

// Individuals' families: spouse families, parent family, has-children mark.
TEST_F(EndToEnd, IndividualsNameTheirFamilies) {
    Problems bad;
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        const PdbEntry& e = s.people()[i];
        std::vector<std::string> spouse;
        // Spouse families are listed as @ and an entry number, as in "@3@7"; a wrong letter is
        // reported, but the number is still looked up.
        for (auto [letter, n] : Refs(Col(e, IndiColumn::SpouseFamilies))) {
            if (letter != '@') bad(xref + ": spouse family list " + Col(e, IndiColumn::SpouseFamilies));
            spouse.push_back(s.FamilyXref(n, xref + " spouse family", bad));
        }
        std::vector<std::string> expected = p.fams;
        // Sorted on both sides, so order in the database does not matter but repeats do.
        std::sort(spouse.begin(), spouse.end());
        std::sort(expected.begin(), expected.end());
        if (spouse != expected)
            bad(xref + ": spouse families " + Col(e, IndiColumn::SpouseFamilies) + " do not match FAMS");
        for (const std::string& fx : spouse) {
            // "?" marks a family that does not exist, which has already been reported.
            if (fx == "?") continue;
            const GedFamily& fam = s.g.families.at(fx);
            if (fam.husband != xref && fam.wife != xref) bad(xref + ": not a spouse in " + fx);
        }
        // The parent family column holds a single family number, which must be one of the
        // individual's FAMC families; an empty column is wrong only when there is a FAMC.
        if (!Col(e, IndiColumn::ParentFamily).empty()) {
            uint32_t n;
            if (!ToNumber(Col(e, IndiColumn::ParentFamily), n)) {
                bad(xref + ": parent family " + Col(e, IndiColumn::ParentFamily));
            } else {
                std::string fx = s.FamilyXref(n, xref + " parent family", bad);
                if (std::find(p.famc.begin(), p.famc.end(), fx) == p.famc.end())
                    bad(xref + ": parent family " + fx + " is not one of its FAMC");
            }
        } else if (!p.famc.empty()) {
            bad(xref + ": no parent family although it has FAMC");
        }
        bool hasChildren = false;
        // An individual has children when any of its spouse families has an individual with FAMC
        // in it; the mark is then "1", and empty otherwise.
        for (const std::string& fx : p.fams) hasChildren |= s.g.childrenOf.count(fx) > 0;
        if (Col(e, IndiColumn::HasChildren) != (hasChildren ? "1" : ""))
            bad(xref + ": has-children mark '" + Col(e, IndiColumn::HasChildren) + "'");
    }
    ExpectNoProblems(bad);
}

// Every event belongs to exactly one owner; birth, death and marriage
// references point at events of the right kind and date.
TEST_F(EndToEnd, EventsBelongToOneOwnerOfTheRightKindAndDate) {
    const auto& people = s.people();
    const auto& events = s.events();
    const auto& families = s.families();
    Problems bad;
    std::vector<std::string> eventOwner(events.size());
    // Checks an event number and records its owner. The same owner may refer to an event more than
    // once, as a summary and in its events list, but a second owner is reported.
    auto ownEvent = [&](uint32_t n, const std::string& owner) -> const PdbEntry* {
        if (n >= events.size()) {
            bad(owner + ": event " + std::to_string(n) + " does not exist");
            return nullptr;
        }
        if (!eventOwner[n].empty() && eventOwner[n] != owner)
            bad("event " + std::to_string(n) + " shared by " + eventOwner[n] + " and " + owner);
        eventOwner[n] = owner;
        return &events[n];
    };
    for (const auto& [xref, i] : s.mainOf) {
        const GedIndividual& p = s.g.individuals.at(xref);
        // Summary references pair B or D with an event number, as in "B12D14".
        for (auto [letter, n] : Refs(Col(people[i], IndiColumn::SummaryRefs))) {
            const PdbEntry* ev = ownEvent(n, xref);
            if (!ev) continue;
            uint32_t code = 0;
            // An unreadable code stays 0, which no kind accepts.
            ToNumber(Col(*ev, EventColumn::Code), code);
            // Any letter other than B is checked against the death dates.
            const auto& dates = letter == 'B' ? p.birthDates : p.deathDates;
            // B must point at codes 1 to 3 and D at codes 4 to 7; any other letter fails.
            bool kindOk = letter == 'B' ? (code >= 1 && code <= 3) : letter == 'D' && code >= 4 && code <= 7;
            if (!kindOk)
                bad(xref + ": summary " + Col(people[i], IndiColumn::SummaryRefs) + " points at an event of code " +
                    Col(*ev, EventColumn::Code));
            // An undated event passes; a dated one must match, after NormalDate, one of the GEDCOM
            // dates of its kind.
            if (!Col(*ev, EventColumn::Date).empty() &&
                std::find(dates.begin(), dates.end(), NormalDate(Col(*ev, EventColumn::Date))) == dates.end())
                bad(xref + ": summary event dated " + Col(*ev, EventColumn::Date) + " is none of its own");
        }
        for (auto [letter, n] : Refs(Col(people[i], IndiColumn::Events))) {
            if (letter != 'E') bad(xref + ": events list " + Col(people[i], IndiColumn::Events));
            ownEvent(n, xref);
        }
    }
    for (uint32_t k = 0; k < families.size(); ++k) {
        const std::string& fx = s.famXref[k];
        // Family entries that matched no GEDCOM family were already reported and are skipped.
        if (fx.empty()) continue;
        const GedFamily& fam = s.g.families.at(fx);
        auto marriage = Refs(Col(families[k], FamColumn::Marriage));
        // A family with MARR needs exactly one marriage reference, and a family without MARR needs
        // none.
        if (fam.married != (marriage.size() == 1))
            bad(fx + ": marriage reference '" + Col(families[k], FamColumn::Marriage) + "'");
        for (auto [letter, n] : marriage) {
            const PdbEntry* ev = ownEvent(n, fx);
            if (letter != 'E' || !ev) continue;
            if (Col(*ev, EventColumn::Code) != "8") bad(fx + ": marriage event of code " + Col(*ev, EventColumn::Code));
            // Compared even when empty, so an undated MARR needs an undated marriage event.
            if (NormalDate(Col(*ev, EventColumn::Date)) != fam.marriageDate)
                bad(fx + ": marriage dated " + Col(*ev, EventColumn::Date) + " instead of " + fam.marriageDate);
        }
        for (auto [letter, n] : Refs(Col(families[k], FamColumn::Events))) {
            if (letter != 'E') bad(fx + ": events list " + Col(families[k], FamColumn::Events));
            ownEvent(n, fx);
        }
    }
    // Every event must have been reached from some individual or family.
    for (size_t n = 0; n < events.size(); ++n)
        if (eventOwner[n].empty()) bad("event " + std::to_string(n) + " belongs to nobody");
    ExpectNoProblems(bad);
}

// Each source with a repository has its own repository citation, naming the
// right repository and call number.
TEST_F(EndToEnd, SourcesCiteTheirRepositories) {
    // Stops unless titles and names identify every source and repository.
    AssertSourcesMatched();
    const auto& sources = s.sources();
    const auto& repoCitations = s.repoCitations();
    Problems bad = s.sourceProblems;
    std::vector<int> repoCitationOwners(repoCitations.size(), 0);
    for (size_t k = 0; k < sources.size(); ++k) {
        if (s.sourceXref[k].empty()) continue;
        const GedSource& src = s.g.sources.at(s.sourceXref[k]);
        uint32_t rc;
        if (src.repository.empty()) {
            if (!Col(sources[k], SourceColumn::RepoCitation).empty())
                bad(s.sourceXref[k] + ": repository citation without REPO");
            continue;
        }
        // The column must name an existing repository citation; its use is counted so that sharing
        // is caught below.
        if (!ToNumber(Col(sources[k], SourceColumn::RepoCitation), rc) || rc >= repoCitations.size()) {
            bad(s.sourceXref[k] + ": repository citation '" + Col(sources[k], SourceColumn::RepoCitation) +
                "' does not exist");
            continue;
        }
        ++repoCitationOwners[rc];
        uint32_t r;
        if (!ToNumber(Col(repoCitations[rc], RepoCitationColumn::Repository), r) || r >= s.repositories().size()) {
            bad(s.sourceXref[k] + ": repository citation names no repository");
            continue;
        }
        // The repository is compared through the names matched in MatchSources.
        if (s.repositoryXref[r] != src.repository)
            bad(s.sourceXref[k] + ": kept in " + s.repositoryXref[r] + " instead of " + src.repository);
        // Non-ASCII call numbers are not compared; an empty CALN expects an empty column.
        if (IsAscii(src.callNumber) && Col(repoCitations[rc], RepoCitationColumn::CallNumber) != src.callNumber)
            bad(s.sourceXref[k] + ": call number " + Col(repoCitations[rc], RepoCitationColumn::CallNumber));
    }
    for (size_t rc = 0; rc < repoCitations.size(); ++rc)
        if (repoCitationOwners[rc] != 1) bad("repository citation " + std::to_string(rc) + " cited " +
                                             std::to_string(repoCitationOwners[rc]) + " times");
    ExpectNoProblems(bad);
}

// Each source citation belongs to one owner; those of individuals and
// families name the right sources and pages.
TEST_F(EndToEnd, CitationsNameTheirSourcesAndPages) {
    AssertSourcesMatched();
    const auto& people = s.people();
    const auto& citations = s.citations();
    const auto& families = s.families();
    Problems bad;
    std::vector<int> citationOwners(citations.size(), 0);
    // Reads an S-list such as "S0S7", counts each citation's use and returns the sorted (source
    // xref, page) pairs. A citation with no source column is one given as text, with an empty
    // source, as in GedCitation.
    auto citedBy = [&](const std::string& list, const std::string& owner) {
        std::vector<std::pair<std::string, std::string>> cited;   // (source xref, page)
        for (auto [letter, n] : Refs(list)) {
            if (letter != 'S' || n >= citations.size()) {
                bad(owner + ": citation list " + list + " broken");
                continue;
            }
            ++citationOwners[n];
            std::string source;
            if (!Col(citations[n], CitationColumn::Source).empty()) {
                uint32_t src;
                if (!ToNumber(Col(citations[n], CitationColumn::Source), src) || src >= s.sources().size()) {
                    bad(owner + ": citation " + std::to_string(n) + " names no source");
                    continue;
                }
                source = s.sourceXref[src];
            }
            cited.push_back({source, Col(citations[n], CitationColumn::Page)});
        }
        std::sort(cited.begin(), cited.end());
        return cited;
    };
    // The GEDCOM side, sorted the same way, so the two lists compare as multisets.
    auto expectedCitations = [](const std::vector<GedCitation>& list) {
        std::vector<std::pair<std::string, std::string>> v;
        for (const GedCitation& c : list) v.push_back({c.source, c.page});
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const auto& [xref, i] : s.mainOf)
        if (citedBy(Col(people[i], IndiColumn::NameCitations), xref) !=
            expectedCitations(s.g.individuals.at(xref).citations))
            bad(xref + ": citations " + Col(people[i], IndiColumn::NameCitations) + " do not match the GEDCOM record");
    // Alternate lines, events and child entries are walked only to count citation uses, since the
    // GEDCOM reading keeps no citations for them.
    for (uint32_t j = 0; j < people.size(); ++j)
        if (Col(people[j], IndiColumn::AltNames) == "A")
            citedBy(Col(people[j], IndiColumn::NameCitations), "alternate line " + std::to_string(j));
    for (uint32_t k = 0; k < families.size(); ++k) {
        auto cited = citedBy(Col(families[k], FamColumn::Citations), "family " + std::to_string(k));
        if (!s.famXref[k].empty() && cited != expectedCitations(s.g.families.at(s.famXref[k]).citations))
            bad(s.famXref[k] + ": citations " + Col(families[k], FamColumn::Citations) +
                " do not match the GEDCOM record");
    }
    for (size_t n = 0; n < s.events().size(); ++n)
        citedBy(Col(s.events()[n], EventColumn::Citations), "event " + std::to_string(n));
    for (size_t c = 0; c < s.children().size(); ++c)
        citedBy(Col(s.children()[c], ChildColumn::Citations), "child " + std::to_string(c));
    // Every citation must be used by exactly one list across all owners; unused ones and shared
    // ones are both reported.
    for (size_t n = 0; n < citations.size(); ++n)
        if (citationOwners[n] != 1)
            bad("citation " + std::to_string(n) + " cited " + std::to_string(citationOwners[n]) + " times");
    ExpectNoProblems(bad);
}

// Note ids are unique, every NOTE record is there, every note reference
// names an existing note.
TEST_F(EndToEnd, NoteReferencesNameExistingNotes) {
    Problems bad;
    std::set<std::string> noteIds;
    // Note ids must be unique; insert reports a repeat through its second value.
    for (const PdbEntry& n : s.notes())
        if (!noteIds.insert(Col(n, NoteColumn::Id)).second) bad("note id " + Col(n, NoteColumn::Id) + " twice");
    for (const std::string& xref : s.g.notes)
        if (!noteIds.count(xref)) bad("NOTE record " + xref + " missing");
    size_t noteRefs = 0;
    // Generic over the column type, since each section has its own column enum; it counts
    // non-empty note columns and checks that each names an existing note.
    auto noteColumn = [&](const std::vector<PdbEntry>& section, auto column, const char* what) {
        for (size_t k = 0; k < section.size(); ++k) {
            const std::string& id = Col(section[k], column);
            noteRefs += !id.empty();
            if (!id.empty() && !noteIds.count(id))
                bad(std::string(what) + " " + std::to_string(k) + ": note " + id + " does not exist");
        }
    };
    noteColumn(s.people(), IndiColumn::NameNote, "individual");
    noteColumn(s.events(), EventColumn::Note, "event");
    noteColumn(s.citations(), CitationColumn::Note, "citation");
    noteColumn(s.repoCitations(), RepoCitationColumn::Note, "repository citation");
    noteColumn(s.families(), FamColumn::Note, "family");
    noteColumn(s.children(), ChildColumn::Note, "child");
    noteColumn(s.sources(), SourceColumn::Note, "source");
    noteColumn(s.repositories(), RepoColumn::Note, "repository");
    // At least one reference must exist, so the check did not pass on empty columns alone.
    EXPECT_GT(noteRefs, 0u);
    ExpectNoProblems(bad);
}

// A run that fails or is canceled at any point leaves neither intermediate
// files nor a database behind.
TEST_F(EndToEnd, CanceledOrFailedRunsLeaveNothingBehind) {
    // The finished run tells which stage is showing at each message pump.
    const std::vector<std::string>& stageAtPump = s.run.view.stageAtPump;
    // Pump numbers whose showing stage caption starts with the prefix.
    auto pumpsOf = [&](const std::string& stagePrefix) {
        std::vector<int> at;
        for (size_t i = 0; i < stageAtPump.size(); ++i)
            if (stageAtPump[i].rfind(stagePrefix, 0) == 0) at.push_back(int(i));
        return at;
    };
    std::vector<int> parsing = pumpsOf("Parsing"), sorting = pumpsOf("Sorting"), index = pumpsOf("Creating Index"),
                     database = pumpsOf("Creating Palm Database");
    // The last pump is the finished run's own final step, after every stage.
    ASSERT_EQ(size_t(database.back()) + 1, stageAtPump.size());
    // Taken off the database pumps, so no cancel is tried after every stage has run.
    database.pop_back();
    ASSERT_FALSE(parsing.empty());
    ASSERT_FALSE(sorting.empty());
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(database.empty());

    // Cancel: in the parse, in the sort, in the index and at every step of
    // the database passes.
    std::vector<int> cancelAt = {parsing.front(), parsing[parsing.size() / 2], sorting.front(), sorting.back(),
                                 index.front()};
    cancelAt.insert(cancelAt.end(), database.begin(), database.end());
    for (int at : cancelAt) {
        SCOPED_TRACE("cancel at pump " + std::to_string(at) + " (" + stageAtPump[size_t(at)] + ")");
        // Each case is a fresh run in new scratch directories.
        Conversion run;
        run.view.actAt = at;
        // The flag is set from inside the pump, while the chosen stage is showing.
        run.view.action = [&run] { run.ctx.CancelFlag = 1; };
        run.Run();
        EXPECT_EQ(run.ctx.CancelFlag, 1);
        EXPECT_EQ(run.Leftovers(), std::vector<std::string>{}) << Joined(run.Leftovers());
        EXPECT_FALSE(FileExists(run.OutputPath()));
        // A canceled run must still say so in its log.
        EXPECT_NE(ReadFile(run.programDir / "Logfile.txt").find("canceled by user"), std::string::npos);
    }

    // Fatal errors: a directory put where a step is about to write its file.
    struct Fault {
        std::string name;   // the directory made in ProgramDir
        int at;             // the pump at which it is made
    } faults[] = {
        {"_sort023.dat", parsing.back()},               // the sort's output file
        {"_tmpFile.dat", index.front()},                // the first rewrite of the passes
        {"_tmp-Cb.dat", database.front()},              // the combined stream
        {"GenDB-Lore.pdb", database.front()},           // the database itself
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE("directory " + fault.name + " at pump " + std::to_string(fault.at));
        Conversion run;
        run.view.actAt = fault.at;
        std::string dirPath = run.programDir / fault.name;
        // The directory takes the name of the file the step is about to open, so opening it fails.
        run.view.action = [dirPath] { std::filesystem::create_directory(dirPath); };
        run.Run();
        EXPECT_EQ(run.ctx.FatalFlag, 1);
        EXPECT_EQ(run.ctx.CancelFlag, 0);
        // The directory the test made is not counted as a leftover.
        EXPECT_EQ(run.Leftovers(fault.name), std::vector<std::string>{}) << Joined(run.Leftovers(fault.name));
        EXPECT_FALSE(FileExists(run.OutputPath()));
        EXPECT_NE(ReadFile(run.programDir / "Logfile.txt").find("Fatal Error processing GEDCOM file"), std::string::npos);
    }
}

}  // namespace
