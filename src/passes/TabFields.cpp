#include "passes/TabFields.h"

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

void SplitFields(char* line, FieldList& fields) {
    fields.Count = 0;
    for (const char*& column : fields.Columns) column = emptyColumn;
    if (!line) return;
    char* cursor = line;
    while (fields.Count < MaxColumns) {
        char* p = NextField(cursor);
        fields.Columns[fields.Count] = p;
        if (*p == '\n') {
            fields.Columns[fields.Count] = emptyColumn;
            break;
        }
        ++fields.Count;
    }
    TerminateFields(line);
}

int WriteFields(std::FILE* file, const FieldList& fields, int count) {
    if (count > MaxColumns) count = MaxColumns;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && std::fputc('\t', file) == EOF) return 0;
        if (std::fputs(fields.Columns[i], file) == EOF) return 0;
    }
    return std::fputc('\n', file) == EOF ? 0 : 1;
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

void CrToLf(char* text) {
    for (; *text; ++text)
        if (*text == '\r') *text = '\n';
}
