#pragma once
// A GEDCOM text in a scratch program directory, opened the way the Start
// command opens it (input, run log, ErrLog.txt), with a parser over it.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gedcom/GedcomParser.h"
#include "gedcom/ParserTestPeer.h"
#include "run/Logs.h"
#include "support/TestSupport.h"

namespace parser_test {

inline ConversionOptions Options() {
    ConversionOptions options;
    options.DatabaseName = "GenDB";
    return options;
}

class ParserRun {
public:
    explicit ParserRun(const std::string& gedcom, const ConversionOptions& options = Options(),
                       RunView* viewOverride = nullptr)
        : ctx(MakeContext(dir, viewOverride ? viewOverride : &view)) {
        ResetRunState();
        ctx.Options = options;
        path = dir / "input.ged";
        WriteFile(path, gedcom);
        ctx.GedcomPath = path;
        ctx.GedcomFileName = "input.ged";
        OpenRunLog(dir.path());
        GedcomInput.Open(path);
        Counters.TotalLines = GedcomInput.CountLines();
        OpenErrLog(ctx);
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
    // The current line as "level|tag|value", and whether it is pending.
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
    std::unique_ptr<GedcomParser> parser;
    int headerCode = 0;
};

// The "Tag Ignored on Line" entries of a run log, one per element.
inline std::vector<std::string> IgnoredEntries(const std::string& runLog) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = runLog.find("Tag Ignored on Line", at)) != std::string::npos) {
        size_t end = runLog.find('\n', at);
        out.push_back(runLog.substr(at, end - at));
        at = end;
    }
    return out;
}

// An ErrLog.txt entry as the reader writes it.
inline std::string Warning(const char* kind, int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "%-14s Record on line %6d ignored: ", kind, line);
    return head + raw + "\n";
}

// A run-log entry about an ignored line (without its newline).
inline std::string Ignored(int line, const std::string& raw) {
    char head[64];
    std::snprintf(head, sizeof head, "Tag Ignored on Line %6d: ", line);
    return head + raw;
}

inline const char* const Header55 = "0 HEAD\n1 GEDC\n2 VERS 5.5\n1 CHAR ASCII\n";

}  // namespace parser_test
