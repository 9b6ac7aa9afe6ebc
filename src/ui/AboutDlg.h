#pragma once
// The about box: program icon, version, the maker's lines and two short
// legal notices.

#include <QDialog>

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent);
};
