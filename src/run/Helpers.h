#pragma once
// Small helpers shared by every layer.

#include <string>

// printf with one string argument, into a string.
std::string FormatText(const char* format, const std::string& arg);
// True when path names a regular file (following links); false for "".
bool IsRegularFile(const std::string& path);
// text without leading and trailing blanks, tabs, CRs and LFs.
std::string TrimBlanks(const std::string& text);
