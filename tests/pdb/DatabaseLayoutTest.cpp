// The named layout of the database file against the tests' own reader, which
// knows the bytes independently: the header and the application info block
// the writer encodes by the layout must read back the same through both
// readers, field by field.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pdb/DatabaseFile.h"
#include "pdb/DatabaseLayout.h"
#include "pdb/MakePDB.h"
#include "pdb/PdbHeader.h"
#include "run/RunContext.h"
#include "support/PdbReader.h"

namespace {

// A database of no records: the header, the padding and the application
// info block, every field of them holding a value of its own.
std::string EmptyDatabase(const DBInfoRecord& info) {
    namespace L = DatabaseLayout;
    PdbHeader header;
    header.name = std::string(40, 'x');   // cut to the field
    header.creationTime = 0x01020304;
    header.modificationTime = 0x0A0B0C0D;
    header.appInfoOffset = L::AppInfoOffsetFor(0);
    header.recordCount = 0;
    uint8_t headerBytes[PdbHeader::Size];
    header.Encode(headerBytes);

    RunContext ctx;
    MakePDB writer(ctx);
    writer.DBInfo = info;
    uint8_t appInfo[L::AppInfo::Size];
    writer.EncodeAppInfo(appInfo);

    std::string bytes(reinterpret_cast<const char*>(headerBytes), sizeof headerBytes);
    bytes.append(L::ListPadding, '\0');
    bytes.append(reinterpret_cast<const char*>(appInfo), sizeof appInfo);
    return bytes;
}

}  // namespace

TEST(DatabaseLayout, HeaderAndAppInfoReadBackThroughBothReaders) {
    DBInfoRecord info;
    info.formatVersion = 5;
    std::strcpy(info.headerDate, "1 JAN 2000 and more");   // longer than its field
    std::strcpy(info.sourceName, "family.ged");
    std::strcpy(info.conversionDate, "17 DEC 2026");
    info.individualCount = 0x1234;
    const std::string bytes = EmptyDatabase(info);
    ASSERT_EQ(bytes.size(), DatabaseLayout::RecordsOffsetFor(0));

    const PdbFile oracle = ParsePdb(bytes);
    ASSERT_TRUE(oracle.ok()) << oracle.error;
    EXPECT_EQ(oracle.name, std::string(31, 'x'));
    EXPECT_EQ(oracle.creationDate, 0x01020304u);
    EXPECT_EQ(oracle.modificationDate, 0x0A0B0C0Du);
    EXPECT_EQ(oracle.type, "kinl");
    EXPECT_EQ(oracle.creator, "Lore");
    EXPECT_EQ(oracle.appInfoOffset, DatabaseLayout::AppInfoOffsetFor(0));
    EXPECT_EQ(oracle.formatVersion, 5);
    EXPECT_EQ(oracle.headerDate, "1 JAN 2000 and");   // 14 characters and the zero byte
    EXPECT_EQ(oracle.sourceName, "family.ged");
    EXPECT_EQ(oracle.conversionDate, "17 DEC 2026");
    EXPECT_EQ(oracle.individualCount, 0x1234);

    const auto file = DatabaseFile::FromBytes(bytes);
    const DatabaseHeader& h = file->Header();
    EXPECT_EQ(h.name, oracle.name);
    EXPECT_EQ(h.created, oracle.creationDate);
    EXPECT_EQ(h.modified, oracle.modificationDate);
    EXPECT_EQ(h.type, oracle.type);
    EXPECT_EQ(h.creator, oracle.creator);
    EXPECT_EQ(h.appInfoOffset, oracle.appInfoOffset);
    EXPECT_EQ(h.recordCount, 0);
    const DatabaseAppInfo& a = file->AppInfo();
    EXPECT_EQ(a.formatVersion, oracle.formatVersion);
    EXPECT_EQ(a.headerDate, oracle.headerDate);
    EXPECT_EQ(a.sourceName, oracle.sourceName);
    EXPECT_EQ(a.conversionDate, oracle.conversionDate);
    EXPECT_EQ(a.individualCount, oracle.individualCount);
}
