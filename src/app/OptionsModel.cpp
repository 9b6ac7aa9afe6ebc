/*
 * Keeps the option controls and the ConversionOptions record in step. SetCheck and SetText store a
 * control's new state and run its handler; handlers adjust dependent boxes and call Exchange,
 * which copies every control into the record, recomputes the Start button and status text, and
 * pushes all states to the form through Shown. The preferences are one tab-separated line of
 * eleven fields, read by LoadPreferences through the same handlers and written whole by
 * SavePreferences. ApplyStartRules is the last check before a run.
 */
#include "app/OptionsModel.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "run/Helpers.h"
#include "run/RunFiles.h"

namespace {

// Plain ASCII ranges, so the locale has no effect and bytes of non-ASCII characters are refused.
bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsValidDatabaseName(const std::string& name) {
    // Length first: "ABCDEFG" fails at 7 characters before any scan.
    if (name.empty() || name.size() > 6) return false;
    for (char c : name)
        if (!IsAsciiAlnum(c)) return false;
    return true;
}

std::string InvalidDatabaseNameText(const std::string& name) {
    return "The database name \"" + name + "\" cannot be used.\n"
           "Use 1 to 6 letters (A-Z, a-z) or digits (0-9).";
}

int ReadDecimal(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(p, &end, 10);
    // No digits, as in "" or "abc": end stays at p and 0 is returned.
    if (end == p) return 0;
    // Clamps where long is wider than int, e.g. "3000000000" gives INT_MAX; strtol's own overflow
    // value clamps the same way.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void OptionsModel::FlagsToControls() {
    // Any nonzero field checks its box, so a preferences value of 2 shows checked and becomes 1 at
    // the next Exchange.
    controls.ExcludeSources = Options.ExcludeSources != 0;
    controls.ExcludeRepositories = Options.ExcludeRepositories != 0;
    controls.ExcludeNotes = Options.ExcludeNotes != 0;
    controls.InsertTitleInName = Options.InsertTitleInName != 0;
    controls.ExcludeRefn = Options.ExcludeRefn != 0;
    controls.ExcludeLdsOrdinances = Options.ExcludeLdsOrdinances != 0;
    controls.SpaceBeforeConc = Options.SpaceBeforeConc != 0;
}

void OptionsModel::Fill() {
    FlagsToControls();
    controls.GedcomPath = Options.GedcomPath;
    controls.MaxNoteText = Options.MaxNoteText;
    controls.DatabaseName = Options.DatabaseName;
    AfterExchange();
}

void OptionsModel::Exchange() {
    Options.ExcludeSources = controls.ExcludeSources;
    Options.ExcludeRepositories = controls.ExcludeRepositories;
    Options.ExcludeNotes = controls.ExcludeNotes;
    Options.InsertTitleInName = controls.InsertTitleInName;
    Options.ExcludeRefn = controls.ExcludeRefn;
    Options.ExcludeLdsOrdinances = controls.ExcludeLdsOrdinances;
    Options.SpaceBeforeConc = controls.SpaceBeforeConc;
    Options.GedcomPath = controls.GedcomPath;
    Options.MaxNoteText = controls.MaxNoteText;
    Options.DatabaseName = controls.DatabaseName;
    // Ends in AfterExchange so the Start button and status follow the path just copied.
    AfterExchange();
}

void OptionsModel::AfterExchange() {
    // Start is enabled only for a non-empty path; the status text id switches with it.
    controls.startEnabled = !Options.GedcomPath.empty();
    controls.statusTextId = Options.GedcomPath.empty() ? 1054 : 1059;
    Shown();
}

void OptionsModel::Shown(OptionControl caretTo) {
    if (form_) form_->ShowControls(controls, caretTo);
}

// Null for the edit boxes and None, which makes SetCheck ignore them.
bool* OptionsModel::CheckField(OptionControl box) {
    switch (box) {
    case OptionControl::ExcludeSources: return &controls.ExcludeSources;
    case OptionControl::ExcludeRepositories: return &controls.ExcludeRepositories;
    case OptionControl::ExcludeNotes: return &controls.ExcludeNotes;
    case OptionControl::InsertTitleInName: return &controls.InsertTitleInName;
    case OptionControl::ExcludeRefn: return &controls.ExcludeRefn;
    case OptionControl::ExcludeLdsOrdinances: return &controls.ExcludeLdsOrdinances;
    case OptionControl::SpaceBeforeConc: return &controls.SpaceBeforeConc;
    default: return nullptr;
    }
}

void OptionsModel::SetCheck(OptionControl box, bool checked) {
    bool* field = CheckField(box);
    if (!field) return;
    *field = checked;
    switch (box) {
    case OptionControl::ExcludeSources: OnExcludeSources(); break;
    case OptionControl::ExcludeRepositories: OnExcludeRepositories(); break;
    case OptionControl::ExcludeNotes: OnExcludeNotes(); break;
    default: break;   // the other boxes reach the record at the next exchange
    }
}

void OptionsModel::SetText(OptionControl box, const std::string& text) {
    switch (box) {
    case OptionControl::GedcomPath:
        controls.GedcomPath = text;
        OnGedcomPathChange();
        break;
    case OptionControl::MaxNote:
        controls.MaxNoteText = text;
        OnMaxNoteChange();
        break;
    case OptionControl::DatabaseName:
        controls.DatabaseName = text;
        OnDatabaseNameChange();
        break;
    default:
        break;
    }
}

void OptionsModel::OnExcludeNotes() {
    // Only disables the max-note box; its text stays and is still exchanged.
    controls.maxNoteEnabled = !controls.ExcludeNotes;
    Shown();
}

void OptionsModel::OnExcludeSources() {
    // Checking Sources also checks Repositories, and unchecking Repositories unchecks Sources, so
    // clicks cannot leave sources excluded with repositories kept.
    if (controls.ExcludeSources) controls.ExcludeRepositories = true;
    Shown();
}

void OptionsModel::OnExcludeRepositories() {
    if (!controls.ExcludeRepositories) controls.ExcludeSources = false;
    Shown();
}

void OptionsModel::OnGedcomPathChange() {
    // The form clears its details before Exchange carries the new path into the record and the
    // Start button.
    if (form_) form_->GedcomPathChanged();
    Exchange();
}

void OptionsModel::OnMaxNoteChange() {
    // Putting the shortened text back into the box runs this handler again,
    // so a text stays under warning until it is in range.
    for (;;) {
        Exchange();
        // Read from the record, which Exchange just filled from the box. Example: "-5" is below 0,
        // so it warns and drops the last character, leaving "-", which reads as 0 and ends the
        // loop.
        int value = ReadDecimal(Options.MaxNoteText);
        if (value <= MaxNoteLimit && value >= 0) break;
        char text[80];
        std::snprintf(text, sizeof text, "You must enter an number between 0 and %d", MaxNoteLimit);
        if (form_) form_->ShowWarning(text, "Maximum Note Size Exceeded");
        controls.MaxNoteText.pop_back();   // a value out of range has at least one character
        Shown(OptionControl::MaxNote);
    }
    // Only an in-range value reaches MaxNoteChars, the number the preferences save; an empty box
    // gives 0.
    Options.MaxNoteChars = ReadDecimal(Options.MaxNoteText);
}

void OptionsModel::OnDatabaseNameChange() {
    for (;;) {
        Exchange();
        const std::string& name = Options.DatabaseName;
        // Only the last character is checked, as each keystroke adds one; a pasted "a-b" passes
        // here and is refused later by ApplyStartRules.
        if (name.empty() || IsAsciiAlnum(name.back())) break;
        if (form_)
            form_->ShowWarning("You can only use letters and numbers    \nin the database name.   \n",
                               DatabaseNameCaption);
        // Drops the refused character, e.g. "Gen!" becomes "Gen", and the loop checks again.
        controls.DatabaseName.pop_back();
        Shown(OptionControl::DatabaseName);
    }
}

void OptionsModel::LoadPreferences(const std::string& programDir) {
    // Fields 10 and 11 as read; the current record when there is no line.
    std::string pathField = Options.GedcomPath;
    std::string nameField = Options.DatabaseName;

    std::string path = programDir + PrefsFileName;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char line[4096];
        // Only the first line is read, at most 4095 characters of it.
        if (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\r\n")] = '\0';
            // A run of tabs is one separator: empty fields vanish and the
            // following ones move up.
            std::vector<std::string> fields;
            for (char* tok = std::strtok(line, "\t"); tok && fields.size() < 11;
                 tok = std::strtok(nullptr, "\t"))
                fields.emplace_back(tok);
            // A missing field takes its default: a line of three fields leaves MaxNoteChars at
            // MaxNoteLimit and the flags after it at 0.
            auto number = [&](size_t i, int missing) {
                return i < fields.size() ? ReadDecimal(fields[i]) : missing;
            };
            Options.ExcludeSources = number(0, 0);
            Options.ExcludeRepositories = number(1, 0);
            Options.ExcludeNotes = number(2, 0);
            Options.MaxNoteChars = number(3, MaxNoteLimit);
            Options.InsertTitleInName = number(4, 0);
            Options.ExcludeRefn = number(5, 0);
            Options.ExcludeLdsOrdinances = number(6, 0);
            Options.SpaceBeforeConc = number(7, 0);
            Options.UserIndex = number(8, 0);
            // A missing path or name becomes empty rather than keeping the record's value.
            pathField = fields.size() > 9 ? fields[9] : "";
            nameField = fields.size() > 10 ? fields[10] : "";
            Options.GedcomPath = pathField;
            Options.DatabaseName = nameField;
            // The box text is rebuilt from the parsed number, so "007" shows as "7".
            Options.MaxNoteText = std::to_string(Options.MaxNoteChars);
        }
        std::fclose(f);
    }

    // The controls one by one, each with its own notification.
    FlagsToControls();
    // Shows the loaded flags before the text handlers run.
    Shown();
    // Each SetText exchanges all controls, so until the path and name are set below, the record
    // holds the boxes' earlier path and name; a path that is not an existing regular file is never
    // set and the earlier path stays.
    SetText(OptionControl::MaxNote, Options.MaxNoteText);
    // Enables or disables the max-note box from the loaded Exclude Notes flag.
    OnExcludeNotes();
    if (!pathField.empty() && IsRegularFile(pathField)) SetText(OptionControl::GedcomPath, pathField);
    SetText(OptionControl::DatabaseName, nameField.empty() ? DefaultDatabaseName : nameField);
}

bool OptionsModel::SavePreferences(const std::string& programDir) const {
    // The line is written to a new file of a name of its own, which then
    // replaces Prefs.dat in one rename: a front end starting beside this one
    // reads the old line or the new one, never a part, and two front ends
    // saving at once each put a whole file in place. Neither waits for a
    // conversion going on in the folder.
    const std::string path = programDir + PrefsFileName;
    std::string temp;
    std::FILE* f = nullptr;
    std::random_device random;
    // Up to 16 random names: a name already taken (EEXIST) tries another, any other error gives up
    // at once.
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random()));
        temp = path + suffix;
        f = CreateNewRunFile(temp, "w", KeptFileMode);
        if (!f && errno != EEXIST) return false;
    }
    if (!f) return false;
    const ConversionOptions& o = Options;
    int written = std::fprintf(f, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%s", o.ExcludeSources,
                               o.ExcludeRepositories, o.ExcludeNotes, o.MaxNoteChars,
                               o.InsertTitleInName, o.ExcludeRefn, o.ExcludeLdsOrdinances,
                               o.SpaceBeforeConc, o.UserIndex, o.GedcomPath.c_str(),
                               o.DatabaseName.c_str());
    bool closed = std::fclose(f) == 0;
    // Prefs.dat is replaced only after a nonempty write and a clean close; otherwise the temporary
    // file is removed and the old Prefs.dat stays as it was.
    if (written > 0 && closed && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool OptionsModel::ApplyStartRules() {
    // Any text reading as 0, including "" or "abc", turns Exclude Notes on, which also disables
    // the max-note box.
    if (!Options.ExcludeNotes && ReadDecimal(Options.MaxNoteText) == 0) {
        Options.ExcludeNotes = 1;
        controls.ExcludeNotes = true;
        OnExcludeNotes();
    }
    // Through SetText, so the name handler runs and exchanges.
    if (Options.DatabaseName.empty()) SetText(OptionControl::DatabaseName, DefaultDatabaseName);
    // Copies all controls into the record before the path and name are checked.
    Exchange();
    std::string trimmed = TrimBlanks(Options.GedcomPath);
    // Put back only when trimming changed it; SetText then clears the form's GEDCOM details.
    if (trimmed != Options.GedcomPath) SetText(OptionControl::GedcomPath, trimmed);

    // The whole name is checked here, unlike the per-keystroke handler.
    if (!IsValidDatabaseName(Options.DatabaseName)) {
        if (form_) form_->ShowWarning(InvalidDatabaseNameText(Options.DatabaseName), DatabaseNameCaption);
        return false;
    }
    return true;
}
