// kinloom-cli --dump: the JSON text of a database, parsed back and compared
// with the independent reader.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/DatabaseDump.h"
#include "pdb/DatabaseFile.h"
#include "support/DatabaseFixtures.h"
#include "support/FloodDatabases.h"
#include "support/PdbReader.h"

namespace {

using nlohmann::json;

// Exit status and output of one kinloom-cli --dump run; rc stays -1 if the tool did not exit
// normally.
struct Dumped {
    int rc = -1;
    std::string out, err;
};

// Runs kinloom-cli --dump on path with stdin from /dev/null and captures both streams in a scratch
// folder; the path is put in single quotes without escaping.
Dumped RunDump(const std::string& path) {
    ScratchDir work;
    const std::string cmd = "'" + std::string(KINLOOM_BIN_DIR) + "/kinloom-cli' --dump '" + path + "' >'" +
                            (work / "out") + "' 2>'" + (work / "err") + "' </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(work / "out"), ReadFile(work / "err")};
}

// Section names in the order the dump lists them; index s matches the reader's section number s.
const char* const Names[9] = {"individuals", "events",   "citations",    "repocitations", "families",
                              "children",    "sources",  "repositories", "notes"};

// The dump of a database holds exactly what the independent reader finds.
void ExpectDumpMatches(const std::string& path, const std::function<std::string(const std::string&)>& text) {
    // The dump must exit 0 with an empty stderr before its text is compared.
    const Dumped d = RunDump(path);
    ASSERT_EQ(d.rc, 0) << d.err;
    EXPECT_EQ(d.err, "");
    const json j = json::parse(d.out);   // throws on text that is not JSON
    // ReadPdb is the independent reader; text converts its raw strings the way the dump is
    // expected to write them.
    const PdbFile f = ReadPdb(path);
    ASSERT_TRUE(f.ok()) << f.error;

    const json& h = j.at("header");
    EXPECT_EQ(h.at("name"), f.name);
    EXPECT_EQ(h.at("type"), "kinl");
    EXPECT_EQ(h.at("creator"), "Lore");
    EXPECT_EQ(h.at("created"), f.creationDate);
    EXPECT_EQ(h.at("createdIso"), PalmDateText(f.creationDate));
    EXPECT_EQ(h.at("modified"), f.modificationDate);
    // The backup date's text must be the Palm epoch itself, 1904-01-01 at midnight UTC.
    EXPECT_EQ(h.at("backedUpIso"), "1904-01-01T00:00:00Z");
    EXPECT_EQ(h.at("recordCount"), f.recordCount);
    EXPECT_EQ(h.at("appInfoOffset"), f.appInfoOffset);
    const json& a = j.at("appInfo");
    EXPECT_EQ(a.at("formatVersion"), f.formatVersion);
    EXPECT_EQ(a.at("headerDate"), text(f.headerDate));
    EXPECT_EQ(a.at("sourceName"), text(f.sourceName));
    EXPECT_EQ(a.at("conversionDate"), text(f.conversionDate));
    EXPECT_EQ(a.at("individualCount"), f.individualCount);
    // The nine section starts in the app info block must match one for one.
    for (int s = 0; s < 9; ++s) EXPECT_EQ(a.at("sectionStart").at(size_t(s)), f.sectionStart[s]);

    const json& sections = j.at("sections");
    ASSERT_EQ(sections.size(), 9u);
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(sections[size_t(s)].at("name"), Names[s]);
        std::string error;
        const auto entries = SectionEntries(f, s, &error);
        const json& dumped = sections[size_t(s)].at("entries");
        ASSERT_EQ(dumped.size(), entries.size()) << Names[s];
        for (size_t n = 0; n < entries.size(); ++n) {
            // last is the highest column whose bit is set in the entry's mask, bit k-1 for column
            // k; e.g. mask 0b101 gives last 3. The dump must hold exactly last columns, compared
            // one by one.
            int last = 0;
            for (int k = 1; k <= 16; ++k)
                if (entries[n].mask & (1u << (k - 1))) last = k;
            ASSERT_EQ(dumped[n].size(), size_t(last)) << Names[s] << " " << n;
            for (int k = 1; k <= last; ++k)
                ASSERT_EQ(dumped[n][size_t(k - 1)], text(entries[n].col(k))) << Names[s] << " " << n << " " << k;
        }
    }
}

TEST(Dump, ConvertedSamplesMatchTheIndependentReader) {
    for (const char* gedcom : {"samples/sample.ged", "fuzz/corpus/ansel.ged"}) {
        SCOPED_TRACE(gedcom);
        ScratchDir out;
        const std::string path = out / "GenDB-Lore.pdb";
        // An empty result means the conversion succeeded.
        ASSERT_EQ(ConvertToDatabase(std::string(KINLOOM_SOURCE_DIR) + "/" + gedcom, path), "");
        // Database text is Windows-1252, so the reader's strings are turned into UTF-8 before
        // being compared with the JSON.
        ExpectDumpMatches(path, [](const std::string& s) { return Windows1252ToUtf8(s); });
    }
}

TEST(Dump, TextIsEscapedAndConverted) {
    ScratchDir dir;
    auto sections = SmallFamilySections();
    // Quotes, a backslash, a line break, a control byte, Windows-1252 letters
    // and an undefined byte; an entry with absent columns before its last.
    sections[8].push_back("N2\tSaid \"hi\" \\ then\rleft\x01 M\xFCller \x80 \x81");
    // Ten tabs leave columns 1 to 10 absent before the eleventh, which the dump must write as
    // empty strings.
    sections[6].push_back("\t\t\t\t\t\t\t\t\t\tNo. 7");
    const std::string path = WriteDatabase(dir, CombinedStream(sections));
    ASSERT_NE(path, "");
    const Dumped d = RunDump(path);
    ASSERT_EQ(d.rc, 0) << d.err;
    EXPECT_NE(d.out.find(R"(["N2", "Said \"hi\" \\ then\nleft\u0001 M)" "\xC3\xBCller \xE2\x82\xAC \xC2\x81\"]"),
              std::string::npos)
        << d.out;
    const json j = json::parse(d.out);
    EXPECT_EQ(j["sections"][6]["entries"][1], json({"", "", "", "", "", "", "", "", "", "", "No. 7"}));
    EXPECT_EQ(j["sections"][0]["entries"][3], json({"Smythe", "Johnny", "1850/1920", "", "A", "1"}));
    EXPECT_EQ(j["sections"][7]["entries"].size(), 1u);
    ExpectDumpMatches(path, [](const std::string& s) { return Windows1252ToUtf8(s); });
}

TEST(Dump, BadInputGivesAMessageAndNothingOnStdout) {
    ScratchDir dir;
    std::string sound = ReadFile(WriteDatabase(dir, CombinedStream(SmallFamilySections())));
    // A database missing its last five bytes, a text file long enough for a header, a missing path
    // and a directory must each exit 1, print nothing on stdout and name the path on stderr.
    std::string cut = sound.substr(0, sound.size() - 5);
    WriteFile(dir / "cut.pdb", cut);
    WriteFile(dir / "text.pdb", "just some text, not a database at all; long enough to hold a header of 78 bytes...");
    for (const std::string& path : {dir / "cut.pdb", dir / "text.pdb", dir / "missing.pdb", dir.path()}) {
        SCOPED_TRACE(path);
        const Dumped d = RunDump(path);
        EXPECT_EQ(d.rc, 1);
        EXPECT_EQ(d.out, "");
        EXPECT_NE(d.err.find(path), std::string::npos) << d.err;
    }
}

// A FIFO at the name is refused at once, without waiting for a writer (the
// dump is given up after 20 s, exit status 124, should it wait).
TEST(Dump, FifoIsRefusedAtOnce) {
    ScratchDir dir;
    const std::string fifo = dir / "tree.pdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cmd = "timeout 20 '" + std::string(KINLOOM_BIN_DIR) + "/kinloom-cli' --dump '" + fifo +
                            "' >'" + (dir / "out") + "' 2>'" + (dir / "err") + "' </dev/null";
    const int status = std::system(cmd.c_str());
    // The tool must have exited on its own rather than been killed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir / "out"), "");
    EXPECT_NE(ReadFile(dir / "err").find("File " + fifo + " is not a regular file"), std::string::npos)
        << ReadFile(dir / "err");
}

// The database is cut short while its dump is being written (at the first
// write of the output): the dump, made from the copy read before, is whole
// and the same as that of the untouched file.
TEST(Dump, FileCutWhileDumpedGivesTheWholeDump) {
    ScratchDir dir;
    auto sections = flood::Family();
    // Forty thousand extra individuals make the dump longer than one megabyte, so it reaches the
    // sink in many writes.
    for (int i = 0; i < 40000; ++i)
        sections[0].push_back("Zed\tNo" + std::to_string(i) + "\t\tM\t\tX" + std::to_string(i));
    const std::string path = dir / "big.pdb";
    const std::string bytes = flood::Pack(sections);
    WriteFile(path, bytes);

    struct Sink {
        std::string path;
        std::string text;
        bool cut = false;
    };
    cookie_io_functions_t io{};
    // The first write truncates the database to 200 bytes, once, and cut records whether that
    // worked; every write is appended to text and reported as fully written.
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        auto* sink = static_cast<Sink*>(cookie);
        if (!sink->cut) {
            sink->cut = ::truncate(sink->path.c_str(), 200) == 0;
        }
        sink->text.append(data, size);
        return ssize_t(size);
    };
    auto dump = [&](Sink& sink) {
        // fopencookie, a glibc call, makes a FILE whose writes go to the sink through io.write;
        // the error stream goes to a temporary file.
        std::FILE* out = fopencookie(&sink, "w", io);
        std::FILE* err = std::tmpfile();
        // DumpDatabase runs in this process, so the truncation happens during its own writes.
        const int rc = DumpDatabase(path, out, err);
        std::fclose(out);
        std::fclose(err);
        return rc;
    };
    Sink cut{path, "", false};
    EXPECT_EQ(dump(cut), 0);
    EXPECT_TRUE(cut.cut);
    EXPECT_GT(cut.text.size(), size_t(1) << 20);   // more than one write
    // The file is restored and dumped again; a sink with cut already true never truncates, and its
    // path names nothing.
    WriteFile(path, bytes);
    Sink whole{"/nonexistent/none", "", true};
    EXPECT_EQ(dump(whole), 0);
    EXPECT_EQ(cut.text.size(), whole.text.size());
    EXPECT_TRUE(cut.text == whole.text);
    // 40004 entries are the 40000 added rows plus the four already in the Family sections.
    EXPECT_EQ(json::parse(whole.text)["sections"][0]["entries"].size(), 40004u);
}

TEST(Dump, JsonStringEscapes) {
    EXPECT_EQ(JsonString(""), "\"\"");
    EXPECT_EQ(JsonString("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
    EXPECT_EQ(JsonString("\t\n\r\b\f\x1f"), "\"\\t\\n\\r\\b\\f\\u001f\"");
}

}  // namespace
