// Draws every picture of the desktop window: the logo, the program icon and
// the button bitmaps, each file named by what it shows (the window finds
// them by number, through the aliases in src/ui/CMakeLists.txt). The PNG
// files it writes are committed in resources/bitmaps/; run the tool again
// after changing a drawing:
//     kinloom_art <resources/bitmaps directory>
// Everything is drawn with QPainter from fixed coordinates and the Liberation
// fonts, so the output is the same on every machine with those fonts.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// One palette for every picture.
const QColor Dialog(198, 198, 198);     // the dialogs' background
const QColor Leaf(47, 110, 63);         // deep green
const QColor LeafLight(112, 170, 96);   // light green
const QColor Bark(110, 68, 34);         // trunk brown
const QColor Thread(222, 154, 43);      // amber weft thread
const QColor ThreadDark(170, 106, 20);
const QColor Ink(31, 53, 80);           // navy text
const QColor Parchment(246, 240, 226);
const QColor ParchmentDark(226, 214, 186);

QString outDir;
int failures = 0;

QImage NewImage(int w, int h, QColor fill = Dialog) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

void Save(const QImage& img, const QString& name) {
    // Pictures are 24-bit colour; no alpha channel.
    QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    if (!rgb.save(outDir + "/" + name, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        ++failures;
    }
}

// The disabled form of a picture: grey, faded toward the dialog background.
QImage Disabled(const QImage& src) {
    QImage out = src.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int g = qGray(line[x]);
            int v = (g + 2 * Dialog.red()) / 3;
            line[x] = qRgb(v, v, v);
        }
    }
    return out;
}

// Woven threads across a tree: a pedigree of branches rising from one
// trunk, each branch ending in a round node, crossed by amber weft threads
// that pass alternately over and under the branches.
void DrawLoomTree(QPainter& p, const QRectF& r, qreal scale) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal cx = r.center().x();
    const qreal bottom = r.bottom();
    const qreal top = r.top();
    const qreal h = r.height();
    const qreal w = r.width();

    // Generations from the root (bottom) to the leaves (top).
    QPointF root(cx, bottom - h * 0.08);
    QPointF gen1[2] = {{cx - w * 0.22, top + h * 0.52}, {cx + w * 0.22, top + h * 0.52}};
    QPointF gen2[4] = {{cx - w * 0.36, top + h * 0.18}, {cx - w * 0.10, top + h * 0.18},
                       {cx + w * 0.10, top + h * 0.18}, {cx + w * 0.36, top + h * 0.18}};
    QPointF fork(cx, top + h * 0.70);

    auto branch = [&](QPointF a, QPointF b, qreal width, QColor c) {
        QPainterPath path(a);
        path.cubicTo(QPointF(a.x(), (a.y() + b.y()) / 2), QPointF(b.x(), (a.y() + b.y()) / 2), b);
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };

    // Trunk and branches.
    branch(root, fork, 5.0 * scale, Bark);
    for (const auto& g : gen1) branch(fork, g, 3.6 * scale, Bark);
    for (int i = 0; i < 4; ++i) branch(gen1[i / 2], gen2[i], 2.4 * scale, Bark.lighter(115));

    // Weft threads: drawn in short pieces, skipping every second crossing so
    // the thread seems to pass under the branch there.
    auto weft = [&](qreal y, int phase) {
        const int pieces = 12;
        qreal x0 = r.left() + w * 0.04, x1 = r.right() - w * 0.04;
        qreal step = (x1 - x0) / pieces;
        for (int i = 0; i < pieces; ++i) {
            bool over = ((i + phase) % 2) == 0;
            QPen pen(over ? Thread : ThreadDark, (over ? 2.2 : 1.4) * scale, Qt::SolidLine, Qt::FlatCap);
            p.setPen(pen);
            qreal wave = (over ? -1 : 1) * 0.8 * scale;
            QPainterPath path(QPointF(x0 + i * step, y));
            path.quadTo(QPointF(x0 + (i + 0.5) * step, y + wave), QPointF(x0 + (i + 1) * step, y));
            p.drawPath(path);
        }
    };
    weft(top + h * 0.34, 0);
    weft(top + h * 0.60, 1);

    // Nodes: one for every person of the pedigree.
    auto node = [&](QPointF c, qreal radius) {
        QRadialGradient g(c - QPointF(radius * 0.35, radius * 0.35), radius * 1.4);
        g.setColorAt(0, LeafLight);
        g.setColorAt(1, Leaf);
        p.setPen(QPen(Leaf.darker(140), 0.8 * scale));
        p.setBrush(g);
        p.drawEllipse(c, radius, radius);
    };
    for (const auto& g : gen2) node(g, h * 0.075);
    for (const auto& g : gen1) node(g, h * 0.075);
    node(root, h * 0.07);
    p.restore();
}

QImage Logo() {
    QImage img = NewImage(220, 122);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A parchment card with a thin bark-coloured frame.
    QLinearGradient bg(0, 0, 0, 122);
    bg.setColorAt(0, Parchment);
    bg.setColorAt(1, ParchmentDark);
    p.setPen(QPen(Bark, 1.5));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1.5, 1.5, 217, 119), 9, 9);
    p.setPen(QPen(Thread, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.5, 5.5, 209, 111), 6, 6);

    DrawLoomTree(p, QRectF(12, 14, 86, 96), 1.0);

    QFont title("Liberation Serif");
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Ink);
    p.drawText(QRectF(96, 22, 118, 40), Qt::AlignHCenter | Qt::AlignVCenter, "Kinloom");

    p.setPen(QPen(Thread, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(110, 64), QPointF(200, 64));

    QFont tag("Liberation Sans");
    tag.setPixelSize(11);
    p.setFont(tag);
    p.setPen(Leaf.darker(120));
    p.drawText(QRectF(96, 70, 118, 16), Qt::AlignHCenter | Qt::AlignVCenter, "Family trees");
    p.drawText(QRectF(96, 85, 118, 16), Qt::AlignHCenter | Qt::AlignVCenter, "for your handheld");
    p.end();
    return img;
}

QImage Icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    qreal s = size / 32.0;
    QLinearGradient bg(0, 0, 0, size);
    bg.setColorAt(0, Parchment);
    bg.setColorAt(1, ParchmentDark);
    p.setPen(QPen(Bark, 1.2 * s));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.8 * s, 0.8 * s, size - 1.6 * s, size - 1.6 * s), 6 * s, 6 * s);
    DrawLoomTree(p, QRectF(3 * s, 3 * s, size - 6 * s, size - 5 * s), s * 0.75);
    p.end();
    return img;
}

// The Start, Cancel and Exit pictures, 73 x 21: a rounded bar on which the
// button draws its text.
enum class BarKind { Normal, Default, Hovered, Disabled };
QImage Bar(BarKind kind) {
    QImage img = NewImage(73, 21);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor topC(250, 247, 240), bottomC(214, 206, 190), border(120, 100, 80);
    if (kind == BarKind::Hovered) {
        topC = QColor(255, 246, 222);
        bottomC = QColor(240, 200, 120);
        border = ThreadDark;
    } else if (kind == BarKind::Disabled) {
        topC = QColor(222, 222, 222);
        bottomC = QColor(208, 208, 208);
        border = QColor(160, 160, 160);
    }
    QLinearGradient g(0, 0, 0, 21);
    g.setColorAt(0, topC);
    g.setColorAt(1, bottomC);
    QRectF box(0.5, 0.5, 72, 20);
    if (kind == BarKind::Default) {
        // The default button wears a green ring.
        p.setPen(QPen(Leaf, 2.0));
        p.setBrush(g);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    } else {
        p.setPen(QPen(border, 1.0));
        p.setBrush(g);
        p.drawRoundedRect(box, 5, 5);
    }
    // A fine amber thread along the lower edge, as on the logo.
    if (kind != BarKind::Disabled) {
        p.setPen(QPen(kind == BarKind::Hovered ? Thread.darker(115) : Thread, 1.0));
        p.drawLine(QPointF(8, 17.5), QPointF(65, 17.5));
    }
    p.end();
    return img;
}

// A 24 x 24 picture drawn by fn onto the dialog background.
QImage Glyph(const std::function<void(QPainter&)>& fn, int w = 24, int h = 24) {
    QImage img = NewImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    fn(p);
    p.end();
    return img;
}

void Browse(QPainter& p) {
    // An open folder with a leaf on it.
    p.setPen(QPen(Bark, 1.0));
    p.setBrush(QColor(232, 190, 110));
    QPainterPath back;
    back.moveTo(2.5, 6.5);
    back.lineTo(9.5, 6.5);
    back.lineTo(11.5, 8.5);
    back.lineTo(19.5, 8.5);
    back.lineTo(19.5, 19.5);
    back.lineTo(2.5, 19.5);
    back.closeSubpath();
    p.drawPath(back);
    QLinearGradient g(0, 11, 0, 20);
    g.setColorAt(0, QColor(250, 214, 140));
    g.setColorAt(1, Thread);
    p.setBrush(g);
    QPainterPath front;
    front.moveTo(5.5, 11.5);
    front.lineTo(22.5, 11.5);
    front.lineTo(19.5, 19.5);
    front.lineTo(2.5, 19.5);
    front.closeSubpath();
    p.drawPath(front);
    // Leaf.
    QPainterPath leaf;
    leaf.moveTo(14, 9);
    leaf.cubicTo(15, 3, 20, 2, 22, 2);
    leaf.cubicTo(22, 5, 20, 9, 14, 9);
    p.setPen(QPen(Leaf.darker(130), 0.8));
    p.setBrush(LeafLight);
    p.drawPath(leaf);
    p.setPen(QPen(Leaf.darker(130), 0.8));
    p.drawLine(QPointF(14.5, 8.5), QPointF(20, 4));
}

void Handheld(QPainter& p) {
    // A handheld with a tree on its screen and a queue arrow.
    p.setPen(QPen(Ink, 1.0));
    QLinearGradient body(0, 0, 16, 0);
    body.setColorAt(0, QColor(70, 92, 122));
    body.setColorAt(1, Ink);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(5.5, 1.5, 13, 21), 2.5, 2.5);
    p.setPen(QPen(Ink.darker(130), 0.8));
    p.setBrush(QColor(200, 222, 180));
    p.drawRect(QRectF(7.5, 3.5, 9, 11));
    // Tiny pedigree on the screen.
    p.setPen(QPen(Leaf, 1.0));
    p.drawLine(QPointF(12, 13), QPointF(12, 9.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 9.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 6));
    p.drawLine(QPointF(14.5, 9.5), QPointF(14.5, 6));
    p.setBrush(Leaf);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(9.5, 6), 1.4, 1.4);
    p.drawEllipse(QPointF(14.5, 6), 1.4, 1.4);
    // Buttons.
    p.setBrush(Thread);
    p.drawEllipse(QPointF(9.5, 18.5), 1.3, 1.3);
    p.drawEllipse(QPointF(14.5, 18.5), 1.3, 1.3);
}

void Circled(QPainter& p, QColor base, const QString& text, const char* family, bool italic) {
    QRadialGradient g(QPointF(9, 8), 14);
    g.setColorAt(0, base.lighter(150));
    g.setColorAt(1, base);
    p.setPen(QPen(base.darker(150), 1.0));
    p.setBrush(g);
    p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    QFont f(family);
    f.setPixelSize(16);
    f.setBold(true);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 24, 24).adjusted(0, 0, 0, 1), Qt::AlignCenter, text);
}

void Globe(QPainter& p) {
    QRadialGradient g(QPointF(9, 8), 14);
    g.setColorAt(0, QColor(150, 200, 215));
    g.setColorAt(1, QColor(40, 110, 140));
    p.setPen(QPen(Ink, 1.0));
    p.setBrush(g);
    p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    // Land in the palette's greens.
    p.setPen(Qt::NoPen);
    p.setBrush(LeafLight);
    QPainterPath land;
    land.moveTo(6, 7);
    land.cubicTo(9, 4, 12, 6, 11, 9);
    land.cubicTo(10, 12, 13, 13, 11, 16);
    land.cubicTo(8, 17, 5, 12, 6, 7);
    p.drawPath(land);
    QPainterPath land2;
    land2.moveTo(15, 12);
    land2.cubicTo(18, 11, 20, 14, 18, 18);
    land2.cubicTo(16, 19, 14, 16, 15, 12);
    p.drawPath(land2);
    // Meridian and parallels.
    p.setPen(QPen(QColor(255, 255, 255, 150), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 4.5, 10.5);
    p.drawLine(QPointF(1.5, 12), QPointF(22.5, 12));
    p.drawLine(QPointF(3.5, 7), QPointF(20.5, 7));
    p.drawLine(QPointF(3.5, 17), QPointF(20.5, 17));
}

void Purchase(QPainter& p) {
    // A price tag with a thread loop and the word "Buy".
    QPainterPath tag;
    tag.moveTo(10.5, 2.5);
    tag.lineTo(63.5, 2.5);
    tag.lineTo(63.5, 21.5);
    tag.lineTo(10.5, 21.5);
    tag.lineTo(2.5, 12);
    tag.closeSubpath();
    QLinearGradient g(0, 2, 0, 22);
    g.setColorAt(0, QColor(255, 226, 160));
    g.setColorAt(1, Thread);
    p.setPen(QPen(ThreadDark.darker(120), 1.0));
    p.setBrush(g);
    p.drawPath(tag);
    p.setBrush(Dialog);
    p.drawEllipse(QPointF(9, 12), 2.0, 2.0);
    p.setPen(QPen(Leaf, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath loop(QPointF(9, 12));
    loop.cubicTo(5, 4, 1, 6, 1, 2);
    p.drawPath(loop);
    QFont f("Liberation Sans");
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Ink);
    p.drawText(QRectF(14, 2, 50, 20), Qt::AlignCenter, "Buy");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kinloom_art <output directory>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    Save(Logo(), "logo.png");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage icon = Icon(size);
        if (!icon.save(outDir + QString("/icon-%1.png").arg(size), "PNG")) ++failures;
    }

    Save(Bar(BarKind::Normal), "button-bar.png");
    Save(Bar(BarKind::Default), "button-bar-default.png");
    Save(Bar(BarKind::Hovered), "button-bar-hovered.png");
    Save(Bar(BarKind::Disabled), "button-bar-disabled.png");

    auto pair = [](const QImage& img, const char* normal, const char* disabled) {
        Save(img, normal);
        Save(Disabled(img), disabled);
    };
    pair(Glyph(Browse), "open-folder.png", "open-folder-disabled.png");
    pair(Glyph([](QPainter& p) { Circled(p, Leaf, "?", "Liberation Sans", false); }), "question-mark.png",
         "question-mark-disabled.png");
    pair(Glyph([](QPainter& p) { Circled(p, Ink, "i", "Liberation Serif", true); }), "info.png", "info-disabled.png");
    pair(Glyph(Handheld), "handheld.png", "handheld-disabled.png");
    pair(Glyph(Globe), "globe.png", "globe-disabled.png");
    pair(Glyph(Purchase, 66, 24), "buy.png", "buy-disabled.png");

    // A contact sheet of everything at three times the size, for review.
    if (argc > 2 && QString(argv[2]) == "--sheet") {
        const char* names[] = {
            "logo", "button-bar", "button-bar-default", "button-bar-hovered", "button-bar-disabled",
            "open-folder", "open-folder-disabled", "question-mark", "question-mark-disabled",
            "info", "info-disabled", "handheld", "handheld-disabled", "globe", "globe-disabled",
            "buy", "buy-disabled", "icon-64"};
        QImage sheet = NewImage(900, 1000, Qt::white);
        QPainter p(&sheet);
        int x = 10, y = 10, rowH = 0;
        for (const char* n : names) {
            QImage img(outDir + "/" + n + ".png");
            QImage big = img.scaled(img.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            if (x + big.width() > 890) { x = 10; y += rowH + 10; rowH = 0; }
            p.drawImage(x, y, big);
            x += big.width() + 10;
            rowH = std::max(rowH, big.height());
        }
        p.end();
        sheet.save(outDir + "/sheet.png");
    }
    return failures == 0 ? 0 : 1;
}
