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
#include <memory>

#include "app/InstallLib.h"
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
constexpr int ExitUsage = 64;

// Option warnings become message lines of the view.
class ConsoleForm : public OptionsForm {
public:
    explicit ConsoleForm(RunView& view) : view_(view) {}
    void ShowWarning(const std::string& text, const std::string& caption) override {
        view_.ShowMessage(text, caption, MessageIcon::Warning);
    }
    void ShowControls(const OptionControls&, OptionControl) override {}

private:
    RunView& view_;
};

std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

void PrintTimings() {
    for (const StageTiming& t : Program().StageTimings)
        std::fprintf(stderr, "%-16s %9.3f s  cpu %7.3f s\n", ((t.Level ? "  " : "") + t.Name).c_str(), t.Seconds,
                     t.CpuSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Converts a GEDCOM file (GEDCOM 5.5, 5.5.1 or 7.x) or a GEDZIP archive (.gdz) into a handheld "
                 "database (NAME-Lore.pdb) and queues it for a HotSync user's next HotSync.",
                 "kinloom-cli"};
    app.footer(std::string("A sample family tree to try it with is installed as ") + KINLOOM_INSTALLED_SAMPLE +
               ".\nSee man kinloom-cli for the files it keeps and its exit status.");
    app.set_version_flag("--version", std::string("kinloom-cli ") + KINLOOM_VERSION);

    std::string gedcom;
    app.add_option("GEDCOM", gedcom, "The GEDCOM file or GEDZIP archive (.gdz) (default: the one saved in Prefs.dat)")
        ->type_name("FILE");
    bool excludeSources = false, excludeRepositories = false, excludeNotes = false;
    bool titleInName = false, excludeRefn = false, excludeLds = false, spaceBeforeConc = false;
    auto* optSources = app.add_flag("--exclude-sources", excludeSources,
                                    "Leave out source data (also leaves out repository data)");
    auto* optRepositories = app.add_flag("--exclude-repositories", excludeRepositories, "Leave out repository data");
    auto* optNotes = app.add_flag("--exclude-notes", excludeNotes, "Leave out notes");
    int maxNote = MaxNoteLimit;
    auto* optMaxNote = app.add_option("--max-note", maxNote, "Longest note kept, 0 to 35000 characters")
                           ->check(CLI::Range(0, MaxNoteLimit));
    auto* optTitle = app.add_flag("--title-in-name", titleInName, "Insert the TITL (title) in an individual's name");
    auto* optRefn = app.add_flag("--exclude-refn", excludeRefn, "Leave out REFN tags");
    auto* optLds = app.add_flag("--exclude-lds", excludeLds, "Leave out LDS ordinance tags");
    auto* optConc = app.add_flag("--space-before-conc", spaceBeforeConc,
                                 "Insert a space before the text of each CONC line");
    std::string user;
    auto* optUser = app.add_option("--user", user, "HotSync user (default: the one saved in Prefs.dat)")
                       ->type_name("NAME");
    std::string dbName;
    auto* optDbName =
        app.add_option("--db-name", dbName, "Database name, 1 to 6 letters or digits (default: saved, else GenDB)")
            ->check(CLI::Validator(
                [](std::string& name) {
                    return IsValidDatabaseName(name) ? std::string() : InvalidDatabaseNameText(name);
                },
                "NAME", "database name"));
    std::string programDir;
    app.add_option("--program-dir", programDir,
                   "Folder of the logs, Prefs.dat and temporary files (default: $XDG_STATE_HOME/kinloom, "
                   "~/.local/state/kinloom without it; in the build tree the program's folder when writable)")
        ->type_name("DIR");
    std::string output;
    app.add_option("--output", output,
                   "Keep the database at FILE instead of queueing it (no HotSync user needed)")
        ->type_name("FILE");
    bool yes = false, no = false;
    auto* optYes = app.add_flag("--yes", yes, "Answer Yes to every question");
    app.add_flag("--no", no, "Answer No to every question")->excludes(optYes);
    std::string dump;
    app.add_option("--dump", dump, "Print the database FILE.pdb as JSON on stdout, convert nothing")
        ->type_name("FILE.pdb");
    std::string exportGedcom;
    app.add_option("--export-gedcom", exportGedcom,
                   "Write the database FILE.pdb as a GEDCOM 5.5.1 file (UTF-8) on stdout, or to --output FILE.ged; "
                   "convert nothing")
        ->type_name("FILE.pdb");
    bool noWait = false;
    app.add_flag("--no-wait", noWait,
                 "Fail at once (exit 1) when another conversion in the program folder has not finished, "
                 "instead of waiting for it");
    bool timings = false;
    app.add_flag("--timings", timings, "Print the time (wall and processor) each stage and each database pass took");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : ExitUsage;
    }
    if (!dump.empty()) return DumpDatabase(dump, stdout, stderr) == 0 ? ExitFinished : ExitFatal;
    if (!exportGedcom.empty())
        return ExportGedcomFile(exportGedcom, output, KINLOOM_VERSION, stdout, stderr) == 0 ? ExitFinished : ExitFatal;

    ConsoleView view(::isatty(STDERR_FILENO) != 0, yes ? AnswerMode::Yes : no ? AnswerMode::No : AnswerMode::Ask);
    SetCurrentView(&view);
    ConsoleView::InstallInterruptHandler();

    RunContext ctx;
    ctx.View = &view;
    view.Attach(&ctx);
    if (programDir.empty()) {
        programDir = DefaultProgramDir();
        if (programDir.empty()) {
            std::cerr << "kinloom-cli: no folder for the run log and preferences: set HOME or XDG_STATE_HOME, "
                         "or give --program-dir\n";
            return ExitUsage;
        }
    }
    ctx.ProgramDir = WithTrailingSlash(Absolute(programDir));
    ctx.OsDescription = MakeOsDescription();
    ctx.WaitForProgramDir = !noWait;

    // Start-up: the saved options, then the command line on top, each option
    // given as if its control had been changed.
    ConsoleForm form(view);
    OptionsModel model(&form);
    model.LoadPreferences(ctx.ProgramDir);
    const std::pair<CLI::Option*, std::pair<OptionControl, bool>> boxes[] = {
        {optSources, {OptionControl::ExcludeSources, excludeSources}},
        {optRepositories, {OptionControl::ExcludeRepositories, excludeRepositories}},
        {optNotes, {OptionControl::ExcludeNotes, excludeNotes}},
        {optTitle, {OptionControl::InsertTitleInName, titleInName}},
        {optRefn, {OptionControl::ExcludeRefn, excludeRefn}},
        {optLds, {OptionControl::ExcludeLdsOrdinances, excludeLds}},
        {optConc, {OptionControl::SpaceBeforeConc, spaceBeforeConc}},
    };
    for (const auto& [opt, box] : boxes)
        if (opt->count()) model.SetCheck(box.first, box.second);
    if (optMaxNote->count()) model.SetText(OptionControl::MaxNote, std::to_string(maxNote));
    if (optDbName->count()) model.SetText(OptionControl::DatabaseName, dbName);
    if (!TrimBlanks(gedcom).empty()) model.SetText(OptionControl::GedcomPath, Absolute(TrimBlanks(gedcom)));
    if (TrimBlanks(model.Options.GedcomPath).empty()) {
        std::cerr << "kinloom-cli: no GEDCOM file given and none saved in " << ctx.ProgramDir << PrefsFileName
                  << "\nRun with --help for more information.\n";
        return ExitUsage;
    }

    // The HotSync user and the install library, unless the database is kept
    // at a path of its own.
    std::unique_ptr<InstallLibrary> library;
    if (output.empty()) {
        library = std::make_unique<InstallLibrary>();
        int code = library->Load(InstallLibraryDir());
        std::vector<std::string> users;
        if (code == 0) code = library->GetUsers(users);
        if (code < 0) {
            ReportErrorCode(code);
            if (code == LibUsersFileMissing || code == LibNoUsers || code == ErrNoUsers)
                std::cerr << "kinloom-cli: to add a HotSync user: instapp add-user NAME\n"
                             "kinloom-cli: --output FILE keeps the database at FILE and needs no HotSync user.\n";
            return ExitFatal;
        }
        SortUserNames(users);
        if (optUser->count()) {
            auto it = std::find(users.begin(), users.end(), user);
            if (it == users.end()) {
                std::cerr << "kinloom-cli: there is no HotSync user \"" << user << "\"; the users are:\n";
                for (const std::string& u : users) std::cerr << "  " << u << "\n";
                return ExitUsage;
            }
            model.Options.UserIndex = int(it - users.begin());
        } else if (model.Options.UserIndex < 0 || size_t(model.Options.UserIndex) >= users.size()) {
            model.Options.UserIndex = 0;
        }
        ctx.UserName = users[size_t(model.Options.UserIndex)];
        std::string userDir;
        code = library->GetUserDirectory(ctx.UserName, userDir);
        if (code < 0) {
            ReportErrorCode(code);
            return ExitFatal;
        }
        ctx.UserInstallDir = InstallDirOf(userDir);
        ctx.Library = library.get();
    } else {
        ctx.OutputPath = Absolute(output);
        ctx.UserName = user;
        ctx.UserInstallDir = WithTrailingSlash(std::filesystem::path(ctx.OutputPath).parent_path().string());
    }

    const StartResult result = StartConversion(ctx, model);
    CloseRunLog();
    if (timings) PrintTimings();
    view.Finish();
    SetCurrentView(nullptr);
    switch (result) {
    case StartResult::Finished:
        std::cout << DeliveredDatabasePath(ctx) << "\n";
        return ExitFinished;
    case StartResult::Declined:
    case StartResult::Canceled:
        return ExitCanceled;
    default:
        return ExitFatal;
    }
}
