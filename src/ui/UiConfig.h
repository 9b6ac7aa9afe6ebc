#pragma once
// Configuration values of the desktop window.

// The two web pages of the link buttons.
constexpr const char* WebSiteAddress = "https://www.kinloom.example/";
constexpr const char* PurchasePageAddress = "https://www.kinloom.example/purchase";

// The help pages, shipped inside the program.
constexpr const char* HelpStartPage = "qrc:/help/index.html";

// The install tool's window, a program beside the main one.
constexpr const char* InstallToolProgram = "instapp-window";
// The database viewer, beside the program.
constexpr const char* ViewerProgram = "kinloom-view";

// The about box's version line.
constexpr const char* AboutVersionLine = "Kinloom Version 5.1.0.009";
