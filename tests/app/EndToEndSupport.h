#pragma once
// The bundled sample GEDCOM file converted through the whole run, its
// database decoded with the independent reader, and its entries matched
// with a minimal reading of the GEDCOM file itself: the fixture of the
// EndToEnd tests, which check that every reference points at an entry that
// exists and is the right one, and what a finished, canceled or failed run
// leaves in the program directory.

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

namespace end_to_end {

// A column of a database entry, named by the intermediate file's layout. The
// entries themselves come from the tests' own reader of the database.
template <ColumnLayout E>
inline const std::string& Col(const PdbEntry& entry, E column) {
    return entry.col(EntryColumn(column));
}

inline const std::string SamplePath = std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged";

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

struct GedFamily {
    std::string husband, wife;
    std::vector<GedCitation> citations;
    std::string marriageDate;
    bool married = false;
};

struct GedSource {
    std::string title, repository, callNumber;
};

struct Gedcom {
    std::map<std::string, GedIndividual> individuals;
    std::map<std::string, GedFamily> families;
    std::map<std::string, GedSource> sources;
    std::map<std::string, std::string> repositories;   // xref -> name
    std::set<std::string> notes;                       // xrefs of NOTE records
    std::map<std::string, std::vector<std::string>> childrenOf;   // family -> FAMC individuals
};

inline std::string StripAt(const std::string& v) {
    if (v.size() >= 2 && v.front() == '@' && v.back() == '@') return v.substr(1, v.size() - 2);
    return v;
}

inline bool IsPointer(const std::string& v) { return v.size() >= 3 && v.front() == '@' && v.back() == '@'; }

inline bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// The text before its first byte outside ASCII: equal in the GEDCOM file
// (ANSEL) and in the database (Windows-1252).
inline std::string AsciiPrefix(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (unsigned char)s[i] < 0x80) ++i;
    return s.substr(0, i);
}

inline std::string NormalDate(std::string d) {
    if (d.rfind("@#D", 0) == 0) {
        size_t end = d.find('@', 3);
        d = end == std::string::npos ? d : d.substr(end + 1);
    }
    while (!d.empty() && d.front() == ' ') d.erase(0, 1);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    for (char& c : d) c = char(std::toupper((unsigned char)c));
    return d.substr(0, 35);
}

inline Gedcom ReadGedcom(const std::string& path) {
    Gedcom g;
    std::ifstream in(path, std::ios::binary);
    std::string line, type, xref;
    std::string l1Tag;           // the last level-1 tag of the record
    int namesSeen = 0;
    std::vector<GedCitation>* citations = nullptr;
    size_t citationIndex = 0;
    int citationLevel = -1;
    std::vector<std::string>* dates = nullptr;
    bool inMarriage = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        int level = -1;
        std::string tag;
        if (!(words >> level)) continue;
        size_t afterLevel = line.find(' ');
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
            if (type == "INDI") g.individuals[xref];
            if (type == "FAM") g.families[xref];
            if (type == "SOUR") g.sources[xref];
            if (type == "REPO") g.repositories[xref];
            if (type == "NOTE" || (tag.rfind("NOTE", 0) == 0 && !xref.empty())) g.notes.insert(xref);
            continue;
        }
        if (citationLevel >= 0 && level <= citationLevel) citationLevel = -1;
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
        if (citationLevel >= 0 && level == citationLevel + 1 && tag == "PAGE")
            (*citations)[citationIndex].page = value;
    }
    return g;
}

// ---- Reading the references of a decoded entry ------------------------------

// "E13E9E40", "B12D14", "A17A18", "@3@7", "S0S7" as (letter, number) pairs.
inline std::vector<std::pair<char, uint32_t>> Refs(const std::string& text) {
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

inline bool ToNumber(const std::string& s, uint32_t& n) {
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
    int actAt = -1;
    std::function<void()> action;
    std::string stage;
    std::vector<std::string> stageAtPump;

    void SetStageText(const std::string& text) override {
        RecordingView::SetStageText(text);
        if (!text.empty()) stage = text;
    }
    void PumpMessages() override {
        RecordingView::PumpMessages();
        stageAtPump.push_back(stage);
        if (pumps++ == actAt && action) action();
    }
};

struct Conversion {
    ScratchDir programDir;
    ScratchDir outputDir;
    ScriptedView view;
    RunContext ctx;

    std::string OutputPath() const { return outputDir / "GenDB-Lore.pdb"; }

    // What the Start command does around the run.
    void Run(const std::string& gedcom = SamplePath) {
        ResetRunState();
        ctx = StartContext(programDir, outputDir, &view, gedcom);
        EXPECT_TRUE(RunAsStartDoes(ctx));
        SetCurrentView(nullptr);
    }

    // Files in ProgramDir other than the two logs.
    std::vector<std::string> Leftovers(const std::string& except = "") const {
        std::vector<std::string> names;
        for (const std::string& n : ListDir(programDir.path()))
            if (n != "Logfile.txt" && n != "ErrLog.txt" && n != except) names.push_back(n);
        return names;
    }
};

inline std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

// What a check found wrong, the first 40 of it, reported together.
struct Problems {
    std::vector<std::string> list;
    void operator()(const std::string& what) {
        if (list.size() < 40) list.push_back(what);
    }
};

inline void ExpectNoProblems(const Problems& problems) {
    EXPECT_TRUE(problems.list.empty()) << Joined(problems.list);
    for (const std::string& p : problems.list) ADD_FAILURE() << p;
}

// The sample converted once for every check of the suite, its database
// decoded, and its entries matched with the GEDCOM records they came from.
struct Sample {
    Conversion run;
    Gedcom g;
    PdbFile f;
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
        if (!ToNumber(number, n) || !xrefOf.count(n)) {
            bad(where + ": '" + number + "' is not a main individual line");
            return "?";
        }
        return xrefOf.at(n);
    }

    // The xref of the family with the given entry number.
    std::string FamilyXref(uint32_t n, const std::string& where, Problems& bad) const {
        if (n >= families().size()) {
            bad(where + ": family " + std::to_string(n) + " does not exist");
            return "?";
        }
        return famXref[n];
    }

    void Convert() {
        run.Run();
        g = ReadGedcom(SamplePath);
        f = ReadPdb(run.OutputPath());
        if (!f.ok()) return;
        for (int s = 0; s < 9; ++s) {
            std::string error;
            sec[s] = SectionEntries(f, s, &error);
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
            if (Col(people()[i], IndiColumn::AltNames) == "A") continue;
            const std::string& xref = Col(people()[i], IndiColumn::XRef);
            if (!g.individuals.count(xref)) bad("main line " + std::to_string(i) + " names unknown " + xref);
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
            std::string husband = Col(e, FamColumn::Husband).empty()
                                      ? ""
                                      : PersonXref(Col(e, FamColumn::Husband), where + " husband", bad);
            std::string wife =
                Col(e, FamColumn::Wife).empty() ? "" : PersonXref(Col(e, FamColumn::Wife), where + " wife", bad);
            std::vector<std::string> kids;
            uint32_t first = 0, count = 0;
            if (!Col(e, FamColumn::FirstChild).empty() || !Col(e, FamColumn::ChildCount).empty()) {
                if (!ToNumber(Col(e, FamColumn::FirstChild), first) ||
                    !ToNumber(Col(e, FamColumn::ChildCount), count) || count == 0 ||
                    first + count > children().size()) {
                    bad(where + ": child run " + Col(e, FamColumn::FirstChild) + "/" + Col(e, FamColumn::ChildCount) +
                        " out of the children section");
                    count = 0;
                }
            }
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
            it->second.erase(it->second.begin());
            if (it->second.empty()) gedBySignature.erase(it);
            familiesSeen.insert(famXref[k]);
        }
    }

    void MatchSources() {
        Problems& bad = sourceProblems;
        for (const auto& [xref, s] : g.sources) sourceByTitle[AsciiPrefix(s.title)] = xref;
        for (const auto& [xref, name] : g.repositories) repositoryByName[AsciiPrefix(name)] = xref;
        sourceXref.assign(sources().size(), "");
        repositoryXref.assign(repositories().size(), "");
        for (size_t k = 0; k < sources().size(); ++k) {
            auto it = sourceByTitle.find(AsciiPrefix(Col(sources()[k], SourceColumn::Title)));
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
    static void SetUpTestSuite() {
        sample = new Sample;
        sample->Convert();
    }
    static void TearDownTestSuite() {
        delete sample;
        sample = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(s.run.ctx.FatalFlag, 0) << ReadFile(s.run.programDir / "Logfile.txt");
        ASSERT_EQ(s.run.ctx.CancelFlag, 0);
        ASSERT_TRUE(s.f.ok()) << s.f.error;
        ASSERT_EQ(s.sectionErrors, "");
    }

    // Sources and repositories can be told apart by their titles and names,
    // and each has its entry.
    void AssertSourcesMatched() const {
        ASSERT_EQ(s.sourceByTitle.size(), s.g.sources.size()) << "source titles must tell the sources apart";
        ASSERT_EQ(s.repositoryByName.size(), s.g.repositories.size());
        ASSERT_EQ(s.sources().size(), s.g.sources.size());
        ASSERT_EQ(s.repositories().size(), s.g.repositories.size());
    }

    static inline Sample* sample = nullptr;
    const Sample& s = *sample;
};

}  // namespace end_to_end
