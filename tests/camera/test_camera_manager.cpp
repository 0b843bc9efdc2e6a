// Camera manager: plug-in loading with the real simulated-camera plug-in,
// camera lists, camera order, SN.db and the camera-count check.
#include "CameraFixture.h"

#include "platform/CommandRunner.h"

#include <QFile>
#include <QJsonArray>
#include <QPluginLoader>
#include <QSqlDatabase>

using cameratest::CameraFixture;

namespace {

QStringList serials(const QVector<_cameraInfo>& list)
{
    QStringList out;
    for (const _cameraInfo& i : list)
        out.append(CameraManager::serialOf(i));
    return out;
}

QVector<int> tags(const QVector<_cameraInfo>& list)
{
    QVector<int> out;
    for (const _cameraInfo& i : list)
        out.append(i.index);
    return out;
}

QJsonObject camerasConfig(const QString& pluginName, bool simulated, const QStringList& serialList,
                          bool opens = true)
{
    QJsonArray cams;
    for (const QString& s : serialList)
        cams.append(QJsonObject{{"serial", s}, {"width", 64}, {"height", 48}, {"open", opens}});
    return QJsonObject{{"pluginName", pluginName}, {"simulated", simulated}, {"cameras", cams}};
}

} // namespace

class CameraManagerTest : public CameraFixture {};

// ---------------------------------------------------------------- plug-ins

TEST_F(CameraManagerTest, LoadsTheRealPluginAndListsItsSimulatedCameras)
{
    installPlugin();
    CameraManager m;
    m.loadPlugins();
    ASSERT_EQ(m.plugins.size(), 1);
    EXPECT_EQ(m.pluginLoaders.size(), 1);
    EXPECT_TRUE(messages().contains("Start loading plugins."));
    EXPECT_TRUE(messages().contains("Loading camera plugins."));
    EXPECT_TRUE(messages().contains("Cameras plugins simcamera.so load sucess."));

    // The plug-in declares the interface identifier in its metadata.
    EXPECT_EQ(m.pluginLoaders[0]->metaData().value("IID").toString(), QString("com.zel.ostrevan.camerainterface"));

    m.findCameras();
    EXPECT_TRUE(m.isSimulated);
    EXPECT_EQ(serials(m.cameras), QStringList({"SIMCAM0001", "SIMCAM0002"}));
    EXPECT_TRUE(messages().contains("SimCamera find camera count: 2"));
    for (const _cameraInfo& i : m.cameras)
        EXPECT_EQ(i.pluginName, QString("SimCamera"));

    CameraInterface* cam = m.createCamera(m.cameras[1]);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->pluginName(), QString("SimCamera"));
    EXPECT_EQ(cam->cameraKind(), 0);
    cam->setColor(true);
    ASSERT_TRUE(cam->open());
    int w = 0, h = 0;
    cam->getSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    delete cam;
}

TEST_F(CameraManagerTest, MissingPluginFolderLoadsNothing)
{
    CameraManager m;
    m.loadPlugins();
    EXPECT_TRUE(m.plugins.isEmpty());
    EXPECT_TRUE(m.pluginLoaders.isEmpty());
    EXPECT_TRUE(messages().contains("Start loading plugins."));
    EXPECT_FALSE(messages().contains("Loading camera plugins."));
    m.findCameras();
    EXPECT_TRUE(m.cameras.isEmpty());
    EXPECT_TRUE(m.isSimulated);
}

TEST_F(CameraManagerTest, BrokenPluginFileIsLoggedAndSkipped)
{
    installPlugin();
    writeFile("Plugins/Cameras/broken.so", "this is not a shared object");
    writeFile("Plugins/Cameras/readme.txt", "ignored");
    CameraManager m;
    m.loadPlugins();
    EXPECT_EQ(m.pluginLoaders.size(), 2);  // the failed loader is kept as well
    ASSERT_EQ(m.plugins.size(), 1);
    bool warned = false;
    for (const QString& line : messages())
        warned = warned || line.startsWith("Cameras plugins load fail: broken.so ");
    EXPECT_TRUE(warned) << messages().join('\n').toStdString();
}

TEST_F(CameraManagerTest, RealCamerasWinOverSimulatedOnes)
{
    installPlugin();  // simulated, default cameras
    installPlugin("realcam.so");
    writeConfig("realcam", camerasConfig("RealCam", false, {"REAL-000001", "REAL-000002", "REAL-000003"}));
    CameraManager m;
    m.loadPlugins();
    ASSERT_EQ(m.plugins.size(), 2);
    m.findCameras();
    EXPECT_FALSE(m.isSimulated);
    EXPECT_EQ(serials(m.cameras), QStringList({"REAL-000001", "REAL-000002", "REAL-000003"}));
    EXPECT_TRUE(messages().contains("RealCam find camera count: 3"));

    m.findSumulateCameras();
    EXPECT_TRUE(m.isSimulated);
    EXPECT_EQ(serials(m.cameras), QStringList({"SIMCAM0001", "SIMCAM0002"}));
}

TEST_F(CameraManagerTest, CreateCameraAsksOnlyTheLastPluginOfTheName)
{
    installPlugin("one.so");
    installPlugin("two.so");
    writeConfig("one", camerasConfig("Twin", false, {"TWIN-00001"}));
    writeConfig("two", camerasConfig("Twin", false, {"TWIN-00001"}));
    CameraManager m;
    m.loadPlugins();
    ASSERT_EQ(m.plugins.size(), 2);
    m.findCameras();
    ASSERT_EQ(m.cameras.size(), 2);

    CameraInterface* cam = m.createCamera(m.cameras[0]);
    ASSERT_NE(cam, nullptr);
    // The plug-ins log to <file stem>.log: only the last loaded one made a camera.
    const QString last = QFileInfo(m.pluginLoaders[1]->fileName()).completeBaseName();
    const QString first = QFileInfo(m.pluginLoaders[0]->fileName()).completeBaseName();
    EXPECT_TRUE(pluginLog(last).contains("Twin createCamera TWIN-00001"));
    EXPECT_FALSE(pluginLog(first).join('\n').contains("createCamera"));

    _cameraInfo unknown = m.cameras[0];
    unknown.pluginName = "Nobody";
    EXPECT_EQ(m.createCamera(unknown), nullptr);
    delete cam;
}

// ------------------------------------------------------------------- order

struct SortCase {
    const char* name;
    QStringList found;     // serials in discovery order (tag = position)
    QStringList saved;
    QVector<int> expected; // tags in camera order
};

TEST_F(CameraManagerTest, SortFollowsSavedSerialNumbers)
{
    const SortCase cases[] = {
        {"saved order first, the rest after", {"QQQQQQQQ", "PPPPPPPP", "RRRRRRRR"}, {"PPPPPPPP", "QQQQQQQQ"}, {1, 0, 2}},
        {"duplicates: later discovered first", {"XXXXXXXX", "XXXXXXXX"}, {"XXXXXXXX"}, {1, 0}},
        {"unknown saved serial skipped", {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"}, {"ZZZZZZZZ", "BBBBBBBB"}, {1, 0, 2}},
        {"nothing saved: discovery order", {"AAAAAAAA", "BBBBBBBB"}, {}, {0, 1}},
        {"full reverse", {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"}, {"CCCCCCCC", "BBBBBBBB", "AAAAAAAA"}, {2, 1, 0}},
        {"case-sensitive", {"abcdefgh", "ABCDEFGH"}, {"ABCDEFGH"}, {1, 0}},
    };
    for (const SortCase& c : cases) {
        CameraManager m;
        for (int i = 0; i < c.found.size(); ++i)
            m.cameras.append(info(c.found[i], i));
        m.savedSN = QVector<QString>(c.saved.begin(), c.saved.end());
        m.sortCamera();
        EXPECT_EQ(tags(m.cameras), c.expected) << c.name;
    }
}

// ------------------------------------------------------------------- SN.db

TEST_F(CameraManagerTest, LoadKeepsOnlyValidSerialsAndAddsMissingRows)
{
    const QString s10 = "SN-1234567";
    const QString s256(256, QChar('a'));
    QMap<QString, QString> rows = snRows({"0", s10, "SEVEN77", s256, QString(257, QChar('b')), "x", "y", "z"});
    rows.remove("serialNB5");
    writeSnDb("SN.db", rows);

    CameraManager m;
    m.loadCameraSN();
    EXPECT_EQ(m.savedSN, QVector<QString>({s10, s256}));
    EXPECT_EQ(readSnDb().value("serialNB5"), QString("0"));
    EXPECT_EQ(readSnDb().size(), 8);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(commands().isEmpty());
}

TEST_F(CameraManagerTest, FactorySnDbLoadsWithoutSerials)
{
    // The factory file built from the project's SQL holds eight unused rows.
    QFile sql(moldtest::sourceDir() + "/resources/factory/SN.sql");
    if (!sql.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no factory SN.sql";
    QMap<QString, QString> rows;
    const QRegularExpression insert("VALUES\\('([^']*)',\\s*'([^']*)'\\)");
    auto it = insert.globalMatch(QString::fromUtf8(sql.readAll()));
    while (it.hasNext()) {
        const auto m = it.next();
        rows.insert(m.captured(1), m.captured(2));
    }
    ASSERT_EQ(rows, snRows({}));
    writeSnDb("SN.db", rows);
    CameraManager m;
    m.loadCameraSN();
    EXPECT_TRUE(m.savedSN.isEmpty());
    EXPECT_TRUE(commands().isEmpty());
}

TEST_F(CameraManagerTest, UnusableSnDbIsReplacedByTheFactoryCopyAndRebootIsRequested)
{
    struct Case {
        const char* name;
        QByteArray content;  // null: no SN.db at all
    };
    const Case cases[] = {
        {"missing file", QByteArray()},
        {"file without table", QByteArray("")},
        {"damaged file", QByteArray("garbage that is no database at all, long enough to be read")},
    };
    writeSnDb("paraGroup/default/SN.db", snRows({"FACTORY-SN-1"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("SN.db"));
        QFile::remove(path("command_runner.log"));
        asked.clear();
        if (!c.content.isNull())
            writeFile("SN.db", c.content);

        CameraManager m;
        m.loadCameraSN();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].kind, CameraManager::Ask::Warning);
        EXPECT_EQ(asked[0].entry, 160);
        EXPECT_EQ(commands(), QStringList({"cp -f ./paraGroup/default/SN.db ./", "sync", "reboot"}));
        EXPECT_TRUE(platform::CommandRunner::loggedCommands().last().contains("RECORDED reboot"));
        // Loading went on with the factory copy, which can be written.
        EXPECT_EQ(m.savedSN, QVector<QString>({"FACTORY-SN-1"}));
        m.savedSN = {"AFTER-COPY-1"};
        EXPECT_TRUE(m.saveCameraSN());
        EXPECT_EQ(readSnDb().value("serialNB0"), QString("AFTER-COPY-1"));
    }
}

TEST_F(CameraManagerTest, NoFactoryCopyLeavesNoUsableOrderAndSavingFails)
{
    CameraManager m;
    m.loadCameraSN();
    EXPECT_EQ(commands(), QStringList({"cp -f ./paraGroup/default/SN.db ./", "sync", "reboot"}));
    EXPECT_TRUE(m.savedSN.isEmpty());
    m.savedSN = {"SOME-SERIAL"};
    EXPECT_FALSE(m.saveCameraSN());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_FALSE(QFile::exists(path("SN.db")));  // no empty database left behind
}

TEST_F(CameraManagerTest, SaveWritesEveryPositionAndRecordsEachSerial)
{
    writeSnDb("SN.db", snRows({"OLD-SERIAL-1", "OLD-SERIAL-2", "OLD-SERIAL-3"}));
    CameraManager m;
    m.loadCameraSN();
    ASSERT_EQ(m.savedSN.size(), 3);

    const QString quoted = "O'Brien-cam-01";  // a quote must not break the statement
    m.savedSN = {quoted, "SECOND-SN"};
    ASSERT_TRUE(m.saveCameraSN());
    EXPECT_EQ(readSnDb(), snRows({quoted, "SECOND-SN"}));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], qMakePair(QString("Save SN 1: ") + quoted, QString("info")));
    EXPECT_EQ(records[1], qMakePair(QString("Save SN 2: SECOND-SN"), QString("info")));

    CameraManager again;
    again.loadCameraSN();
    EXPECT_EQ(again.savedSN, QVector<QString>({quoted, "SECOND-SN"}));
}

TEST_F(CameraManagerTest, DestroyedManagerReleasesTheSnConnection)
{
    writeSnDb("SN.db", snRows({"FIRST-SERIAL"}));
    {
        CameraManager m;
        m.loadCameraSN();
        ASSERT_EQ(m.savedSN.size(), 1);
    }
    EXPECT_FALSE(QSqlDatabase::contains("dbT"));
    for (const QString& line : messages())
        EXPECT_FALSE(line.contains("still in use")) << line.toStdString();

    // A new manager opens the file afresh.
    CameraManager again;
    again.loadCameraSN();
    EXPECT_EQ(again.savedSN, QVector<QString>({"FIRST-SERIAL"}));
}

TEST_F(CameraManagerTest, ResetAndResortBuildTheSavedOrderFromTheCameraList)
{
    writeSnDb("SN.db", snRows({}));
    CameraManager m;
    m.loadCameraSN();
    m.cameras = {info("PPPPPPPP", 0), info("QQQQQQQQ", 1), info("RRRRRRRR", 2)};

    m.resetCameraSN();
    EXPECT_EQ(m.savedSN, QVector<QString>({"PPPPPPPP", "QQQQQQQQ", "RRRRRRRR"}));
    EXPECT_EQ(readSnDb(), snRows({}));  // reset alone does not save

    ASSERT_TRUE(m.resortCameraSN({2, 0, 1}));
    EXPECT_EQ(m.savedSN, QVector<QString>({"RRRRRRRR", "PPPPPPPP", "QQQQQQQQ"}));
    EXPECT_EQ(readSnDb(), snRows({"RRRRRRRR", "PPPPPPPP", "QQQQQQQQ"}));

    // An index that is no camera of the list changes nothing.
    records.clear();
    EXPECT_FALSE(m.resortCameraSN({0, 3}));
    EXPECT_FALSE(m.resortCameraSN({-1}));
    EXPECT_EQ(m.savedSN, QVector<QString>({"RRRRRRRR", "PPPPPPPP", "QQQQQQQQ"}));
    EXPECT_EQ(readSnDb(), snRows({"RRRRRRRR", "PPPPPPPP", "QQQQQQQQ"}));
    EXPECT_TRUE(records.isEmpty());
}

// --------------------------------------------------------- count question

TEST_F(CameraManagerTest, CameraCountCheckAsksAndActsOnTheAnswer)
{
    struct Case {
        const char* name;
        bool simulated;
        QStringList saved;
        int cameraCount;
        int answer;
        int expectedEntry;      // 0: no question
        bool expectSave;
        bool expectReboot;
    };
    const Case cases[] = {
        {"more cameras, Yes", false, {"SAVED-SN-1", "SAVED-SN-2"}, 3, 1, 360, true, true},
        {"more cameras, No", false, {"SAVED-SN-1", "SAVED-SN-2"}, 3, 0, 360, false, false},
        {"fewer cameras, Yes", false, {"SAVED-SN-1", "SAVED-SN-2", "SAVED-SN-3", "SAVED-SN-4"}, 3, 1, 360, true, true},
        {"same number", false, {"SAVED-SN-1", "SAVED-SN-2", "SAVED-SN-3"}, 3, 1, 0, false, false},
        {"nothing saved", false, {}, 3, 1, 0, false, false},
        {"simulated, Yes", true, {"SAVED-SN-1"}, 2, 1, 134, true, false},
        {"simulated, No", true, {"SAVED-SN-1"}, 2, 0, 134, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("SN.db"));
        QFile::remove(path("command_runner.log"));
        asked.clear();
        records.clear();
        flushCalls = 0;
        answers = {c.answer};
        writeSnDb("SN.db", snRows(c.saved));

        CameraManager m;
        m.loadCameraSN();
        ASSERT_EQ(m.savedSN.size(), c.saved.size());
        QStringList current;
        for (int i = 0; i < c.cameraCount; ++i) {
            current.append(QString("CURRENT-SN-%1").arg(i + 1));
            m.cameras.append(info(current.last(), i));
        }
        m.isSimulated = c.simulated;
        m.checkCameraCount();

        if (c.expectedEntry) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].kind, CameraManager::Ask::Question);
            EXPECT_EQ(asked[0].entry, c.expectedEntry);
        } else {
            EXPECT_TRUE(asked.isEmpty());
        }
        if (c.expectSave) {
            EXPECT_EQ(readSnDb(), snRows(current));
            ASSERT_EQ(records.size(), c.cameraCount);
            for (int i = 0; i < c.cameraCount; ++i)
                EXPECT_EQ(records[i].first, QString("Save SN %1: CURRENT-SN-%1").arg(i + 1));
        } else {
            EXPECT_EQ(readSnDb(), snRows(c.saved));
            EXPECT_TRUE(records.isEmpty());
        }
        EXPECT_EQ(commands(), c.expectReboot ? QStringList({"reboot"}) : QStringList());
        EXPECT_EQ(flushCalls, c.expectReboot ? 1 : 0);
        // The camera order itself is left as sorted.
        EXPECT_EQ(serials(m.cameras), current);
    }
}

TEST_F(CameraManagerTest, NoCameraOpensSoTheSimulatedOnesAreUsedAndTheirSerialsSaved)
{
    // The start-up sequence of the main window with real cameras that fail to open.
    installPlugin();
    installPlugin("realcam.so");
    writeConfig("realcam", camerasConfig("RealCam", false, {"REAL-000001", "REAL-000002"}, false));
    writeSnDb("SN.db", snRows({"REAL-000002", "REAL-000001"}));
    answers = {1};

    CameraManager m;
    m.loadPlugins();
    m.loadCameraSN();
    m.findCameras();
    m.sortCamera();
    ASSERT_EQ(serials(m.cameras), QStringList({"REAL-000002", "REAL-000001"}));

    QVector<_cameraInfo> opened;
    for (const _cameraInfo& i : m.cameras) {
        CameraInterface* cam = m.createCamera(i);
        ASSERT_NE(cam, nullptr);
        if (cam->open())
            opened.append(i);
        delete cam;
    }
    EXPECT_TRUE(opened.isEmpty());
    m.cameras = opened;
    m.findSumulateCameras();
    for (const _cameraInfo& i : m.cameras) {
        CameraInterface* cam = m.createCamera(i);
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(cam->open());
        delete cam;
    }
    m.checkCameraCount();

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].entry, 134);
    EXPECT_EQ(readSnDb(), snRows({"SIMCAM0001", "SIMCAM0002"}));
    EXPECT_TRUE(commands().isEmpty());  // no reboot
}
