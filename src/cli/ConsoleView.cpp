/*
 * Turns the run's view calls into console output on stderr. With live on and a progress panel
 * shown, Draw keeps one line redrawn in place. Every other message goes through PrintLine, which
 * first erases that line so the two never mix. Interrupts only set a flag in the signal handler,
 * and PumpMessages reads that flag into the attached run's CancelFlag. ShowProgressPanel resets
 * the per-run state that Draw, AskYesNo and OutcomeText read. RunEnded closes the line and prints
 * the outcome that SetStatusText remembered.
 */
#include "cli/ConsoleView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "run/Run.h"
#include "run/RunFiles.h"

namespace {

// Set only by the signal handler; sig_atomic_t and volatile make that write and the later reads
// well defined.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

void ConsoleView::InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // A second Ctrl-C ends the program at once; no SA_RESTART, so a question
    // waiting for an answer is interrupted too.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool ConsoleView::Interrupted() { return interrupted != 0; }

ConsoleView::ConsoleView(bool live, AnswerMode answers)
    : live_(live), answers_(answers), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

void ConsoleView::PrintLine(const std::string& line) {
    // Erases the live line first so the message starts at column 0. A line is always ended, so an
    // empty text prints a blank line.
    ClearLine();
    std::fputs(line.c_str(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ConsoleView::ClearLine() {
    if (lineShown_) {
        // Carriage return, then the ANSI erase-to-end-of-line sequence.
        std::fputs("\r\033[K", stderr);
        lineShown_ = false;
    }
}

void ConsoleView::Finish() {
    if (lineShown_) {
        // The final counters are drawn once more and the newline keeps that line on screen.
        Draw(true);
        std::fputc('\n', stderr);
        lineShown_ = false;
    }
    panel_ = false;   // no live line again until the next run
    std::fflush(stderr);
}

void ConsoleView::SetStatusText(int stringId) {
    // Only remembered: the front end prints the last one, the run's outcome.
    lastStatus_ = stringId;
}

void ConsoleView::SetStatusDetail(const std::string& text) { detail_ = text; }

void ConsoleView::ShowProgressPanel() {
    panel_ = true;
    // Per-run state: the no-terminal answer flag, the fatal mark and the elapsed-time origin all
    // start fresh here.
    answeredNoUnasked_ = false;
    fatal_ = false;
    start_ = std::chrono::steady_clock::now();
    Draw(true);
}

void ConsoleView::SetProgressRange(uint32_t steps) {
    // A range of 0 becomes 1, so neither StepProgressBar nor Draw divides by zero.
    range_ = steps == 0 ? 1 : steps;
    pos_ = 0;
}

void ConsoleView::StepProgressBar() {
    if (range_ == 0) range_ = 1;
    // pct comes from the step being taken, in 64 bits so pos_ * 100 cannot overflow. With range 4:
    // steps give 25, 50, 75, then 100 (kept as 100). The next step computes 125, shown as 25, and
    // pos_ wraps to 1.
    int pct = static_cast<int>(uint64_t(pos_ + 1) * 100 / range_);
    percent_ = pct == 100 ? 100 : pct % 100;
    pos_ = pos_ + 1 > range_ ? 1 : pos_ + 1;   // a full bar starts over
    // Not forced, so frequent steps redraw at most every 200 ms.
    Draw(false);
}

void ConsoleView::SetStageText(const std::string& text) {
    stage_ = text;
    if (!live_) {
        // Without a live line, each stage is printed once. An empty text resets printedStage_, so
        // the same stage after it prints again.
        if (!text.empty() && text != printedStage_) PrintLine(text);
        printedStage_ = text;
    } else {
        Draw(true);
    }
}

void ConsoleView::MarkStageFatal() {
    fatal_ = true;
    Draw(true);
}

void ConsoleView::SetGedcomDetails(const std::string& version, const std::string& date,
                                   const std::string& source, uint32_t totalLines) {
    PrintLine("GEDCOM Version: " + version + "  Date Created: " + date + "  Data Source: " + source +
              "  Lines in File: " + std::to_string(totalLines));
    Draw(true);
}

void ConsoleView::PumpMessages() {
    // Without an attached run, or while cancel is disabled, the flag stays set and is acted on at
    // a later pump.
    if (interrupted && ctx_ && cancelEnabled_) ctx_->CancelFlag = 1;
    Draw(false);
}

void ConsoleView::RepaintProgress() { Draw(true); }

void ConsoleView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon) {
    PrintLine(caption + ": " + text);
    Draw(true);
}

bool ConsoleView::AskYesNo(const std::string& text, const std::string& caption) {
    PrintLine(caption + ": " + text);
    bool answer = false;
    // Any answer other than Yes leaves answer false, so every path except Yes returns No.
    if (answers_ == AnswerMode::Yes) {
        answer = true;
        PrintLine("(answered Yes: --yes)");
    } else if (answers_ == AnswerMode::No) {
        PrintLine("(answered No: --no)");
    } else if (!::isatty(STDIN_FILENO)) {
        PrintLine("(answered No: no terminal to ask; use --yes or --no)");
        // OutcomeText reads this flag to explain a Canceled status that nobody asked for.
        answeredNoUnasked_ = true;
    } else {
        for (;;) {
            std::fputs("Yes or No? [y/n] ", stderr);
            std::fflush(stderr);
            std::string reply;
            // At end of input, or after an interrupt breaks the read, the answer is No. The clear
            // lets later reads work again. Unrecognised replies ask again.
            if (!std::getline(std::cin, reply) || interrupted) {
                std::cin.clear();
                std::fputc('\n', stderr);
                break;
            }
            if (reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes") {
                answer = true;
                break;
            }
            if (reply == "n" || reply == "N" || reply == "no" || reply == "No") break;
        }
    }
    Draw(true);
    return answer;
}

void ConsoleView::Draw(bool force) {
    // Only a live console with a panel shown draws; Finish turns the panel off again.
    if (!live_ || !panel_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = now;

    int width = 100;
    struct winsize ws {};
    // Falls back to 100 columns when stderr is no terminal or is 20 columns or narrower.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) width = ws.ws_col;

    constexpr int BarWidth = 20;
    // For example, pos 3 of range 4 fills 15 of 20 cells.
    int filled = range_ ? static_cast<int>(uint64_t(pos_) * BarWidth / range_) : 0;
    if (filled > BarWidth) filled = BarWidth;
    std::string bar = std::string(size_t(filled), '#') + std::string(size_t(BarWidth - filled), '-');
    // Minutes are taken modulo 60, so 3725 seconds shows as 02:05 and the hours are dropped.
    long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    const RunCounters& c = Counters;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s%s [%s] %3d%%  Total Lines %u  Processed %u  Warnings %u  Names %u  People %u  "
                  "Events %u  Families %u  Sources %u  Repositories %u  %02ld:%02ld",
                  fatal_ ? "!! " : "", stage_.empty() ? "Working" : stage_.c_str(), bar.c_str(), percent_,
                  c.TotalLines, c.LinesRead, c.Warnings, c.Names, c.Individuals, c.Events, c.Families,
                  c.Sources, c.Repositories, (seconds / 60) % 60, seconds % 60);
    std::string text = line;
    // Cut to one column short of the width, so the line never wraps; a wrapped line would break
    // the carriage-return redraw.
    if (int(text.size()) > width - 1) text.resize(size_t(width - 1));
    std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    lineShown_ = true;
}

std::string ConsoleView::OutcomeText() const {
    // A database kept at --output waits for no HotSync.
    if (lastStatus_ == IdsSuccessful && ctx_ && !ctx_->OutputPath.empty())
        return "Processing successful: the database was written to " + ctx_->OutputPath;
    // Nobody canceled: the question was answered for want of a terminal.
    if (lastStatus_ == IdsCanceled && answeredNoUnasked_)
        return "Stopped: the question was answered No (no terminal); use --yes";
    return StringText(lastStatus_);
}

void ConsoleView::RunEnded() {
    Finish();
    std::cerr << OutcomeText() << "\n";
    if (!detail_.empty()) std::cerr << detail_ << "\n";
}

bool ConsoleView::ShowFile(const std::string& path) {
    // The data-warning log of the run: shown only while it is the file the
    // run wrote.
    std::FILE* in = OpenInputFile(path);
    if (!in) return false;
    // Flushes pending cerr text so it appears before the file's contents.
    std::cerr.flush();
    char buffer[1 << 14];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, stderr);
    std::fclose(in);
    std::fflush(stderr);
    return true;
}
