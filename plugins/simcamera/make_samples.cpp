// Writes the sample pictures of the simulated cameras:
//   <folder>/part/part_01.png .. part_04.png  good parts, slightly shifted
//   <folder>/defect/defect_01.png             a part with a closed hole and a spot
#include "SimPattern.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(root + "/part") || !QDir().mkpath(root + "/defect")) {
        std::fprintf(stderr, "cannot make folders below %s\n", argv[1]);
        return 1;
    }
    struct Shot { int dx, dy; };
    const Shot shots[4] = {{0, 0}, {6, -4}, {-5, 3}, {3, 5}};
    simcam::PatternOptions options;
    options.width = 800;
    options.height = 600;
    options.color = true;
    options.seed = simcam::seedOf(QStringLiteral("sample"));
    options.grain = 3;
    options.grainSize = 8;  // coarse texture keeps the files small
    for (int i = 0; i < 4; ++i) {
        options.dx = shots[i].dx;
        options.dy = shots[i].dy;
        const QString file = root + QStringLiteral("/part/part_%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!simcam::makePattern(options).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    options.dx = 2;
    options.dy = -2;
    options.defect = true;
    const QString file = root + QStringLiteral("/defect/defect_01.png");
    if (!simcam::makePattern(options).save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
