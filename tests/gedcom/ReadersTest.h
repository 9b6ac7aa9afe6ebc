#pragma once
// Running the whole parse stage of the reader on a small GEDCOM text and
// reading back what it wrote: the intermediate files, ErrLog.txt and the
// run log.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gedcom/GedcomParser.h"
#include "gedcom/ParserTestPeer.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace readers_test {

// The header every fixture starts with: four lines, so the first record
// line of a fixture is line 5 of the file.
inline const char* const FixtureHeader = "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";

// Splits a file's text into its lines (without their newlines).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// An expected line written with '|' between the columns.
inline std::string Row(std::string columns) {
    for (char& c : columns)
        if (c == '|') c = '\t';
    return columns;
}

// An expected line of `count` columns: the given ones, then empty ones.
inline std::string Cols(size_t count, std::vector<std::string> given) {
    given.resize(count);
    std::string line;
    for (size_t i = 0; i < count; ++i) line += (i ? "\t" : "") + given[i];
    return line;
}
// Event lines have 14 columns.
inline std::string Ev(std::vector<std::string> given) { return Cols(14, std::move(given)); }

// The ErrLog.txt line of a data warning.
inline std::string Warning(const char* kind, int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "%-14s Record on line %6d ignored: ", kind, line);
    return head + raw;
}
inline std::string Ignored(int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "Tag Ignored on Line %6d: ", line);
    return head + raw;
}

struct ParseOutput {
    bool parsed = false;
    RunCounters counters;
    std::string files[10];     // indexed like the temp-file table
    std::string errLog;
    std::string runLog;
    uint64_t linesGiven = 0;   // lines the GEDCOM file handed out, look-aheads included

    std::vector<std::string> LinesOf(int index) const { return Lines(files[index]); }
    std::vector<std::string> ErrLogLines() const { return Lines(errLog); }
    // The run-log entries about ignored tags.
    std::vector<std::string> IgnoredTags() const {
        std::vector<std::string> out;
        for (const std::string& line : Lines(runLog))
            if (line.rfind("Tag Ignored on Line", 0) == 0) out.push_back(line);
        return out;
    }
};

// Parses FixtureHeader + body + "0 TRLR" (or the text as it is when
// `whole` is set) with the given options.
inline ParseOutput ParseGedcom(const std::string& body, const ConversionOptions& options = {},
                               bool whole = false) {
    ScratchDir dir;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    ctx.Options = options;
    if (ctx.Options.DatabaseName.empty()) ctx.Options.DatabaseName = "GenDB";
    const std::string path = dir / "input.ged";
    WriteFile(path, whole ? body : std::string(FixtureHeader) + body + "0 TRLR\n");
    ctx.GedcomPath = path;
    ctx.GedcomFileName = "input.ged";

    ParseOutput out;
    OpenRunLog(dir.path());
    if (GedcomInput.Open(path) && OpenErrLog(ctx)) {
        GedcomParser parser(ctx);
        if (parser.ReadHeader() == 0) out.parsed = parser.ParseGedcomFile();
    }
    CloseErrLog();
    CloseRunLog();
    out.counters = Counters;
    out.linesGiven = GedcomInput.LinesGiven();
    for (int i = 0; i < 10; ++i) out.files[i] = ReadFile(TempFilePath(ctx, i));
    out.errLog = ReadFile(dir / ErrLogName);
    out.runLog = ReadFile(dir / RunLogName);
    ResetRunState();
    SetCurrentView(nullptr);
    return out;
}

inline ConversionOptions DefaultOptions() {
    ConversionOptions options;
    options.DatabaseName = "GenDB";
    return options;
}

}  // namespace readers_test
