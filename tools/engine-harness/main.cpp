// engine_harness: runs the detection engine of one camera and detection on
// image files and prints one JSON verdict per frame (one object per line).
//
//   engine_harness --root <installation folder> [--camera c] [--detect d]
//                  [--screen WxH] [--mask-out <folder>] image...
//
// The installation folder holds PARAM.db (parameter set and the camera's
// region table "cammer<c>"), ./cammer<c+1><d+1>/template<k>.bmp and
// ignorepoint.bmp. Camera and detection count from 0. --screen is the screen
// size the regions were drawn on (default 1920x1080). --mask-out writes the
// result mask of every frame as <folder>/<image name>_mask.png.
//
// Exit status: 0 all frames checked; 1 a frame could not be read (its line
// carries "error"); 2 bad arguments; 3 the installation folder is unusable.
// Nothing is written into the installation folder except what loading the
// parameter set itself adds there (sysadd.txt and parameter rows that are
// missing). Operation records are not written: error records appear in the
// frame's "errors" list instead.

#include "Static/geometry.h"
#include "Static/imageconvert.h"
#include "detect/CameraViewData.h"
#include "detect/CammerRecong.h"
#include "detect/DetectGlobals.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QStringList>

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const kFunctionNames[] = {"defect", "spot", "ignore", "locate", "blackArea", "whiteArea",
                                      "similarity", "whiteCount", "blackCount", "colorSpot", "angle"};

QString functionName(int f)
{
    if (f >= 0 && f <= 10)
        return QString::fromLatin1(kFunctionNames[f]);
    return QStringLiteral("unknown");
}

int usage(const QString& why)
{
    std::fprintf(stderr, "engine_harness: %s\n", qPrintable(why));
    std::fprintf(stderr,
                 "usage: engine_harness --root <folder> [--camera c] [--detect d] [--screen WxH] "
                 "[--mask-out <folder>] image...\n");
    return 2;
}

void printLine(const QJsonObject& o)
{
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads an image file into a frame buffer of the camera's layout.
bool loadFrame(const QString& file, CameraViewData& data, uchar* buffer, QString* error)
{
    QImage img(file);
    if (img.isNull()) {
        *error = QStringLiteral("cannot read the image");
        return false;
    }
    if (img.width() != data.imageWidth || img.height() != data.imageHeight) {
        *error = QStringLiteral("image is %1x%2, the camera %3x%4")
                     .arg(img.width()).arg(img.height()).arg(data.imageWidth).arg(data.imageHeight);
        return false;
    }
    const int bpp = data.isColour() ? 4 : 1;
    // A grey camera takes 8-bit grey pixels: a colour file, or grey pixels
    // in another layout, become their grey value.
    const bool eightBitGrey = img.isGrayscale()
                              && (img.format() == QImage::Format_Grayscale8 || img.format() == QImage::Format_Indexed8);
    if (bpp == 1 && !eightBitGrey)
        img = img.convertToFormat(QImage::Format_Grayscale8);
    if (bpp == 4 && img.depth() != 24 && img.depth() != 32)
        img = img.convertToFormat(QImage::Format_RGB32);
    if (!QImageToFrame(img, buffer, data.imageWidth, data.imageHeight, bpp)) {
        *error = QStringLiteral("unsupported image format");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    QString root;
    QString maskOut;
    int camera = 0;
    int detect = 0;
    int screenW = 1920;
    int screenH = 1080;
    QStringList images;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == QLatin1String("--root")) {
            ok = value(&root);
        } else if (a == QLatin1String("--mask-out")) {
            ok = value(&maskOut);
        } else if (a == QLatin1String("--camera")) {
            ok = value(&v);
            camera = v.toInt(&ok);
            ok = ok && camera >= 0 && camera < 8;
        } else if (a == QLatin1String("--detect")) {
            ok = value(&v);
            detect = v.toInt(&ok);
            ok = ok && detect >= 0 && detect < 8;
        } else if (a == QLatin1String("--screen")) {
            ok = value(&v);
            const QStringList wh = v.split(QLatin1Char('x'));
            bool okW = false;
            bool okH = false;
            if (wh.size() == 2) {
                screenW = wh[0].toInt(&okW);
                screenH = wh[1].toInt(&okH);
            }
            ok = ok && okW && okH && screenW > 6 && screenH > 6;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("unknown option %1").arg(a));
        } else {
            images << QFileInfo(a).absoluteFilePath();
        }
        if (!ok)
            return usage(QStringLiteral("bad value for %1").arg(a));
    }
    if (root.isEmpty())
        return usage(QStringLiteral("--root is required"));
    if (images.isEmpty())
        return usage(QStringLiteral("no image given"));
    if (!maskOut.isEmpty()) {
        maskOut = QFileInfo(maskOut).absoluteFilePath();
        QDir().mkpath(maskOut);
    }
    if (!QFileInfo(root + QStringLiteral("/PARAM.db")).isFile()) {
        std::fprintf(stderr, "engine_harness: %s has no PARAM.db\n", qPrintable(root));
        return 3;
    }
    if (!QDir::setCurrent(root)) {
        std::fprintf(stderr, "engine_harness: cannot enter %s\n", qPrintable(root));
        return 3;
    }

    // Parameter set and camera-wide settings.
    QSqlDatabase db = params::openParamDatabase(QStringLiteral("PARAM.db"), WizardPara::paramConnectionName());
    if (!db.isOpen()) {
        std::fprintf(stderr, "engine_harness: cannot open PARAM.db\n");
        return 3;
    }
    static WizardPara para;
    para.LoadDatafromFile();
    gpWPara = &para;
    gTempNum = std::max(1, para.tempNum);
    gisColor = para.isColor ? 1 : 0;
    gisGrayHue = para.isGrayHue;
    gShowW = screenW;
    gShowH = screenH;

    // The camera's size: its template 0, else the first image.
    const QString folder = QStringLiteral("./cammer%1%2").arg(camera + 1).arg(detect + 1);
    QImage sizeFrom(folder + QStringLiteral("/template0.bmp"));
    if (sizeFrom.isNull())
        sizeFrom = QImage(images.first());
    if (sizeFrom.isNull()) {
        std::fprintf(stderr, "engine_harness: no template0.bmp and the first image cannot be read\n");
        return 3;
    }
    auto data = std::make_unique<CameraViewData>();
    data->allocate(sizeFrom.width(), sizeFrom.height(), gisColor != 0, 8, gTempNum);
    data->cameraNo = camera;
    const int bpp = gisColor ? 4 : 1;

    // Templates of the detection; an absent slot 0 becomes the synthetic
    // template (the middle half white).
    for (int k = 0; k < gTempNum; ++k) {
        const QImage t(folder + QStringLiteral("/template%1.bmp").arg(k));
        uchar* slot = data->templates[detect][static_cast<size_t>(k)];
        if (!t.isNull() && t.width() == data->imageWidth && t.height() == data->imageHeight
            && QImageToFrame(t.depth() == 8 || bpp == 4 ? t : t.convertToFormat(QImage::Format_Grayscale8), slot,
                             data->imageWidth, data->imageHeight, bpp)) {
            data->templateUsed[detect][static_cast<size_t>(k)] = 1;
            ++data->templateCount[detect];
        } else if (k == 0) {
            const int w = data->imageWidth;
            const int h = data->imageHeight;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool in = x >= w / 4 && x <= 3 * (w / 4) && y >= h / 4 && y <= 3 * (h / 4);
                    std::memset(slot + (static_cast<size_t>(y) * w + x) * bpp, in ? 255 : 0, static_cast<size_t>(bpp));
                }
            data->templateUsed[detect][0] = 1;
            ++data->templateCount[detect];
        }
    }
    const QImage ignore(folder + QStringLiteral("/ignorepoint.bmp"));
    if (!ignore.isNull() && ignore.width() == data->imageWidth && ignore.height() == data->imageHeight)
        QImageToFrame(ignore.depth() == 8 ? ignore : ignore.convertToFormat(QImage::Format_Grayscale8),
                      data->ignoreMasks[detect], data->imageWidth, data->imageHeight, 1);

    // Regions, in image coordinates of this camera.
    auto model = std::make_unique<CammerSingleton>(camera);
    RegionView view;
    view.scaleX = float(screenW) / float(data->imageWidth);
    view.scaleY = float(screenH) / float(data->imageHeight);
    view.masks = &data->roiMasks[0][0];
    model->LoadDatafromFile(view, db);
    data->editModel = model.get();

    QStringList errors;
    CammerRecong::setRecordSink([&](const QString& text, const QString&) { errors << text; });
    auto engine = std::make_unique<CammerRecong>(model.get(), data.get());
    if (!para.detectEnable[detect]) {  // checked all the same
        engine->CreateHomoShape(detect);
        engine->CreateShape(detect);
        engine->VarTrain(detect);
    }

    int status = 0;
    for (const QString& file : images) {
        QJsonObject line;
        line.insert(QStringLiteral("image"), file);
        line.insert(QStringLiteral("camera"), camera);
        line.insert(QStringLiteral("detect"), detect);
        QString error;
        if (!loadFrame(file, *data, data->rawFrame, &error)) {
            line.insert(QStringLiteral("error"), error);
            printLine(line);
            status = 1;
            continue;
        }
        errors.clear();
        engine->HomoTransShape(detect);
        engine->ShapeMatch(detect);
        engine->Run(detect);
        const CammerRecong::Trace& t = engine->lastTrace();

        line.insert(QStringLiteral("cameraOk"), data->cameraOk);
        QJsonObject align;
        align.insert(QStringLiteral("tried"), t.alignTried);
        align.insert(QStringLiteral("aligned"), t.aligned);
        align.insert(QStringLiteral("pairs"), t.alignPairs);
        line.insert(QStringLiteral("alignment"), align);
        QJsonObject locate;
        locate.insert(QStringLiteral("tried"), t.locateTried);
        locate.insert(QStringLiteral("found"), t.located);
        locate.insert(QStringLiteral("dx"), t.dx);
        locate.insert(QStringLiteral("dy"), t.dy);
        locate.insert(QStringLiteral("angle"), t.angle);
        locate.insert(QStringLiteral("score"), t.score);
        line.insert(QStringLiteral("positioning"), locate);
        QJsonObject times;
        times.insert(QStringLiteral("alignMs"), t.alignMs);
        times.insert(QStringLiteral("positionMs"), t.locateMs);
        times.insert(QStringLiteral("checkMs"), t.checkMs);
        line.insert(QStringLiteral("times"), times);

        QJsonArray regions;
        const int count = std::clamp(model->roiCount[detect], 0, CammerSingleton::kMaxRois);
        for (int r = 0; r < count; ++r) {
            const int f = model->roiFunc[detect][r];
            QJsonObject reg;
            reg.insert(QStringLiteral("index"), r);
            reg.insert(QStringLiteral("function"), functionName(f));
            const bool checked = !(f == FuncIgnore || f == FuncLocate || f == FuncAngle);
            reg.insert(QStringLiteral("checked"), checked);
            if (checked) {
                reg.insert(QStringLiteral("value"), data->ngArea[detect][r]);
                reg.insert(QStringLiteral("ok"), data->roiOk[detect][r]);
                QJsonArray boxes;
                const int n = std::clamp(data->defectBoxes[detect][r][0][0], 0, CameraViewData::kMaxBoxes - 1);
                for (int b = 1; b <= n; ++b) {
                    const int* e = data->defectBoxes[detect][r][b];
                    boxes.append(QJsonArray{e[0], e[1], e[2], e[3]});
                }
                reg.insert(QStringLiteral("boxes"), boxes);
            }
            regions.append(reg);
        }
        line.insert(QStringLiteral("regions"), regions);
        if (!errors.isEmpty())
            line.insert(QStringLiteral("errors"), QJsonArray::fromStringList(errors));

        if (!maskOut.isEmpty()) {
            const QImage mask = FrameToQImage(data->resultMask, data->imageWidth, data->imageHeight, 1);
            const QString out = maskOut + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral("_mask.png");
            if (mask.save(out, "PNG"))
                line.insert(QStringLiteral("mask"), out);
            else
                line.insert(QStringLiteral("maskError"), QStringLiteral("cannot write %1").arg(out));
        }
        printLine(line);
    }
    engine.reset();
    db = QSqlDatabase();
    params::closeParamDatabase(WizardPara::paramConnectionName());
    return status;
}
