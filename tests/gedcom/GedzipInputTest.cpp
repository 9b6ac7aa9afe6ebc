// GEDZIP archives: gedcom.ged unpacked into the run's scratch file, and every
// archive that must be refused refused with nothing left behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gedcom/GedzipInput.h"
#include "run/Logs.h"
#include "run/RunFiles.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"

namespace {

const std::string Gedcom = "0 HEAD\n1 GEDC\n2 VERS 7.0\n0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n";

// Archives libzip will not write, made by changing the bytes of one it
// wrote: the local header and the central directory entry of every entry
// say the same.
void PatchEntries(std::string& zip, const std::function<void(std::string&, size_t flags, size_t method)>& patch) {
    for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
        patch(zip, at + 6, at + 8);
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
        patch(zip, at + 8, at + 10);
}

// gedcom.ged twice: a second entry written under a name of the same length,
// then renamed in place.
std::string TwiceGedcom() {
    ScratchDir dir;
    EXPECT_TRUE(WriteZip(dir / "a.zip", {{"gedcom.ged", Gedcom}, {"gedcom.gex", "0 HEAD\n0 TRLR\n"}}));
    std::string zip = ReadFile(dir / "a.zip");
    for (size_t at; (at = zip.find("gedcom.gex")) != std::string::npos;) zip[at + 9] = 'd';
    return zip;
}

// gedcom.ged stored, then marked encrypted (the traditional scheme) or
// given a compression method no reader has (98, PPMd).
std::string PatchedGedcom(bool encrypted, uint16_t method) {
    ScratchDir dir;
    EXPECT_TRUE(WriteZip(dir / "a.zip", {{"gedcom.ged", Gedcom, ZIP_CM_STORE}}));
    std::string zip = ReadFile(dir / "a.zip");
    PatchEntries(zip, [&](std::string& z, size_t flags, size_t methodAt) {
        if (encrypted) z[flags] = char(z[flags] | 1);
        if (method) {
            z[methodAt] = char(method & 0xff);
            z[methodAt + 1] = char(method >> 8);
        }
    });
    return zip;
}

TEST(Gedzip, ArchivesAreRecognisedByTheirSuffix) {
    EXPECT_TRUE(IsGedzipPath("/home/a/tree.gdz"));
    EXPECT_TRUE(IsGedzipPath("TREE.GDZ"));
    EXPECT_FALSE(IsGedzipPath("/home/a/tree.ged"));
    EXPECT_FALSE(IsGedzipPath("gdz"));
    EXPECT_FALSE(IsGedzipPath("/home/a.gdz/tree.zip"));
}

TEST(Gedzip, UnpacksGedcomGedIntoAPrivateNewFile) {
    ScratchDir dir;
    ASSERT_TRUE(WriteZip(dir / "tree.gdz", {{"media/photo.jpg", std::string(5000, 'x')},
                                            {"gedcom.ged", Gedcom},
                                            {"media/", ""}}));
    // A stale file of the same name, even a link, is replaced and not written through.
    WriteFile(dir / "victim", "keep");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "out.dat").c_str()), 0);
    std::string badName;
    EXPECT_EQ(UnpackGedzip(dir / "tree.gdz", dir / "out.dat", {}, badName), GedzipResult::Unpacked);
    EXPECT_EQ(ReadFile(dir / "out.dat"), Gedcom);
    EXPECT_EQ(ReadFile(dir / "victim"), "keep");
    struct stat st;
    ASSERT_EQ(::lstat((dir / "out.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every archive that is refused: the result, and no unpacked file left.
TEST(Gedzip, HostileAndBrokenArchivesAreRefused) {
    ScratchDir dir;
    const std::string big(200000, 'A');
    std::string valid;
    {
        ASSERT_TRUE(WriteZip(dir / "valid.gdz", {{"gedcom.ged", big}}));
        valid = ReadFile(dir / "valid.gdz");
    }
    std::string flipped = valid;   // a byte of the compressed data changed: the CRC fails
    flipped[60] = char(flipped[60] ^ 0x55);

    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;   // empty: raw bytes instead
        std::string raw;
        GedzipLimits limits;
        GedzipResult expected;
    } cases[] = {
        {"no gedcom.ged", {{"tree.ged", Gedcom}, {"Gedcom.ged", Gedcom}}, "", {}, GedzipResult::NoGedcom},
        {"gedcom.ged not at the root", {{"export/gedcom.ged", Gedcom}}, "", {}, GedzipResult::NoGedcom},
        {"not a zip at all", {}, Gedcom, {}, GedzipResult::Damaged},
        {"cut short", {}, valid.substr(0, valid.size() / 2), {}, GedzipResult::Damaged},
        {"bad checksum", {}, flipped, {}, GedzipResult::Damaged},
        {"parent folder", {{"gedcom.ged", Gedcom}, {"../evil.txt", "x"}}, "", {}, GedzipResult::UnsafeName},
        {"parent folder inside", {{"media/../../evil", "x"}, {"gedcom.ged", Gedcom}}, "", {}, GedzipResult::UnsafeName},
        {"absolute path", {{"gedcom.ged", Gedcom}, {"/etc/evil", "x"}}, "", {}, GedzipResult::UnsafeName},
        {"drive letter", {{"C:\\evil", "x"}, {"gedcom.ged", Gedcom}}, "", {}, GedzipResult::UnsafeName},
        {"backslash root", {{"\\evil", "x"}, {"gedcom.ged", Gedcom}}, "", {}, GedzipResult::UnsafeName},
        {"more bytes than allowed", {{"gedcom.ged", big, ZIP_CM_STORE}}, "", {100000, 1000}, GedzipResult::TooLarge},
        {"ratio over the limit", {{"gedcom.ged", big}}, "", {uint64_t(2) << 30, 20}, GedzipResult::TooLarge},
        {"gedcom.ged twice", {}, TwiceGedcom(), {}, GedzipResult::DuplicateGedcom},
        {"encrypted", {}, PatchedGedcom(true, 0), {}, GedzipResult::Encrypted},
        {"unknown compression method", {}, PatchedGedcom(false, 98), {}, GedzipResult::UnsupportedMethod},
    };
    for (const Case& c : cases) {
        const std::string archive = dir / "case.gdz";
        if (c.entries.empty()) WriteFile(archive, c.raw);
        else ASSERT_TRUE(WriteZip(archive, c.entries)) << c.what;
        std::string badName;
        EXPECT_EQ(UnpackGedzip(archive, dir / "out.dat", c.limits, badName), c.expected) << c.what;
        EXPECT_FALSE(FileExists(dir / "out.dat")) << c.what;
        if (c.expected == GedzipResult::UnsafeName) {
            EXPECT_FALSE(badName.empty()) << c.what;
        }
    }

    // A full disk while unpacking, and a folder in the way of the file.
    ASSERT_TRUE(WriteZip(dir / "case.gdz", {{"gedcom.ged", big}}));
    std::string unused;
    FailWritesToRunFile("out.dat");
    EXPECT_EQ(UnpackGedzip(dir / "case.gdz", dir / "out.dat", {}, unused), GedzipResult::WriteFailed);
    FailWritesToRunFile("");
    EXPECT_FALSE(FileExists(dir / "out.dat"));
    std::filesystem::create_directories(dir / "out.dat/x");
    EXPECT_EQ(UnpackGedzip(dir / "case.gdz", dir / "out.dat", {}, unused), GedzipResult::CreateFailed);
    std::filesystem::remove_all(dir / "out.dat");

    // Encrypted by libzip itself, where it can.
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        int error = 0;
        zip_t* zip = zip_open((dir / "aes.gdz").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        zip_source_t* source = zip_source_buffer(zip, Gedcom.data(), Gedcom.size(), 0);
        const zip_int64_t index = zip_file_add(zip, "gedcom.ged", source, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, "secret"), 0);
        ASSERT_EQ(zip_close(zip), 0);
        EXPECT_EQ(UnpackGedzip(dir / "aes.gdz", dir / "out.dat", {}, unused), GedzipResult::Encrypted);
        EXPECT_FALSE(FileExists(dir / "out.dat"));
    }

    // The default limits: a bomb of 1000:1 and more is stopped as it unpacks.
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        ASSERT_TRUE(WriteZip(dir / "bomb.gdz", {{"gedcom.ged", std::string(20 << 20, '\n'), ZIP_CM_BZIP2}}));
        std::string badName;
        EXPECT_EQ(UnpackGedzip(dir / "bomb.gdz", dir / "out.dat", {}, badName), GedzipResult::TooLarge);
        EXPECT_FALSE(FileExists(dir / "out.dat"));
    }
}

// The Start command's step: the message names the archive, and the run's
// scratch file is in ProgramDir until the run removes it.
TEST(Gedzip, StartStepShowsTheReasonOrGivesTheScratchFile) {
    ScratchDir dir, data;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ASSERT_TRUE(OpenRunLog(dir.path()));

    ctx.GedcomPath = data / "plain.ged";
    std::string input;
    EXPECT_TRUE(PrepareGedcomInput(ctx, input));
    EXPECT_EQ(input, ctx.GedcomPath);

    ctx.GedcomPath = data / "tree.gdz";
    ASSERT_TRUE(WriteZip(ctx.GedcomPath, {{"gedcom.ged", Gedcom}}));
    EXPECT_TRUE(PrepareGedcomInput(ctx, input));
    EXPECT_EQ(input, dir / "_tmp-Gz.dat");
    EXPECT_EQ(ReadFile(input), Gedcom);
    RemoveUnpackedGedcom(ctx);
    EXPECT_FALSE(FileExists(input));

    ASSERT_TRUE(WriteZip(ctx.GedcomPath, {{"notes.txt", "x"}}));
    EXPECT_FALSE(PrepareGedcomInput(ctx, input));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "CKinloomPCDlg::OnStart: The GEDZIP archive " + ctx.GedcomPath +
                                    " holds no gedcom.ged    ");
    const struct {
        std::string archive;
        std::string says;
    } refused[] = {
        {TwiceGedcom(), " holds gedcom.ged more than once    "},
        {PatchedGedcom(true, 0), ": gedcom.ged is encrypted; Kinloom cannot read encrypted archives.    "},
        {PatchedGedcom(false, 98), ": gedcom.ged uses a compression method Kinloom cannot read.    "},
    };
    for (const auto& r : refused) {
        view.messages.clear();
        WriteFile(ctx.GedcomPath, r.archive);
        EXPECT_FALSE(PrepareGedcomInput(ctx, input));
        EXPECT_EQ(view.messages,
                  std::vector<std::string>{"CKinloomPCDlg::OnStart: The GEDZIP archive " + ctx.GedcomPath + r.says});
    }
    CloseRunLog();
    EXPECT_NE(ReadFile(dir / "Logfile.txt").find("holds no gedcom.ged"), std::string::npos);
    EXPECT_NE(ReadFile(dir / "Logfile.txt").find("gedcom.ged is encrypted"), std::string::npos);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"Logfile.txt"});
    SetCurrentView(nullptr);
}

}  // namespace
