#pragma once
// Dialog units: the layouts give positions in units of a quarter of the
// dialog font's average character width and an eighth of its height, so the
// windows keep their proportions whatever the font measures.

#include <QFont>
#include <QRect>

// The fonts of the windows: a sans-serif face metric-compatible with the
// dialogs' original one, at its 8-point size on a 96-dpi screen (11 pixels).
QFont DialogFont();
// Bold, 14 pixels high: the stage caption of the progress panel.
QFont StageFont();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int avgCharWidth, int charHeight) : avgWidth_(avgCharWidth), charHeight_(charHeight) {}

    int X(int units) const;
    int Y(int units) const;
    // x, y, width, height in dialog units.
    QRect Rect(int x, int y, int w, int h) const;

    int AvgCharWidth() const { return avgWidth_; }
    int CharHeight() const { return charHeight_; }

private:
    int avgWidth_;
    int charHeight_;
};
