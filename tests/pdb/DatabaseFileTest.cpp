// The database reader against the independent reader of the tests, on
// databases converted from the bundled GEDCOM files, and on damaged copies.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"
#include "support/DatabaseFixtures.h"
#include "support/PdbReader.h"

namespace {

// Root of the source tree, given by the build, where the sample GEDCOM files and the fuzzing
// corpora live.
const std::string Source = KINLOOM_SOURCE_DIR;

// Every field and every entry the two readers see must agree.
void ExpectSameAsIndependentReader(const std::string& path) {
    // The tests' own reader must parse the file first; every header, record-list and
    // application-info field of DatabaseFile is then compared with it.
    const PdbFile oracle = ReadPdb(path);
    ASSERT_TRUE(oracle.ok()) << oracle.error;
    DatabaseFile file(path);
    const DatabaseHeader& h = file.Header();
    EXPECT_EQ(h.name, oracle.name);
    EXPECT_EQ(h.created, oracle.creationDate);
    EXPECT_EQ(h.modified, oracle.modificationDate);
    EXPECT_EQ(h.appInfoOffset, oracle.appInfoOffset);
    EXPECT_EQ(h.type, oracle.type);
    EXPECT_EQ(h.creator, oracle.creator);
    EXPECT_EQ(h.recordCount, oracle.recordCount);
    ASSERT_EQ(file.Records().size(), oracle.recordList.size());
    for (size_t i = 0; i < oracle.recordList.size(); ++i) {
        EXPECT_EQ(file.Records()[i].offset, oracle.recordList[i].offset);
        EXPECT_EQ(file.Records()[i].uniqueId, oracle.recordList[i].uniqueId);
        // The reader's record length must equal the byte size of the record the other reader cut
        // out.
        EXPECT_EQ(file.Records()[i].length, oracle.records[i].size());
    }
    const DatabaseAppInfo& a = file.AppInfo();
    EXPECT_EQ(a.formatVersion, oracle.formatVersion);
    EXPECT_EQ(a.headerDate, oracle.headerDate);
    EXPECT_EQ(a.sourceName, oracle.sourceName);
    EXPECT_EQ(a.conversionDate, oracle.conversionDate);
    EXPECT_EQ(a.individualCount, oracle.individualCount);
    for (int s = 0; s < 9; ++s) EXPECT_EQ(a.sectionStart[size_t(s)], oracle.sectionStart[s]);

    // CheckAll runs over the whole file before single entries are asked for; a DatabaseError it
    // throws fails the test.
    file.CheckAll();
    for (int s = 0; s < 9; ++s) {
        std::string error;
        const std::vector<PdbEntry> expected = SectionEntries(oracle, s, &error);
        ASSERT_EQ(error, "") << "section " << s;
        ASSERT_EQ(file.EntryCount(s), expected.size()) << "section " << s;
        // From the back, so that the cache is not simply walked forwards.
        for (size_t n = expected.size(); n-- > 0;) {
            const DatabaseEntry e = file.Entry(s, uint32_t(n));
            ASSERT_EQ(e.mask, expected[n].mask) << "section " << s << " entry " << n;
            // Columns run from 1 to 16, and each must match the other reader's, empty columns
            // included.
            for (int k = 1; k <= 16; ++k)
                ASSERT_EQ(e.Column(k), expected[n].col(k)) << "section " << s << " entry " << n << " column " << k;
        }
    }
}

struct SampleCase {
    const char* gedcom;
    // A null tweak converts with the default options.
    void (*tweak)(ConversionOptions&);
};

class SampleDatabases : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleDatabases, AgreeWithTheIndependentReaderOnEveryEntry) {
    ScratchDir out;
    const std::string path = out / "GenDB-Lore.pdb";
    // ConvertToDatabase reports a failure as a non-empty message, which the assertion shows.
    ASSERT_EQ(ConvertToDatabase(Source + "/" + GetParam().gedcom, path, GetParam().tweak), "");
    ExpectSameAsIndependentReader(path);
    // A sound database has no broken reference.
    DatabaseFile file(path);
    Genealogy tree(file);
    const auto problems = tree.FindProblems();
    // The message after << is built only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front().text;
}

// The sample is converted three ways (defaults, notes left out, notes cut to 40 characters), and
// four fuzzing corpus files are converted with the defaults.
INSTANTIATE_TEST_SUITE_P(
    Bundled, SampleDatabases,
    ::testing::Values(SampleCase{"samples/sample.ged", nullptr},
                      SampleCase{"samples/sample.ged", [](ConversionOptions& o) { o.ExcludeNotes = true; }},
                      SampleCase{"samples/sample.ged", [](ConversionOptions& o) { o.MaxNoteChars = 40; }},
                      SampleCase{"fuzz/corpus/ansel.ged", nullptr}, SampleCase{"fuzz/corpus/tree.ged", nullptr},
                      SampleCase{"fuzz/corpus/dates.ged", nullptr}, SampleCase{"fuzz/corpus/utf8_bom.ged", nullptr}));

TEST(DatabaseFile, HandMadeDatabaseAgreesIncludingEmptySectionsAndSplitNotes) {
    ScratchDir dir;
    std::vector<std::vector<std::string>> sections = SmallFamilySections();
    // 81 individuals: three records; no repository citations or repositories.
    for (int i = 0; i < 77; ++i) sections[0].push_back("Zed\tNo" + std::to_string(i) + "\t\tM\t\tX" + std::to_string(i));
    sections[3].clear();
    sections[7].clear();
    // Six empty columns come first, so the author and the title land in columns 7 and 8 of the
    // first source.
    sections[6][0] = "\t\t\t\t\t\tA. Author\tParish Register of Leeds";
    // Notes too long for one record.
    for (int i = 0; i < 5; ++i) sections[8].push_back("N" + std::to_string(i + 2) + "\t" + std::string(20000, 'x'));
    const std::string path = WriteDatabase(dir, CombinedStream(sections));
    ASSERT_NE(path, "");
    ExpectSameAsIndependentReader(path);
    DatabaseFile file(path);
    EXPECT_EQ(file.EntryCount(IndividualsSection), 81u);
    EXPECT_EQ(file.EntryCount(RepositoriesSection), 0u);
    EXPECT_EQ(file.EntryCount(NotesSection), 6u);
    EXPECT_EQ(file.Entry(NotesSection, 5).Column(1), "N6");
    // An index equal to the entry count is one past the end and must throw DatabaseError, both in
    // the individuals and in the notes spread over records.
    EXPECT_THROW(file.Entry(IndividualsSection, 81), DatabaseError);
    EXPECT_THROW(file.Entry(NotesSection, 6), DatabaseError);
}

// The database fuzzer's seeds, the converted ones and the floods of costly
// references (packed by the tests' own writer), read as the other reader does.
TEST(DatabaseFile, FuzzingSeedsAgreeWithTheIndependentReader) {
    for (const char* seed : {"tree.pdb", "ansel.pdb", "refs-2000x2000.pdb", "notes-colliding-2000.pdb"}) {
        SCOPED_TRACE(seed);
        ExpectSameAsIndependentReader(Source + "/fuzz/corpus-pdb/" + seed);
    }
}

// ---- Damaged files ------------------------------------------------------------

void Put(std::string& bytes, size_t at, uint32_t value, int size) {
    // Writes the low size bytes of value big-endian at offset at, filling from the last byte
    // backwards; Put(b, 76, 65535, 2) sets bytes 76 and 77 to 0xFF.
    for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[at + size_t(i)] = char(value & 0xFF);
}

struct Damage {
    const char* name;
    std::function<void(std::string&)> change;
    const char* message;   // part of the error
};

std::string SampleBytes() {
    // Converted once and kept in a static; a failed conversion leaves it empty, which the size
    // assertion of the test catches.
    static std::string bytes = [] {
        ScratchDir out;
        const std::string path = out / "GenDB-Lore.pdb";
        std::string error = ConvertToDatabase(Source + "/samples/sample.ged", path);
        return error.empty() ? ReadFile(path) : std::string();
    }();
    return bytes;
}

// The header's record count is two big-endian bytes at offset 76; the record list follows at 78,
// with 8 bytes per record, the first 4 of them the record's offset.
uint32_t RecordCountOf(const std::string& b) { return BigEndian(b, 76, 2); }
// Two bytes after the end of the record list: with 10 records the list ends at 78 + 80 = 158, and
// the application info starts at 160.
size_t AppInfoAt(const std::string& b) { return 8 * RecordCountOf(b) + 80; }
size_t RecordAt(const std::string& b, uint32_t i) { return BigEndian(b, 78 + 8 * i, 4); }

TEST(DatabaseFile, DamagedFilesGetTheirMessages) {
    const std::string sound = SampleBytes();
    ASSERT_GT(sound.size(), 1000u);
    const Damage table[] = {
        {"empty file", [](std::string& b) { b.clear(); }, "Not a Kinloom database"},
        {"half a header", [](std::string& b) { b.resize(50); }, "fewer than the 78"},
        {"other type", [](std::string& b) { b.replace(60, 4, "DATA"); }, "Not a Kinloom database"},
        {"other creator", [](std::string& b) { b.replace(64, 4, "memo"); }, "Not a Kinloom database"},
        {"unterminated name", [](std::string& b) { b.replace(0, 32, std::string(32, 'N')); }, "terminating zero"},
        {"cut in the record list", [](std::string& b) { b.resize(78 + 8 * 3); }, "record list"},
        {"record count too large", [](std::string& b) { Put(b, 76, 65535, 2); }, "record list"},
        {"application info outside the file", [](std::string& b) { Put(b, 52, uint32_t(b.size()), 4); },
         "application info block"},
        {"application info over the record list", [](std::string& b) { Put(b, 52, 100, 4); },
         "application info block"},
        {"record offset past the end", [](std::string& b) { Put(b, 78 + 8 * 5, uint32_t(b.size() + 10), 4); },
         "outside the record data"},
        {"record offset inside the header", [](std::string& b) { Put(b, 78, 10, 4); }, "outside the record data"},
        {"records out of order",
         [](std::string& b) {
             // Swapping the offsets of records 4 and 5 puts a later offset before an earlier one.
             const uint32_t r4 = uint32_t(RecordAt(b, 4));
             Put(b, 78 + 8 * 4, uint32_t(RecordAt(b, 5)), 4);
             Put(b, 78 + 8 * 5, r4, 4);
         },
         "not after record"},
        {"a record longer than a record can be",
         [](std::string& b) { b.insert(RecordAt(b, RecordCountOf(b) - 1), 70000, 'x'); }, "more than a record can hold"},
        {"sections in the wrong order", [](std::string& b) { Put(b, AppInfoAt(b) + 60 + 2 * 4, 0, 2); },
         "Sections do not add up"},
        {"a section past the last record",
         [](std::string& b) { Put(b, AppInfoAt(b) + 60 + 2 * 8, RecordCountOf(b) + 1, 2); }, "Sections do not add up"},
        {"individuals not at record 0", [](std::string& b) { Put(b, AppInfoAt(b) + 60, 1, 2); },
         "Sections do not add up"},
        {"a section boundary moved",
         [](std::string& b) {
             // The events then begin one record early, in a full record of
             // individuals, which leaves the individuals' last record short.
             const size_t at = AppInfoAt(b) + 60 + 2 * 1;
             // Section starts are two-byte record numbers at 60 + 2 * s in the application info;
             // this moves the start of section 1 back by one.
             Put(b, at, BigEndian(b, at, 2) - 1, 2);
         },
         "Sections do not add up"},
        {"odd entry length", [](std::string& b) { Put(b, RecordAt(b, 0), 7, 2); }, "has the length"},
        {"entry length past its record", [](std::string& b) { Put(b, RecordAt(b, 0), 65000, 2); },
         "past the end of its record"},
        {"mask past the entry", [](std::string& b) { Put(b, RecordAt(b, 0) + 2, 0xFFFF, 2); }, "points past the entry"},
        {"file cut inside the last record", [](std::string& b) { b.resize(b.size() - 3); },
         "past the end of its record"},
        {"file cut to the record list", [](std::string& b) { b.resize(AppInfoAt(b) + 10); }, "application info"},
    };
    for (const Damage& d : table) {
        SCOPED_TRACE(d.name);
        // Each damage works on a fresh copy of the sound bytes.
        std::string bytes = sound;
        d.change(bytes);
        std::string message;
        try {
            auto file = DatabaseFile::FromBytes(bytes);
            file->CheckAll();
            // Errors are caught through FindProblems too, but the file on disk below stops at
            // CheckAll and must give the same message. So every damage in the table has to show up
            // no later than CheckAll.
            Genealogy(*file).FindProblems();
        } catch (const DatabaseError& e) {
            message = e.what();
        }
        // Only part of the message is required; an empty message fails as well.
        EXPECT_NE(message.find(d.message), std::string::npos) << "message: " << message;
        // The same through a file on disk.
        ScratchDir dir;
        WriteFile(dir / "damaged.pdb", bytes);
        std::string fromFile;
        try {
            DatabaseFile file(dir / "damaged.pdb");
            file.CheckAll();
        } catch (const DatabaseError& e) {
            fromFile = e.what();
        }
        EXPECT_EQ(fromFile, message);
    }
}

TEST(DatabaseFile, MissingFileAndDirectory) {
    ScratchDir dir;
    EXPECT_THROW(DatabaseFile(dir / "nothing.pdb"), DatabaseError);
    // A directory path is refused just like a missing file.
    EXPECT_THROW(DatabaseFile(dir.path()), DatabaseError);
}

TEST(DatabaseText, Windows1252ToUtf8) {
    EXPECT_EQ(Windows1252ToUtf8("M\xFCller \x80 \x9C"), "M\xC3\xBCller \xE2\x82\xAC \xC5\x93");
    // The five undefined bytes keep their code points.
    EXPECT_EQ(Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    // Time 0 is the start of 1904; adding one day of 86400 seconds to 2082844800 gives 1970-01-02,
    // so that count is the span from 1904 to 1970.
    EXPECT_EQ(PalmDateText(0), "1904-01-01T00:00:00Z");
    EXPECT_EQ(PalmDateText(2082844800u + 86400u), "1970-01-02T00:00:00Z");
}

}  // namespace
