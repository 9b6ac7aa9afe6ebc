/*
 * Maps string ids to the windows' texts. The tooltips and menu texts listed here are answered
 * directly, and every other id falls back to StringText, read as UTF-8. MainTooltips pairs each
 * main-window control with the id of its tooltip text, to be resolved through UiString; in several
 * pairs the control id and the string id differ.
 */
#include "ui/UiStrings.h"

#include "run/Run.h"
#include "ui/UiConfig.h"

// The 20 pairs match the size the header declares. Each string id should be one UiString answers,
// either here or through StringText.
const TooltipEntry MainTooltips[20] = {
    {1022, 1022}, {1002, 1002}, {2, 1052},    {1091, 2},    {1008, 1008}, {1009, 1009}, {1010, 1010},
    {1012, 1011}, {1001, 1001}, {1011, 1012}, {1052, 1063}, {1054, 1064}, {1053, 1051}, {1093, 1053},
    {1061, 1013}, {1028, 1023}, {1077, 1014}, {1079, 1015}, {1086, 1024}, {1072, 1025},
};

QString UiString(int id) {
    switch (id) {
    case 2: return "Cancel processing of GEDCOM file";
    case 101: return "&About Kinloom";
    case 1001: return "Enter name of the GEDCOM file you want to process";
    case 1002: return "Browse for a GEDCOM file to process";
    case 1008: return "Check this box to exclude all source information from the database";
    case 1009: return "Check this box to exclude all repository information from the database";
    case 1010: return "Check this box to exclude all notes from the database";
    case 1011: return "Check this box to include the title, if any, as part of individual's name";
    case 1012: return "Enter your preference for the maximum characters per note up to 35,000";
    case 1013: return "Select the user to whose handheld you want to transfer the database";
    case 1014: return "Check this box to exclude all REFN tags from the database";
    case 1015: return "Check this box to exclude all LDS Ordinance information from the database";
    case 1022: return "Start processing GEDCOM file";
    case 1023: return "Enter a name for your database or use the default name";
    case 1024: return "Check this box to insert a space before each CONC line of text";
    case 1025: return "View databases waiting to be transferred to your handheld device";
    case 1051: return "Kinloom help";
    case 1052: return "Exit Kinloom";
    case 1053: return "Kinloom information";
    // Both link texts append the project's web address from UiConfig through %1, so changing the
    // address there changes the tooltips too.
    case 1063: return QString("Kinloom is free software: opens its web page, %1").arg(WebSiteAddress);
    case 1064: return QString("Go to Kinloom's web page, %1").arg(WebSiteAddress);
    // Any id not listed above, such as the run's status texts, comes from StringText and is
    // converted from UTF-8.
    default: return QString::fromUtf8(StringText(id));
    }
}
