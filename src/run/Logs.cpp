/*
 * Keeps the run log and the error log, and turns result codes and run events into messages. The
 * run log's file, path and batch state live in Program().runLog. AddLogEntry writes each entry
 * straight through with a flush. While any LogBatch is alive it instead collects entries in
 * batchedEntries, writing them when they reach LogBatchSize bytes or when the outermost batch
 * ends. CloseRunLog writes what is batched before closing. LogRunStatus builds its start, finish,
 * cancel and fatal blocks from the RunContext and the global Counters.
 */
#include "run/Logs.h"

#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "run/Helpers.h"
#include "run/ProgramState.h"
#include "run/ResultCodes.h"
#include "run/Run.h"
#include "run/RunFiles.h"

// With mayEmpty, RunLogLimit is handed to OpenAppendLog as its limit; otherwise -1. The path is
// stored for ReopenRunLog.
bool OpenRunLog(const std::string& programDir, bool mayEmpty) {
    CloseRunLog();
    ProgramState::RunLogState& log = Program().runLog;
    log.path = programDir + RunLogName;
    log.file = OpenAppendLog(log.path, mayEmpty ? RunLogLimit : -1);
    return log.file != nullptr;
}

// Reopens the path the last OpenRunLog stored, passing -1 as the limit. It returns false when no
// log was ever opened, since the path is then empty.
bool ReopenRunLog() {
    CloseRunLog();
    ProgramState::RunLogState& log = Program().runLog;
    if (log.path.empty()) return false;
    log.file = OpenAppendLog(log.path, -1);
    return log.file != nullptr;
}

namespace {
void WriteBatchedEntries();
}

void CloseRunLog() {
    // Batched entries go out before the file closes; with no file open, WriteBatchedEntries just
    // discards them.
    WriteBatchedEntries();
    ProgramState::RunLogState& log = Program().runLog;
    if (log.file) std::fclose(log.file);
    log.file = nullptr;
}

bool RunLogIsOpen() { return Program().runLog.file != nullptr; }

namespace {
void WriteEntry(std::FILE* file, const std::string& text) {
    // Each entry is flushed at once. A short write or a failed flush only shows a warning; the
    // entry is not retried.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0)
        CurrentView().ShowMessage(FormatText("Unable to write to log file: %s    ", RunLogName),
                                  "AddLogEntry", MessageIcon::Warning);
}

void WriteBatchedEntries() {
    ProgramState::RunLogState& log = Program().runLog;
    if (log.batchedEntries.empty()) return;
    if (log.file) WriteEntry(log.file, log.batchedEntries);
    log.batchedEntries.clear();
}
}  // namespace

void AddLogEntry(const std::string& text) {
    ProgramState::RunLogState& log = Program().runLog;
    // Without an open file an entry is dropped, batched or not.
    if (!log.file) return;
    if (log.batchDepth > 0) {
        log.batchedEntries += text;
        // Writing at LogBatchSize bytes keeps a long batch from growing without bound; later
        // entries start a fresh batch.
        if (log.batchedEntries.size() >= LogBatchSize) WriteBatchedEntries();
        return;
    }
    WriteEntry(log.file, text);
}

LogBatch::LogBatch() { ++Program().runLog.batchDepth; }

LogBatch::~LogBatch() {
    // Only the outermost LogBatch writes; nested ones just raise and lower batchDepth.
    if (--Program().runLog.batchDepth == 0) WriteBatchedEntries();
}

// Implements a small strftime subset with English month names whatever the locale: %B, %b, %d, %Y,
// %H, %M, %S and %%. Any other %x is copied as it stands, and a '%' at the very end stays literal.
// E.g. tm_mon 2 and tm_mday 7 with "%b %d" give "Mar 07".
std::string FormatTime(const char* format, const struct tm& t) {
    static const char* const months[] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
    std::string out;
    char num[16];
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
        // tm_mon % 12 keeps the index within months for values above 11.
        case 'B': out += months[t.tm_mon % 12]; break;
        case 'b': out.append(months[t.tm_mon % 12], 3); break;
        case 'd': std::snprintf(num, sizeof num, "%02d", t.tm_mday); out += num; break;
        case 'Y': std::snprintf(num, sizeof num, "%d", t.tm_year + 1900); out += num; break;
        case 'H': std::snprintf(num, sizeof num, "%02d", t.tm_hour); out += num; break;
        case 'M': std::snprintf(num, sizeof num, "%02d", t.tm_min); out += num; break;
        case 'S': std::snprintf(num, sizeof num, "%02d", t.tm_sec); out += num; break;
        case '%': out += '%'; break;
        default: out += '%'; out += *p; break;
        }
    }
    return out;
}

static std::string Now(const char* format) {
    std::time_t now = std::time(nullptr);
    struct tm t {};
    // localtime_r fills the local t rather than a shared static result.
    localtime_r(&now, &t);
    return FormatTime(format, t);
}

void LogRunStatus(const RunContext& ctx, int event) {
    const RunCounters& c = Counters;
    char buf[1024];
    // Each case appends a fixed block of entries; an unknown event writes nothing.
    switch (event) {
    case LogStart:
        AddLogEntry("\n**** Kinloom 5.0\n**** Started processing GEDCOM file: " + ctx.GedcomFileName + "\n");
        AddLogEntry(Now("Processing started: %B %d, %Y at %H:%M:%S\n\n"));
        AddLogEntry("HotSync User Name: " + ctx.UserName + "\n");
        AddLogEntry("User Install Directory: " + ctx.UserInstallDir + "\n");
        AddLogEntry("User OS: " + ctx.OsDescription + "\n");
        break;
    case LogFinished:
        // The counters are cast to int to match %d; snprintf cuts anything beyond buf's 1024
        // bytes.
        std::snprintf(buf, sizeof buf,
                      "\nProcessed %d lines of %d total lines.\nProcessed %d individuals, %d families, "
                      "%d events, %d notes,\n%d citations, %d sources, %d sr-citations and %d repositories.\n",
                      int(c.LinesRead), int(c.TotalLines), int(c.Individuals), int(c.Families),
                      int(c.Events), int(c.Notes), int(c.Citations), int(c.Sources),
                      int(c.RepoCitations), int(c.Repositories));
        AddLogEntry(buf);
        std::snprintf(buf, sizeof buf, "There were %d data warnings found.\n", int(c.Warnings));
        AddLogEntry(buf);
        AddLogEntry("\n**** Finished processing GEDCOM file " + ctx.GedcomFileName + "\n");
        AddLogEntry(Now("Processing Finished: %B %d, %Y at %H:%M:%S\n\n"));
        break;
    case LogCanceled:
        AddLogEntry("**** Processing of " + ctx.GedcomFileName + " file canceled by user.  \n\n");
        break;
    case LogFatal:
        AddLogEntry("Fatal Error processing GEDCOM file " + ctx.GedcomFileName + ".\n");
        break;
    default:
        break;
    }
}

void FatalFileError(const std::string& caption, const std::string& fileName, FileErrorKind kind) {
    // Any kind other than Writing and Opening gets the unknown-error text. The message goes both
    // to the dialog and to the run log.
    const char* format = kind == FileErrorKind::Writing   ? "Fatal Error writing to file: %s    \n"
                         : kind == FileErrorKind::Opening ? "Fatal Error opening file: %s    \n"
                                                          : "Unknown Fatal Error accessing file: %s    \n";
    std::string text = FormatText(format, fileName);
    CurrentView().ShowMessage(text, caption, MessageIcon::Error);
    AddLogEntry(text);
}

namespace {

struct UnreadableUsersFile {
    // These defaults stand when SetUnreadableUsersFile was never called, so the
    // LibUsersFileUnreadable message always has a path and a reason.
    std::string path = "USERS.DAT";
    std::string reason = "unknown reason";
};

UnreadableUsersFile& LastUnreadableUsersFile() {
    static UnreadableUsersFile last;
    return last;
}

}  // namespace

void SetUnreadableUsersFile(const std::string& path, const std::string& reason) {
    // An empty reason becomes "unknown reason", so the message never shows a blank reason.
    LastUnreadableUsersFile() = {path, reason.empty() ? std::string("unknown reason") : reason};
}

std::string ErrorCodeText(int code) {
    // CodeOk gives "". The library's no-users code and the loader's ErrNoUsers share one message,
    // and any code not listed gets a generic line.
    switch (code) {
    case CodeOk: return "";
    case LibNoUsers:
    case ErrNoUsers:
        return "Error: Installation Aide, no users are registered with the Hotsync Manager!\n"
               "Do a Hotsync and/or open the Palm Desktop application to register a user.\n";
    case LibBadUserIndex: return "Error: Installation Aide, invalid user index!\n";
    case LibBufferTooSmall: return "Error: Installation Aide, buffer size too small!\n";
    case LibNoUsersFile:
        return "Error: Installation Aide, no users datafile specified\nin Palm configuration entries!\n";
    case LibBadUserName: return "Error: Installation Aide, invalid user name!\n";
    case LibUsersFileMissing:
        return "Error: Installation Aide, unable to locate USERS.DAT!\n"
               "Add a HotSync user with Kinloom's install tool.\n";
    case LibUsersFileUnreadable:
        return "Error: Installation Aide, cannot read USERS.DAT: " + LastUnreadableUsersFile().reason + "\n" +
               "The file " + LastUnreadableUsersFile().path + " was left as it is.\n";
    case LibUserNameTooLong:
        return "Error: Installation Aide, user name too long!\n"
               "The user's Install folder in the Palm Desktop folder must fit in 259 bytes.\n";
    case ErrInvalidLibrary: return "Error: Invalid InstAide.dll!\n";
    case ErrLibraryNotFound: return "Error: InstAide.dll not found!\nRe-install the Kinloom application.";
    case ErrEmptyGedcom: return "Error: The file you selected has no data in it.    \n";
    case ErrGedcomVersion:
        return "Error: The file you selected is the wrong GEDCOM version.    \n"
               "You must use GEDCOM version 5.5.\n";
    case ErrNotGedcom: return "Error: The file you selected is not a valid GEDCOM file.    \n";
    // The name comes from the TmpChildLinks slot of TempFileTable.
    case ErrCannotWrite: return FormatText("Error: Cannot write to file %s.\nYou may be out of disk space.",
                                         TempFileTable[TmpChildLinks].Name);
    default: return "Unknown error occurred!\n";
    }
}

void ReportErrorCode(int code) {
    // Code 0 shows nothing; ErrCannotWrite is shown with the error icon and every other code with
    // the warning icon.
    if (code == 0) return;
    CurrentView().ShowMessage(ErrorCodeText(code), "KinloomPCDlg",
                              code == ErrCannotWrite ? MessageIcon::Error : MessageIcon::Warning);
}

bool OpenErrLog(const RunContext& ctx) {
    CloseErrLog();
    // Mode "w" truncates an earlier error log; the handle is kept in the TmpErrLog slot of the
    // temp-file table.
    TempFileTable[TmpErrLog].Handle = CreateRunFile(TempFilePath(ctx, TmpErrLog), "w", KeptFileMode);
    return TempFileTable[TmpErrLog].Handle != nullptr;
}

void CloseErrLog() {
    if (TempFileTable[TmpErrLog].Handle) std::fclose(TempFileTable[TmpErrLog].Handle);
    TempFileTable[TmpErrLog].Handle = nullptr;
}

void DataWarningPrompt(RunContext& ctx, const std::function<bool(const std::string&)>& openFile) {
    // No prompt when there are no warnings, or after a cancel or a fatal error.
    if (Counters.Warnings == 0 || ctx.CancelFlag || ctx.FatalFlag) return;
    std::string path = ctx.ProgramDir + ErrLogName;
    std::string text = std::string(StringText(IdsDataWarning)) + path +
                       "\n\nWould you like to view this file now?";
    if (!ctx.view().AskYesNo(text, "GEDCOM Data Warning")) return;
    // The path goes with the message, so the file can be opened another way.
    if (!openFile || !openFile(path))
        ctx.view().ShowMessage("Could not open File.\n" + path, "File Open Error", MessageIcon::Error);
}

std::string MakeOsDescription() {
    std::string name;
    // Takes PRETTY_NAME from /etc/os-release, without its quotes, and adds the kernel release from
    // uname. If os-release is missing or lacks that line, uname's system name stands in. E.g.
    // PRETTY_NAME="Foo 1" with release 6.1 gives "Foo 1 (kernel 6.1)".
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            // Only the leading quote is checked; the last character is dropped along with it.
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
                name = name.substr(1, name.size() - 2);
            break;
        }
    }
    struct utsname u {};
    if (::uname(&u) == 0) {
        if (name.empty()) name = u.sysname;
        name += std::string(" (kernel ") + u.release + ")";
    }
    return name;
}
