/*
 * Tests OptionsModel in three parts: preferences saved to Prefs.dat as one tab-separated line and
 * read back with lenient number parsing, the handlers SetCheck and SetText that couple boxes, cut
 * bad input and warn, and the start rules checked before a conversion. RecordingForm takes the
 * place of the real form and captures what the model sends it: warnings, where the caret goes and
 * each path change. Tests that build an OptionsModel without a form still run these handlers, but
 * only the ones given a form can check warnings.
 */
#include <gtest/gtest.h>

#include "app/OptionsModel.h"
#include "support/TestSupport.h"

namespace {

// Records the warnings and how often the controls were shown again.
class RecordingForm : public OptionsForm {
public:
    // Each warning is stored as caption + ": " + text, so it can be compared with MaxWarning and
    // NameWarning whole.
    std::vector<std::string> warnings;   // caption + ": " + text
    int pathChanges = 0;
    // Keeps the last caret target other than None, so a later ShowControls call without a caret
    // target does not clear it.
    OptionControl lastCaret = OptionControl::None;
    void ShowWarning(const std::string& text, const std::string& caption) override {
        warnings.push_back(caption + ": " + text);
    }
    void ShowControls(const OptionControls&, OptionControl caretTo) override {
        if (caretTo != OptionControl::None) lastCaret = caretTo;
    }
    void GedcomPathChanged() override { ++pathChanges; }
};

// These must match the model's text character for character, trailing blanks and line ends
// included.
const std::string MaxWarning = "Maximum Note Size Exceeded: You must enter an number between 0 and 35000";
const std::string NameWarning =
    "Database Name Error: You can only use letters and numbers    \nin the database name.   \n";

}  // namespace

TEST(Preferences, SaveWritesOneLineWithoutLineEnd) {
    ScratchDir dir;
    OptionsModel model;
    model.Options.ExcludeSources = 1;
    model.Options.ExcludeRepositories = 1;
    model.Options.MaxNoteChars = 1200;
    model.Options.SpaceBeforeConc = 1;
    model.Options.UserIndex = 3;
    model.Options.GedcomPath = "/home/a b/tree%s.ged";
    model.Options.DatabaseName = "Fam1";
    ASSERT_TRUE(model.SavePreferences(dir.path()));
    // The fields in order: sources, repositories, a box left at 0, the maximum, three boxes, space
    // before CONC, user index, path and name. The path is kept as it is, spaces and "%s" included,
    // and nothing follows the name.
    EXPECT_EQ(ReadFile(dir / "Prefs.dat"), "1\t1\t0\t1200\t0\t0\t0\t1\t3\t/home/a b/tree%s.ged\tFam1");
}

TEST(Preferences, RoundTripRestoresRecordAndControls) {
    ScratchDir dir;
    std::string ged = dir / "tree.ged";
    WriteFile(ged, "0 HEAD\n");
    OptionsModel saved;
    saved.Options = ConversionOptions{};
    saved.Options.ExcludeNotes = 1;
    saved.Options.MaxNoteChars = 500;
    saved.Options.InsertTitleInName = 1;
    saved.Options.ExcludeRefn = 1;
    saved.Options.ExcludeLdsOrdinances = 1;
    saved.Options.UserIndex = 2;
    saved.Options.GedcomPath = ged;
    saved.Options.DatabaseName = "Smith";
    ASSERT_TRUE(saved.SavePreferences(dir.path()));

    RecordingForm form;
    OptionsModel model(&form);
    model.LoadPreferences(dir.path());
    const ConversionOptions& o = model.Options;
    EXPECT_EQ(o.ExcludeNotes, 1);
    EXPECT_EQ(o.MaxNoteChars, 500);
    // The text of the maximum is rebuilt from the number read, here "500".
    EXPECT_EQ(o.MaxNoteText, "500");
    EXPECT_EQ(o.InsertTitleInName, 1);
    EXPECT_EQ(o.ExcludeRefn, 1);
    EXPECT_EQ(o.ExcludeLdsOrdinances, 1);
    EXPECT_EQ(o.UserIndex, 2);
    EXPECT_EQ(o.GedcomPath, ged);
    EXPECT_EQ(o.DatabaseName, "Smith");
    EXPECT_TRUE(model.controls.ExcludeNotes);
    // The maximum is disabled because notes are excluded.
    EXPECT_FALSE(model.controls.maxNoteEnabled);
    EXPECT_TRUE(model.controls.startEnabled);
    // In every test here, 1059 comes with Start enabled and 1054 with it disabled.
    EXPECT_EQ(model.controls.statusTextId, 1059);
    EXPECT_TRUE(form.warnings.empty());
    // Loading a path tells the form once that the path changed.
    EXPECT_EQ(form.pathChanges, 1);
    // Saving again gives the same bytes.
    ScratchDir again;
    ASSERT_TRUE(model.SavePreferences(again.path()));
    EXPECT_EQ(ReadFile(again / "Prefs.dat"), ReadFile(dir / "Prefs.dat"));
}

TEST(Preferences, EmptyPathShiftsTheNameIntoThePathField) {
    ScratchDir dir;
    OptionsModel saved;
    saved.Options.DatabaseName = "Jones";
    ASSERT_TRUE(saved.SavePreferences(dir.path()));
    // An empty path leaves two tabs side by side, and the loader skips runs of tabs. "Jones"
    // therefore lands in the path field and the name field is missing.
    EXPECT_EQ(ReadFile(dir / "Prefs.dat"), "0\t0\t0\t35000\t0\t0\t0\t0\t0\t\tJones");

    OptionsModel model;
    model.LoadPreferences(dir.path());
    // "Jones" is read as the path, names no file, so the box stays empty;
    // the name field is missing, so the name falls back to the default.
    EXPECT_EQ(model.Options.GedcomPath, "");
    EXPECT_EQ(model.controls.GedcomPath, "");
    EXPECT_EQ(model.Options.DatabaseName, "GenDB");
    EXPECT_FALSE(model.controls.startEnabled);
    EXPECT_EQ(model.controls.statusTextId, 1054);
}

TEST(Preferences, FieldQuirks) {
    struct Case {
        const char* content;
        int maxNote;
        int excludeSources;
        int userIndex;
        const char* name;
    };
    const Case cases[] = {
        {"1\t0\t0", 35000, 1, 0, "GenDB"},                          // field 4 missing
        {"0\t0\t0\tabc\t0\t0\t0\t0\t1\tx\tAb1", 0, 0, 1, "Ab1"},   // "abc" reads as 0
        {"  7x\t0\t0\t-0012\t0\t0\t0\t0\t+4\tx\tN", 0, 1, 4, "N"},  // blanks, signs, junk; a box is 0/1
        {"\t\t1\t0\t0\t900", 900, 1, 0, "GenDB"},                     // leading tabs skipped
        {"0\t0\t0\t100\t0\t0\t0\t0\t0\tp\tQ\r\n", 100, 0, 0, "Q"}, // a line end is not part of the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ScratchDir dir;
        WriteFile(dir / "Prefs.dat", c.content);
        OptionsModel model;
        model.LoadPreferences(dir.path());
        EXPECT_EQ(model.Options.MaxNoteChars, c.maxNote);
        EXPECT_EQ(model.Options.ExcludeSources, c.excludeSources);
        EXPECT_EQ(model.Options.UserIndex, c.userIndex);
        EXPECT_EQ(model.Options.DatabaseName, c.name);
    }
}

TEST(Preferences, MissingFileKeepsCurrentValuesAndOutOfRangeMaximumIsCorrected) {
    ScratchDir dir;
    OptionsModel model;
    model.Options.ExcludeRefn = 1;
    model.LoadPreferences(dir.path());
    EXPECT_EQ(model.Options.ExcludeRefn, 1);
    EXPECT_EQ(model.Options.MaxNoteChars, 35000);
    EXPECT_EQ(model.Options.DatabaseName, "GenDB");

    WriteFile(dir / "Prefs.dat", "0\t0\t0\t99999\t0\t0\t0\t0\t0\tx\tAb");
    RecordingForm form;
    OptionsModel corrected(&form);
    corrected.LoadPreferences(dir.path());
    // 99999 is above the limit and loses its last character, becoming 9999, with the same warning
    // as typed text.
    EXPECT_EQ(corrected.Options.MaxNoteChars, 9999);
    EXPECT_EQ(corrected.controls.MaxNoteText, "9999");
    EXPECT_EQ(form.warnings, std::vector<std::string>{MaxWarning});
}

TEST(Preferences, UnwritableFileIsSilentFalse) {
    ScratchDir dir;
    OptionsModel model;
    // The folder does not exist. Saving returns false, and a model without a form shows nothing.
    EXPECT_FALSE(model.SavePreferences(dir / "no-such-dir/"));
}

TEST(OptionHandlers, SourceAndRepositoryCoupling) {
    OptionsModel model;
    // Checking sources also checks repositories, and unchecking repositories also unchecks
    // sources.
    model.SetCheck(OptionControl::ExcludeSources, true);
    EXPECT_TRUE(model.controls.ExcludeRepositories);
    model.SetCheck(OptionControl::ExcludeRepositories, false);
    EXPECT_FALSE(model.controls.ExcludeSources);
    // The other two clicks change only their own box.
    model.SetCheck(OptionControl::ExcludeRepositories, true);
    EXPECT_FALSE(model.controls.ExcludeSources);
    model.SetCheck(OptionControl::ExcludeSources, true);
    model.SetCheck(OptionControl::ExcludeSources, false);
    EXPECT_TRUE(model.controls.ExcludeRepositories);
}

TEST(OptionHandlers, ExcludeNotesDisablesTheMaximum) {
    OptionsModel model;
    model.SetCheck(OptionControl::ExcludeNotes, true);
    EXPECT_FALSE(model.controls.maxNoteEnabled);
    model.SetCheck(OptionControl::ExcludeNotes, false);
    EXPECT_TRUE(model.controls.maxNoteEnabled);
}

TEST(OptionHandlers, MaximumAboveLimitLosesItsLastCharacter) {
    RecordingForm form;
    OptionsModel model(&form);
    model.SetText(OptionControl::MaxNote, "35001");
    // "35001" is above 35000, so its last character is cut, giving 3500, and the caret goes back
    // to the box.
    EXPECT_EQ(model.controls.MaxNoteText, "3500");
    EXPECT_EQ(model.Options.MaxNoteChars, 3500);
    EXPECT_EQ(form.warnings, std::vector<std::string>{MaxWarning});
    EXPECT_EQ(form.lastCaret, OptionControl::MaxNote);

    form.warnings.clear();
    // 35000 is at the limit and gives no warning. Empty text reads as 0, also without a warning.
    model.SetText(OptionControl::MaxNote, "35000");
    model.SetText(OptionControl::MaxNote, "");
    EXPECT_TRUE(form.warnings.empty());
    EXPECT_EQ(model.Options.MaxNoteChars, 0);
}

TEST(OptionHandlers, DatabaseNameOnlyLastCharacterChecked) {
    RecordingForm form;
    OptionsModel model(&form);
    model.SetText(OptionControl::DatabaseName, "Ab-");
    EXPECT_EQ(model.controls.DatabaseName, "Ab");
    EXPECT_EQ(model.Options.DatabaseName, "Ab");
    EXPECT_EQ(form.warnings, std::vector<std::string>{NameWarning});
    EXPECT_EQ(form.lastCaret, OptionControl::DatabaseName);

    form.warnings.clear();
    // Only the last character is checked, so "a.b9" passes because it ends in '9'.
    model.SetText(OptionControl::DatabaseName, "a.b9");   // pasted text passes here
    EXPECT_EQ(model.Options.DatabaseName, "a.b9");
    EXPECT_TRUE(form.warnings.empty());
    // '&' is removed first, then the check runs again on "x#" and removes '#', giving two
    // warnings.
    model.SetText(OptionControl::DatabaseName, "x#&");    // each removal runs the check again
    EXPECT_EQ(model.Options.DatabaseName, "x");
    EXPECT_EQ(form.warnings.size(), 2u);
}

TEST(OptionHandlers, PathChangeClearsDetailsAndFollowsStartRule) {
    RecordingForm form;
    OptionsModel model(&form);
    EXPECT_FALSE(model.controls.startEnabled);
    model.SetText(OptionControl::GedcomPath, "/x.ged");
    EXPECT_EQ(form.pathChanges, 1);
    EXPECT_EQ(model.Options.GedcomPath, "/x.ged");
    EXPECT_TRUE(model.controls.startEnabled);
    EXPECT_EQ(model.controls.statusTextId, 1059);
    // Emptying the path disables Start again.
    model.SetText(OptionControl::GedcomPath, "");
    EXPECT_FALSE(model.controls.startEnabled);
    EXPECT_EQ(model.controls.statusTextId, 1054);
}

TEST(StartRules, ZeroMaximumExcludesNotesAndEmptyNameBecomesDefault) {
    OptionsModel model;
    model.SetText(OptionControl::MaxNote, "0");
    // The rules trim blanks and tabs from both ends of the path, in the options and the control
    // alike.
    model.SetText(OptionControl::GedcomPath, "  /tmp/a tree.ged \t");
    ASSERT_TRUE(model.ApplyStartRules());
    EXPECT_EQ(model.Options.ExcludeNotes, 1);
    EXPECT_TRUE(model.controls.ExcludeNotes);
    EXPECT_FALSE(model.controls.maxNoteEnabled);
    EXPECT_EQ(model.Options.DatabaseName, "GenDB");
    EXPECT_EQ(model.controls.DatabaseName, "GenDB");
    EXPECT_EQ(model.Options.GedcomPath, "/tmp/a tree.ged");
    EXPECT_EQ(model.controls.GedcomPath, "/tmp/a tree.ged");
}

TEST(StartRules, RefusesUnsafeDatabaseNames) {
    // Refused: path parts, a dot, eight characters, a non-ASCII letter and a blank. Each warning
    // carries the text InvalidDatabaseNameText gives for that name.
    for (const char* name : {"../x", "a/b", "ab.cd1", "Toolong7", "ä1", "a b"}) {
        SCOPED_TRACE(name);
        RecordingForm form;
        OptionsModel model(&form);
        model.Options.DatabaseName = name;   // as Prefs.dat or a paste may leave it
        model.controls.DatabaseName = name;
        EXPECT_FALSE(model.ApplyStartRules());
        ASSERT_FALSE(form.warnings.empty());
        EXPECT_EQ(form.warnings.back(), std::string("Database Name Error: ") + InvalidDatabaseNameText(name));
    }
    for (const char* name : {"A", "GenDB", "abc123"}) {
        OptionsModel model;
        // Only the control is set here, and Exchange runs before the rules check the name.
        model.controls.DatabaseName = name;
        model.Exchange();
        EXPECT_TRUE(model.ApplyStartRules()) << name;
    }
}
