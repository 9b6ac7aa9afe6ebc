/*
 * Reads a database file and checks it, either through a descriptor opened by the constructor or
 * over bytes held in memory by FromBytes and Load. ReadFixedParts runs first in every path: it
 * reads and checks the header, the record list and the application info block, and derives each
 * record's length from the next record's offset. After that, Record decodes and checks one record
 * on demand through DecodeRecord and keeps the newest ones in cache_. EntryCount and Locate turn a
 * section's entry number into a record and a place in it, and Entry and ColumnAt walk that entry's
 * zero-terminated columns in mask order. The last two functions convert text and dates for output.
 */
#include "pdb/DatabaseFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "run/RunFiles.h"
#include "run/Windows1252.h"

namespace {

namespace Layout = DatabaseLayout;

// No range check here; DatabaseSectionName is the checked form for outside callers.
const char* SectionName(int section) { return Layout::Sections[section].section; }

// Seconds from 1 January 1904 to 1 January 1970.
constexpr int64_t Epoch1904 = 2082844800;

// The 16-bit number at p.
uint32_t Big16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// A number field of a block.
uint32_t Number(const uint8_t* block, Layout::Field field) { return Layout::GetNumber(block, field); }

// A text field of a block, up to its first zero byte.
std::string Text(const uint8_t* block, Layout::Field field) {
    const uint8_t* p = block + field.offset;
    // A field with no zero byte yields all field.size bytes.
    size_t n = 0;
    while (n < field.size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts a longer message to 511 characters and still terminates it.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Every failed check leaves through here as a DatabaseError.
[[noreturn]] void Damaged(const std::string& what) { throw DatabaseError(what); }

}  // namespace

const char* DatabaseSectionName(int section) {
    return section >= 0 && section < DatabaseSectionCount ? SectionName(section) : "?";
}

const std::string& DatabaseEntry::Column(int k) const {
    static const std::string empty;
    // Any k outside 1..MaxColumns returns a reference to a function-local static, so the reference
    // stays valid after the call.
    return k >= 1 && k <= MaxColumns ? columns[size_t(k - 1)] : empty;
}

int DatabaseEntry::LastColumn() const {
    // Scans from the highest bit down; for example, mask 0x0005 gives 3.
    for (int k = MaxColumns; k >= 1; --k)
        if (mask & (1u << (k - 1))) return k;
    return 0;
}

namespace {

// Opens a database for reading. The open does not block, so a FIFO or a
// device at the name cannot stall it; anything but a regular file is
// refused before a byte is read.
int OpenRegularFile(const std::string& path, uint64_t& size) {
    // With O_NONBLOCK, opening a FIFO returns at once instead of waiting for a writer, so the
    // regular-file check below can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw DatabaseError("Cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DatabaseError("File " + path + " is not a regular file");
    }
    // errno is saved before close, since close may change it.
    if (!ClearNonBlocking(fd)) {
        const int error = errno;
        ::close(fd);
        throw DatabaseError("Cannot open " + path + ": " + std::strerror(error));
    }
    // The size comes from fstat at open time; ReadAt checks every read against it.
    size = uint64_t(st.st_size);
    return fd;
}

}  // namespace

DatabaseFile::DatabaseFile(const std::string& path) : path_(path) {
    fd_ = OpenRegularFile(path, size_);
    // A throwing constructor never runs the destructor, so the descriptor is closed here before
    // the error is rethrown.
    try {
        ReadFixedParts();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

std::string DatabaseFile::ReadBytes(const std::string& path) {
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, size);
    // The most a database can hold: the header, 65535 records in the list
    // and the application info block, and the records at their longest.
    constexpr uint64_t Largest =
        Layout::RecordsOffsetFor(Layout::MaxRecords) + uint64_t(Layout::MaxRecords) * Layout::MaxRecordSize;
    // Refused before reserve, so a huge file cannot make the reader allocate its whole size.
    if (size > Largest) {
        ::close(fd);
        Damaged(Format("Not a Kinloom database: the file has %llu bytes, more than a database can hold",
                       (unsigned long long)size));
    }
    std::string bytes;
    bytes.reserve(size_t(size));
    char buffer[1 << 16];
    // Reads until end of file, retrying on EINTR; the result's own size, not the fstat size, is
    // what FromBytes later checks against.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw DatabaseError("Cannot read " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return bytes;
}

std::unique_ptr<DatabaseFile> DatabaseFile::Load(const std::string& path) {
    // FromBytes sets the path to "(memory)"; the real path replaces it afterwards.
    auto file = FromBytes(ReadBytes(path));
    file->path_ = path;
    return file;
}

std::unique_ptr<DatabaseFile> DatabaseFile::FromBytes(std::string bytes) {
    // The private default constructor leaves fd_ at -1, so the destructor closes nothing.
    std::unique_ptr<DatabaseFile> file(new DatabaseFile());
    file->memory_ = std::move(bytes);
    file->inMemory_ = true;
    file->size_ = file->memory_.size();
    file->path_ = "(memory)";
    file->ReadFixedParts();
    return file;
}

DatabaseFile::~DatabaseFile() {
    if (fd_ >= 0) ::close(fd_);
}

void DatabaseFile::ReadAt(uint64_t offset, void* out, size_t count) const {
    // The order of the checks keeps offset + count from overflowing: with size_ 100, offset 90 and
    // count 20, 20 > 100 - 90 fails.
    if (offset > size_ || count > size_ - offset)
        Damaged(Format("The file ends at byte %llu, before the %zu bytes at %llu", (unsigned long long)size_, count,
                       (unsigned long long)offset));
    if (inMemory_) {
        std::memcpy(out, memory_.data() + offset, count);
        return;
    }
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        // pread may return fewer bytes than asked, so the loop continues; 0 means the file shrank
        // below size_ and is reported as damage.
        ssize_t n = ::pread(fd_, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Damaged(Format("Cannot read byte %llu of the file", (unsigned long long)offset));
        p += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
}

void DatabaseFile::ReadFixedParts() {
    // Marks every section count as unknown, to be filled by EntryCount.
    for (auto& c : counts_) c = -1;
    namespace H = Layout::Header;
    namespace A = Layout::AppInfo;
    namespace E = Layout::RecordEntry;
    if (size_ < H::Size)
        Damaged(Format("Not a Kinloom database: the file has %llu bytes, fewer than the %zu of a database header",
                       (unsigned long long)size_, H::Size));
    uint8_t h[H::Size];
    ReadAt(0, h, H::Size);
    header_.name = Text(h, H::Name);
    header_.attributes = uint16_t(Number(h, H::Attributes));
    header_.version = uint16_t(Number(h, H::Version));
    header_.created = Number(h, H::Created);
    header_.modified = Number(h, H::Modified);
    header_.backedUp = Number(h, H::BackedUp);
    header_.modificationNumber = Number(h, H::ModificationNumber);
    header_.appInfoOffset = Number(h, H::AppInfoOffset);
    header_.sortInfoOffset = Number(h, H::SortInfoOffset);
    // Type and creator keep all their bytes, zeros included, so they must match Layout::Type and
    // Layout::Creator exactly.
    header_.type.assign(reinterpret_cast<const char*>(h + H::Type.offset), H::Type.size);
    header_.creator.assign(reinterpret_cast<const char*>(h + H::Creator.offset), H::Creator.size);
    header_.uniqueIdSeed = Number(h, H::UniqueIdSeed);
    header_.nextRecordList = Number(h, H::NextRecordList);
    header_.recordCount = uint16_t(Number(h, H::RecordCount));

    if (header_.type != Layout::Type || header_.creator != Layout::Creator)
        Damaged(std::string("Not a Kinloom database: its type and creator are not \"") + Layout::Type + "\" and \"" +
                Layout::Creator + "\"");
    if (std::memchr(h + H::Name.offset, 0, H::Name.size) == nullptr)
        Damaged("Bad header: the database name has no terminating zero byte");
    if (header_.nextRecordList != 0) Damaged("Bad header: the database has a second record list");

    const uint32_t n = header_.recordCount;
    // Computed in 64 bits; n is at most 65535, so the product cannot overflow.
    const uint64_t listEnd = H::Size + uint64_t(E::Size) * n;
    if (listEnd + Layout::ListPadding > size_)
        Damaged(Format("Truncated file: the record list of %u records ends past the end of the file", n));
    std::vector<uint8_t> list(E::Size * n);
    // Skipped for an empty list, whose vector may have no storage.
    if (n) ReadAt(H::Size, list.data(), list.size());

    // The block must begin at or past the end of the record list and lie wholly inside the file.
    if (header_.appInfoOffset < listEnd || uint64_t(header_.appInfoOffset) + A::Size > size_)
        Damaged(Format("Bad header: the application info block at %u lies outside the file or over the record list",
                       header_.appInfoOffset));
    uint8_t a[A::Size];
    ReadAt(header_.appInfoOffset, a, A::Size);
    appInfo_.formatVersion = uint16_t(Number(a, A::FormatVersion));
    appInfo_.headerDate = Text(a, A::HeaderDate);
    appInfo_.sourceName = Text(a, A::SourceName);
    appInfo_.conversionDate = Text(a, A::ConversionDate);
    appInfo_.individualCount = uint16_t(Number(a, A::IndividualCount));
    for (int s = 0; s < DatabaseSectionCount; ++s)
        appInfo_.sectionStart[size_t(s)] = uint16_t(Number(a, A::SectionStartOf(s)));

    const uint64_t dataStart = uint64_t(header_.appInfoOffset) + A::Size;
    records_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = list.data() + E::Size * i;
        DatabaseRecordInfo& r = records_[i];
        r.offset = Number(e, E::Offset);
        r.attributes = uint8_t(Number(e, E::Attributes));
        r.uniqueId = Number(e, E::UniqueId);
        // Offsets must fall inside the record data and strictly increase, so the lengths computed
        // below never underflow.
        if (r.offset < dataStart || r.offset >= size_)
            Damaged(Format("Bad record list: record %u begins at byte %u, outside the record data (bytes %llu to %llu)",
                           i, r.offset, (unsigned long long)dataStart, (unsigned long long)size_));
        if (i > 0 && r.offset <= records_[i - 1].offset)
            Damaged(Format("Bad record list: record %u begins at byte %u, not after record %u (byte %u)", i, r.offset,
                           i - 1, records_[i - 1].offset));
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Each record runs to the next one's offset, the last to the end of the file; offsets 200
        // and 260 in a 300-byte file give lengths 60 and 40.
        uint64_t end = i + 1 < n ? records_[i + 1].offset : size_;
        uint64_t length = end - records_[i].offset;
        if (length > Layout::MaxRecordSize)
            Damaged(Format("Bad record list: record %u is %llu bytes long, more than a record can hold (%u)", i,
                           (unsigned long long)length, Layout::MaxRecordSize));
        records_[i].length = uint32_t(length);
    }

    const auto& start = appInfo_.sectionStart;
    // Starts must not decrease and must not exceed n; together with start[0] == 0 this makes the
    // sections split [0, n) into consecutive ranges, some possibly empty.
    for (int s = 0; s < DatabaseSectionCount; ++s) {
        if (start[size_t(s)] > n)
            Damaged(Format("Sections do not add up: the %s begin at record %u of %u", SectionName(s),
                           unsigned(start[size_t(s)]), n));
        if (s > 0 && start[size_t(s)] < start[size_t(s - 1)])
            Damaged(Format("Sections do not add up: the %s begin at record %u, before the %s (record %u)",
                           SectionName(s), unsigned(start[size_t(s)]), SectionName(s - 1),
                           unsigned(start[size_t(s - 1)])));
    }
    if (start[0] != 0) Damaged(Format("Sections do not add up: the individuals begin at record %u, not 0", unsigned(start[0])));
}

uint32_t DatabaseFile::FirstRecord(int section) const { return appInfo_.sectionStart[size_t(section)]; }

uint32_t DatabaseFile::EndRecord(int section) const {
    // The last section ends at the record count.
    return section + 1 < DatabaseSectionCount ? appInfo_.sectionStart[size_t(section + 1)] : header_.recordCount;
}

int DatabaseFile::SectionOf(uint32_t record) const {
    int section = 0;
    // Empty sections match nothing; a record that no section holds yields 0.
    for (int s = 0; s < DatabaseSectionCount; ++s)
        if (FirstRecord(s) <= record && record < EndRecord(s)) section = s;
    return section;
}

std::shared_ptr<const DatabaseFile::Decoded> DatabaseFile::DecodeRecord(uint32_t index) const {
    const DatabaseRecordInfo& info = records_[index];
    const int section = SectionOf(index);
    auto decoded = std::make_shared<Decoded>();
    std::string& bytes = decoded->bytes;
    bytes.resize(info.length);
    ReadAt(info.offset, bytes.data(), bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t size = info.length;

    auto where = [&](size_t entry) {
        return Format("record %u (%s), entry %zu", index, SectionName(section), entry);
    };
    uint32_t at = 0;
    while (at < size) {
        const size_t entry = decoded->entryOffsets.size();
        // Each entry begins with EntryHeaderSize bytes holding its big-endian 16-bit length and
        // then its mask.
        if (size - at < Layout::EntryHeaderSize) Damaged("Damaged entry: " + where(entry) + " is cut off after " + std::to_string(size - at) + " bytes");
        const uint32_t length = Big16(p + at);
        const uint32_t mask = Big16(p + at + 2);
        // A length below the header size or an odd length is damage.
        if (length < Layout::EntryHeaderSize || length % 2 != 0)
            Damaged(Format("Damaged entry: %s has the length %u", where(entry).c_str(), length));
        if (length > size - at)
            Damaged(Format("Damaged entry: %s is %u bytes long, past the end of its record (%u bytes left)",
                           where(entry).c_str(), length, size - at));
        uint32_t q = at + uint32_t(Layout::EntryHeaderSize);
        const uint32_t end = at + length;
        // Each set mask bit, in column order, must have a non-empty zero-terminated string inside
        // the entry, so later strlen calls cannot run past it.
        for (int k = 1; k <= DatabaseEntry::MaxColumns; ++k) {
            if (!(mask & (1u << (k - 1)))) continue;
            const void* zero = q < end ? std::memchr(p + q, 0, end - q) : nullptr;
            if (!zero)
                Damaged(Format("Damaged entry: the mask of %s (0x%04X) points past the entry, at column %d",
                               where(entry).c_str(), mask, k));
            uint32_t columnEnd = uint32_t(static_cast<const uint8_t*>(zero) - p);
            if (columnEnd == q)
                Damaged(Format("Damaged entry: column %d of %s is marked present but empty", k, where(entry).c_str()));
            q = columnEnd + 1;
        }
        // After the columns, the entry either ends or holds exactly one PadByte to reach its even
        // length.
        if (!(q == end || (q + 1 == end && p[q] == Layout::PadByte)))
            Damaged(Format("Damaged entry: %s holds %u bytes after its columns", where(entry).c_str(), end - q));
        decoded->entryOffsets.push_back(at);
        at = end;
    }
    const size_t count = decoded->entryOffsets.size();
    if (count == 0) Damaged(Format("Damaged record: record %u (%s) holds no entry", index, SectionName(section)));
    // Outside the notes section, every record but the last holds exactly EntriesPerRecord entries
    // and the last at most that many. This is what lets EntryCount and Locate work by
    // multiplication and division.
    if (section != NotesSection) {
        const bool last = index + 1 == EndRecord(section);
        if (count > size_t(Layout::EntriesPerRecord) || (!last && count != size_t(Layout::EntriesPerRecord)))
            Damaged(Format("Sections do not add up: record %u (%s) holds %zu entries, %s %d", index,
                           SectionName(section), count, last ? "more than" : "not", Layout::EntriesPerRecord));
    }
    return decoded;
}

std::shared_ptr<const DatabaseFile::Decoded> DatabaseFile::Record(uint32_t index) {
    // Searches from the newest end; a hit moves to the back as most recently used.
    for (size_t i = cache_.size(); i-- > 0;) {
        if (cache_[i].first == index) {
            auto found = cache_[i];
            cache_.erase(cache_.begin() + long(i));
            cache_.push_back(found);
            return found.second;
        }
    }
    auto decoded = DecodeRecord(index);
    // Work is counted only when a record is decoded, not on cache hits.
    ++work_.records;
    work_.recordBytes += decoded->bytes.size();
    // The oldest record is evicted at the front; a shared_ptr already handed out keeps its record
    // alive.
    if (cache_.size() >= CacheSize) cache_.erase(cache_.begin());
    cache_.emplace_back(index, decoded);
    return decoded;
}

void DatabaseFile::CountNotes() {
    // notesStart_ holds running totals: notes records with 3, 1 and 2 entries give {0, 3, 4, 6}
    // and a count of 6.
    if (notesCounted_) return;
    notesStart_.clear();
    uint32_t total = 0;
    for (uint32_t r = FirstRecord(NotesSection); r < EndRecord(NotesSection); ++r) {
        notesStart_.push_back(total);
        total += uint32_t(Record(r)->entryOffsets.size());
    }
    notesStart_.push_back(total);
    counts_[NotesSection] = total;
    notesCounted_ = true;
}

uint32_t DatabaseFile::EntryCount(int section) {
    if (section < 0 || section >= DatabaseSectionCount) return 0;
    if (counts_[size_t(section)] >= 0) return uint32_t(counts_[size_t(section)]);
    if (section == NotesSection) {
        CountNotes();
    } else {
        const uint32_t first = FirstRecord(section), end = EndRecord(section);
        counts_[size_t(section)] =
            first == end ? 0 : int64_t(end - first - 1) * Layout::EntriesPerRecord + int64_t(Record(end - 1)->entryOffsets.size());
    }
    return uint32_t(counts_[size_t(section)]);
}

DatabaseFile::Place DatabaseFile::Locate(int section, uint32_t n) {
    if (section < 0 || section >= DatabaseSectionCount) Damaged("No such section");
    // Calling EntryCount for the notes section fills notesStart_, which the search below needs;
    // the check also keeps k within the notes records.
    if (n >= EntryCount(section))
        Damaged(Format("The %s have no entry %u (they hold %u)", SectionName(section), n, EntryCount(section)));
    if (section != NotesSection) return {FirstRecord(section) + n / Layout::EntriesPerRecord, n % Layout::EntriesPerRecord};
    // upper_bound finds the first start above n, and the record before it holds n. With {0, 3, 4,
    // 6}, n = 3 gives k = 1 and index 0.
    auto it = std::upper_bound(notesStart_.begin(), notesStart_.end(), n);
    const uint32_t k = uint32_t(it - notesStart_.begin()) - 1;
    return {FirstRecord(section) + k, n - notesStart_[k]};
}

DatabaseEntry DatabaseFile::Entry(int section, uint32_t n) {
    const Place place = Locate(section, n);
    auto record = Record(place.record);
    // Guards against a decoded record holding fewer entries than Locate assumed.
    if (place.index >= record->entryOffsets.size())
        Damaged(Format("The %s have no entry %u", SectionName(section), n));
    const auto* p = reinterpret_cast<const uint8_t*>(record->bytes.data()) + record->entryOffsets[place.index];
    ++work_.entries;
    // Counts the entry's stored length, pad included.
    work_.entryBytes += Big16(p);
    DatabaseEntry entry;
    entry.mask = uint16_t(Big16(p + 2));
    const char* q = reinterpret_cast<const char*>(p + Layout::EntryHeaderSize);
    for (int k = 1; k <= DatabaseEntry::MaxColumns; ++k) {
        if (!(entry.mask & (1u << (k - 1)))) continue;
        size_t len = std::strlen(q);   // checked when the record was decoded
        entry.columns[size_t(k - 1)].assign(q, len);
        q += len + 1;
    }
    return entry;
}

std::string_view DatabaseFile::ColumnAt(const char* entry, int k) {
    const uint32_t mask = Big16(reinterpret_cast<const uint8_t*>(entry) + 2);
    // Returns an empty view for any k out of range or for a column whose mask bit is clear.
    if (k < 1 || k > DatabaseEntry::MaxColumns || !(mask & (1u << (k - 1)))) return {};
    const char* q = entry + Layout::EntryHeaderSize;
    // Skips the present columns before k; absent ones take no bytes.
    for (int c = 1; c < k; ++c)
        if (mask & (1u << (c - 1))) q += std::strlen(q) + 1;   // checked when the record was decoded
    return std::string_view(q);
}

void DatabaseFile::CheckAll() {
    // Decodes every record, which checks it even when it is later evicted, then counts each
    // section, which checks the per-record entry numbers.
    for (uint32_t r = 0; r < header_.recordCount; ++r) Record(r);
    for (int s = 0; s < DatabaseSectionCount; ++s) EntryCount(s);
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    // Reserves an extra eighth for bytes that grow to two or three in UTF-8.
    out.reserve(text.size() + text.size() / 8);
    for (unsigned char c : text) {
        const uint32_t cp = Windows1252CodePoint(c);
        // One, two or three UTF-8 bytes by code point: byte 0xE9 (U+00E9) becomes C3 A9, and byte
        // 0x80 (U+20AC) becomes E2 82 AC.
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string PalmDateText(uint32_t seconds) {
    // Shifts the 1904 count to Unix time: 2082844800 seconds gives 1970-01-01T00:00:00Z.
    const std::time_t t = std::time_t(int64_t(seconds) - Epoch1904);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    // The result is 20 characters, well within the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}
