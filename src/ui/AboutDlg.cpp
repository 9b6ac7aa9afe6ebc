/*
 * Builds a fixed-size about box whose children are placed by hand rather than by a layout.
 * Positions are in dialog units measured from the dialog font, so the box keeps its proportions
 * with whatever that font measures. Each child is owned by the dialog through its parent pointer,
 * and the OK button accepts the dialog.
 */
#include "ui/AboutDlg.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/DialogUnits.h"
#include "ui/UiConfig.h"

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutDlg");
    setWindowTitle("About Kinloom");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    // The units are measured only after setFont, so they come from the dialog font and not from an
    // inherited one.
    const DialogUnits du(font());
    setFixedSize(du.X(250), du.Y(157));

    auto* icon = new QLabel(this);
    icon->setObjectName("AboutIcon");
    icon->setPixmap(QPixmap(":/bitmaps/icon-32.png"));
    // The icon's size is given in pixels, not units, so the 32-pixel bitmap is never scaled.
    icon->setGeometry(du.X(11), du.Y(10), 32, 32);

    auto* version = new QLabel(AboutVersionLine, this);
    version->setObjectName("AboutVersion");
    QFont bold = font();
    bold.setBold(true);
    version->setFont(bold);
    version->setGeometry(du.Rect(40, 10, 140, 10));

    const char* makerLines[4] = {
        "Copyright (C) 2026 the Kinloom developers",
        LicenceLine,
        WebSiteAddress,
        "Logo, icons and program by the Kinloom team",
    };
    for (int i = 0; i < 4; ++i) {
        auto* line = new QLabel(makerLines[i], this);
        // Each line sits 11 units below the one before and is 9 units high, which leaves a 2-unit
        // gap. For example, i = 3 puts its top at 26 + 33 = 59.
        line->setGeometry(du.Rect(40, 26 + 11 * i, 200, 9));
    }

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(du.Rect(7, 78, 236, 54));
    auto* legal = new QLabel(
        "Kinloom is free software: you may share and change it under the terms of the "
        "GNU General Public License, version 3 or any later version. It comes with no "
        "warranty, to the extent permitted by law.\n\n"
        "You are responsible for having the right to copy the family-history data you convert.",
        this);
    legal->setObjectName("AboutLegal");
    legal->setWordWrap(true);
    legal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label sits 5 units inside the frame's left edge (12 against 7) and 4 below its top (82
    // against 78), so the text clears the sunken border.
    legal->setGeometry(du.Rect(12, 82, 226, 46));

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("AboutOk");
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    ok->setGeometry(du.Rect(193, 138, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
