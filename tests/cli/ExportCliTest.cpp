// kinloom-cli --export-gedcom: the GEDCOM file on stdout or at --output, and
// a message, nothing on stdout and exit status 1 for a file that is not a
// readable database.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pdb/DatabaseFile.h"
#include "pdb/GedcomExport.h"
#include "support/DatabaseFixtures.h"

namespace {

// rc holds the process's exit status, or -1 when it did not exit normally (for example, killed by
// a signal); out and err hold what it wrote to stdout and stderr.
struct Exported {
    int rc = -1;
    std::string out, err;
};

// Builds a shell command that runs kinloom-cli under `timeout 20` with stdin from /dev/null and
// stdout and stderr sent to files in a fresh scratch folder, then reads both files back before
// that folder goes out of scope. `extra` is pasted in unquoted, so callers quote their own paths
// inside it, as the --output calls do.
Exported RunExport(const std::string& path, const std::string& extra = "") {
    ScratchDir work;
    const std::string cmd = "timeout 20 '" + std::string(KINLOOM_BIN_DIR) + "/kinloom-cli' --export-gedcom '" + path +
                            "' " + extra + " >'" + (work / "out") + "' 2>'" + (work / "err") + "' </dev/null";
    // std::system returns a wait status, not an exit code; if the 20 s timeout expires, `timeout`
    // exits with 124, which then shows up in rc.
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(work / "out"), ReadFile(work / "err")};
}

}  // namespace

// The export must match the in-process ExportGedcomText byte for byte, whether it goes to stdout
// or to an --output file.
TEST(ExportCli, WritesTheExportToStdoutOrToOutput) {
    ScratchDir dir;
    const std::string pdb = dir / "GenDB-Lore.pdb";
    // ConvertToDatabase reports success with an empty error string.
    ASSERT_EQ(ConvertToDatabase(std::string(KINLOOM_SOURCE_DIR) + "/samples/sample.ged", pdb), "");
    const Exported toStdout = RunExport(pdb);
    ASSERT_EQ(toStdout.rc, 0) << toStdout.err;
    EXPECT_EQ(toStdout.err, "");
    auto file = DatabaseFile::Load(pdb);
    EXPECT_EQ(toStdout.out, ExportGedcomText(*file, KINLOOM_VERSION));
    // KINLOOM_VERSION is a string literal joined to the neighbouring literals at compile time, so
    // the header must carry exactly the version the library was built with.
    EXPECT_NE(toStdout.out.find("\n1 SOUR Kinloom\n2 VERS " KINLOOM_VERSION "\n"), std::string::npos);

    const Exported toFile = RunExport(pdb, "--output '" + (dir / "tree.ged") + "'");
    ASSERT_EQ(toFile.rc, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFile(dir / "tree.ged"), toStdout.out);
    // After a successful run no ".part" file may remain beside the output, so any temporary file
    // must be renamed or removed.
    EXPECT_FALSE(FileExists(dir / "tree.ged.part"));
}

// The references a database holds that point nowhere are named on stderr;
// the export goes on without them.
TEST(ExportCli, ReferencesLeftOutAreNamedOnStderr) {
    ScratchDir dir;
    auto sections = SmallFamilySections();
    // Replaces the first row of section 4 in the small-family fixture with a row holding a
    // reference the exporter cannot resolve; the expected stderr line names it as families 0,
    // column 4.
    sections[4][0] = "1\t0\t\tE5E40\t\t\t\t0\t1";
    const std::string pdb = WriteDatabase(dir, CombinedStream(sections));
    ASSERT_NE(pdb, "");
    const Exported e = RunExport(pdb);
    // A dangling reference is only reported: the exit status stays 0 and the export still ends
    // with its trailer.
    EXPECT_EQ(e.rc, 0);
    EXPECT_NE(e.out.find("0 TRLR\n"), std::string::npos);
    EXPECT_EQ(e.err, "kinloom-cli: left out a reference that points nowhere: families 0, column 4: E40 points "
                     "nowhere in the events\n");
}

TEST(ExportCli, HelpDescribesTheExport) {
    ScratchDir work;
    // 2>&1 sends both streams into one file, so the help text is found whichever stream it is
    // printed on.
    const std::string cmd = "'" + std::string(KINLOOM_BIN_DIR) + "/kinloom-cli' --help >'" + (work / "out") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string help = ReadFile(work / "out");
    EXPECT_NE(help.find("--export-gedcom FILE.pdb"), std::string::npos) << help;
    EXPECT_NE(help.find("GEDCOM 5.5.1 file (UTF-8)"), std::string::npos) << help;
}

TEST(ExportCli, BadInputGivesAMessageAndNothingOnStdout) {
    ScratchDir dir;
    // "cut" is a sound database with its last 5 bytes removed; the text file is long enough to
    // hold a header, so it fails on its content, not its length.
    const std::string sound = ReadFile(WriteDatabase(dir, CombinedStream(SmallFamilySections())));
    WriteFile(dir / "cut.pdb", sound.substr(0, sound.size() - 5));
    WriteFile(dir / "text.pdb", "just some text, not a database at all; long enough to hold a header of 78 bytes...");
    const std::string fifo = dir / "fifo.pdb";
    // Nothing ever writes to this FIFO, so a plain open for reading would block; under `timeout
    // 20` a hang would give 124, which the check for 1 tells apart.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Covers a truncated file, a non-database, a missing file, a directory and a FIFO; each must
    // fail with status 1, empty stdout and a message naming the path.
    for (const std::string& path : {dir / "cut.pdb", dir / "text.pdb", dir / "missing.pdb", dir.path(), fifo}) {
        SCOPED_TRACE(path);
        const Exported e = RunExport(path);
        EXPECT_EQ(e.rc, 1);   // a FIFO is refused at once: timeout would give 124
        EXPECT_EQ(e.out, "");
        EXPECT_NE(e.err.find(path), std::string::npos) << e.err;
    }
    // With --output, no file is left behind.
    const Exported e = RunExport(dir / "cut.pdb", "--output '" + (dir / "out.ged") + "'");
    // A failed export given --output must leave neither the output file nor its ".part" temporary
    // behind.
    EXPECT_EQ(e.rc, 1);
    EXPECT_FALSE(FileExists(dir / "out.ged"));
    EXPECT_FALSE(FileExists(dir / "out.ged.part"));
}
