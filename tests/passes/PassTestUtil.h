#pragma once
// Helpers of the pass tests: building tab-separated fixture lines and a view
// that presses Cancel at a chosen progress step.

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
