#pragma once
// A group frame of the dialog kind: an etched rectangle whose top line runs
// through the middle of its title. It only draws; the controls it frames are
// its siblings, so disabling it greys the title alone.

#include <QWidget>

class GroupBox : public QWidget {
    Q_OBJECT
public:
    GroupBox(const QString& title, QWidget* parent);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};
