// Result-image writer benchmark.
//
// The simulated camera's sample pictures, scaled to 1280 x 1024 and
// 2448 x 2048, go through the writer's write path (trim the folder, choose
// the name, encode at quality 75, write under a temporary name, rename; no
// pauses) and through a plain cv::imwrite loop at quality 75, into an empty
// folder and into one that already holds the limit of 20000 pictures (so
// every save trims one). Prints pictures per second and the ratio
// writer / plain (goal: at least 0.8). The writer's one listing of a folder
// (its first save after start) is left out of the timing and printed apart.

#include "storage/images/SaveFialImageThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

namespace {

constexpr int kLimit = 20000;

std::vector<QImage> samples(const QString& stage, int w, int h)
{
    std::vector<QImage> out;
    for (int i = 1; i <= 4; ++i) {
        const cv::Mat bgr = cv::imread(QString("%1/Plugins/Cameras/simimages/part/part_%2.png")
                                           .arg(stage)
                                           .arg(i, 2, 10, QChar('0'))
                                           .toStdString());
        if (bgr.empty())
            continue;
        cv::Mat scaled, bgra;
        cv::resize(bgr, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(scaled, bgra, cv::COLOR_BGR2BGRA);
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), bgra.ptr(y), size_t(w) * 4);
        out.push_back(image);
    }
    return out;
}

// A folder holding `count` small "*.jpg" files.
void fill(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QString("%1/old_%2.jpg").arg(folder).arg(i, 5, 10, QChar('0')));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
}

double writerRate(const std::vector<QImage>& pictures, const QString& folder, int n, double* listMs)
{
    SaveFialImageThread writer{WriterSettings{}};
    QDir().mkpath(folder);
    const QDateTime start = QDateTime::currentDateTime();
    // The first save lists the folder once (20000 entries at the limit);
    // the figures are the steady state after it.
    QElapsedTimer t;
    t.start();
    writer.trimFolder(folder, kLimit);
    *listMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    for (int i = 0; i < n; ++i) {
        writer.trimFolder(folder, kLimit);
        const QString name = SaveFialImageThread::fileName(folder, start.addSecs(i), 0);
        if (writer.writePicture(0, folder, name, pictures[size_t(i) % pictures.size()]))
            writer.pictureAdded(folder, name + ".jpg");
    }
    return n * 1000.0 / double(std::max<qint64>(1, t.elapsed()));
}

double plainRate(const std::vector<QImage>& pictures, const QString& folder, int n)
{
    QDir().mkpath(folder);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const QImage& p = pictures[size_t(i) % pictures.size()];
        const cv::Mat view(p.height(), p.width(), CV_8UC4, const_cast<uchar*>(p.constBits()), size_t(p.bytesPerLine()));
        cv::imwrite(QString("%1/plain_%2.jpg").arg(folder).arg(i).toStdString(), view, {cv::IMWRITE_JPEG_QUALITY, 75});
    }
    return n * 1000.0 / double(std::max<qint64>(1, t.elapsed()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QString stage = qEnvironmentVariableIsSet("MOLD_STAGE_DIR") ? qEnvironmentVariable("MOLD_STAGE_DIR")
                                                                      : QStringLiteral(MOLD_STAGE_DIR_DEFAULT);
    std::printf("result-image writer vs plain cv::imwrite (quality 75), %d pictures per case\n", n);
    for (const QSize size : {QSize(1280, 1024), QSize(2448, 2048)}) {
        const std::vector<QImage> pictures = samples(stage, size.width(), size.height());
        if (pictures.empty()) {
            std::fprintf(stderr, "no sample pictures under %s\n", qPrintable(stage));
            return 1;
        }
        for (const bool full : {false, true}) {
            QTemporaryDir dir;
            const QString writerFolder = dir.path() + "/writer", plainFolder = dir.path() + "/plain";
            if (full) {
                fill(writerFolder, kLimit);
                fill(plainFolder, kLimit);
            }
            const double plain = plainRate(pictures, plainFolder, n);
            double listMs = 0;
            const double writer = writerRate(pictures, writerFolder, n, &listMs);
            std::printf("%4dx%-4d %-22s writer %6.1f pictures/s  plain %6.1f pictures/s  ratio %.2f"
                        "  (first listing %.1f ms)\n",
                        size.width(), size.height(), full ? "folder at limit 20000" : "empty folder", writer, plain,
                        writer / plain, listMs);
        }
    }
    return 0;
}
