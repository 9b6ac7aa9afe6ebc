#pragma once
// The status bar along the bottom of the main window: three parts whose
// right edges are set in pixels, the last one reaching the window's edge.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);

    void SetMinHeight(int pixels);
    // Right edges of the parts; -1 reaches the edge of the bar.
    void SetParts(const std::vector<int>& rightEdges);
    void SetBackground(const QColor& colour);
    void SetText(int part, const QString& text);
    QString Text(int part) const;
    // Keeps the bar along the bottom edge of its parent.
    void Dock();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    std::vector<int> edges_;
    std::vector<QLabel*> parts_;
};
