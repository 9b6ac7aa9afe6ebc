#pragma once
// The string table of the windows: tooltips and menu texts, and through
// StringText the status texts the run shows.

#include <QString>

QString UiString(int id);

// Control id and string id of every tooltip of the main window.
struct TooltipEntry {
    int controlId;
    int stringId;
};
extern const TooltipEntry MainTooltips[20];
