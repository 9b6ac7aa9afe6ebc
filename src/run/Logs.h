#pragma once
// The run log "Logfile.txt", the data-warning log "ErrLog.txt" and the fixed
// ways errors are reported.

#include <functional>
#include <string>

#include "run/RunContext.h"
#include "run/RunFileNames.h"

enum LogEvent { LogStart = 0, LogFinished = 2, LogCanceled = 3, LogFatal = 4 };

constexpr long RunLogLimit = 131072;   // a larger run log is emptied at start-up

// Opens ProgramDir + "Logfile.txt" for appending (emptying it first when it is
// larger than RunLogLimit, unless mayEmpty is false). False when it cannot be
// opened, and when it is a link or anything but a regular file of this user.
bool OpenRunLog(const std::string& programDir, bool mayEmpty = true);
// Closes and opens the run log again for appending; false when that fails.
bool ReopenRunLog();
void CloseRunLog();
bool RunLogIsOpen();

// Appends text to the run log unchanged. A failed write shows a warning box;
// an entry while no log is open is dropped.
void AddLogEntry(const std::string& text);

// While a LogBatch exists, entries are gathered in memory and written
// together (in their order) when LogBatchSize bytes have gathered, when the
// batch ends and before the log is closed: one write instead of one per
// entry where a stage logs thousands of lines. A failed write of gathered
// entries shows the warning box once for them.
constexpr size_t LogBatchSize = size_t(1) << 15;
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};
void LogRunStatus(const RunContext& ctx, int event);
// What failed on a file.
enum class FileErrorKind {
    Access,    // a read or any other access
    Writing,
    Opening,
};
// Shows and logs the text of a file error; the caller sets FatalFlag.
void FatalFileError(const std::string& caption, const std::string& fileName, FileErrorKind kind);
// The message of a result code; -1 for an unknown one. Code 0 gives "".
std::string ErrorCodeText(int code);
void ReportErrorCode(int code);
// The users file and the reason the install library gave for
// LibUsersFileUnreadable; its message names them.
void SetUnreadableUsersFile(const std::string& path, const std::string& reason);

// Opens ProgramDir + "ErrLog.txt" for writing (entry 12 of the temp-file
// table); false when it cannot be opened.
bool OpenErrLog(const RunContext& ctx);
void CloseErrLog();

// The data-warning prompt after a run; openFile shows the log to the user
// and returns false when it could not be launched.
void DataWarningPrompt(RunContext& ctx, const std::function<bool(const std::string&)>& openFile);

// One line describing the operating system, for the run-log header.
std::string MakeOsDescription();

// strftime-like formatting with English month and day names whatever the
// locale of the process: %B %b %d %Y %H %M %S.
std::string FormatTime(const char* format, const struct tm& t);
