#pragma once
// Column helpers for the tab-separated lines of the intermediate files.
// Columns are numbered from 1; a line ends with one newline.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "run/FileLayouts.h"
#include "run/Helpers.h"

// Most columns SplitFields hands out; the rest of a longer line is dropped.
constexpr int MaxColumns = 16;

// Line buffers: the reference passes read with 4096 bytes, the combining pass
// with CombinedLineLimit (run/FileLayouts.h).
constexpr int PassLineSize = 4096;

// Room of a piece cut out by GetField: 23 characters and the terminator.
constexpr std::size_t PieceSize = 24;

// The columns of one line: pointers into the line's own buffer (or into a
// caller's buffer after an edit). A column the line does not have points at
// a shared empty string.
struct FieldList {
    const char* columns[MaxColumns];
    int count = 0;
    // Where SplitFields left each column and how long it was: a column an
    // edit did not replace is written without measuring it again, and
    // neighbours that stood side by side in the line go out in one copy.
    const char* split[MaxColumns];
    uint32_t lengths[MaxColumns];
    int splitCount = 0;

    // Whether column i (from 0) is still the one SplitFields cut out.
    bool Unchanged(int i) const { return i < splitCount && columns[i] == split[i]; }

    // Column n, counting from 1.
    const char*& operator[](int n) { return columns[n - 1]; }
    const char* operator[](int n) const { return columns[n - 1]; }
    // A column by its name in the file's layout (run/FileLayouts.h).
    template <ColumnLayout E>
    const char*& operator[](E column) {
        static_assert(ColumnCount<E> <= MaxColumns);
        return columns[int(column) - 1];
    }
    template <ColumnLayout E>
    const char* operator[](E column) const {
        static_assert(ColumnCount<E> <= MaxColumns);
        return columns[int(column) - 1];
    }
};

// Returns the start of the column at cursor and moves cursor to the start of
// the next one (it stays on a newline or the terminator). Terminates nothing.
char* NextField(char*& cursor);

// Turns every tab and newline of line into a terminator.
void TerminateFields(char* line);

// Splits line into columns (see FieldList); count is the number of columns
// before the newline, at most MaxColumns. A null line gives count 0.
void SplitFields(char* line, FieldList& fields);

// Splits only the first n columns (n at most MaxColumns) as SplitFields
// would and leaves the rest of the line as it is: the other columns of
// fields are empty and count is not set.
void SplitLeadingFields(char* line, FieldList& fields, int n);

// Copies column n (from 1) of fields into out, cut to capacity - 1
// characters and terminated (CopyCut), without measuring a column as split.
template <class Column>
void CopyColumn(char* out, const FieldList& fields, Column n, std::size_t capacity) {
    const int i = int(n) - 1;
    const char* text = fields.columns[i];
    std::size_t length = fields.Unchanged(i) ? fields.lengths[i] : std::strlen(text);
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Puts columns 1..count (at most MaxColumns) separated by tabs and a newline
// into out, as WriteFields writes them; their length, or 0 when they need
// more than room - 1 bytes (FieldsLength tells how many).
size_t FormatFields(char* out, size_t room, const FieldList& fields, int count);
size_t FieldsLength(const FieldList& fields, int count);

// Writes columns 1..count separated by tabs and a newline; 1, or 0 when a
// write failed.
int WriteFields(std::FILE* file, const FieldList& fields, int count);

// How often the first character of delimiter occurs in text, the terminator
// included; 0 without text.
int CountChar(const char* delimiter, const char* text);

// Copies the piece after the n-th occurrence (n from 1) of the delimiter's
// first character, up to the next one or the end, into out (cut to
// outSize - 1 characters). 1 when that occurrence exists, else 0.
int GetField(int n, const char* delimiter, const char* text, char* out, std::size_t outSize = PieceSize);

