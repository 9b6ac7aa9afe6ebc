/*
 * A strip of sunken label parts docked at the bottom of its parent. SetParts takes each part's
 * right edge in pixels, with a negative edge meaning the bar's right end, and creates or deletes
 * labels to match the count. Layout then runs each part from the previous part's edge to its own.
 * The bar does not follow its parent's size by itself, so Dock places it again.
 */
#include "ui/StatusBar.h"

#include <QLabel>

#include <algorithm>

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusBar");
    setAutoFillBackground(true);
    // The bar starts with one part spanning its whole width.
    SetParts({-1});
}

void StatusBar::SetMinHeight(int pixels) {
    setMinimumHeight(pixels);
    Dock();
}

void StatusBar::SetParts(const std::vector<int>& rightEdges) {
    edges_ = rightEdges;
    // Existing labels are kept, so the parts that remain keep their text when the count changes.
    while (parts_.size() < edges_.size()) {
        auto* label = new QLabel(this);
        label->setObjectName(QString("StatusPart%1").arg(parts_.size()));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setIndent(3);
        label->show();
        parts_.push_back(label);
    }
    while (parts_.size() > edges_.size()) {
        delete parts_.back();
        parts_.pop_back();
    }
    Layout();
}

void StatusBar::SetBackground(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

void StatusBar::SetText(int part, const QString& text) {
    // An out-of-range part is ignored here, and Text returns an empty string for one.
    if (part >= 0 && part < static_cast<int>(parts_.size())) parts_[part]->setText(text);
}

QString StatusBar::Text(int part) const {
    return part >= 0 && part < static_cast<int>(parts_.size()) ? parts_[part]->text() : QString();
}

void StatusBar::Dock() {
    if (!parentWidget()) return;
    // Example: with a font height of 13 the bar is 19 pixels tall, unless the minimum height is
    // larger.
    const int h = std::max(minimumHeight(), fontMetrics().height() + 6);
    setGeometry(0, parentWidget()->height() - h, parentWidget()->width(), h);
    Layout();
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void StatusBar::Layout() {
    int left = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        // Example: edges {100, -1} on a 300-pixel bar give part 0 from 0 to 98 and part 1 from 100
        // to 300. An edge left of the previous one gives a part of zero width.
        int right = edges_[i] < 0 ? width() : std::min(edges_[i], width());
        if (right < left) right = left;
        // A two-pixel gap between parts, as the platform's bar draws them.
        parts_[i]->setGeometry(left, 2, right - left - (i + 1 < parts_.size() ? 2 : 0), height() - 2);
        left = right;
    }
}
