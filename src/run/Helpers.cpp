/*
 * Free-standing text and file helpers with no shared state, each working only on its arguments and
 * the buffers the caller passes.
 */
#include "run/Helpers.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

std::string FormatText(const char* format, const std::string& arg) {
    // The first call only measures; the second writes into the string's own storage, where size +
    // 1 makes room for the terminator. A negative result from a bad format gives an empty string.
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, arg.c_str());
    return out;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // An empty or all-blank text makes find_first_not_of return npos, so it yields "".
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void CopyCut(char* out, const char* text, size_t capacity) {
    if (capacity == 0) return;
    // strnlen reads at most capacity - 1 bytes, so text need not be terminated within the part
    // that is copied.
    const size_t n = strnlen(text, capacity - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

void CopyCut(char* out, std::string_view text, size_t capacity) {
    if (capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memmove(out, text.data(), n);
    out[n] = '\0';
}

int NumberText(unsigned n, char* out) {
    char digits[10];
    int count = 0;
    // The do-while writes "0" for n == 0. Digits come out least significant first and are
    // reversed; ten hold any 32-bit value, e.g. 4294967295.
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = '\0';
    return count;
}
