// Draws the help pages: one 1920 x 1080 picture per page of a text file.
// A line "# title" starts a page; the lines after it are its paragraphs.
//
//   mold_make_help <pages.txt> <folder>
//
// Pages are written as 01.png, 02.png, ... (the viewer shows them in name
// order).

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

struct Page {
    QString title;
    QStringList paragraphs;
};

QFont pixelFont(int size, bool bold = false)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// Draws one page; `fits` tells whether its title and paragraphs stay within
// their places (a text that runs under the page number or off the picture
// would be cut on the panel).
QImage draw(const Page& page, int number, int count, bool* fits)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, 1080);
    g.setColorAt(0.0, QColor(0x22, 0x2c, 0x38));
    g.setColorAt(1.0, QColor(0x10, 0x15, 0x1c));
    p.fillRect(image.rect(), g);
    // Title bar (its right end lies under the viewer's buttons).
    p.fillRect(QRect(0, 0, 1920, 70), QColor(0x1d, 0x4f, 0x7c));
    p.setPen(Qt::white);
    p.setFont(pixelFont(40, true));
    *fits = QFontMetrics(p.font()).horizontalAdvance(page.title) <= 1200;
    p.drawText(QRect(40, 0, 1200, 70), Qt::AlignLeft | Qt::AlignVCenter, page.title);

    p.setFont(pixelFont(38));
    int y = 140;
    for (const QString& text : page.paragraphs) {
        const QRect box(120, y, 1680, 1080 - 120 - y);
        const QRect needed = p.fontMetrics().boundingRect(QRect(120, y, 1680, 100000),
                                                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        if (needed.bottom() >= 1000)
            *fits = false;
        QRect used;
        p.setPen(QColor(0xff, 0xe0, 0x66));
        p.drawText(QRect(80, y, 40, 60), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("•"));
        p.setPen(QColor(0xee, 0xf2, 0xf6));
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text, &used);
        y += used.height() + 40;
    }
    p.setPen(QColor(0x9a, 0xa8, 0xb8));
    p.setFont(pixelFont(30));
    p.drawText(QRect(0, 1010, 1840, 50), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 / %2").arg(number).arg(count));
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mold_make_help <pages.txt> <folder>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "mold_make_help: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QList<Page> pages;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1String("# ")))
            pages.append({line.mid(2), {}});
        else if (!line.isEmpty() && !pages.isEmpty())
            pages.last().paragraphs.append(line);
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    int failures = 0;
    for (int i = 0; i < pages.size(); ++i) {
        const QString name = folder + QStringLiteral("/%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        bool fits = true;
        const QImage image = draw(pages[i], i + 1, pages.size(), &fits);
        if (!fits) {
            std::fprintf(stderr, "mold_make_help: page %d (%s) of %s does not fit its picture\n", i + 1,
                         qPrintable(pages[i].title), argv[1]);
            ++failures;
        }
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "mold_make_help: cannot write %s\n", qPrintable(name));
            ++failures;
        }
    }
    return failures == 0 && !pages.isEmpty() ? 0 : 1;
}
