#pragma once
// The options form without a toolkit: the states of the option controls, the
// preferences file "Prefs.dat" and the change handlers that keep the controls
// consistent. The desktop window and the command line both drive it.
//
// How a front end uses it:
//  - It owns one OptionsModel and gives it an OptionsForm (may be null).
//  - When the user acts on a control, the front end calls SetCheck or SetText
//    with the control's new state; the model stores it and runs the control's
//    change handler, exactly as a change notification would.
//  - Whenever the model has changed control states itself (a handler checked
//    another box, removed a character, an exchange changed the Start button
//    or the status text), it calls OptionsForm::ShowControls; the front end
//    then shows controls again without raising its own change notifications.
//  - Warnings go to OptionsForm::ShowWarning; a changed GEDCOM path to
//    OptionsForm::GedcomPathChanged (progress panel and details cleared).
//  - Options is the record a run reads; Exchange copies the controls into it.

#include <string>

#include "run/Options.h"
#include "run/RunFileNames.h"

// The option controls, named by their control ids.
enum class OptionControl {
    None = 0,
    GedcomPath = 1001,
    ExcludeSources = 1008,
    ExcludeRepositories = 1009,
    ExcludeNotes = 1010,
    MaxNote = 1011,
    InsertTitleInName = 1012,
    DatabaseName = 1028,
    ExcludeRefn = 1077,
    ExcludeLdsOrdinances = 1079,
    SpaceBeforeConc = 1086,
};

// What the controls show.
struct OptionControls {
    // Check boxes.
    bool ExcludeSources = false;
    bool ExcludeRepositories = false;
    bool ExcludeNotes = false;
    bool InsertTitleInName = false;
    bool ExcludeRefn = false;
    bool ExcludeLdsOrdinances = false;
    bool SpaceBeforeConc = false;
    // Edit boxes.
    std::string GedcomPath;      // 1001
    std::string MaxNoteText;     // 1011
    std::string DatabaseName;    // 1028
    // States that follow from the others.
    bool maxNoteEnabled = true;  // edit box 1011 and its label 1007
    bool startEnabled = false;   // the Start button
    int statusTextId = 1054;     // part 0 of the status bar
};

class OptionsForm {
public:
    virtual ~OptionsForm() = default;
    // A warning message box.
    virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;
    // The model changed control states: show them all again. caretTo names the
    // edit box whose text the model put back (caret to its end), or None.
    virtual void ShowControls(const OptionControls& controls, OptionControl caretTo) = 0;
    // The GEDCOM path box changed: the progress panel goes away and the four
    // GEDCOM file details are cleared.
    virtual void GedcomPathChanged() {}
};

constexpr const char* DefaultDatabaseName = "GenDB";
constexpr const char* DatabaseNameCaption = "Database Name Error";

// True when name is 1 to 6 ASCII letters or digits: the only names the Start
// command accepts, since the name becomes part of a file name.
bool IsValidDatabaseName(const std::string& name);
// The message shown when a database name is refused.
std::string InvalidDatabaseNameText(const std::string& name);

// atoi-like reading: leading blanks, an optional sign, digits up to the first
// other character; no digits gives 0; clamped to the int range.
int ReadDecimal(const std::string& text);

class OptionsModel {
public:
    explicit OptionsModel(OptionsForm* form = nullptr) : form_(form) { Fill(); }

    void SetForm(OptionsForm* form) { form_ = form; }

    ConversionOptions Options;   // the record
    OptionControls controls;     // what the controls show

    // Record -> controls (once, when the window is created), then the
    // Start-button and status rules.
    void Fill();
    // controls -> record, then the Start-button and status rules.
    void Exchange();

    // Reads programDir + "Prefs.dat" into the record and the controls.
    void LoadPreferences(const std::string& programDir);
    // Writes programDir + "Prefs.dat" from the record; true when written.
    bool SavePreferences(const std::string& programDir) const;

    // A user action on a control: the new state, then the control's handler.
    void SetCheck(OptionControl box, bool checked);
    void SetText(OptionControl box, const std::string& text);

    // Change handlers; controls holds the new state when they run.
    void OnExcludeNotes();
    void OnExcludeSources();
    void OnExcludeRepositories();
    void OnGedcomPathChange();
    void OnMaxNoteChange();
    void OnDatabaseNameChange();

    // The rules the Start command applies before a run: a maximum of 0 turns
    // Exclude Notes on, an empty name becomes "GenDB", the controls are
    // exchanged and the GEDCOM path is trimmed of blanks and put back. Then
    // the database name is checked; a name that is not 1 to 6 letters or
    // digits is refused with a warning and false is returned.
    bool ApplyStartRules();

private:
    void Shown(OptionControl caretTo = OptionControl::None);
    void AfterExchange();
    // The seven check boxes from the options.
    void FlagsToControls();
    bool* CheckField(OptionControl box);

    OptionsForm* form_;
};
