// Screenshots of the camera view for a look by eye: one camera live, four
// cameras, a result with the NG overlay (and the rendered NG result picture),
// the template page of the region editor, a rectangle being dragged, and
// selected regions with their parameter panel (also in Japanese).
//
//   mold_cameraview_shots --out DIR [--stage DIR] [--lang N]
//
// Runs in a temporary installation folder with the staged simulated camera
// plug-in and its sample pictures. The regions and the NG result are set up
// by this program (no PARAM.db, no engine run): what is shown is the view's
// painting of them. Use render.sh to run it under Xvfb at 1920x1080.

#include "lang/LanguageTable.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "PlainViewHost.h"
#include "detect/DetectGlobals.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "regions/CammerSingleton.h"
#include "toolkit/ColorButton.h"
#include "Static/geometry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The screenshots' main window: fixed counters, a template time and the
// colour probe's value.
struct ShotHost : PlainViewHost {
    ShotHost()
    {
        cycles = 1287;
        failCycles = 3;
        tempTime = QStringLiteral("2026-12-11 16:42:05");
        probe = 0x3c78d0;
        delaySeconds = 1.4f;
    }
};

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Screen picture of the window: the screen itself when there is one (Xvfb),
// else the widget rendered.
QImage shoot(QWidget& window)
{
    pump(150);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QPixmap pixmap = screen->grabWindow(0, 0, 0, 1920, 1080);
        if (!pixmap.isNull())
            return pixmap.toImage();
    }
    return window.grab().toImage();
}

// Regions of detection 0 of a view, in full-screen coordinates: rectangles
// over the corner holes, a ring over the target, a polygon over the ribs.
void addRegions(CammerWidget* v)
{
    CammerSingleton& m = *v->liveModel;
    const float sx = v->fullScaleX;
    const float sy = v->fullScaleY;
    auto rect = [&](int r, QRect screen, int func, int A, int B, int C) {
        m.roiShape[0][r] = ShapeRect;
        m.roiFunc[0][r] = func;
        m.paramA[0][r] = A;
        m.paramB[0][r] = B;
        m.paramC[0][r] = C;
        ClustomRect& s = m.rects[0][r];
        s.rect = screen;
        s.setShowA(sx, sy);
        s.setImageRect();
        v->roiMasks[0][r] = s.UpdateMask();
    };
    // Image coordinates of the sample part (800 x 600) scaled to the screen.
    auto scr = [&](int x, int y) { return QPoint(int(x * sx), int(y * sy)); };
    rect(0, QRect(scr(170, 140), scr(230, 195)), FuncDefect, 25, 30, 3);
    rect(1, QRect(scr(570, 140), scr(630, 195)), FuncDefect, 25, 30, 3);
    rect(2, QRect(scr(170, 405), scr(230, 455)), FuncSpot, 40, 200, 0x5010);
    rect(3, QRect(scr(570, 405), scr(630, 455)), FuncDefect, 25, 30, 3);
    rect(4, QRect(scr(355, 205), scr(400, 255)), FuncBlackArea, 60, 50, 0);

    m.roiShape[0][5] = ShapeCircle;
    m.roiFunc[0][5] = FuncSimilarity;
    m.paramA[0][5] = 80;
    Circle& ring = m.circles[0][5];
    ring.center = scr(487, 298);
    ring.radius = int(78 * sy);
    ring.innerRadius = int(30 * sy);
    ring.UpdateRect();
    ring.setShowA(sx, sy);
    ring.setImageRect();
    v->roiMasks[0][5] = ring.UpdateMask();

    m.roiShape[0][6] = ShapePolygon;
    m.roiFunc[0][6] = FuncWhiteCount;
    m.paramA[0][6] = 90;
    m.paramB[0][6] = 2 | (6 << 16);
    m.paramC[0][6] = 1;
    const QPoint pts[] = {scr(190, 215), scr(355, 215), scr(355, 395), scr(190, 395)};
    RePolygon& poly = m.polygons[0][6];
    poly.setPoints(4, pts);
    poly.setShowA(sx, sy);
    poly.setImageRect();
    v->roiMasks[0][6] = poly.UpdateMask();
    m.roiCount[0] = 7;
    *v->editModel = m;
}

// NG result of detection 0 on a view: pixels that differ from the reference
// by more than a threshold inside a region are defects.
void markDefects(CammerWidget* v, const QImage& reference)
{
    const QImage ref = reference.convertToFormat(QImage::Format_RGB32)
                           .scaled(v->imageWidth, v->imageHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::memset(v->resultMask, 0, size_t(v->pixelCount));
    const CammerSingleton& m = *v->liveModel;
    v->cameraOk = true;
    for (int r = 0; r < m.roiCount[0]; ++r) {
        QRect box;
        if (m.roiShape[0][r] == ShapeRect)
            box = m.rects[0][r].imageRect;
        else if (m.roiShape[0][r] == ShapeCircle)
            box = m.circles[0][r].imageRect;
        else
            box = m.polygons[0][r].imageBox;
        box = box.intersected(QRect(0, 0, v->imageWidth, v->imageHeight));
        // A pixel is a defect when no reference pixel within 3 pixels of it
        // is alike (the sample pictures are shifted a little against each
        // other).
        int count = 0;
        QRect found;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const uchar* p = v->checkFrame + (size_t(y) * size_t(v->imageWidth) + size_t(x)) * 4;
                int best = 1 << 30;
                for (int dy = -3; dy <= 3 && best > 150; ++dy)
                    for (int dx = -3; dx <= 3 && best > 150; ++dx) {
                        const QPoint q(x + dx, y + dy);
                        if (!ref.rect().contains(q))
                            continue;
                        const QRgb c = ref.pixel(q);
                        best = qMin(best, qAbs(p[0] - qRed(c)) + qAbs(p[1] - qGreen(c)) + qAbs(p[2] - qBlue(c)));
                    }
                if (best > 150) {
                    v->resultMask[y * v->imageWidth + x] = 255;
                    ++count;
                    found |= QRect(x, y, 1, 1);
                }
            }
        v->ngArea[0][r] = count;
        v->roiOk[0][r] = count <= 30;
        v->defectBoxes[0][r][0][0] = 0;
        if (!v->roiOk[0][r]) {
            v->cameraOk = false;
            v->defectBoxes[0][r][0][0] = 1;
            v->defectBoxes[0][r][1][0] = found.left();
            v->defectBoxes[0][r][1][1] = found.top();
            v->defectBoxes[0][r][1][2] = found.right() + 1;
            v->defectBoxes[0][r][1][3] = found.bottom() + 1;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"out", "Folder for the PNG files.", "dir", "cameraview-shots"});
    parser.addOption({"stage", "Staged installation folder of the build.", "dir",
                      qEnvironmentVariable("MOLD_STAGE_DIR", QStringLiteral("build/stage"))});
    parser.addOption({"lang", "Interface language 0..3.", "n", "1"});
    parser.process(app);

    const QString out = QDir(parser.value("out")).absolutePath();
    const QString stage = QDir(parser.value("stage")).absolutePath();
    QDir().mkpath(out);
    platform::CommandRunner::setRecording(true);

    QTemporaryDir work(QDir::tempPath() + "/cameraview-shots-XXXXXX");
    QDir::setCurrent(work.path());
    QDir().mkpath("Plugins/Cameras");
    if (!QFile::copy(stage + "/Plugins/Cameras/simcamera.so", "Plugins/Cameras/simcamera.so")) {
        std::fprintf(stderr, "no simulated camera plug-in in %s\n", qPrintable(stage));
        return 1;
    }
    const QString images = stage + "/Plugins/Cameras/simimages";
    QJsonArray cameras;
    cameras.append(QJsonObject{{"serial", "SHOT-CAM-1"}, {"images", images + "/part/part_01.png"}, {"fps", 0}});
    cameras.append(QJsonObject{{"serial", "SHOT-CAM-2"}, {"images", images + "/part/part_02.png"}, {"fps", 0}});
    cameras.append(QJsonObject{{"serial", "SHOT-CAM-3"}, {"width", 800}, {"height", 600}, {"fps", 0}});
    cameras.append(QJsonObject{{"serial", "SHOT-CAM-4"}, {"images", images + "/defect/defect_01.png"}, {"fps", 0}});
    QFile config("Plugins/Cameras/simcamera.json");
    config.open(QIODevice::WriteOnly);
    config.write(QJsonDocument(QJsonObject{{"cameras", cameras}}).toJson());
    config.close();
    for (int c = 1; c <= 4; ++c)
        for (int d = 1; d <= 2; ++d)
            QDir().mkpath(QStringLiteral("cammer%1%2").arg(c).arg(d));

    // The panel's font family name; the Debian package names it differently.
    QFont::insertSubstitution(QStringLiteral("wqy-microhei"), QStringLiteral("WenQuanYi Micro Hei"));
    FillLanguageTable();
    gLan = parser.value("lang").toInt();
    gShowW = 1920;
    gShowH = 1080;
    gTempNum = 5;
    gisColor = 1;
    gDNum = 2;
    WizardPara live;
    WizardPara bak;
    live.isShowRoiLive = 1;
    live.alarmArea = 30;
    live.filterSize = 3;
    gpWPara = &live;
    gpWParaBak = &bak;

    CameraManager::_instance = new CameraManager();
    CameraManager::_instance->loadPlugins();
    CameraManager::_instance->findCameras();

    ShotHost host;
    host.window.setGeometry(0, 0, 1920, 1080);
    host.window.setStyleSheet("background-color: black;");
    std::vector<std::unique_ptr<CammerWidget>> views;
    for (int i = 0; i < CameraManager::_instance->cameras.size() && i < 4; ++i) {
        auto view = std::make_unique<CammerWidget>(&host, i, CameraManager::_instance->cameras[i]);
        if (!view->isOpen)
            continue;
        view->UpdateImage();
        addRegions(view.get());
        AllocateResultSlots(i, view->pixelCount);
        views.push_back(std::move(view));
    }
    host.cameras = int(views.size());
    if (views.size() < 4) {
        std::fprintf(stderr, "only %d cameras opened\n", host.cameras);
        return 1;
    }
    host.window.show();
    host.window.activateWindow();

    auto layoutOne = [&](int shown) {
        for (int i = 0; i < 4; ++i) {
            views[size_t(i)]->setVisible(i == shown);
            if (i == shown)
                views[size_t(i)]->setGeometry(0, 0, 1920, 1080);
        }
        host.shown = shown;
    };
    auto refresh = [&] {
        for (auto& v : views) {
            v->UpdateImage();
            v->TimerFPS();
            v->fps = 10;  // frames are grabbed on demand here
            v->update();
        }
    };

    // 1. One camera live, regions shown on the live image.
    layoutOne(0);
    host.source = -1;
    host.ui = 0;
    host.phase = 3;
    refresh();
    shoot(host.window).save(out + "/live_one_camera.png");

    // 2. Four cameras; a detection delay is counting down.
    for (int i = 0; i < 4; ++i) {
        views[size_t(i)]->setGeometry((i % 2) * 960, (i / 2) * 540, 960, 540);
        views[size_t(i)]->show();
    }
    host.shown = 4;
    host.phase = 1;
    host.delay = true;
    refresh();
    shoot(host.window).save(out + "/four_cameras.png");
    host.delay = false;

    // 3. Result with the NG overlay on the camera showing the defective part.
    CammerWidget* ng = views[3].get();
    layoutOne(3);
    std::memcpy(ng->checkFrame, ng->rawFrame, size_t(ng->frameBytes));
    markDefects(ng, QImage(images + "/part/part_01.png"));
    std::memcpy(ng->displayFrame, ng->checkFrame, size_t(ng->frameBytes));
    host.source = -1;
    host.ui = 1;
    host.phase = 2;
    host.resultTimer = true;
    ng->update();
    shoot(host.window).save(out + "/result_ng_overlay.png");
    ng->SaveFailImage(0, 0);
    {
        QImage picture(ng->imageWidth, ng->imageHeight, QImage::Format_RGB32);
        std::memcpy(picture.bits(), gpFailImage[3][0], size_t(ng->pixelCount) * 4);
        picture.save(out + "/result_picture_ng.png");
    }
    host.resultTimer = false;

    // 4. Template page of the region editor: template 0 shown, every region
    // with its marks, ignore points in cyan.
    CammerWidget* edit = views[0].get();
    layoutOne(0);
    edit->SaveReTrainImage(0);
    std::memcpy(edit->displayFrame, edit->templates[0][0], size_t(edit->frameBytes));
    for (int y = 420; y < 440; ++y)
        for (int x = 585; x < 615; ++x)
            edit->ignoreMasks[0][y * edit->imageWidth + x] = 255;
    for (int y = 250; y < 275; ++y)
        for (int x = 250; x < 280; ++x)
            edit->ignoreMasks[0][y * edit->imageWidth + x] = 255;
    host.source = 0;
    host.ui = 3;
    host.phase = 0;
    edit->update();
    shoot(host.window).save(out + "/template_page.png");

    // 5. A rectangle being dragged on the template page.
    auto touch = [&](QEvent::Type type, QPoint pos) {
        QMouseEvent e(type, pos, edit->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &e);
    };
    std::memset(edit->ignoreMasks[0], 0, size_t(edit->pixelCount));
    edit->setCurRoi(-1);
    host.draw = 1;
    touch(QEvent::MouseButtonPress, QPoint(1150, 700));
    touch(QEvent::MouseMove, QPoint(1300, 800));
    touch(QEvent::MouseMove, QPoint(1500, 930));
    shoot(host.window).save(out + "/region_drag_rectangle.png");
    touch(QEvent::MouseButtonRelease, QPoint(1500, 930));
    host.draw = 0;

    // 6-8. A selected region with its parameter panel: a polygon (panel
    // above it), a ring near the top (panel below it), and the button row in
    // Japanese.
    live.isSpotDetect = 1;
    live.isWhiteCount = 1;
    CammerSingleton& em = *edit->editModel;
    auto selectRegion = [&](int r) {
        for (int i = 0; i < em.roiCount[0]; ++i) {
            em.rects[0][i].SetSelected(false);
            em.circles[0][i].SetSelected(false);
            em.polygons[0][i].SetSelected(false);
        }
        edit->setCurRoi(r);
        if (em.roiShape[0][r] == ShapeRect)
            em.rects[0][r].SetSelected(true);
        else if (em.roiShape[0][r] == ShapeCircle)
            em.circles[0][r].SetSelected(true);
        else
            em.polygons[0][r].SetSelected(true);
        edit->ShowHideROIPara();
    };
    selectRegion(6);
    shoot(host.window).save(out + "/region_polygon_panel.png");

    Circle& ring = em.circles[0][5];
    ring.center = QPoint(ring.center.x(), int(130 * edit->fullScaleY));
    ring.UpdateRect();
    ring.setShowA(edit->fullScaleX, edit->fullScaleY);
    ring.setImageRect();
    edit->editRoiMasks[0][5] = ring.UpdateMask();
    selectRegion(5);
    edit->moveToggleButton->setChecked(true);
    shoot(host.window).save(out + "/region_ring_panel.png");
    edit->moveToggleButton->setChecked(false);

    const int shownLan = gLan;
    gLan = 3;
    selectRegion(2);
    shoot(host.window).save(out + "/region_panel_japanese.png");
    gLan = shownLan;

    views.clear();
    std::printf("PNG files in %s\n", qPrintable(out));
    return 0;
}
