// The first check of the header made before a run: a plain file and the
// gedcom.ged of a GEDZIP archive (read from the archive, in every encoding
// the reader knows) get the same verdict.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom/GedcomStart.h"
#include "run/ResultCodes.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace {

// ASCII text as UTF-16, with or without its byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

const std::string Header = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n0 TRLR\n";

TEST(GedcomStart, FilesAndArchivedGedcomFilesGetTheSameVerdict) {
    const struct {
        const char* name;
        std::string content;
        int code;
    } cases[] = {
        {"a GEDCOM file", Header, CodeOk},
        {"with a UTF-8 mark", "\xEF\xBB\xBF" + Header, CodeOk},
        {"UTF-16 little-endian with a mark", Utf16(Header, false, true), CodeOk},
        {"UTF-16 big-endian without a mark", Utf16(Header, true, false), CodeOk},
        {"HEAD after 200,000 blank lines", std::string(200000, '\n') + Header, CodeOk},
        {"empty", "", ErrEmptyGedcom},
        {"blanks only", " \n\r\n\t\n", ErrEmptyGedcom},
        {"a letter", "Dear Ann,\nhere is the tree.\n", ErrNotGedcom},
        {"a database", std::string("GenDB-Lore\0\0\0\0\0\0\0\0\0\0kinlLore", 28) + std::string(60, '\0'),
         ErrNotGedcom},
        {"a record first", "0 @I1@ INDI\n1 NAME Ann\n", ErrNotGedcom},
        {"HEAD at level 1", "1 HEAD\n", ErrNotGedcom},
        {"HEADER", "0 HEADER\n", ErrNotGedcom},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "tree.ged", c.content);
        EXPECT_EQ(CheckGedcomStart(dir / "tree.ged"), c.code);
        ASSERT_TRUE(WriteZip(dir / "tree.gdz", {{"media/a.jpg", "jpeg"}, {"gedcom.ged", c.content}}));
        EXPECT_EQ(CheckGedcomStart(dir / "tree.gdz"), c.code);
        ASSERT_TRUE(WriteZip(dir / "stored.GDZ", {{"gedcom.ged", c.content, ZIP_CM_STORE}}));
        EXPECT_EQ(CheckGedcomStart(dir / "stored.GDZ"), c.code);
    }
}

// What cannot be read is not judged here: the steps of the run that unpack
// and open the file say what is wrong with it.
TEST(GedcomStart, WhatCannotBeReadGetsNoVerdict) {
    ScratchDir dir;
    WriteFile(dir / "not a zip.gdz", "Dear Ann,\n");
    ASSERT_TRUE(WriteZip(dir / "no gedcom.gdz", {{"tree.ged", "Dear Ann,\n"}}));
    for (const std::string& path : {dir / "missing.ged", dir / "missing.gdz", dir / "not a zip.gdz",
                                    dir / "no gedcom.gdz"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CheckGedcomStart(path), CodeOk);
    }

    // Reading the archive stops at the limits of unpacking it.
    ASSERT_TRUE(WriteZip(dir / "blank.gdz", {{"gedcom.ged", std::string(50000, '\n')}}));
    EXPECT_EQ(CheckGedcomStart(dir / "blank.gdz"), ErrEmptyGedcom);
    GedzipLimits limits;
    limits.maxBytes = 20000;
    EXPECT_EQ(CheckGedcomStart(dir / "blank.gdz", limits), CodeOk);
    limits = GedzipLimits{};
    limits.maxRatio = 2;
    EXPECT_EQ(CheckGedcomStart(dir / "blank.gdz", limits), CodeOk);
}

}  // namespace
