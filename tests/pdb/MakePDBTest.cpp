// MakePDB on hand-made combined streams, checked byte by byte and through the
// independent database reader.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pdb/MakePDB.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "support/CombinedStreams.h"
#include "support/DatabaseFixtures.h"
#include "support/PdbReader.h"
#include "support/TestSupport.h"

namespace {

const std::string Marker = "<<ENDOFDATABASE>>\n";
const std::string General = "12 MAR 2003\t5\tfamily.ged\t05 MAR 2004\t3";

// The combined stream with this file's general line.
std::string Combined(const std::vector<std::vector<std::string>>& sections,
                     const std::string& general = General) {
    return CombinedStream(sections, general);
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

class MakePdbTest : public RunLogTest<> {
protected:
    // The database of a combined stream, its records counted beforehand.
    bool Make(const std::string& combined) {
        MakePDB writer(ctx);
        return PackCombined(writer, combined);
    }
    std::string DbPath() const { return dir / "GenDB-Lore.pdb"; }
    std::string Log() const { return ReadFile(dir / "Logfile.txt"); }
    // What is left in ProgramDir besides the run log.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const std::string& n : ListDir(dir.path()))
            if (n != "Logfile.txt") names.push_back(n);
        return names;
    }
};

// The records are counted before packing and written behind the room of the
// record list. When the count comes out otherwise (too few, too many), the
// records are moved to their place, and the database is the same.
TEST_F(MakePdbTest, RecordsLandInPlaceWhateverTheCountBeforePacking) {
    std::vector<std::string> notes = Numbered("N", 8);
    for (int i = 0; i < 2; ++i) notes.push_back("L" + std::to_string(i) + "\t" + std::string(25000, 'n'));
    const std::string longName = std::string(34000, 's');
    const std::string combined =
        Combined({{longName + "\tA", longName + "\tB"}, Numbered("1\tE", 45), {}, {}, {}, {}, {}, {}, notes});
    const uint32_t counted = CombinedRecordCount(combined);
    ASSERT_EQ(counted, 4u);   // 1 + 2 + one notes record

    std::vector<PdbFile> made;
    for (uint32_t before : {counted, counted - 3, counted + 4}) {
        SCOPED_TRACE(before);
        MakePDB writer(ctx);
        ASSERT_TRUE(PackCombined(writer, combined, before));
        EXPECT_EQ(writer.recordCountBeforePacking, before);
        EXPECT_EQ(writer.RecordCount, counted);
        made.push_back(ReadPdb(DbPath()));
        ASSERT_TRUE(made.back().ok()) << made.back().error;
    }
    for (size_t i = 1; i < made.size(); ++i) {
        EXPECT_EQ(made[i].records, made[0].records);
        ASSERT_EQ(made[i].recordList.size(), made[0].recordList.size());
        for (size_t r = 0; r < made[0].recordList.size(); ++r)
            EXPECT_EQ(made[i].recordList[r].offset, made[0].recordList[r].offset);
        EXPECT_EQ(std::vector<uint16_t>(made[i].sectionStart, made[i].sectionStart + 9),
                  std::vector<uint16_t>(made[0].sectionStart, made[0].sectionStart + 9));
    }
}

TEST_F(MakePdbTest, EarlyWritebackLeavesTheSameDatabase) {
    // Over 8 MB of records, written back in steps as they are written.
    std::vector<std::string> events;
    for (int i = 0; i < 90000; ++i) events.push_back(std::to_string(i) + "\tBirth\t" + std::string(100, 'd'));
    const std::string combined = Combined({Numbered("I", 10), events, {}, {}, {}, {}, {}, {}, Numbered("N", 3)});
    std::vector<PdbFile> made;
    for (bool early : {false, true}) {
        MakePDB writer(ctx);
        writer.EarlyWriteback = early;
        ASSERT_TRUE(PackCombined(writer, combined));
        made.push_back(ReadPdb(DbPath()));
        ASSERT_TRUE(made.back().ok()) << made.back().error;
    }
    EXPECT_GT(std::filesystem::file_size(DbPath()), MakePDB::WritebackStep + MakePDB::MoveBlockSize);
    EXPECT_TRUE(made[0].records == made[1].records);
    // A writer dropped before Finish (a cancel, a failure of the combining
    // pass) stops its writeback thread and leaves no database.
    std::filesystem::remove(DbPath());
    {
        MakePDB writer(ctx);
        writer.EarlyWriteback = true;
        writer.Start(CombinedRecordCount(combined));
        SendCombined(combined, writer);
    }
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(MakePdbTest, HeaderRecordListAndApplicationInfo) {
    std::time_t before = std::time(nullptr);
    ASSERT_TRUE(Make(Combined({Numbered("I", 41), {"1\tBirth"}, {}, {}, {"0\t1"}})));
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(ctx.FatalFlag, 0);
    // Only the database is left: the combined and the scratch file are gone.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"GenDB-Lore.pdb"});

    std::string bytes = ReadFile(DbPath());
    PdbFile f = ParsePdb(bytes);
    ASSERT_TRUE(f.ok()) << f.error;
    const uint32_t n = 4;   // 40 + 1 individuals, 1 event, 1 family
    ASSERT_EQ(f.recordCount, n);
    EXPECT_EQ(f.rawName, std::string("GenDB-Lore") + std::string(22, '\0'));
    EXPECT_EQ(f.attributes, 0);
    EXPECT_EQ(f.version, 0);
    EXPECT_GE(f.creationDate, uint32_t(before) + 2082844886u);
    EXPECT_LE(f.creationDate, uint32_t(after) + 2082844886u);
    EXPECT_EQ(f.modificationDate, f.creationDate);
    EXPECT_EQ(f.backupDate, 0u);
    EXPECT_EQ(f.modificationNumber, 0u);
    EXPECT_EQ(f.appInfoOffset, 8 * n + 80);
    EXPECT_EQ(f.sortInfoOffset, 0u);
    EXPECT_EQ(f.type, "kinl");
    EXPECT_EQ(f.creator, "Lore");
    EXPECT_EQ(f.uniqueIdSeed, 0u);
    EXPECT_EQ(f.nextRecordList, 0u);
    EXPECT_EQ(BigEndian(bytes, 76, 2), n);
    EXPECT_EQ(f.gap, 0);

    // Offsets: the first record right after the application info block, each
    // later one after its predecessor; ids consecutive from a base below
    // 99 * 32767 + 1; attributes zero.
    EXPECT_EQ(f.recordList[0].offset, 8 * n + 158);
    uint32_t expected = 8 * n + 158;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(f.recordList[i].offset, expected) << i;
        EXPECT_EQ(f.recordList[i].attributes, 0) << i;
        EXPECT_EQ(f.recordList[i].uniqueId, f.recordList[0].uniqueId + i) << i;
        expected += uint32_t(f.records[i].size());
    }
    EXPECT_EQ(expected, bytes.size());
    EXPECT_LE(f.recordList[0].uniqueId, 99u * 32767u);

    EXPECT_EQ(f.formatVersion, 5);
    EXPECT_EQ(f.rawHeaderDate, std::string("12 MAR 2003") + std::string(4, '\0'));
    EXPECT_EQ(f.sourceName, "family.ged");
    EXPECT_EQ(f.conversionDate, "05 MAR 2004");
    EXPECT_EQ(f.individualCount, 3);
    // 41 individuals fill records 0 and 1; events start at 2, citations and
    // repository citations are empty and share the families' start, 3; the
    // empty trailing sections start past the last record.
    const uint16_t starts[9] = {0, 2, 3, 3, 3, 4, 4, 4, 4};
    for (int s = 0; s < 9; ++s) EXPECT_EQ(f.sectionStart[s], starts[s]) << "section " << s;
}

TEST_F(MakePdbTest, GeneralLineFieldsAreCutToTheirWidths) {
    // 14, 25 and 14 characters fit exactly (a terminator and no padding);
    // longer texts are cut; the individual count keeps its low 16 bits.
    struct Case {
        std::string general, headerDate, sourceName, conversionDate;
        uint16_t individuals;
    } cases[] = {
        {"ABCDEFGHIJKLMN\t5\tabcdefghijklmnopqrstuvwxy\t01 JAN 2000 XY\t70000", "ABCDEFGHIJKLMN",
         "abcdefghijklmnopqrstuvwxy", "01 JAN 2000 XY", uint16_t(70000 & 0xFFFF)},
        {"ABCDEFGHIJKLMNOP\t5\tabcdefghijklmnopqrstuvwxyz0123\t01 JAN 2000 XYZW\t12",
         "ABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxy", "01 JAN 2000 XY", 12},
        {"\t5\t\t\t0", "", "", "", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Make(Combined({{"I0"}}, c.general))) << c.general;
        PdbFile f = ReadPdb(DbPath());
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_EQ(f.rawHeaderDate, c.headerDate + std::string(15 - c.headerDate.size(), '\0'));
        EXPECT_EQ(f.rawSourceName, c.sourceName + std::string(26 - c.sourceName.size(), '\0'));
        EXPECT_EQ(f.rawConversionDate, c.conversionDate + std::string(15 - c.conversionDate.size(), '\0'));
        EXPECT_EQ(f.individualCount, c.individuals);
        EXPECT_EQ(f.formatVersion, 5);
    }
}

TEST_F(MakePdbTest, EntryBytesMaskAndPadding) {
    using Bytes = std::string;
    auto b = [](std::initializer_list<int> v) {
        Bytes s;
        for (int c : v) s += char(c);
        return s;
    };
    struct Case {
        int section;
        std::string line;
        Bytes entry;
    } cases[] = {
        // Two columns of 1 and 2 characters: 4 + 2 + 3 = 9 bytes, padded to 10.
        {0, "a\tbb", b({0, 10, 0, 3}) + "a" + b({0}) + "bb" + b({0}) + "U"},
        // Columns 2 and 5 empty: bits 1 and 4 clear.
        {0, "a\t\tc\td\t\tf", b({0, 12, 0, 0x2D}) + "a" + b({0}) + "c" + b({0}) + "d" + b({0}) + "f" +
                                  b({0})},
        // An empty last column is simply absent.
        {1, "xy\t", b({0, 8, 0, 1}) + "xy" + b({0}) + "U"},
        // Tabs on both sides of the scan's 16- and 8-byte steps.
        {0, std::string(15, 'x') + "\ty\t\t" + std::string(21, 'z') + "\tw",
         b({0, 46, 0, 0x1B}) + std::string(15, 'x') + b({0}) + "y" + b({0}) + std::string(21, 'z') + b({0}) + "w" +
             b({0})},
        // An empty line is an entry of no columns.
        {2, "", b({0, 4, 0, 0})},
        // Beyond 16 columns the rest of the line is dropped.
        {4, "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\t18",
         b({0, 44, 0xFF, 0xFF}) + "1" + b({0}) + "2" + b({0}) + "3" + b({0}) + "4" + b({0}) + "5" + b({0}) +
             "6" + b({0}) + "7" + b({0}) + "8" + b({0}) + "9" + b({0}) + "10" + b({0}) + "11" + b({0}) + "12" +
             b({0}) + "13" + b({0}) + "14" + b({0}) + "15" + b({0}) + "16" + b({0}) + "U"},
        // Carriage returns become line feeds in a note's text only.
        {8, "N1\tone\rtwo", b({0, 16, 0, 3}) + "N1" + b({0}) + "one\ntwo" + b({0}) + "U"},
        {7, "N1\tone\rtwo", b({0, 16, 0, 3}) + "N1" + b({0}) + "one\rtwo" + b({0}) + "U"},
        // Columns of 16 and 17 characters and short ones before the line's
        // last 16 bytes, empty ones between them.
        {0, std::string(16, 'a') + "\t\tb\t" + std::string(17, 'c') + "\t\td",
         b({0, 44, 0, 0x2D}) + std::string(16, 'a') + b({0}) + "b" + b({0}) + std::string(17, 'c') + b({0}) + "d" +
             b({0}) + "U"},
        // A note's short text with more of the line behind it.
        {8, "N2\ta\rb\t" + std::string(20, 'z'),
         b({0, 32, 0, 7}) + "N2" + b({0}) + "a\nb" + b({0}) + std::string(20, 'z') + b({0})},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> sections(9);
        sections[size_t(c.section)] = {c.line};
        ASSERT_TRUE(Make(Combined(sections))) << c.line;
        PdbFile f = ReadPdb(DbPath());
        ASSERT_TRUE(f.ok()) << f.error;
        ASSERT_EQ(f.recordCount, 1);
        EXPECT_EQ(f.records[0], c.entry) << "section " << c.section << " line " << c.line;
        EXPECT_EQ(f.sectionStart[c.section], 0);
        std::string error;
        EXPECT_EQ(SectionEntries(f, c.section, &error).size(), 1u);
        EXPECT_EQ(error, "");
    }
}

TEST_F(MakePdbTest, EntriesLieInRecordsOfFortyBySection) {
    // Every section but the notes packs 40 entries to a record; an empty
    // section shares the next one's start.
    std::vector<std::vector<std::string>> sections = {
        Numbered("ind", 81), Numbered("ev", 40), {}, Numbered("rc", 1), Numbered("fam", 41),
        {},                  Numbered("src", 3), {}, Numbered("N", 5)};
    ASSERT_TRUE(Make(Combined(sections)));
    PdbFile f = ReadPdb(DbPath());
    ASSERT_TRUE(f.ok()) << f.error;
    // Records: ind 40+40+1, ev 40, rc 1, fam 40+1, src 3, notes 1.
    EXPECT_EQ(f.recordCount, 9);
    const uint16_t starts[9] = {0, 3, 4, 4, 5, 7, 7, 8, 8};
    for (int s = 0; s < 9; ++s) {
        EXPECT_EQ(f.sectionStart[s], starts[s]) << "section " << s;
        std::string error;
        std::vector<PdbEntry> entries = SectionEntries(f, s, &error);
        EXPECT_EQ(error, "") << "section " << s;
        ASSERT_EQ(entries.size(), sections[size_t(s)].size()) << "section " << s;
        for (size_t j = 0; j < entries.size(); ++j) {
            // Entry j is in record sectionStart + j / 40, place j % 40.
            std::vector<PdbEntry> record = DecodeEntries(f.records[starts[s] + j / 40], nullptr);
            ASSERT_GT(record.size(), j % 40);
            EXPECT_EQ(record[j % 40].col(1), sections[size_t(s)][j]) << "section " << s << " entry " << j;
        }
    }
}

TEST_F(MakePdbTest, NotesFillRecordsBySizeAndCarryTheLineThatDoesNotFit) {
    // The first note's entry takes 32008 bytes (4 + "N0" 3 + 32001); a second
    // line of 64990 - 32008 characters (newline included) still fits, one
    // character more opens the next record.
    const std::string first = "N0\t" + std::string(32000, 'x');
    struct Case {
        size_t secondLength;     // with its newline
        size_t inFirstRecord;    // the short third note always goes to the second
    } cases[] = {{64990 - 32008, 2}, {64990 - 32008 + 1, 1}};
    for (const Case& c : cases) {
        std::string second = "N1\t" + std::string(c.secondLength - 4, 'y');
        std::vector<std::vector<std::string>> sections(9);
        sections[8] = {first, second, "N2\tshort"};
        ASSERT_TRUE(Make(Combined(sections))) << c.secondLength;
        PdbFile f = ReadPdb(DbPath());
        ASSERT_TRUE(f.ok()) << f.error;
        ASSERT_EQ(f.recordCount, 2);
        EXPECT_EQ(DecodeEntries(f.records[0], nullptr).size(), c.inFirstRecord);
        for (const std::string& r : f.records) EXPECT_LE(r.size(), DatabaseLayout::MaxRecordSize);
        std::string error;
        std::vector<PdbEntry> notes = SectionEntries(f, 8, &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].col(2), first.substr(3));
        EXPECT_EQ(notes[1].col(1), "N1");
        EXPECT_EQ(notes[1].col(2), second.substr(3));
        EXPECT_EQ(notes[2].col(2), "short");
    }
}

TEST_F(MakePdbTest, OverlongEntriesHaveTheirTextsCutToFitFortyInARecord) {
    // Forty sources whose texts together exceed a record: the longest free
    // texts are cut to one length so all forty fit; numbers and note ids stay
    // whole; the 41st source is not touched and starts the next record.
    std::vector<std::string> sources;
    for (int i = 0; i < 41; ++i)
        sources.push_back(std::to_string(i) + "\tN" + std::to_string(i) + "\tshort\t\t\t\t\tauthor\t" +
                          std::string(1200, 't') + "\t" + std::string(1000 + i, 'x'));
    std::vector<std::vector<std::string>> sections(9);
    sections[6] = sources;
    sections[8] = {"N0\tnote"};
    ASSERT_TRUE(Make(Combined(sections)));
    EXPECT_EQ(ctx.FatalFlag, 0);
    PdbFile f = ReadPdb(DbPath());
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_EQ(f.sectionStart[6], 0);
    EXPECT_EQ(f.sectionStart[7], 2);
    EXPECT_EQ(f.sectionStart[8], 2);
    ASSERT_EQ(f.recordCount, 3);
    EXPECT_LE(f.records[0].size(), DatabaseLayout::MaxRecordSize);
    std::string error;
    std::vector<PdbEntry> entries = SectionEntries(f, 6, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(entries.size(), 41u);
    size_t cut = entries[0].col(9).size();
    EXPECT_LT(cut, 1200u);
    EXPECT_GT(cut, 700u);   // 40 * (2 * cut + about 30) must fill most of the record
    for (int i = 0; i < 40; ++i) {
        const PdbEntry& e = entries[size_t(i)];
        EXPECT_EQ(e.col(1), std::to_string(i));
        EXPECT_EQ(e.col(2), "N" + std::to_string(i));
        EXPECT_EQ(e.col(3), "short");
        EXPECT_EQ(e.col(8), "author");
        EXPECT_EQ(e.col(9), std::string(cut, 't'));
        EXPECT_EQ(e.col(10), std::string(cut, 'x'));
    }
    // The cut is the largest that fits: one character more in each of the
    // two cut texts of the forty entries would overflow the record.
    EXPECT_GT(f.records[0].size() + 2 * DatabaseLayout::EntriesPerRecord, DatabaseLayout::MaxRecordSize);
    EXPECT_EQ(entries[40].col(10), std::string(1040, 'x'));
    EXPECT_NE(Log().find("Data Warning: long texts of source entries 0 to 39 cut to " + std::to_string(cut) +
                         " characters to fit one database record\n"),
              std::string::npos);
}

TEST_F(MakePdbTest, SectionsEndWhereTheirPartEndsWhateverALineHolds) {
    // The parts' ends come with the stream: lines that hold the marker text
    // are entries of their section. A general part of other than one line
    // ends the run.
    auto feed = [&](MakePDB& writer, const std::vector<std::vector<std::string>>& parts) {
        writer.Start(0);
        for (const auto& part : parts) {
            for (const std::string& line : part) writer.Line((line + "\n").data(), line.size() + 1);
            writer.EndPart();
        }
        return writer.Finish();
    };
    const std::string forged[] = {"<<ENDOFDATABASE>>", "<<ENDOFDATABASE>>\tSmith", "<<ENDOFDATABASE>> trailing"};
    for (const std::string& line : forged) {
        SCOPED_TRACE(line);
        std::vector<std::vector<std::string>> parts = {{General}, {"I0", line, "I2"}, {"1\tBirth"}, {}, {}, {}, {},
                                                       {}, {}, {"N0\tnote", line, "N2\tnote"}};
        MakePDB writer(ctx);
        ASSERT_TRUE(feed(writer, parts));
        PdbFile f = ReadPdb(DbPath());
        ASSERT_TRUE(f.ok()) << f.error;
        for (int s : {0, 1, 8}) {
            std::vector<PdbEntry> entries = SectionEntries(f, s, nullptr);
            ASSERT_EQ(entries.size(), parts[size_t(s) + 1].size()) << "section " << s;
            if (s != 1) {
                EXPECT_EQ(entries[1].col(1), line.substr(0, line.find('\t')));
            }
        }
    }
    for (const std::vector<std::string>& general : {std::vector<std::string>{}, {General, "family.ged"}}) {
        SCOPED_TRACE(general.size());
        ctx.FatalFlag = 0;
        view.messages.clear();
        std::vector<std::vector<std::string>> parts(10);
        parts[0] = general;
        parts[1] = {"I0"};
        MakePDB writer(ctx);
        EXPECT_FALSE(feed(writer, parts));
        EXPECT_EQ(ctx.FatalFlag, 1);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0], "MakePDB::WriteRecords: Error: the combined database file " + dir.path() +
                                        "_tmp-Cb.dat does not hold the parts that were written to it.   \n");
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(MakePdbTest, EntriesThatCannotFitEndTheRunWithoutADatabase) {
    // Families hold nothing but numbers and references, which are never cut.
    std::vector<std::vector<std::string>> sections(9);
    for (int i = 0; i < 40; ++i) sections[4].push_back("1\t2\t\tE1\t" + std::string(2000, '7'));
    EXPECT_FALSE(Make(Combined(sections)));
    EXPECT_EQ(ctx.FatalFlag, 1);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0],
              "MakePDB::PackRecord: Error: family entries 0 to 39 do not fit into one database record of "
              "65002 bytes.   \n");
    EXPECT_NE(Log().find("Error: family entries 0 to 39 do not fit"), std::string::npos);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(MakePdbTest, RecordCountLimit) {
    // 65535 records of 40 empty entries is the most the header can count;
    // one entry more is refused before anything is written.
    const size_t lines = size_t(65535) * 40;
    std::string head = General + "\n" + Marker;
    std::string full = head + std::string(lines, '\n');
    std::string tail;
    for (int i = 0; i < 9; ++i) tail += Marker;

    ASSERT_TRUE(Make(full + tail));
    {
        PdbFile f = ReadPdb(DbPath());
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_EQ(f.recordCount, 65535);
        for (int s = 1; s < 9; ++s) EXPECT_EQ(f.sectionStart[s], 65535) << s;
        std::string emptyEntries;
        for (int i = 0; i < 40; ++i) emptyEntries += std::string("\0\x04\0\0", 4);
        EXPECT_EQ(f.records.back(), emptyEntries);
    }
    std::filesystem::remove(DbPath());

    view.messages.clear();
    EXPECT_FALSE(Make(full + "\n" + tail));
    EXPECT_EQ(ctx.FatalFlag, 1);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind("MakePDB::WriteRecords: Error: ", 0), 0u) << view.messages[0];
    EXPECT_NE(view.messages[0].find("more than 65535 records"), std::string::npos);
    EXPECT_NE(Log().find("more than 65535 records"), std::string::npos);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(MakePdbTest, FailuresLeaveNoDatabase) {
    // The database cannot be made, or its writes fail (no box of their own);
    // either is told only once the stream has come.
    const std::string combined = Combined({Numbered("I", 50), {}, {}, {}, {}, {}, {}, {}, Numbered("N", 5)});
    for (bool directory : {true, false}) {
        SCOPED_TRACE(directory);
        ctx.FatalFlag = 0;
        view.messages.clear();
        if (directory) {
            std::filesystem::create_directory(DbPath());
        } else {
            FailWritesToRunFile("GenDB-Lore.pdb");
        }
        MakePDB writer(ctx);
        writer.Start(CombinedRecordCount(combined));
        SendCombined(combined, writer);
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(ctx.FatalFlag, 0);
        EXPECT_FALSE(writer.Finish());
        FailWritesToRunFile("");
        EXPECT_EQ(ctx.FatalFlag, 1);
        if (directory) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0], " MakePDB::InitFiles: Fatal Error opening file: " + DbPath() + "    \n");
            std::filesystem::remove(DbPath());
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(MakePdbTest, CancelLeavesNoDatabaseAndNoScratchFile) {
    // Cancel at the first progress tick, among the individuals and among
    // the notes (ticks at lines 0, 100, 200 and 300 of the 310).
    for (int pumps : {0, 2, 3}) {
        SCOPED_TRACE(pumps);
        CancelingView canceling;
        canceling.ctx = &ctx;
        canceling.cancelAt = pumps + 1;
        ctx.View = &canceling;
        ctx.CancelFlag = 0;
        ctx.FatalFlag = 0;
        StepCounter = 0;
        EXPECT_FALSE(Make(Combined({Numbered("I", 250), {}, {}, {}, {}, {}, {}, {}, Numbered("N", 50)})));
        EXPECT_EQ(ctx.CancelFlag, 1);
        EXPECT_EQ(ctx.FatalFlag, 0);
        int notices = 0;
        for (const std::string& m : canceling.messages)
            notices += m == "Kinloom: GEDCOM File Processing Canceled    ";
        EXPECT_EQ(notices, 1);
        EXPECT_TRUE(Leftovers().empty());
    }
    ctx.View = &view;
}

TEST_F(MakePdbTest, PackingStepsTheProgressBarOncePerHundredLines) {
    // 250 data lines and 10 markers: ticks at lines 0, 100 and 200 of the
    // combined stream after the general part.
    StepCounter = 0;
    ASSERT_TRUE(Make(Combined({Numbered("I", 250)})));
    int steps = 0;
    for (const std::string& call : view.calls) steps += call == "StepProgressBar";
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(StepCounter, 259u);
}

}  // namespace
