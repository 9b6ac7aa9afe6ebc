#pragma once
// Helpers of the pass tests: building tab-separated fixture lines, and the
// cases of the tests of a pass's file errors.

#include <functional>
#include <initializer_list>
#include <string>

#include "support/TestSupport.h"

// The columns joined by tabs, with a newline.
inline std::string Row(std::initializer_list<std::string> columns) {
    std::string line;
    bool first = true;
    for (const auto& c : columns) {
        if (!first) line += '\t';
        line += c;
        first = false;
    }
    return line + "\n";
}

// A file error a pass must meet: `arrange` sets it up, and the pass then
// reports `text` followed by the path of `file` in the program folder.
struct FileErrorCase {
    const char* name;
    std::function<void()> arrange;
    std::string file;
    const char* text;

    // The message text as the error box shows it.
    std::string Message(const ScratchDir& dir) const { return std::string(text) + (dir / file) + "    \n"; }
};
