// Draws the pictures of ./images/ into the folder given as the only argument.
// Simple shapes in the program's dark style, sized for the touch panel.
//
//   mold_make_images <folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

QString gFolder;
int gFailures = 0;

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage& image, const char* name)
{
    const QString file = gFolder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "mold_make_images: cannot write %s\n", qPrintable(file));
        ++gFailures;
    }
}

// Background of the message, choice and login boxes: a calm dark gradient.
void background()
{
    QImage image = blank(750, 370);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 370);
    g.setColorAt(0.0, QColor(0x34, 0x40, 0x4e));
    g.setColorAt(1.0, QColor(0x1a, 0x20, 0x29));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 9), 1));
    for (int y = 8; y < 370; y += 16)
        p.drawLine(0, y, 750, y);
    save(image, "background");
}

void title()
{
    QImage image = blank(1920, 80);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 80);
    g.setColorAt(0.0, QColor(0x2a, 0x64, 0x9a));
    g.setColorAt(1.0, QColor(0x14, 0x36, 0x57));
    p.fillRect(image.rect(), g);
    p.fillRect(0, 76, 1920, 4, QColor(0x4f, 0xc3, 0xf7));
    save(image, "title");
}

void line()
{
    QImage image = blank(1920, 4);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1920, 0);
    g.setColorAt(0.0, QColor(0x4f, 0xc3, 0xf7, 40));
    g.setColorAt(0.5, QColor(0x4f, 0xc3, 0xf7, 255));
    g.setColorAt(1.0, QColor(0x4f, 0xc3, 0xf7, 40));
    p.fillRect(image.rect(), g);
    save(image, "line");
}

// Value box of the labelled slider.
void edit()
{
    QImage image = blank(120, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0x9a, 0xa6), 2));
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawRoundedRect(QRectF(1, 1, 118, 48), 8, 8);
    save(image, "edit");
}

void sliderBar(const char* name, QColor top, QColor bottom)
{
    QImage image = blank(600, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 20);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 2, 600, 16), 8, 8);
    save(image, name);
}

void sliderHandle()
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(16, 14, 22);
    g.setColorAt(0.0, Qt::white);
    g.setColorAt(1.0, QColor(0xc8, 0xcf, 0xd6));
    p.setPen(QPen(QColor(0x44, 0x4c, 0x56), 2));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 36, 36));
    save(image, "slidert");
}

// IO icons: OUT0 is a set bit (lit green lamp), OUT1 a clear bit (dark lamp).
void ioIcon(const char* name, bool lit)
{
    QImage image = blank(70, 80);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5a, 0x63, 0x6e), 3));
    p.setBrush(QColor(0x22, 0x27, 0x2e));
    p.drawRoundedRect(QRectF(4, 6, 62, 68), 10, 10);
    QRadialGradient g(30, 34, 30);
    if (lit) {
        g.setColorAt(0.0, QColor(0xd8, 0xff, 0xc8));
        g.setColorAt(0.5, QColor(0x3c, 0xe0, 0x3c));
        g.setColorAt(1.0, QColor(0x10, 0x7a, 0x10));
    } else {
        g.setColorAt(0.0, QColor(0x8a, 0x92, 0x9c));
        g.setColorAt(1.0, QColor(0x3a, 0x40, 0x48));
    }
    p.setPen(QPen(QColor(0x10, 0x12, 0x16), 2));
    p.setBrush(g);
    p.drawEllipse(QRectF(13, 18, 44, 44));
    save(image, name);
}

void logo()
{
    QImage image = blank(240, 96);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 96);
    g.setColorAt(0.0, QColor(0x1f, 0x4e, 0x79, 230));
    g.setColorAt(1.0, QColor(0x10, 0x2a, 0x44, 230));
    p.setPen(QPen(QColor(0x4f, 0xc3, 0xf7), 2));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 236, 92), 12, 12);
    // A camera lens.
    p.setPen(QPen(QColor(0x4f, 0xc3, 0xf7), 4));
    p.setBrush(QColor(0x0b, 0x1a, 0x2a));
    p.drawEllipse(QPointF(48, 48), 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4f, 0xc3, 0xf7));
    p.drawEllipse(QPointF(48, 48), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(43, 43), 4, 4);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(88, 14, 148, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MOLD"));
    font.setPixelSize(20);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x9e, 0xe3, 0xff));
    p.drawText(QRectF(88, 48, 148, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("MONITOR"));
    save(image, "logo2");
}

void help()
{
    QImage image = blank(70, 70);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(QColor(0x1e, 0x88, 0xe5));
    p.drawEllipse(QRectF(4, 4, 62, 62));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 70, 70), Qt::AlignCenter, QStringLiteral("?"));
    save(image, "help");
}

// USB disk in use.
void disk()
{
    QImage image = blank(50, 50);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor(0x26, 0xa6, 0x9a));
    p.drawRoundedRect(QRectF(12, 14, 26, 33), 4, 4);
    p.setBrush(QColor(0xb0, 0xbe, 0xc5));
    p.drawRect(QRectF(17, 3, 16, 11));
    p.setBrush(QColor(0x37, 0x47, 0x4f));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(20, 6, 3, 4));
    p.drawRect(QRectF(27, 6, 3, 4));
    save(image, "disk");
}

// Busy picture of the wait dialog: a ring of dots.
void wait()
{
    QImage image = blank(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(64, 64);
    for (int i = 0; i < 12; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4f, 0xc3, 0xf7, 60 + i * 16));
        p.drawEllipse(QPointF(0, -46), 9, 9);
        p.rotate(30);
    }
    save(image, "wait");
}

void error()
{
    QImage image = blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe5, 0x39, 0x35));
    p.drawEllipse(QRectF(2, 2, 44, 44));
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 15), QPointF(33, 33));
    p.drawLine(QPointF(33, 15), QPointF(15, 33));
    save(image, "error");
}

// Toggle of the zoom slider: hide points left, show points right.
void arrow(const char* name, bool left)
{
    QImage image = blank(25, 35);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4f, 0xc3, 0xf7));
    QPainterPath path;
    if (left) {
        path.moveTo(20, 4);
        path.lineTo(4, 17.5);
        path.lineTo(20, 31);
    } else {
        path.moveTo(5, 4);
        path.lineTo(21, 17.5);
        path.lineTo(5, 31);
    }
    path.closeSubpath();
    p.drawPath(path);
    save(image, name);
}

// The region editor's panel-side toggle: two arrows pointing apart (the
// checked picture in the highlight colour).
void panelSide(const char* name, bool checked)
{
    QImage image = blank(240, 76);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(checked ? QColor(0xff, 0x99, 0x00) : QColor(0x4f, 0xc3, 0xf7));
    for (const bool left : {true, false}) {
        const qreal tip = left ? 84 : 156;
        const qreal base = left ? 112 : 128;
        QPainterPath path;
        path.moveTo(base, 22);
        path.lineTo(tip, 38);
        path.lineTo(base, 54);
        path.closeSubpath();
        p.drawPath(path);
    }
    save(image, name);
}

void tick(QPainter& p, QColor colour)
{
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(10, 21);
    path.lineTo(17, 29);
    path.lineTo(31, 11);
    p.drawPath(path);
}

void checkBox(const char* name, bool checked)
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xb0, 0xbe, 0xc5), 3));
    p.setBrush(checked ? QColor(0x1e, 0x88, 0xe5) : QColor(0x26, 0x2c, 0x33));
    p.drawRoundedRect(QRectF(3, 3, 34, 34), 6, 6);
    if (checked)
        tick(p, Qt::white);
    save(image, name);
}

void check()
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    tick(p, QColor(0x2e, 0x7d, 0x32));
    save(image, "check");
}

// Network screen: the wireless mark of a card tile, its modify pen and the
// refresh arrow of the companion options.
void wifi()
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x81, 0xd4, 0xfa), 4, Qt::SolidLine, Qt::RoundCap));
    for (int r = 10; r <= 30; r += 10)
        p.drawArc(QRectF(20 - r, 34 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setBrush(QColor(0x81, 0xd4, 0xfa));
    p.drawEllipse(QPointF(20, 33), 3, 3);
    save(image, "wifi");
}

void modify()
{
    QImage image = blank(40, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(20, 20);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf1, 0xc2, 0x32));
    p.drawRect(QRectF(-4, -16, 8, 24));
    p.setBrush(QColor(0xec, 0xef, 0xf1));
    QPainterPath tip;
    tip.moveTo(-4, 8);
    tip.lineTo(4, 8);
    tip.lineTo(0, 16);
    tip.closeSubpath();
    p.drawPath(tip);
    save(image, "modify");
}

void rotate()
{
    QImage image = blank(60, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(16, 6, 28, 28), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath head;
    head.moveTo(38, 2);
    head.lineTo(46, 12);
    head.lineTo(34, 14);
    head.closeSubpath();
    p.drawPath(head);
    save(image, "Rotate");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mold_make_images <folder>\n");
        return 2;
    }
    gFolder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(gFolder)) {
        std::fprintf(stderr, "mold_make_images: cannot make %s\n", argv[1]);
        return 1;
    }
    background();
    title();
    line();
    edit();
    sliderBar("sliderd", QColor(0x45, 0x4d, 0x57), QColor(0x2c, 0x32, 0x3a));
    sliderBar("slideru", QColor(0x66, 0xd9, 0xa0), QColor(0x1b, 0x9e, 0x5a));
    sliderHandle();
    ioIcon("OUT0", true);
    ioIcon("OUT1", false);
    logo();
    help();
    disk();
    wait();
    error();
    arrow("hide", true);
    arrow("show", false);
    checkBox("CheckBox1", false);
    checkBox("CheckBox2", true);
    check();
    panelSide("ShowHide", false);
    panelSide("ShowHideChecked", true);
    wifi();
    modify();
    rotate();
    return gFailures == 0 ? 0 : 1;
}
