/*
 * Shows the help pages in a text browser with Back, Contents and Close buttons. Open first checks
 * that the page's file exists and only then gives the address to the browser.
 */
#include "ui/HelpViewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpViewer");
    setWindowTitle("Kinloom Help");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(620, 520);

    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* back = new QPushButton("Back", this);
    auto* home = new QPushButton("Contents", this);
    auto* close = new QPushButton("Close", this);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(home, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Back is enabled only while the browser has an earlier page, and it starts disabled because
    // the history is empty.
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    back->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(home);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addLayout(buttons);
}

bool HelpViewer::Open(const QString& address) {
    const QUrl url(address);
    // A qrc address maps to its resource path, so "qrc:/help/index.html" becomes
    // ":/help/index.html". Any other address goes through toLocalFile, which gives an empty string
    // for non-file URLs, and an empty string fails the exists check.
    const QString file = url.scheme() == "qrc" ? ":" + url.path() : url.toLocalFile();
    if (!QFile::exists(file)) return false;
    // The first source set becomes the page that home, and so the Contents button, returns to.
    browser_->setSource(url);
    return true;
}
