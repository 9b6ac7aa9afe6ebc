// kinloom-cli: converts a GEDCOM file into the handheld database and queues it
// for a HotSync user, going through the same steps as the window's Start
// button, without widgets.
//
// Exit status: 0 finished, 1 fatal error (or a check that stopped the run),
// 2 canceled or declined, 64 bad usage.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "app/InstallLib.h"
#include "app/LibraryStartUp.h"
#include "app/OptionsModel.h"
#include "app/RunConversion.h"
#include "app/StartConversion.h"
#include "cli/ConsoleView.h"
#include "cli/DatabaseDump.h"
#include "cli/GedcomExportCommand.h"
#include "run/Helpers.h"
#include "run/InstallLayout.h"
#include "run/Logs.h"
#include "run/ProgramPaths.h"

namespace {

constexpr int ExitFinished = 0;
constexpr int ExitFatal = 1;
constexpr int ExitCanceled = 2;
// Besides parse errors, 64 also covers a missing program folder, no GEDCOM file given or saved,
// and an unknown --user.
constexpr int ExitUsage = 64;

// Option warnings become message lines of the view.
class ConsoleForm : public OptionsForm {
public:
    explicit ConsoleForm(RunView& view) : view_(view) {}
    void ShowWarning(const std::string& text, const std::string& caption) override {
        view_.ShowMessage(text, caption, MessageIcon::Warning);
    }
    // There are no widgets to show or hide on a console, so control changes are ignored.
    void ShowControls(const OptionControls&, OptionControl) override {}

private:
    RunView& view_;
};

// On a filesystem error the path is returned unchanged. Otherwise it is made absolute and
// normalized: run from /home/x, "a/../t.ged" gives "/home/x/t.ged".
std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

// Nested stages (level not 0) are indented by two blanks inside the 16-column name field, so they
// line up under their parent stage.
void PrintTimings() {
    for (const StageTiming& t : Program().stageTimings)
        std::fprintf(stderr, "%-16s %9.3f s  cpu %7.3f s\n", ((t.level ? "  " : "") + t.name).c_str(), t.seconds,
                     t.cpuSeconds);
}

// The command line, as parsed. Each option is declared once, in
// DeclareOptions, with the field it fills; the options kept below tell
// whether they were on the command line at all.
struct CliOptions {
    std::string gedcom;
    bool excludeSources = false, excludeRepositories = false, excludeNotes = false;
    bool titleInName = false, excludeRefn = false, excludeLds = false, spaceBeforeConc = false;
    int maxNote = MaxNoteLimit;
    std::string user;
    std::string dbName;
    std::string programDir;
    std::string output;
    bool yes = false, no = false;
    std::string dump;
    std::string exportGedcom;
    bool noWait = false;
    bool timings = false;

    // The check boxes, each with its control and value, applied as if the
    // control had been changed when the option is given.
    std::vector<std::pair<CLI::Option*, std::pair<OptionControl, const bool*>>> boxes;
    // These three are kept so that count() can tell whether the option was given. Without that
    // test, a default value would override the saved preference.
    CLI::Option* maxNoteOption = nullptr;
    CLI::Option* dbNameOption = nullptr;
    CLI::Option* userOption = nullptr;
};

void DeclareOptions(CLI::App& app, CliOptions& o) {
    app.footer(std::string("A sample family tree to try it with is installed as ") + KINLOOM_INSTALLED_SAMPLE +
               ".\nSee man kinloom-cli for the files it keeps and its exit status.");
    app.set_version_flag("--version", std::string("kinloom-cli ") + KINLOOM_VERSION);

    app.add_option("GEDCOM", o.gedcom, "The GEDCOM file or GEDZIP archive (.gdz) (default: the one saved in Prefs.dat)")
        ->type_name("FILE");
    // This registers a flag and records it with its control, so LoadOptions can apply it like a
    // changed check box.
    auto box = [&](const char* name, bool& value, OptionControl control, const char* help) {
        o.boxes.push_back({app.add_flag(name, value, help), {control, &value}});
    };
    box("--exclude-sources", o.excludeSources, OptionControl::ExcludeSources,
        "Leave out source data (also leaves out repository data)");
    box("--exclude-repositories", o.excludeRepositories, OptionControl::ExcludeRepositories,
        "Leave out repository data");
    box("--exclude-notes", o.excludeNotes, OptionControl::ExcludeNotes, "Leave out notes");
    // An out-of-range value fails during parsing and exits 64.
    o.maxNoteOption = app.add_option("--max-note", o.maxNote, "Longest note kept, 0 to 35000 characters")
                          ->check(CLI::Range(0, MaxNoteLimit));
    box("--title-in-name", o.titleInName, OptionControl::InsertTitleInName,
        "Insert the TITL (title) in an individual's name");
    box("--exclude-refn", o.excludeRefn, OptionControl::ExcludeRefn, "Leave out REFN tags");
    box("--exclude-lds", o.excludeLds, OptionControl::ExcludeLdsOrdinances, "Leave out LDS ordinance tags");
    box("--space-before-conc", o.spaceBeforeConc, OptionControl::SpaceBeforeConc,
        "Insert a space before the text of each CONC line");
    o.userOption = app.add_option("--user", o.user, "HotSync user (default: the one saved in Prefs.dat)")
                       ->type_name("NAME");
    // The validator returns an empty string for a valid name. Any other string is the error CLI11
    // reports, which turns into exit status 64.
    o.dbNameOption =
        app.add_option("--db-name", o.dbName, "Database name, 1 to 6 letters or digits (default: saved, else GenDB)")
            ->check(CLI::Validator(
                [](std::string& name) {
                    return IsValidDatabaseName(name) ? std::string() : InvalidDatabaseNameText(name);
                },
                "NAME", "database name"));
    app.add_option("--program-dir", o.programDir,
                   "Folder of the logs, Prefs.dat and temporary files (default: $XDG_STATE_HOME/kinloom, "
                   "~/.local/state/kinloom without it; in the build tree the program's folder when writable)")
        ->type_name("DIR");
    app.add_option("--output", o.output,
                   "Keep the database at FILE instead of queueing it (no HotSync user needed)")
        ->type_name("FILE");
    auto* optYes = app.add_flag("--yes", o.yes, "Answer Yes to every question");
    // Giving both --yes and --no is a usage error.
    app.add_flag("--no", o.no, "Answer No to every question")->excludes(optYes);
    app.add_option("--dump", o.dump, "Print the database FILE.pdb as JSON on stdout, convert nothing")
        ->type_name("FILE.pdb");
    app.add_option("--export-gedcom", o.exportGedcom,
                   "Write the database FILE.pdb as a GEDCOM 5.5.1 file (UTF-8) on stdout, or to --output FILE.ged; "
                   "convert nothing")
        ->type_name("FILE.pdb");
    app.add_flag("--no-wait", o.noWait,
                 "Fail at once (exit 1) when another conversion in the program folder has not finished, "
                 "instead of waiting for it");
    app.add_flag("--timings", o.timings,
                 "Print the time (wall and processor) each stage and each database pass took");
}

// The program folder: the one given, else the default. False (after its
// message) when there is none.
bool ChooseProgramDir(RunContext& ctx, const CliOptions& o) {
    std::string programDir = o.programDir;
    if (programDir.empty()) {
        programDir = DefaultProgramDir();
        if (programDir.empty()) {
            std::cerr << "kinloom-cli: no folder for the run log and preferences: set HOME or XDG_STATE_HOME, "
                         "or give --program-dir\n";
            return false;
        }
    }
    // The folder is absolute and ends in a slash, so file names such as PrefsFileName can be
    // appended to it directly.
    ctx.ProgramDir = WithTrailingSlash(Absolute(programDir));
    ctx.OsDescription = MakeOsDescription();
    // By default a run waits for an unfinished conversion in the same folder; --no-wait turns that
    // off.
    ctx.WaitForProgramDir = !o.noWait;
    return true;
}

// The saved options, then the command line on top, each option given as if
// its control had been changed. False (after its message) when no GEDCOM
// file is given or saved.
bool LoadOptions(OptionsModel& model, const CliOptions& o, const std::string& programDir) {
    // Preferences load first so the command line can override them. Only options actually given
    // are applied, so an absent flag keeps its saved value instead of false.
    model.LoadPreferences(programDir);
    for (const auto& [opt, box] : o.boxes)
        if (opt->count()) model.SetCheck(box.first, *box.second);
    if (o.maxNoteOption->count()) model.SetText(OptionControl::MaxNote, std::to_string(o.maxNote));
    if (o.dbNameOption->count()) model.SetText(OptionControl::DatabaseName, o.dbName);
    // A blank or all-blank GEDCOM argument counts as not given, so the saved path stays.
    if (!TrimBlanks(o.gedcom).empty()) model.SetText(OptionControl::GedcomPath, Absolute(TrimBlanks(o.gedcom)));
    // The test is on the model after both sources are applied, so a saved path alone is enough.
    if (TrimBlanks(model.Options.GedcomPath).empty()) {
        std::cerr << "kinloom-cli: no GEDCOM file given and none saved in " << programDir << PrefsFileName
                  << "\nRun with --help for more information.\n";
        return false;
    }
    return true;
}

// Where the database goes: the path of --output, else the HotSync user's
// install folder through the install library. 0, or the exit status after
// the message.
int ChooseDestination(RunContext& ctx, OptionsModel& model, InstallLibrary& library, const CliOptions& o) {
    // With --output, the install library is never opened. The install folder becomes the output
    // file's parent, and the user name is --user as given, possibly empty.
    if (!o.output.empty()) {
        ctx.OutputPath = Absolute(o.output);
        ctx.UserName = o.user;
        ctx.UserInstallDir = WithTrailingSlash(std::filesystem::path(ctx.OutputPath).parent_path().string());
        return 0;
    }
    LibraryStartRequest request;
    request.libraryDir = InstallLibraryDir();
    request.savedIndex = model.Options.UserIndex;
    // The saved user index is always passed. A user name goes along only when --user was given,
    // and then it is the one looked up.
    if (o.userOption->count()) request.user = o.user;
    const LibraryStartUp start = StartInstallLibrary(library, request);
    switch (start.status) {
    case LibraryStartStatus::Ready:
        break;
    // An unknown name lists the existing users and counts as bad usage, 64.
    case LibraryStartStatus::UnknownUser:
        std::cerr << "kinloom-cli: there is no HotSync user \"" << o.user << "\"; the users are:\n";
        for (const std::string& u : start.users) std::cerr << "  " << u << "\n";
        return ExitUsage;
    // Any other status that is not Ready is reported from its code, with the hints added when
    // there is no user at all, and ends the run with 1.
    default:
        ReportErrorCode(start.code);
        if (start.noUser)
            std::cerr << "kinloom-cli: to add a HotSync user: instapp add-user NAME\n"
                         "kinloom-cli: --output FILE keeps the database at FILE and needs no HotSync user.\n";
        return ExitFatal;
    }
    // The user chosen by the library goes back into the options model, replacing the saved index.
    model.Options.UserIndex = start.UserIndex;
    ctx.UserName = start.UserName;
    ctx.UserInstallDir = start.UserInstallDir;
    // ctx.Library is set only on this path; with --output it is left as it was.
    ctx.Library = &library;
    return 0;
}

// Any result other than Finished, Declined or Canceled maps to 1.
int ExitStatusOf(StartResult result) {
    switch (result) {
    case StartResult::Finished:
        return ExitFinished;
    case StartResult::Declined:
    case StartResult::Canceled:
        return ExitCanceled;
    default:
        return ExitFatal;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Converts a GEDCOM file (GEDCOM 5.5, 5.5.1 or 7.x) or a GEDZIP archive (.gdz) into a handheld "
                 "database (NAME-Lore.pdb) and queues it for a HotSync user's next HotSync.",
                 "kinloom-cli"};
    CliOptions o;
    DeclareOptions(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : ExitUsage;
    }
    // Dump and export return before any view, program folder or preferences are touched. If both
    // are given, --dump wins. For export, --output names the GEDCOM file, not a database.
    if (!o.dump.empty()) return DumpDatabase(o.dump, stdout, stderr) == 0 ? ExitFinished : ExitFatal;
    if (!o.exportGedcom.empty())
        return ExportGedcomFile(o.exportGedcom, o.output, KINLOOM_VERSION, stdout, stderr) == 0 ? ExitFinished
                                                                                                 : ExitFatal;

    // The view learns whether stderr is a terminal. --yes takes precedence in the answer mode,
    // then --no, otherwise questions are asked.
    ConsoleView view(::isatty(STDERR_FILENO) != 0, o.yes ? AnswerMode::Yes : o.no ? AnswerMode::No : AnswerMode::Ask);
    // The view is registered and attached to the context before any step that may show a message,
    // including ChooseProgramDir's checks.
    SetCurrentView(&view);
    ConsoleView::InstallInterruptHandler();
    RunContext ctx;
    ctx.View = &view;
    view.Attach(&ctx);
    if (!ChooseProgramDir(ctx, o)) return ExitUsage;

    ConsoleForm form(view);
    OptionsModel model(&form);
    if (!LoadOptions(model, o, ctx.ProgramDir)) return ExitUsage;
    InstallLibrary library;
    // A nonzero status means the destination step has already printed its message.
    if (const int status = ChooseDestination(ctx, model, library, o)) return status;

    const StartResult result = StartConversion(ctx, model);
    // The run log is closed and the timings printed before the view finishes, and the current view
    // is cleared before the result line.
    CloseRunLog();
    if (o.timings) PrintTimings();
    view.Finish();
    SetCurrentView(nullptr);
    // Only a finished run prints the delivered database's path on stdout, so a script can capture
    // it; all messages go to stderr.
    if (result == StartResult::Finished) std::cout << DeliveredDatabasePath(ctx) << "\n";
    return ExitStatusOf(result);
}
