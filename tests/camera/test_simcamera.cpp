// The simulated camera plug-in, loaded as the system loads it: frames, their
// layout and order, triggering, loss and reconnection, and the log of every
// setting it receives.
#include "CameraFixture.h"

#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using cameratest::CameraFixture;

namespace {

const QString kSerial = "SIM-TEST-0001";

} // namespace

class SimCameraTest : public CameraFixture {
protected:
    // Loads the plug-in with one configured camera and creates it.
    CameraInterface* makeCamera(const QJsonObject& camera)
    {
        installPlugin();
        QJsonObject c = camera;
        if (!c.contains("serial"))
            c.insert("serial", kSerial);
        writeConfig("simcamera", QJsonObject{{"cameras", QJsonArray{c}}});
        manager_ = std::make_unique<CameraManager>();
        manager_->loadPlugins();
        manager_->findCameras();
        if (manager_->cameras.size() != 1)
            return nullptr;
        camera_.reset(manager_->createCamera(manager_->cameras[0]));
        return camera_.get();
    }

    // Writes a picture of one colour.
    void writePicture(const QString& relative, QColor colour, int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_TRUE(image.save(path(relative), "PNG"));
    }

    void TearDown() override
    {
        camera_.reset();
        manager_.reset();
        CameraFixture::TearDown();
    }

    bool logHas(const QString& text) const
    {
        return pluginLog().contains(kSerial + " " + text);
    }

    std::unique_ptr<CameraManager> manager_;
    std::unique_ptr<CameraInterface> camera_;
};

TEST_F(SimCameraTest, FolderFramesComeInNameOrderLoopingAsRgbx)
{
    writePicture("pics/b.png", QColor(0, 255, 0));
    writePicture("pics/a.png", QColor(255, 0, 0));
    writePicture("pics/c.png", QColor(0, 0, 255));
    writeFile("pics/notes.txt", "not a picture");
    CameraInterface* cam = makeCamera({{"images", path("pics")}, {"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    int w = 0, h = 0;
    cam->getSize(&w, &h);
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 30);
    cam->start();

    std::vector<uchar> frame(size_t(w * h * 4) + 4, 0xAB);  // guard bytes after the frame
    const uchar expected[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
    for (int n = 0; n < 4; ++n) {
        ASSERT_TRUE(cam->grabImage(frame.data())) << n;
        for (int p : {0, w * h - 1})
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(frame[size_t(p * 4 + b)], expected[n][b]) << "frame " << n << " pixel " << p;
        EXPECT_EQ(frame[size_t(w * h * 4)], 0xAB);  // nothing written past the frame
    }
}

// The control file switches a camera's pictures while it runs (the part
// taken out of the mold), at the size the camera opened with, and back to
// its configured ones when it no longer names it.
TEST_F(SimCameraTest, TheControlFileSwitchesThePicturesWhileItRuns)
{
    writePicture("pics/part.png", QColor(255, 255, 255), 40, 30);
    writePicture("pics/empty.png", QColor(0, 0, 0), 80, 60);
    CameraInterface* cam = makeCamera({{"images", path("pics/part.png")}, {"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(false);
    ASSERT_TRUE(cam->open());
    cam->start();
    std::vector<uchar> frame(40 * 30 + 1, 0xAB);
    auto shows = [&](uchar grey) {
        return QTest::qWaitFor([&] { return cam->grabImage(frame.data()) && frame[0] == grey; }, 3000);
    };
    ASSERT_TRUE(shows(255));
    writeControl("simcamera", QJsonObject{{"images", QJsonObject{{kSerial, path("pics/empty.png")}}}});
    EXPECT_TRUE(shows(0)) << "the control file's pictures";
    EXPECT_EQ(frame[40 * 30], 0xAB) << "at the size it opened with";
    writeControl("simcamera", QJsonObject{});
    EXPECT_TRUE(shows(255)) << "its own pictures again";
}

TEST_F(SimCameraTest, GreyFramesHaveOneBytePerPixel)
{
    writePicture("pics/a.png", QColor(200, 100, 50));
    CameraInterface* cam = makeCamera({{"images", path("pics/a.png")}, {"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(false);
    ASSERT_TRUE(cam->open());
    cam->start();
    std::vector<uchar> frame(40 * 30 + 1, 0xAB);
    ASSERT_TRUE(cam->grabImage(frame.data()));
    EXPECT_EQ(frame[0], uchar(qGray(200, 100, 50)));
    EXPECT_EQ(frame[40 * 30 - 1], uchar(qGray(200, 100, 50)));
    EXPECT_EQ(frame[40 * 30], 0xAB);
}

TEST_F(SimCameraTest, MonochromeSensorDeliversEqualChannelsAndConfiguredSizeScales)
{
    writePicture("pics/a.png", QColor(200, 100, 50), 40, 30);
    CameraInterface* cam = makeCamera({{"images", path("pics/a.png")}, {"fps", 0}, {"color", false},
                                       {"width", 16}, {"height", 8}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    int w = 0, h = 0;
    cam->getSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    cam->start();
    std::vector<uchar> frame(16 * 8 * 4);
    ASSERT_TRUE(cam->grabImage(frame.data()));
    const uchar g = uchar(qGray(200, 100, 50));
    EXPECT_EQ(frame[0], g);
    EXPECT_EQ(frame[1], g);
    EXPECT_EQ(frame[2], g);
    EXPECT_EQ(frame[3], 0);
}

TEST_F(SimCameraTest, MirrorsApplyToTheDeliveredFrame)
{
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(0, 0, qRgb(255, 0, 0));  // top left red
    QDir().mkpath(path("pics"));
    ASSERT_TRUE(image.save(path("pics/corner.png")));
    CameraInterface* cam = makeCamera({{"images", path("pics")}, {"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    cam->start();
    std::vector<uchar> f(4 * 2 * 4);
    auto redAt = [&](int x, int y) { return f[size_t((y * 4 + x) * 4)] == 255; };

    ASSERT_TRUE(cam->grabImage(f.data()));
    EXPECT_TRUE(redAt(0, 0));
    cam->stop();
    cam->setHMirror(true);
    cam->start();
    ASSERT_TRUE(cam->grabImage(f.data()));
    EXPECT_TRUE(redAt(3, 0));
    cam->setParams(QJsonObject{{"HMirror", true}, {"VMirror", true}});
    ASSERT_TRUE(cam->grabImage(f.data()));
    EXPECT_TRUE(redAt(3, 1));
}

TEST_F(SimCameraTest, TestPatternWithoutPicturesChangesEveryFrame)
{
    CameraInterface* cam = makeCamera({{"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(false);
    ASSERT_TRUE(cam->open());
    int w = 0, h = 0;
    cam->getSize(&w, &h);
    ASSERT_EQ(w, 800);
    ASSERT_EQ(h, 600);
    cam->start();
    std::vector<uchar> a(size_t(w * h)), b(size_t(w * h));
    ASSERT_TRUE(cam->grabImage(a.data()));
    ASSERT_TRUE(cam->grabImage(b.data()));
    EXPECT_NE(a, b);
    // A picture with content, not a flat fill: many distinct grey levels.
    std::vector<bool> seen(256, false);
    for (uchar v : a)
        seen[v] = true;
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 20);
}

TEST_F(SimCameraTest, GrabIsTrueOnlyForANewFrame)
{
    writePicture("pics/a.png", Qt::red);
    CameraInterface* cam = makeCamera({{"images", path("pics")}, {"fps", 1}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    std::vector<uchar> f(40 * 30 * 4);
    EXPECT_FALSE(cam->grabImage(f.data()));  // not open
    ASSERT_TRUE(cam->open());
    EXPECT_FALSE(cam->grabImage(f.data()));  // not started
    EXPECT_FALSE(cam->grabImage(nullptr));
    cam->start();
    EXPECT_TRUE(cam->grabImage(f.data()));   // first frame at once
    EXPECT_FALSE(cam->grabImage(f.data()));  // the next one is a second away

    // External trigger: frames only on a trigger, one per trigger.
    cam->setTrigger(true);
    cam->softTrigger();
    EXPECT_TRUE(cam->grabImage(f.data()));
    EXPECT_FALSE(cam->grabImage(f.data()));
    cam->softTrigger();
    cam->softTrigger();
    EXPECT_TRUE(cam->grabImage(f.data()));
    EXPECT_TRUE(cam->grabImage(f.data()));
    EXPECT_FALSE(cam->grabImage(f.data()));

    // Hardware trigger pulses through the control file.
    writeControl("simcamera", QJsonObject{{"triggers", QJsonObject{{kSerial, 2}}}});
    QTest::qWait(300);
    EXPECT_TRUE(cam->grabImage(f.data()));
    EXPECT_TRUE(cam->grabImage(f.data()));
    EXPECT_FALSE(cam->grabImage(f.data()));

    cam->stop();
    cam->softTrigger();
    EXPECT_FALSE(cam->grabImage(f.data()));
    int fps = -1;
    cam->getFPS(&fps);
    EXPECT_EQ(fps, 0);
}

TEST_F(SimCameraTest, LossIsSignalledOnceAndReconnectWaitsForTheControlFile)
{
    writePicture("pics/a.png", Qt::red);
    CameraInterface* cam = makeCamera({{"images", path("pics")}, {"fps", 0}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    cam->start();
    std::vector<uchar> f(40 * 30 * 4);
    ASSERT_TRUE(cam->grabImage(f.data()));

    // Connected by name, as the camera view does, and by member pointer.
    QSignalSpy byName(cam, SIGNAL(sigCameraLost()));
    QSignalSpy byPointer(cam, &CameraInterface::sigCameraLost);
    ASSERT_TRUE(byName.isValid());
    writeControl("simcamera", QJsonObject{{"lost", QJsonArray{kSerial}}});
    ASSERT_TRUE(byName.wait(5000));
    EXPECT_EQ(byPointer.count(), 1);
    EXPECT_FALSE(cam->grabImage(f.data()));
    cam->handleLost();
    EXPECT_FALSE(cam->reconnect());
    int fps = -1;
    cam->getFPS(&fps);
    EXPECT_EQ(fps, 0);
    QTest::qWait(400);  // still listed: no second signal
    EXPECT_EQ(byName.count(), 1);

    writeControl("simcamera", QJsonObject{{"lost", QJsonArray{}}});
    EXPECT_FALSE(cam->grabImage(f.data()));  // back only after reconnect
    EXPECT_TRUE(cam->reconnect());
    EXPECT_TRUE(cam->grabImage(f.data()));  // acquisition resumed

    // A second loss signals again.
    writeControl("simcamera", QJsonObject{{"lost", QJsonArray{kSerial}}});
    ASSERT_TRUE(byName.wait(5000));
    EXPECT_EQ(byName.count(), 2);

    const QStringList log = pluginLog();
    const int lost = log.indexOf(kSerial + " lost");
    const int handled = log.indexOf(kSerial + " handleLost");
    const int failed = log.indexOf(kSerial + " reconnect false");
    const int back = log.indexOf(kSerial + " reconnect true");
    ASSERT_GE(lost, 0);
    EXPECT_LT(lost, handled);
    EXPECT_LT(handled, failed);
    EXPECT_LT(failed, back);
}

TEST_F(SimCameraTest, ALostCameraDoesNotOpen)
{
    installPlugin();
    writeControl("simcamera", QJsonObject{{"lost", QJsonArray{"SIMCAM0002"}}});
    CameraManager m;
    m.loadPlugins();
    m.findCameras();
    ASSERT_EQ(m.cameras.size(), 2);
    std::unique_ptr<CameraInterface> one(m.createCamera(m.cameras[0]));
    std::unique_ptr<CameraInterface> two(m.createCamera(m.cameras[1]));
    EXPECT_TRUE(one->open());
    EXPECT_FALSE(two->open());
}

TEST_F(SimCameraTest, EverySettingIsWrittenToTheLog)
{
    CameraInterface* cam = makeCamera({{"fps", 0}, {"width", 8}, {"height", 8}});
    ASSERT_NE(cam, nullptr);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    const QJsonObject settings{{"exposetime", 40}, {"gain", 12}, {"contrast", 60}, {"sharp", 5},
                               {"gammma", 80}, {"WDR", true}, {"VMirror", false}, {"HMirror", true},
                               {"sysUsage", false}, {"speed", 7}};
    cam->setParams(settings);
    cam->setExposeTime(41);
    cam->setAdjustPlus(13);
    cam->setSharp(6);
    cam->setContrast(61);
    cam->setGamma(81);
    cam->stop();
    cam->setWDR(false);
    cam->setHMirror(false);
    cam->setVMirror(true);
    cam->setSpeed(9);
    cam->start();
    cam->setWB();
    cam->setTrigger(true);
    cam->softTrigger();
    cam->updateHotROI(QVariant::fromValue(42));
    QVariant temperature(5);
    cam->getTemperature(QJsonObject{{"detect", 1}, {"funcNO", 2}}, &temperature);
    EXPECT_EQ(temperature.toInt(), 0);

    const char* expected[] = {
        "setColor true",
        "open 8x8 color pictures=0",
        "setParams {\"HMirror\":true,\"VMirror\":false,\"WDR\":true,\"contrast\":60,\"exposetime\":40,"
        "\"gain\":12,\"gammma\":80,\"sharp\":5,\"speed\":7,\"sysUsage\":false}",
        "setExposeTime 41", "setAdjustPlus 13", "setSharp 6", "setContrast 61", "setGamma 81",
        "stop", "setWDR false", "setHMirror false", "setVMirror true", "setSpeed 9", "start",
        "setWB", "setTrigger true", "softTrigger", "updateHotROI int",
        "getTemperature {\"detect\":1,\"funcNO\":2}",
    };
    QStringList mine;
    for (const QString& line : pluginLog())
        if (line.startsWith(kSerial + " "))
            mine.append(line.mid(kSerial.size() + 1));
    QStringList want;
    for (const char* e : expected)
        want.append(QString::fromUtf8(e));
    EXPECT_EQ(mine, want);

    // The applied exposure and gain come back from the automatic exposure query.
    const QJsonObject auto_ = cam->getAutoExpose(0);
    EXPECT_DOUBLE_EQ(auto_.value("ExposureTime").toDouble(), 41000.0);
    EXPECT_EQ(auto_.value("Gain").toInt(), 13);
}

TEST_F(SimCameraTest, RestoreDefaultFillsEveryKey)
{
    CameraInterface* cam = makeCamera({{"defaults", QJsonObject{{"exposeTime", 25}}}});
    ASSERT_NE(cam, nullptr);
    QJsonObject values{{"exposeTime", 99}, {"gamma", 1}, {"unrelated", 5}};
    cam->restoreDefault(values, 3);
    for (const char* key : {"exposeTime", "adjustPlus", "sharp", "contrast", "gamma", "speed", "sysUsage",
                            "isHMirror", "isVMirror", "isWDR"})
        EXPECT_TRUE(values.value(key).isDouble()) << key;
    EXPECT_EQ(values.value("exposeTime").toInt(), 25);
    EXPECT_EQ(values.value("gamma").toInt(), 70);
    EXPECT_EQ(values.value("unrelated").toInt(), 5);
    EXPECT_TRUE(logHas("restoreDefault camera=3"));
}

TEST_F(SimCameraTest, ConfigurationErrorsOfferNoCameras)
{
    struct Case {
        const char* name;
        QByteArray config;
    };
    const Case cases[] = {
        {"not JSON", "{ cameras: "},
        {"camera without serial", R"({"cameras": [{"width": 10, "height": 10}]})"},
        {"half a size", R"({"cameras": [{"serial": "ABCDEFGH", "width": 10}]})"},
        {"cameras not a list", R"({"cameras": 3})"},
    };
    installPlugin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("Plugins/Cameras/simcamera.json", c.config);
        CameraManager m;
        m.loadPlugins();
        ASSERT_EQ(m.plugins.size(), 1);
        m.findCameras();
        EXPECT_TRUE(m.cameras.isEmpty());
        const QStringList log = pluginLog();
        ASSERT_GE(log.size(), 2);
        EXPECT_TRUE(log[log.size() - 2].startsWith("SimCamera error ")) << log.join('\n').toStdString();
        EXPECT_EQ(log.last(), QString("SimCamera listCameras 0"));
    }
}

TEST_F(SimCameraTest, CameraConfiguredNotToOpenFailsAndKindOneRefusesSoftTrigger)
{
    installPlugin();
    writeConfig("simcamera", QJsonObject{{"cameras", QJsonArray{
        QJsonObject{{"serial", "CLOSED-0001"}, {"open", false}},
        QJsonObject{{"serial", "KIND1-00001"}, {"kind", 1}, {"fps", 0}, {"width", 8}, {"height", 8}}}}});
    CameraManager m;
    m.loadPlugins();
    m.findCameras();
    ASSERT_EQ(m.cameras.size(), 2);
    std::unique_ptr<CameraInterface> closed(m.createCamera(m.cameras[0]));
    std::unique_ptr<CameraInterface> kind1(m.createCamera(m.cameras[1]));
    EXPECT_FALSE(closed->open());
    ASSERT_TRUE(kind1->open());
    EXPECT_EQ(kind1->cameraKind(), 1);
    kind1->start();
    kind1->setTrigger(true);
    kind1->softTrigger();
    std::vector<uchar> f(8 * 8);
    EXPECT_FALSE(kind1->grabImage(f.data()));
    EXPECT_TRUE(pluginLog().contains("KIND1-00001 softTrigger refused"));
}

TEST_F(SimCameraTest, StagedDemoConfigurationServesTheSamplePictures)
{
    ASSERT_TRUE(moldtest::copyTree(moldtest::stageDir() + "/Plugins", path("Plugins")));
    CameraManager m;
    m.loadPlugins();
    m.findCameras();
    EXPECT_FALSE(m.isSimulated);  // the demo runs as with real cameras
    ASSERT_EQ(m.cameras.size(), 2);
    std::unique_ptr<CameraInterface> cam(m.createCamera(m.cameras[0]));
    ASSERT_TRUE(cam);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    int w = 0, h = 0;
    cam->getSize(&w, &h);
    const QImage first(path("Plugins/Cameras/simimages/part/part_01.png"));
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(QSize(w, h), first.size());
    cam->start();
    std::vector<uchar> f(size_t(w * h * 4));
    ASSERT_TRUE(cam->grabImage(f.data()));
    const QRgb p = first.pixel(w / 2, h / 2);
    const size_t at = size_t(((h / 2) * w + w / 2) * 4);
    EXPECT_EQ(f[at], qRed(p));
    EXPECT_EQ(f[at + 1], qGreen(p));
    EXPECT_EQ(f[at + 2], qBlue(p));
    EXPECT_TRUE(pluginLog().contains("SIMCAM0001 open 800x600 color pictures=4"));
}
