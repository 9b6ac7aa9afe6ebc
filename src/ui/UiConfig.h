#pragma once
// Configuration values of the desktop window.

// The project's web page (the homepage of its AppStream metadata), which both
// link buttons open: Kinloom is free software, there is nothing to buy.
constexpr const char* WebSiteAddress = "https://www.kinloom.example/";

// The licence the about box states (the package's and COPYING's).
constexpr const char* LicenceLine = "Licence: GNU GPL version 3 or later (GPL-3.0-or-later)";

// The help pages, shipped inside the program.
constexpr const char* HelpStartPage = "qrc:/help/index.html";

// The install tool's window, a program beside the main one.
constexpr const char* InstallToolProgram = "instapp-window";
// The database viewer, beside the program.
constexpr const char* ViewerProgram = "kinloom-view";

// The about box's version line.
constexpr const char* AboutVersionLine = "Kinloom Version 5.1.0.009";
