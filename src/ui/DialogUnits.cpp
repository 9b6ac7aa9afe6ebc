#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <cmath>

QFont DialogFont() {
    QFont font("Liberation Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont StageFont() {
    QFont font("Liberation Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    QFontMetricsF exact(font);
    // The average width is measured over the 52 letters, rounded.
    const int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    avgWidth_ = (letters + 26) / 52;
    // The cell height counts every pixel row a glyph may touch.
    charHeight_ = static_cast<int>(std::ceil(exact.ascent()) + std::ceil(exact.descent()));
    if (avgWidth_ < 1) avgWidth_ = 1;
    if (charHeight_ < 1) charHeight_ = 1;
}

// Rounded to the nearest pixel, halves away from zero.
static int Scale(int units, int base, int divisor) {
    const long long n = static_cast<long long>(units) * base;
    return static_cast<int>(n >= 0 ? (2 * n + divisor) / (2 * divisor) : -((-2 * n + divisor) / (2 * divisor)));
}

int DialogUnits::X(int units) const { return Scale(units, avgWidth_, 4); }
int DialogUnits::Y(int units) const { return Scale(units, charHeight_, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const {
    // Left/top and right/bottom edges are converted separately, the way the
    // dialog manager does, so neighbouring controls meet exactly.
    const int left = X(x), top = Y(y);
    return QRect(left, top, X(x + w) - left, Y(y + h) - top);
}
