#pragma once
// kinloom-cli --dump: a database file as JSON text.

#include <cstdio>
#include <memory>
#include <string>

class DatabaseFile;

// Writes the whole database at path as JSON to out and returns 0; a file that
// is not a readable database gets its message on err, nothing on out, and 1.
int DumpDatabase(const std::string& path, std::FILE* out, std::FILE* err);

// text (UTF-8) as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

// The database at path read whole into memory and every record checked, for
// a command that must write nothing from a damaged file; nullptr after a
// message on err naming the file and what is wrong.
std::unique_ptr<DatabaseFile> LoadCheckedDatabase(const std::string& path, std::FILE* err);
