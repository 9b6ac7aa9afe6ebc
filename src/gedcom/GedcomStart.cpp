/*
 * Checks that a GEDCOM input begins with a level-0 HEAD line, for a plain file or for the
 * gedcom.ged entry read straight out of a GEDZIP archive. EntryStream turns one libzip entry into
 * a read-only stdio stream through fopencookie. GedcomFile reads that stream, and LineCursor
 * supplies the first words that CheckFirstWords judges. The size limits of the unpacking also
 * bound the bytes read here. Any failure to open or read the file gives CodeOk, so only a readable
 * file of another kind is refused at this step.
 */
#include "gedcom/GedcomStart.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gedcom/GedcomFile.h"
#include "gedcom/LineCursor.h"
#include "run/ResultCodes.h"

namespace {

// The unpacked bytes of one archive entry as a read-only stdio stream.
// zip_fread only goes forward, so a seek back opens the entry again and a
// seek forward reads up to the place. Reading past `limit` bytes fails, as
// unpacking the entry would.
class EntryStream {
public:
    // Every early return drops the unique_ptr, whose destructor discards any archive already
    // opened. The entry is found by its exact raw name.
    static std::FILE* Open(const std::string& archive, const char* name, uint64_t limit) {
        auto stream = std::make_unique<EntryStream>();
        int error = 0;
        stream->zip_ = zip_open(archive.c_str(), ZIP_RDONLY, &error);
        if (!stream->zip_) return nullptr;
        const zip_int64_t index = zip_name_locate(stream->zip_, name, ZIP_FL_ENC_RAW);
        if (index < 0) return nullptr;
        stream->index_ = zip_uint64_t(index);
        stream->limit_ = limit;
        if (!stream->Reopen()) return nullptr;
        // There is no write function, so the stream can only be read. The missing close-on-fail
        // path is covered by the release below.
        const cookie_io_functions_t functions = {&EntryStream::Read, nullptr, &EntryStream::Seek,
                                                 &EntryStream::Close};
        // The stream owns the entry from now on and deletes it when closed.
        EntryStream* owned = stream.release();
        std::FILE* file = fopencookie(owned, "rb", functions);
        // When fopencookie fails, no stream will ever call Close, so the entry is deleted here.
        if (!file) delete owned;
        return file;
    }

    ~EntryStream() {
        if (entry_) zip_fclose(entry_);
        if (zip_) zip_discard(zip_);
    }

private:
    // This restarts the entry at byte 0. Open uses it, and so does a seek back, because zip_fread
    // cannot rewind.
    bool Reopen() {
        if (entry_) zip_fclose(entry_);
        entry_ = zip_fopen_index(zip_, index_, 0);
        position_ = 0;
        return entry_ != nullptr;
    }

    // position_ counts every byte taken, including the bytes skipped by Seek, so seeking forward
    // also counts against the limit. For example, with a limit of 1000 and a position of 900, a
    // read of 200 gives 1100 and fails with EFBIG.
    ssize_t Take(char* buffer, size_t size) {
        if (!entry_) return -1;
        const zip_int64_t n = zip_fread(entry_, buffer, size);
        if (n < 0) return -1;
        position_ += uint64_t(n);
        if (position_ > limit_) {
            errno = EFBIG;
            return -1;
        }
        return ssize_t(n);
    }

    static ssize_t Read(void* cookie, char* buffer, size_t size) {
        return static_cast<EntryStream*>(cookie)->Take(buffer, size);
    }

    // Only SEEK_SET and SEEK_CUR are accepted, since the entry's end is not known without reading
    // it.
    static int Seek(void* cookie, off64_t* offset, int whence) {
        auto* self = static_cast<EntryStream*>(cookie);
        int64_t target = *offset;
        if (whence == SEEK_CUR) target += int64_t(self->position_);
        else if (whence != SEEK_SET) return -1;
        if (target < 0) return -1;
        // A target behind the current position is reached by reopening the entry and skipping
        // forward from 0.
        if (uint64_t(target) < self->position_ && !self->Reopen()) return -1;
        char skipped[1 << 14];
        while (self->position_ < uint64_t(target)) {
            const ssize_t n = self->Take(skipped, std::min(sizeof skipped, size_t(uint64_t(target) - self->position_)));
            // Reaching the entry's end before the target is a failure.
            if (n <= 0) return -1;
        }
        *offset = off64_t(self->position_);
        return 0;
    }

    static int Close(void* cookie) {
        delete static_cast<EntryStream*>(cookie);
        return 0;
    }

    zip_t* zip_ = nullptr;
    zip_uint64_t index_ = 0;
    zip_file_t* entry_ = nullptr;
    uint64_t position_ = 0;
    uint64_t limit_ = 0;
};

}  // namespace

// This may be called after a rewind as well as on a freshly opened input.
int CheckFirstWords(LineCursor& line) {
    if (!line.ReadFirstWords()) return ErrEmptyGedcom;
    if (std::strcmp(line.Level(), "0") != 0 || !line.TagIs("HEAD")) return ErrNotGedcom;
    return CodeOk;
}

int CheckGedcomStart(const std::string& path, const GedzipLimits& limits) {
    auto input = std::make_unique<GedcomFile>();
    if (IsGedzipPath(path)) {
        // The limits of the unpacking hold for the bytes read here too.
        struct stat st {};
        // For an archive that cannot be examined, 0 is returned, and later steps report the error.
        if (::stat(path.c_str(), &st) != 0) return CodeOk;
        uint64_t limit = limits.maxBytes;
        // The division avoids overflowing size × ratio. For a 1,048,576-byte archive, 2 GiB / 1000
        // = 2,147,483, which is not smaller, so the limit becomes 1,048,576,000. A ratio of 0
        // leaves only maxBytes.
        if (limits.maxRatio > 0 && uint64_t(st.st_size) <= limit / limits.maxRatio)
            limit = uint64_t(st.st_size) * limits.maxRatio;
        if (!input->OpenStream(EntryStream::Open(path, "gedcom.ged", limit))) return CodeOk;
    } else if (!input->Open(path)) {
        return CodeOk;
    }
    LineCursor line(*input);
    const int code = CheckFirstWords(line);
    // A read failure is not judged here, because a failed read could look like an empty or foreign
    // file.
    return input->Failed() ? CodeOk : code;
}
