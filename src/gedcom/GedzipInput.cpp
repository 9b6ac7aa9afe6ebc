/*
 * Gets the GEDCOM text out of a GEDZIP (.gdz) archive. IsGedzipPath picks archives by their
 * suffix. UnpackGedzip first checks the name of every entry and finds the single root gedcom.ged.
 * It then copies that entry into a scratch file through a 64 KiB buffer, counting the bytes
 * against the limits, and removes the file on any failure. PrepareGedcomInput runs this on the
 * run's TmpUnpacked path and turns each GedzipResult into a message that is both shown and logged.
 * RemoveUnpackedGedcom deletes that scratch file after the run.
 */
#include "gedcom/GedzipInput.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "run/Logs.h"
#include "run/RunFiles.h"

namespace {

// The match is exact and case-sensitive, and only at the archive root: "dir/gedcom.ged" does not
// match.
constexpr const char* GedcomEntry = "gedcom.ged";

// An entry name that is absolute (a leading slash or backslash, or a drive
// letter) or has ".." as one of its parts.
bool UnsafeEntryName(const char* name) {
    // Both slash kinds count as separators. "../x" and "a\..\b" are refused because one part is
    // exactly "..". "a/..b" and "..." pass.
    if (name[0] == '/' || name[0] == '\\') return true;
    // Matches names such as "C:x". An empty name fails the letter test first, so name[1] is not
    // read.
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return true;
    const char* part = name;
    for (const char* p = name;; ++p) {
        // The scan walks part by part, and each separator or the terminator closes the current
        // part.
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

// A name from the archive as it may be shown: control characters become '?'.
std::string Printable(const std::string& text) {
    // The name is cut to 200 bytes first. Bytes of 0x80 and above are kept as they are.
    std::string out = text.substr(0, 200);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

bool IsGedzipPath(const std::string& path) {
    // A path of fewer than 4 characters cannot end in ".gdz".
    if (path.size() < 4) return false;
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return suffix == ".gdz";
}

GedzipResult UnpackGedzip(const std::string& archive, const std::string& target, const GedzipLimits& limits,
                          std::string& badName) {
    struct stat st;
    // Directories and other non-regular files count as unopenable. st_size also feeds the ratio
    // limit below.
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return GedzipResult::CannotOpen;

    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
    // Only open and read errors mean the file could not be reached; any other libzip error means
    // it is not a usable zip.
    if (!zip) return error == ZIP_ER_OPEN || error == ZIP_ER_READ ? GedzipResult::CannotOpen : GedzipResult::Damaged;

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return GedzipResult::Damaged;
    zip_int64_t gedcom = -1;
    // Every entry is checked before anything is written, so one bad name refuses the whole archive
    // even when that entry is not gedcom.ged.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name) return GedzipResult::Damaged;
        if (UnsafeEntryName(name)) {
            badName = name;
            return GedzipResult::UnsafeName;
        }
        if (std::strcmp(name, GedcomEntry) == 0) {
            if (gedcom >= 0) return GedzipResult::DuplicateGedcom;
            gedcom = i;
        }
    }
    if (gedcom < 0) return GedzipResult::NoGedcom;

    // Opening can fail because of encryption or an unknown method, and these are reported by their
    // own results.
    zip_file_t* entry = zip_fopen_index(zip.get(), zip_uint64_t(gedcom), 0);
    if (!entry) {
        switch (zip_error_code_zip(zip_get_error(zip.get()))) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_WRONGPASSWD: return GedzipResult::Encrypted;
        case ZIP_ER_COMPNOTSUPP: return GedzipResult::UnsupportedMethod;
        default: return GedzipResult::Damaged;
        }
    }

    // The limits hold for the bytes that come out, whatever sizes the
    // archive declares.
    uint64_t limit = limits.maxBytes;
    const uint64_t archiveBytes = uint64_t(st.st_size);
    // The same bound as in CheckGedcomStart. For example, a 500-byte archive may unpack to at most
    // 500,000 bytes.
    if (limits.maxRatio > 0 && archiveBytes <= limit / limits.maxRatio) limit = archiveBytes * limits.maxRatio;

    std::FILE* out = CreateScratchFile(target);
    if (!out) {
        // The entry has no owner object, so it is closed by hand on this path.
        zip_fclose(entry);
        return GedzipResult::CreateFailed;
    }
    GedzipResult result = GedzipResult::Unpacked;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.get(), 1 << 16);
        if (n < 0) {
            result = GedzipResult::Damaged;   // a bad CRC or a broken stream
            break;
        }
        if (n == 0) break;
        written += uint64_t(n);
        // The count is checked before writing, so the chunk that crosses the limit is never
        // written. With a limit of 100,000, the second 65,536-byte chunk brings the total to
        // 131,072 and stops the copy.
        if (written > limit) {
            result = GedzipResult::TooLarge;
            break;
        }
        if (std::fwrite(buffer.get(), 1, size_t(n), out) != size_t(n)) {
            result = GedzipResult::WriteFailed;
            break;
        }
    }
    const int closed = zip_fclose(entry);
    // zip_fclose can report an error only seen at the end, such as a checksum mismatch. It counts
    // only when no earlier failure was recorded.
    if (result == GedzipResult::Unpacked && closed != 0) result = GedzipResult::Damaged;
    // fclose can surface buffered write errors, so its result matters even after every fwrite
    // succeeded.
    if (std::fclose(out) != 0 && result == GedzipResult::Unpacked) result = GedzipResult::WriteFailed;
    // Removal happens on every failure, even one where nothing was written.
    if (result != GedzipResult::Unpacked) ::unlink(target.c_str());
    return result;
}

bool PrepareGedcomInput(RunContext& ctx, std::string& inputPath, const GedzipLimits& limits) {
    // inputPath is set first, so for a non-archive path it already holds GedcomPath on return.
    inputPath = ctx.GedcomPath;
    if (!IsGedzipPath(ctx.GedcomPath)) return true;

    const std::string target = TempFilePath(ctx, TmpUnpacked);
    std::string badName;
    const GedzipResult result = UnpackGedzip(ctx.GedcomPath, target, limits, badName);
    if (result == GedzipResult::Unpacked) {
        inputPath = target;
        return true;
    }
    // The archive path goes through Printable so that control characters cannot break the message
    // or the log line. The messages for CreateFailed and WriteFailed name the scratch file instead
    // of the archive.
    const std::string archive = Printable(ctx.GedcomPath);
    // snprintf cuts any message longer than the buffer.
    char text[1024];
    switch (result) {
    case GedzipResult::CannotOpen:
        std::snprintf(text, sizeof text, "Fatal Error DLG1 opening %s    ", archive.c_str());
        break;
    case GedzipResult::NoGedcom:
        std::snprintf(text, sizeof text, "The GEDZIP archive %s holds no gedcom.ged    ", archive.c_str());
        break;
    case GedzipResult::TooLarge:
        std::snprintf(text, sizeof text,
                      "The GEDZIP archive %s unpacks to more than 2 GB or to more than 1000 times its size    ",
                      archive.c_str());
        break;
    case GedzipResult::UnsafeName:
        std::snprintf(text, sizeof text, "The GEDZIP archive %s holds an entry outside its folder: %s    ",
                      archive.c_str(), Printable(badName).c_str());
        break;
    case GedzipResult::DuplicateGedcom:
        std::snprintf(text, sizeof text, "The GEDZIP archive %s holds gedcom.ged more than once    ", archive.c_str());
        break;
    case GedzipResult::Encrypted:
        std::snprintf(text, sizeof text,
                      "The GEDZIP archive %s: gedcom.ged is encrypted; Kinloom cannot read encrypted archives.    ",
                      archive.c_str());
        break;
    case GedzipResult::UnsupportedMethod:
        std::snprintf(text, sizeof text,
                      "The GEDZIP archive %s: gedcom.ged uses a compression method Kinloom cannot read.    ",
                      archive.c_str());
        break;
    case GedzipResult::CreateFailed:
        std::snprintf(text, sizeof text, "Problem opening %s    ", target.c_str());
        break;
    case GedzipResult::WriteFailed:
        std::snprintf(text, sizeof text, "Fatal Error writing to file: %s    ", target.c_str());
        break;
    // Damaged and any result without its own case get the generic message.
    default:
        std::snprintf(text, sizeof text, "The GEDZIP archive %s is damaged and cannot be read    ",
                      archive.c_str());
        break;
    }
    ctx.view().ShowMessage(text, "CKinloomPCDlg::OnStart", MessageIcon::Error);
    AddLogEntry(text);
    return false;
}

void RemoveUnpackedGedcom(const RunContext& ctx) {
    // Nothing is removed when ProgramDir is empty. The result of unlink is ignored, so an absent
    // file does no harm.
    if (!ctx.ProgramDir.empty()) ::unlink(TempFilePath(ctx, TmpUnpacked).c_str());
}
