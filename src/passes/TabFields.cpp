#include "passes/TabFields.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
const char emptyColumn[1] = {'\0'};
}

char* NextField(char*& cursor) {
    char* start = cursor;
    while (*cursor != '\0' && *cursor != '\t' && *cursor != '\n') ++cursor;
    if (*cursor == '\t') ++cursor;
    return start;
}

void TerminateFields(char* line) {
    for (; *line; ++line)
        if (*line == '\t' || *line == '\n') *line = '\0';
}

namespace {
// The bytes that end a column: tab, newline and the terminator.
struct ColumnStops {
    bool stop[256] = {};
    constexpr ColumnStops() {
        stop[uint8_t('\t')] = true;
        stop[uint8_t('\n')] = true;
        stop[0] = true;
    }
};
constexpr ColumnStops Stops;

char* ColumnEnd(char* p) {
    while (!Stops.stop[uint8_t(*p)]) ++p;
    return p;
}

// The tabs and newlines of a line in their order, found 16 bytes at a time
// (the last few through a copy, so that nothing past the line is read).
class StopScanner {
public:
    StopScanner(char* line, char* end) : block_(line), end_(end) { mask_ = Mask(block_); }
    // The next tab or newline, or end.
    char* Next() {
        while (mask_ == 0) {
            block_ += 16;
            if (block_ >= end_) return end_;
            mask_ = Mask(block_);
        }
        char* stop = block_ + __builtin_ctz(mask_);
        mask_ &= mask_ - 1;
        return stop;
    }

private:
#if defined(__SSE2__)
    unsigned Mask(const char* p) const {
        __m128i bytes;
        if (end_ - p >= 16) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        } else {
            char tail[16] = {};
            std::memcpy(tail, p, std::size_t(end_ - p));
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        return unsigned(_mm_movemask_epi8(stops));
    }
#else
    unsigned Mask(const char* p) const {
        unsigned mask = 0;
        for (int i = 0; i < 16 && p + i < end_; ++i)
            if (p[i] == '\t' || p[i] == '\n') mask |= 1u << i;
        return mask;
    }
#endif
    char* block_;
    char* const end_;
    unsigned mask_;
};
}  // namespace

void SplitFields(char* line, FieldList& fields) {
    fields.count = 0;
    fields.splitCount = 0;
    for (const char*& column : fields.columns) column = emptyColumn;
    if (!line) return;
    // One scan: each column ends at a tab or the newline, which become
    // terminators; a column that begins with the newline is none.
    char* p = line;
    char* const end = line + std::strlen(line);
    StopScanner stops(line, end);
    while (fields.count < MaxColumns) {
        if (*p == '\n') {
            *p = '\0';
            break;
        }
        char* start = p;
        p = stops.Next();
        const int i = fields.count++;
        fields.columns[i] = fields.split[i] = start;
        fields.lengths[i] = uint32_t(p - start);
        if (*p == '\t') {
            *p++ = '\0';
        } else if (*p == '\n') {
            *p = '\0';
            break;
        } else {
            // A line without its newline: the columns up to the most are
            // empty ones at its end.
            while (fields.count < MaxColumns) {
                const int k = fields.count++;
                fields.columns[k] = fields.split[k] = p;
                fields.lengths[k] = 0;
            }
            break;
        }
    }
    fields.splitCount = fields.count;
    // The rest of a line with more columns is dropped, its tabs and newline
    // terminated all the same.
    if (fields.count == MaxColumns) TerminateFields(p);
}

void SplitLeadingFields(char* line, FieldList& fields, int n) {
    fields.splitCount = 0;
    for (const char*& column : fields.columns) column = emptyColumn;
    char* p = line;
    for (int i = 0; i < n && i < MaxColumns; ++i) {
        char* start = p;
        p = ColumnEnd(p);
        fields.columns[i] = start;
        if (*p != '\t') {
            // The newline or the end of the line: no further columns.
            *p = '\0';
            return;
        }
        *p++ = '\0';
    }
}

size_t FormatFields(char* out, size_t room, const FieldList& fields, int count) {
    if (count > MaxColumns) count = MaxColumns;
    size_t used = 0;
    for (int i = 0; i < count;) {
        if (i > 0) out[used++] = '\t';
        const char* start = fields.columns[i];
        size_t n;
        int next = i + 1;
        if (fields.Unchanged(i)) {
            // Columns left as they were split, each beginning just past its
            // predecessor's terminator, were one piece of the line.
            const char* end = start + fields.lengths[i];
            while (next < count && fields.Unchanged(next) && fields.columns[next] == end + 1) {
                end = fields.columns[next] + fields.lengths[next];
                ++next;
            }
            n = size_t(end - start);
        } else {
            n = std::strlen(start);
        }
        // Room for the piece, a tab or the newline, and a byte to spare.
        if (used + n + 2 > room) return 0;
        std::memcpy(out + used, start, n);
        // The terminators inside the piece were its tabs.
        for (int k = i; k + 1 < next; ++k) out[used + size_t(fields.columns[k] - start) + fields.lengths[k]] = '\t';
        used += n;
        i = next;
    }
    if (used + 2 > room) return 0;
    out[used++] = '\n';
    return used;
}

size_t FieldsLength(const FieldList& fields, int count) {
    if (count > MaxColumns) count = MaxColumns;
    size_t length = 1;
    for (int i = 0; i < count; ++i) length += (i > 0) + std::strlen(fields.columns[i]);
    return length;
}

int WriteFields(std::FILE* file, const FieldList& fields, int count) {
    // The passes' streams belong to one pass at a time: no stream locking.
    // The line is put together first and written in one call; a line too
    // long for that goes out column by column.
    if (count > MaxColumns) count = MaxColumns;
    char line[8192];
    const size_t used = FormatFields(line, sizeof line, fields, count);
    if (used > 0) return fwrite_unlocked(line, 1, used, file) == used ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && putc_unlocked('\t', file) == EOF) return 0;
        if (fputs_unlocked(fields.columns[i], file) == EOF) return 0;
    }
    return putc_unlocked('\n', file) == EOF ? 0 : 1;
}

int CountChar(const char* delimiter, const char* text) {
    if (!text) return 0;
    int count = 0;
    const char d = delimiter[0];
    for (const char* p = text;; ++p) {
        if (*p == d) ++count;
        if (*p == '\0') break;
    }
    return count;
}

int GetField(int n, const char* delimiter, const char* text, char* out, std::size_t outSize) {
    if (outSize > 0) out[0] = '\0';
    if (!text || n < 1) return 0;
    const char d = delimiter[0];
    const char* p = text;
    for (int seen = 0; seen < n; ++p) {
        if (*p == '\0') return 0;
        if (*p == d) ++seen;
    }
    std::size_t len = 0;
    while (p[len] != '\0' && p[len] != d) ++len;
    if (outSize == 0) return 1;
    if (len > outSize - 1) len = outSize - 1;
    for (std::size_t i = 0; i < len; ++i) out[i] = p[i];
    out[len] = '\0';
    return 1;
}
