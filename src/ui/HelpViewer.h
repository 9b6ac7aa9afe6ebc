#pragma once
// The help window: the program's HTML help pages in a browser of their own.

#include <QDialog>

class QTextBrowser;

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent);
    // Loads the start page; false when the help pages cannot be read.
    bool Open(const QString& address);
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};
