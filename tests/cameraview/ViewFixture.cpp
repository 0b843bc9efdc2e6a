#include "ViewFixture.h"
#include "Wait.h"

#include "MessageCapture.h"
#include "RecordCapture.h"
#include "lang/LanguageTable.h"
#include "camera/CameraManager.h"
#include "cameraview/ResultSlots.h"
#include "detect/DetectGlobals.h"
#include "Static/geometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>
#include <QThread>

namespace viewtest {

ViewFixture::ViewFixture() = default;
ViewFixture::~ViewFixture() = default;

void ViewFixture::SetUp()
{
    moldtest::TempInstallTest::SetUp();
    // Debug lines are kept quiet; the rest also goes to the test's output.
    messages_ = std::make_unique<moldtest::MessageCapture>([](QtMsgType t) { return t != QtDebugMsg; });
    static const bool tableFilled = FillLanguageTable();
    ASSERT_TRUE(tableFilled);
    gLan = 1;
    gShowW = 1920;
    gShowH = 1080;
    gTempNum = 5;
    gisColor = 0;
    gisGrayHue = 1;
    gDNum = 2;
    live = std::make_unique<WizardPara>();
    bak = std::make_unique<WizardPara>();
    gpWPara = live.get();
    gpWParaBak = bak.get();
    host.window.resize(1920, 1080);

    records_ = moldtest::captureRecords(records);
}

void ViewFixture::TearDown()
{
    views_.clear();
    delete CameraManager::_instance;
    CameraManager::_instance = nullptr;
    OperationRecords::setCurrent(nullptr);
    records_.reset();
    {
        QMutexLocker lock(pMutexSaveFail);
        for (int c = 0; c < kSlotCameras; ++c)
            for (int s = 0; s < kSlotDetections * 2; ++s)
                ReleaseResultSlot(c, s);
        std::memset(gFailIndex, 0, sizeof(gFailIndex));
        std::memset(gisSaveFail, 0, sizeof(gisSaveFail));
    }
    gpWPara = nullptr;
    gpWParaBak = nullptr;
    messages_.reset();
    moldtest::TempInstallTest::TearDown();
}

void ViewFixture::setCameras(const QJsonArray& cameras)
{
    const QString from = moldtest::stageDir() + QStringLiteral("/Plugins/Cameras/simcamera.so");
    const QString to = path(QStringLiteral("Plugins/Cameras/simcamera.so"));
    QDir().mkpath(QFileInfo(to).absolutePath());
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    writeFile(QStringLiteral("Plugins/Cameras/simcamera.json"),
              QJsonDocument(QJsonObject{{"pluginName", "SimCamera"}, {"cameras", cameras}}).toJson());
    delete CameraManager::_instance;
    CameraManager::_instance = new CameraManager();
    CameraManager::_instance->loadPlugins();
    CameraManager::_instance->findCameras();
    listed = CameraManager::_instance->cameras;
}

QJsonObject ViewFixture::plainCamera(const QString& serial, int w, int h, const QString& images)
{
    QJsonObject c{{"serial", serial}, {"width", w}, {"height", h}, {"fps", 0}};
    if (!images.isEmpty())
        c.insert("images", images);
    return c;
}

CammerWidget* ViewFixture::makeView(int i)
{
    if (i < 0 || i >= listed.size())
        return nullptr;
    views_.push_back(std::make_unique<CammerWidget>(&host, i, listed[i]));
    return views_.back().get();
}

void ViewFixture::writePicture(const QString& relative, QColor colour, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    ASSERT_TRUE(image.save(path(relative), "PNG"));
}

QStringList ViewFixture::pluginLog() const
{
    const QString text = QString::fromUtf8(readFile(QStringLiteral("Plugins/Cameras/simcamera.log")));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.section(QLatin1Char(' '), 2));
    return lines;
}

QStringList ViewFixture::calls(const QString& serial, int from) const
{
    QStringList out;
    const QStringList lines = pluginLog();
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].section(QLatin1Char(' '), 0, 0) == serial)
            out.append(lines[i].section(QLatin1Char(' '), 1, 1));
    }
    return out;
}

void ViewFixture::writeControl(const QJsonObject& control)
{
    QSaveFile file(path(QStringLiteral("Plugins/Cameras/simcamera.control.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(control).toJson());
    ASSERT_TRUE(file.commit());
}

bool ViewFixture::waitFor(const std::function<bool()>& pred, int ms)
{
    return moldtest::waitFor(pred, ms);
}

QStringList ViewFixture::messages() const
{
    return messages_ ? messages_->lines() : QStringList();
}

} // namespace viewtest
