#pragma once
// The reader's tests' harness: a GEDCOM text in a scratch program folder,
// opened the way the Start command opens it (input, run log, ErrLog.txt),
// with a parser over it. ParserRun drives the parser one step at a time;
// ParseGedcom runs the whole parse stage and keeps what it wrote: the
// intermediate files, ErrLog.txt and the run log.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gedcom/GedcomParser.h"
#include "gedcom/ParserTestPeer.h"
#include "run/FileLayouts.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace gedcom_test {

using Strings = std::vector<std::string>;

// The header every fixture starts with: four lines, so the first record
// line of a fixture is line 5 of the file.
inline const char* const Header55 = "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";

inline ConversionOptions DefaultOptions() {
    ConversionOptions options;
    options.DatabaseName = "GenDB";
    return options;
}

// Splits a file's text into its lines (without their newlines).
inline Strings Lines(const std::string& text) {
    Strings lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// The run log's entries about ignored tags, one per element.
inline Strings IgnoredTags(const std::string& runLog) {
    Strings out;
    size_t at = 0;
    while ((at = runLog.find("Tag Ignored on Line", at)) != std::string::npos) {
        size_t end = runLog.find('\n', at);
        out.push_back(runLog.substr(at, end - at));
        at = end;
    }
    return out;
}

// An ErrLog.txt entry about a data warning, as the reader writes it
// (without its newline).
inline std::string Warning(const char* kind, int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "%-14s Record on line %6d ignored: ", kind, line);
    return head + raw;
}

// A run-log entry about an ignored line (without its newline).
inline std::string Ignored(int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "Tag Ignored on Line %6d: ", line);
    return head + raw;
}

// An expected line written with '|' between the columns.
inline std::string Row(std::string columns) {
    for (char& c : columns)
        if (c == '|') c = '\t';
    return columns;
}

// An expected line of an intermediate file up to its column Last, the
// columns named by the file's layout (run/FileLayouts.h); a column not
// named is empty:
//   Line<IndiColumn>({{IndiColumn::Surname, "Smith"}, {IndiColumn::XRef, "I1"}})
template <ColumnLayout E, E Last = E::Count>
std::string Line(std::initializer_list<std::pair<E, std::string>> given) {
    const auto count = static_cast<size_t>(Last);
    std::vector<std::string> columns(count);
    std::vector<bool> named(count);
    for (const auto& [column, text] : given) {
        const int at = int(column) - 1;
        if (at < 0 || at >= int(columns.size()) || named[size_t(at)]) {
            ADD_FAILURE() << "column " << int(column) << " named twice or past the line's end";
            continue;
        }
        named[size_t(at)] = true;
        columns[size_t(at)] = text;
    }
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i ? "\t" : "") + columns[i];
    return line;
}
// The lines of the files whose expected lines the tests write most.
inline std::string IndiLine(std::initializer_list<std::pair<IndiColumn, std::string>> given) {
    return Line<IndiColumn>(given);
}
inline std::string EventLine(std::initializer_list<std::pair<EventColumn, std::string>> given) {
    return Line<EventColumn>(given);
}
inline std::string SourceLine(std::initializer_list<std::pair<SourceColumn, std::string>> given) {
    return Line<SourceColumn>(given);
}
// A family line as the reader writes it, before DBCountChil adds its columns.
inline std::string FamilyLine(std::initializer_list<std::pair<FamColumn, std::string>> given) {
    return Line<FamColumn, FamilyReaderLast>(given);
}

// A GEDCOM text in a scratch program folder, opened as the Start command
// opens it, with a parser over it.
class ParserRun {
public:
    explicit ParserRun(const std::string& gedcom, const ConversionOptions& options = DefaultOptions(),
                       RunView* viewOverride = nullptr)
        : ctx(MakeContext(dir, viewOverride ? viewOverride : &view)) {
        ResetRunState();
        ctx.Options = options;
        if (ctx.Options.DatabaseName.empty()) ctx.Options.DatabaseName = "GenDB";
        path = dir / "input.ged";
        WriteFile(path, gedcom);
        ctx.GedcomPath = path;
        ctx.GedcomFileName = "input.ged";
        OpenRunLog(dir.path());
        opened = GedcomInput.Open(path);
        Counters.TotalLines = GedcomInput.CountLines();
        opened = OpenErrLog(ctx) && opened;
        parser = std::make_unique<GedcomParser>(ctx);
    }
    ~ParserRun() {
        parser.reset();
        CloseErrLog();
        CloseRunLog();
        ResetRunState();
        SetCurrentView(nullptr);
    }

    // Header pass and parse, as the parse stage runs them.
    bool Parse() {
        headerCode = parser->ReadHeader();
        return headerCode == 0 && parser->ParseGedcomFile();
    }
    // The parser's line reader and single readers.
    GedcomParserTestPeer peer() { return {*parser}; }
    const LineCursor& line() const { return GedcomParserTestPeer{*parser}.Line(); }
    // Reads lines until the first one tagged `tag` (false when none comes).
    bool ReadUntil(const std::string& tag) {
        while (peer().ReadNextLine())
            if (tag == line().Tag()) return true;
        return false;
    }
    // Opens the intermediate files for helpers that write lines.
    void OpenTempFiles() {
        for (int i = 0; i < 10; ++i) TempFileTable[i].Handle = std::fopen(TempFilePath(ctx, i).c_str(), "w");
    }
    // The current line as "level|tag|value".
    std::string Current() const {
        return std::string(line().Level()) + "|" + line().Tag() + "|" + line().Value();
    }

    std::string ErrLog() const {
        if (TempFileTable[TmpErrLog].Handle) std::fflush(TempFileTable[TmpErrLog].Handle);
        return ReadFile(dir / ErrLogName);
    }
    std::string RunLog() const { return ReadFile(dir / RunLogName); }
    std::string File(int index) const {
        if (TempFileTable[index].Handle) std::fflush(TempFileTable[index].Handle);
        return ReadFile(TempFilePath(ctx, index));
    }

    ScratchDir dir;
    RecordingView view;
    RunContext ctx;
    std::string path;
    bool opened = false;   // the input and ErrLog.txt are open
    std::unique_ptr<GedcomParser> parser;
    int headerCode = 0;
};

// What a whole parse wrote, read back after the run's files were closed.
struct ParseOutput {
    bool parsed = false;
    RunCounters counters;
    std::string files[10];     // indexed like the temp-file table
    std::string errLog;
    std::string runLog;
    uint64_t linesGiven = 0;   // lines the GEDCOM file handed out to the parse, look-aheads included

    Strings LinesOf(int index) const { return Lines(files[index]); }
    Strings ErrLogLines() const { return Lines(errLog); }
    Strings IgnoredTags() const { return gedcom_test::IgnoredTags(runLog); }
};

// Parses Header55 + body + "0 TRLR" (or the text as it is when `whole` is
// set) with the given options.
inline ParseOutput ParseGedcom(const std::string& body, const ConversionOptions& options = {},
                               bool whole = false) {
    ParseOutput out;
    {
        ParserRun run(whole ? body : std::string(Header55) + body + "0 TRLR\n", options);
        const uint64_t counting = GedcomInput.LinesGiven();
        if (run.opened) out.parsed = run.Parse();
        out.linesGiven = GedcomInput.LinesGiven() - counting;
        run.parser.reset();
        CloseErrLog();
        CloseRunLog();
        out.counters = Counters;
        for (int i = 0; i < 10; ++i) out.files[i] = ReadFile(TempFilePath(run.ctx, i));
        out.errLog = ReadFile(run.dir / ErrLogName);
        out.runLog = ReadFile(run.dir / RunLogName);
    }
    return out;
}

}  // namespace gedcom_test
