// Guards the converter's output against unintended change: every sample and
// fuzz-seed GEDCOM file is converted by the command line in each of the
// locales below (the sort collates by the user's locale), and the database
// content (application info and every entry of every section), ErrLog.txt and
// Logfile.txt are reduced to digests and compared with the ones stored in
// tests/data/output-digests.txt. Header times, record ids, the conversion
// date, paths, clock times and the OS line differ from run to run and are
// left out.
//
// A change that alters an output on purpose renews the stored digests in the
// same commit:
//   KINLOOM_UPDATE_DIGESTS=1 build/bin/test_app --gtest_filter='OutputDigests*'
// KINLOOM_DIGEST_DUMP=DIR also writes the texts behind each digest to DIR, to
// see what changed.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string Source = KINLOOM_SOURCE_DIR;
const std::string DigestFile = Source + "/tests/data/output-digests.txt";

// The locales every case is converted in. The digests of en_US.UTF-8 stand
// under the case's name alone, those of the others under the name followed by
// the locale in brackets.
const char* const Locales[] = {"en_US.UTF-8", "C", "de_DE.UTF-8", "sv_SE.UTF-8"};

std::string DigestName(const std::string& caseName, const std::string& locale) {
    return locale == Locales[0] ? caseName : caseName + " [" + locale + "]";
}

struct Case {
    std::string name;                 // the key in the digest file
    std::string gedcom;               // relative to the source tree
    std::vector<std::string> options;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    std::vector<std::string> files;
    for (const char* dir : {"samples", "fuzz/corpus"})
        for (const auto& e : fs::directory_iterator(Source + "/" + dir))
            if (e.path().extension() == ".ged")
                files.push_back(std::string(dir) + "/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) cases.push_back({f, f, {}});
    cases.push_back({"samples/sample.ged:notes-cut", "samples/sample.ged",
                     {"--max-note", "60", "--title-in-name", "--space-before-conc", "--exclude-lds"}});
    cases.push_back({"samples/sample.ged:no-sources", "samples/sample.ged",
                     {"--exclude-sources", "--exclude-notes", "--exclude-refn"}});
    return cases;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// The database as text: the header fields that do not depend on the clock,
// the application info block but its conversion date, and every entry of
// every section with its mask and columns.
std::string DatabaseText(const std::string& path) {
    if (!fs::exists(path)) return "no database\n";
    PdbFile pdb = ReadPdb(path);
    std::ostringstream out;
    if (!pdb.ok()) {
        out << "unreadable: " << pdb.error << "\n";
        return out.str();
    }
    out << "name " << pdb.name << "\ntype " << pdb.type << "\ncreator " << pdb.creator
        << "\nattributes " << pdb.attributes << "\nversion " << pdb.version
        << "\nrecords " << pdb.recordCount << "\nformat " << pdb.formatVersion
        << "\nheader date " << pdb.headerDate << "\nsource " << pdb.sourceName
        << "\nindividuals " << pdb.individualCount << "\nsections";
    for (uint16_t s : pdb.sectionStart) out << ' ' << s;
    out << "\n";
    for (int section = 0; section < 9; ++section) {
        std::string error;
        std::vector<PdbEntry> entries = SectionEntries(pdb, section, &error);
        out << "section " << section << " entries " << entries.size();
        if (!error.empty()) out << " error " << error;
        out << "\n";
        for (const PdbEntry& e : entries) {
            out << e.length << ' ' << e.mask;
            for (const std::string& c : e.columns) out << '\t' << c;
            out << "\n";
        }
    }
    return out.str();
}

// A log without what changes between runs: the folder of the run, clock
// times, dates written out in words, the OS line.
std::string Normalised(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<dir>/");
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("User OS: ", 0) == 0) continue;
        out += line + "\n";
    }
    static const std::regex clock(R"(\d{1,2}:\d\d:\d\d)");
    static const std::regex date(
        R"((January|February|March|April|May|June|July|August|September|October|November|December) \d{1,2}, \d{4})");
    out = std::regex_replace(out, clock, "<time>");
    out = std::regex_replace(out, date, "<date>");
    return out;
}

std::map<std::string, std::string> StoredDigests() {
    std::map<std::string, std::string> stored;
    std::istringstream in(ReadFile(DigestFile));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.rfind(' ');
        if (space != std::string::npos) stored[line.substr(0, space)] = line.substr(space + 1);
    }
    return stored;
}

// Converts one case and returns its outputs by part: exit, database, errlog, logfile.
std::map<std::string, std::string> Convert(const Case& c, const std::string& locale) {
    ScratchDir program, desk;
    std::string cmd = "LC_ALL=" + locale + " KINLOOM_PALM_DESKTOP=" + Quote(desk.path() + "Palm") + " " +
                      Quote(std::string(KINLOOM_BIN_DIR) + "/kinloom-cli") + " --yes --program-dir " +
                      Quote(program.path()) + " --output " + Quote(program / "out.pdb");
    for (const std::string& o : c.options) cmd += " " + Quote(o);
    cmd += " " + Quote(Source + "/" + c.gedcom) + " >/dev/null 2>&1 </dev/null";
    int status = std::system(cmd.c_str());
    std::string dir = program.path();
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    return {
        {"exit", std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n"},
        {"database", DatabaseText(program / "out.pdb")},
        {"errlog", Normalised(ReadFile(program / "ErrLog.txt"), dir + "/")},
        {"logfile", Normalised(ReadFile(program / "Logfile.txt"), dir + "/")},
    };
}

TEST(OutputDigests, EveryFileConvertsAsBefore) {
    const bool update = std::getenv("KINLOOM_UPDATE_DIGESTS") != nullptr;
    const char* dump = std::getenv("KINLOOM_DIGEST_DUMP");
    std::map<std::string, std::string> stored = StoredDigests();
    std::ostringstream fresh;
    fresh << "# Digests of the converter's outputs; see tests/app/OutputDigestsTest.cpp.\n";
    for (const char* locale : Locales) {
        // Without the locale the converter would fall back to the byte
        // comparison and the digests would not show the locale's order.
        if (std::string(locale) != "C" && !std::setlocale(LC_ALL, locale)) {
            ADD_FAILURE() << locale << " is not installed (scripts/install-deps.sh generates it)";
            continue;
        }
        std::setlocale(LC_ALL, "C");
        for (const Case& c : Cases()) {
            for (const auto& [part, text] : Convert(c, locale)) {
                std::string key = DigestName(c.name, locale) + " " + part;
                // The exit status is short enough to stand as it is.
                std::string digest = part == "exit" ? text.substr(0, text.size() - 1) : Hex(Fnv1a(text));
                fresh << key << ' ' << digest << "\n";
                if (dump) {
                    std::string name = key;
                    std::replace_if(name.begin(), name.end(), [](char ch) { return ch == '/' || ch == ' ' || ch == ':'; }, '_');
                    WriteFile(std::string(dump) + "/" + name + ".txt", text);
                }
                if (!update) {
                    auto it = stored.find(key);
                    if (it == stored.end())
                        ADD_FAILURE() << "no stored digest for " << key;
                    else
                        EXPECT_EQ(it->second, digest) << key << " changed";
                }
            }
        }
    }
    if (update) WriteFile(DigestFile, fresh.str());
}

}  // namespace
