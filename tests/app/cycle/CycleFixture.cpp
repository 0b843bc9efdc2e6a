#include "CycleFixture.h"
#include "Wait.h"

#include "../window/WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/io/IOThread.h"
#include "lang/LanguageTable.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "detect/CammerRecong.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <iterator>

namespace cycletest {

namespace {

// The white square of the served picture and the region over it.
const QRect kSquare(100, 100, 20, 20);
const QRect kRegion(90, 90, 40, 40);
const int kOkLimit = 100000;
const int kNgLimit = 10;
// Bare background for a region of the same size, and a white-area limit the
// square exceeds.
const QRect kBareRegion(200, 150, 40, 40);
const int kAreaLimit = 100;

} // namespace

QString alarmRecordText(const QList<int>& cameras)
{
    QString text;
    for (int c : cameras)
        text += LanText(1540).arg(c);
    text = text.trimmed();
    text.chop(1);
    QString alarm = LanText(152);
    if (!alarm.startsWith(' ') && !text.endsWith(' '))
        alarm.prepend(' ');
    return text + alarm;
}

void CycleTest::SetUp()
{
    TempInstallTest::SetUp();
    copyStage();
    windowtest::fillTextTable();
    ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
    qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
    ControlPort::resetSharedState();
    for (int c = 0; c < 8; ++c) {
        gAllNum[c] = gFailNum[c] = gAllCycleNum[c] = gFailCycleNum[c] = 0;
        for (int d = 0; d < 8; ++d)
            gisSaveFail[c][d][0] = gisSaveFail[c][d][1] = false;
    }
    gSyncNGNum = gSyncNGCycleNum = 0;
    gFromTrain = 0;
    gisReTrain = gisReShape = false;
    gSource = -1;

    // The stand-in alarm panel and the remote-service receivers.
    services::Hooks& h = services::hooks();
    h = services::Hooks();
    h.startPeriodRecord = [this] { ++events.periodStart; };
    h.finishPeriodRecord = [this] { ++events.periodFinish; };
    h.alarmStart = [this](int) { ++events.alarmStart; };
    h.alarmEndPending = [this] { ++events.alarmEndPending; };
    h.alarmClearMethod = [this](int c, int m) { events.clearMethods << qMakePair(c, m); };
    h.openRegionEditor = [this] { ++events.editorOpened; };
    h.regionEditorRestart = [this] { ++events.editorRestart; };
    h.regionEditorReDetect = [this] {
        ++events.reDetect;
        ZaZoDadada* w = window_.get();
        const int d = w->runDetect;
        w->ResetRun();
        const int k = w->detectSlot(d);
        w->armedCameras[k] = 0;
        for (int c = 0; c < numCamera; ++c) {
            if (!w->cameraWidgets[c]->detectDone[d] && gpWPara->detectEnable[d]) {
                w->armedCameras[k] |= 1 << c;
                if (w->camDetState[c][d] == 3)
                    w->camDetState[c][d] = 7;
            }
        }
        for (int c = 0; c < numCamera; ++c)
            if (!w->cameraWidgets[c]->detectDone[d] && gpWPara->detectEnable[d])
                w->RunAlgorithm(c, d);
        w->CheckNG(true);
    };
    h.regionEditorSkipMold = [this] {
        ++events.skipMold;
        ZaZoDadada* w = window_.get();
        const int d = w->runDetect;
        gSource = -1;
        w->ResetRun();
        for (int c = 0; c < numCamera; ++c)
            if (w->camDetState[c][d] == 3)
                w->camDetState[c][d] = 4;
        w->CheckNG(true);
        w->InsertRecord(LanText(103), QStringLiteral("run"));
    };

    configure([](WizardPara&) {});
}

void CycleTest::TearDown()
{
    window_.reset();
    services::hooks() = services::Hooks();
    board_.stop();
    qunsetenv("MOLD_SERIAL_DEVICE");
    TempInstallTest::TearDown();
}

void CycleTest::configure(const std::function<void(WizardPara&)>& edit)
{
    {
        QSqlDatabase db = params::openParamDatabase(QStringLiteral("PARAM.db"), QStringLiteral("dbIn"));
        ASSERT_TRUE(db.isOpen());
        WizardPara p;
        p.LoadDatafromFile();
        p.sysFunCfg = SysFunStandard;
        p.isProductDetect = 1;
        p.isSemiAuto = 0;
        p.trigInDelay[0] = 2;
        p.trigInDelay[1] = 3;
        for (int d = 2; d < 8; ++d)
            p.trigInDelay[d] = 2;
        if (!factoryContactsKnown_) {
            std::copy(std::begin(p.outContact), std::end(p.outContact), std::begin(factoryOutContact_));
            factoryContactsKnown_ = true;
        }
        for (int k = 0; k < 9; ++k)
            p.outContact[k] = factoryContacts_ ? factoryOutContact_[k] : 0;
        p.isColor = 0;
        p.isAngleCorrect = 0;
        p.isPswUsed = 0;
        p.isPswStopDetect = 0;
        p.screenOffTime = 0;
        p.logoutTime = 0;
        p.inputTimeout = 0;
        p.debounceTime = 0;
        p.reCheckCount = 0;
        p.isTemplateAutoUpdate = 0;
        p.isStatistics = 0;
        p.isDoorTrigger = 0;
        p.spareInSync = 0;
        p.spareOutSync = 0;
        p.cutThimbleOnClamp = 0;
        p.isStopNoClamp = 0;
        p.picNumNG = 10;
        p.picNumOK = 10;
        p.shieldThimble = 0;
        p.lostCameraBox = 0;
        p.moldOkCount = 0;
        p.motionCorrect = -1;
        edit(p);
        p.SaveDatatoFile();
    }
    params::closeParamDatabase(QStringLiteral("dbIn"));
}

void CycleTest::multiDetectRows(WizardPara& p, int count)
{
    p.sysFunCfg = SysFunMultiDetect;
    p.detectCount = count;
    for (int d = 0; d < 8; ++d) {
        p.detectRow[d] = d < count ? d : -1;
        p.rowTrigger[d] = 0;
        p.trigInDelay[d] = 1;
    }
}

void CycleTest::writeCameraConfig(int cameras)
{
    QDir().mkpath(path("Plugins/Cameras/simimages"));
    QImage picture(cameraSize_, QImage::Format_RGB32);
    picture.fill(QColor(60, 60, 60));
    {
        QPainter p(&picture);
        p.fillRect(kSquare, Qt::white);
    }
    ASSERT_TRUE(picture.save(path("Plugins/Cameras/simimages/cycle.png")));
    QJsonArray list;
    for (int c = 0; c < cameras; ++c)
        list.append(QJsonObject{{"serial", QStringLiteral("SIMCAM%1").arg(c + 1, 4, 10, QLatin1Char('0'))},
                                {"width", cameraSize_.width()},
                                {"height", cameraSize_.height()},
                                {"color", false},
                                {"images", "simimages/cycle.png"},
                                {"fps", 25}});
    const QJsonObject config{{"pluginName", "SimCamera"}, {"simulated", false}, {"cameras", list}};
    writeFile("Plugins/Cameras/simcamera.json", QJsonDocument(config).toJson());
    QFile::remove(path("Plugins/Cameras/simcamera.control.json"));
}

void CycleTest::setCameraLost(int c, bool lost)
{
    QJsonArray lostList;
    if (lost)
        lostList.append(QStringLiteral("SIMCAM%1").arg(c + 1, 4, 10, QLatin1Char('0')));
    const QByteArray text = QJsonDocument(QJsonObject{{"lost", lostList}}).toJson();
    const QString target = path("Plugins/Cameras/simcamera.control.json");
    writeFile("Plugins/Cameras/control.tmp", text);
    QFile::remove(target);
    QFile::rename(path("Plugins/Cameras/control.tmp"), target);
}

ZaZoDadada* CycleTest::start(int cameras)
{
    cameras_ = cameras;
    writeCameraConfig(cameras);
    ControlPort::resetSharedState();
    {
        // Answers every modal dialog at once (the window's construction may ask).
        windowtest::ModalAnswerer answerer(QDialog::Accepted);
        window_.reset(new ZaZoDadada(nullptr));
    }
    ZaZoDadada* w = window_.get();
    published_.clear();
    QObject::connect(
        gpControlIO, &ControlPort::sigIOChange, w,
        [this] {
            int64_t ns = iosim::SimBoard::nowNs();
            if (!published_.empty() && ns <= published_.back().ns)
                ns = published_.back().ns + 1;
            published_.push_back({ns, gpControlIO->outImage});
        },
        Qt::DirectConnection);
    EXPECT_EQ(numCamera, cameras);
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = w->cameraWidgets[c];
        CammerSingleton* m = view->liveModel;
        for (int d = 0; d < view->detectionsSetUp(); ++d) {
            m->roiCount[d] = 1;
            m->roiFunc[d][0] = FuncWhiteArea;
            m->roiShape[d][0] = ShapeRect;
            m->paramA[d][0] = 128;
            m->paramB[d][0] = kOkLimit;
            m->paramC[d][0] = 0;
            m->rects[d][0].imageRect = kRegion;
            view->roiMasks[d][0] = cv::Mat(kRegion.height(), kRegion.width(), CV_8UC1, cv::Scalar(255));
            view->editRoiMasks[d][0] = view->roiMasks[d][0].clone();
            view->engine->VarTrain(d);
        }
        m->roiOutput[0] = 0;
    }
    gpControlIO->InitIOThread(w);
    // The first passes: frames arrive, the start-up outputs reach the board.
    settle(300);
    return w;
}

void CycleTest::setVerdict(int c, int d, bool ok)
{
    for (int i = 0; i < numCamera; ++i) {
        if (c >= 0 && i != c)
            continue;
        CammerWidget* view = window_->cameraWidgets[i];
        for (int k = 0; k < view->detectionsSetUp(); ++k)
            if (d < 0 || k == d)
                view->liveModel->paramB[k][0] = ok ? kOkLimit : kNgLimit;
    }
}

void CycleTest::placeRegion(int c, int d, bool overSquare)
{
    for (int i = 0; i < numCamera; ++i) {
        if (c >= 0 && i != c)
            continue;
        CammerWidget* view = window_->cameraWidgets[i];
        view->liveModel->rects[d][0].imageRect = overSquare ? kRegion : kBareRegion;
        view->liveModel->paramB[d][0] = kAreaLimit;
        view->engine->VarTrain(d);
    }
}

bool CycleTest::raiseMoldAlarm()
{
    placeRegion(-1, 1, true);
    setInput(InSafetyDoor, true);
    settle(200);
    pulse(InMoldOpen, 60);
    return waitFor([&] { return window_->uiState == 2; });
}

void CycleTest::withoutAlarmPanel()
{
    services::Hooks& h = services::hooks();
    h.openRegionEditor = nullptr;
    h.regionEditorRestart = nullptr;
    h.regionEditorReDetect = nullptr;
    h.regionEditorSkipMold = nullptr;
}

std::vector<int> CycleTest::wordsSince(int64_t fromNs) const
{
    // The board starts with every output off.
    int current = 0;
    std::vector<int> later;
    for (const iosim::OutputWord& w : boardWords()) {
        if (w.ns < fromNs)
            current = w.word;
        else
            later.push_back(w.word);
    }
    std::vector<int> words{current};
    for (int w : later)
        if (words.back() != w)
            words.push_back(w);
    return words;
}

void CycleTest::setRegionOutput(int output)
{
    for (int i = 0; i < numCamera; ++i)
        window_->cameraWidgets[i]->liveModel->roiOutput[0] = output;
}

// Polls more tightly than moldtest::waitFor: a step of a cycle test may have
// to follow an output within a few milliseconds.
static bool poll(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(500);
    }
    return true;
}

// The deadline is as generous as moldtest::waitFor's (a caller's time-out
// is a floor).
bool CycleTest::waitFor(const std::function<bool()>& condition, int ms)
{
    return poll(condition, std::max(ms, moldtest::kWaitMs));
}

void CycleTest::settle(int ms)
{
    poll([] { return false; }, ms);
}

// Until the IO thread holds the board's new level of input ch: from then on
// the poller takes the change however late it looks (a busy machine may keep
// the IO thread from polling for longer than a short pulse lasts). Not while
// the board is lost or before the program's IO runs.
void CycleTest::waitInputTaken(int ch, bool on)
{
    if (!gpControlIO || !gpControlIO->ioThread)
        return;
    waitFor([&] {
        if (gpControlIO->boardLost())
            return true;
        QMutexLocker lock(pMutexIO);
        return (((gDataIn >> ch) & 1) != 0) == on;
    });
}

int64_t CycleTest::setInput(int ch, bool on)
{
    const int64_t now = iosim::SimBoard::nowNs();
    board_.setInput(ch, on);
    waitInputTaken(ch, on);
    return now;
}

int64_t CycleTest::pulse(int ch, int ms)
{
    const int64_t now = iosim::SimBoard::nowNs();
    board_.setInput(ch, true);
    waitInputTaken(ch, true);
    const double held = CycleTest::ms(now, iosim::SimBoard::nowNs());
    if (held < ms)
        settle(int(ms - held));
    board_.setInput(ch, false);
    waitInputTaken(ch, false);
    return now;
}

bool CycleTest::everyCutAnswered() const
{
    QMutexLocker lock(pMutexIO);
    for (int k = 0; k < EdgeCut::kInputs; ++k)
        if (gEdgeAnswered[k] < gEdgeCuts[k])
            return false;
    return board_.outputs() == gDataOut;
}

bool CycleTest::waitOut(int ch, bool on, int ms)
{
    return waitFor([&] { return out(ch) == on; }, ms);
}

std::vector<iosim::OutputWord> CycleTest::boardWords() const
{
    std::vector<iosim::OutputWord> words = board_.outputWords();
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i].ns <= words[i - 1].ns)
            words[i].ns = words[i - 1].ns + 1;
    return words;
}

int64_t CycleTest::firstWordIn(const std::vector<iosim::OutputWord>& words, int64_t fromNs, int ch, bool on)
{
    for (const iosim::OutputWord& w : words)
        if (w.ns >= fromNs && (((w.word >> ch) & 1) != 0) == on)
            return w.ns;
    return -1;
}

int64_t CycleTest::firstWord(int64_t fromNs, int ch, bool on) const
{
    return firstWordIn(boardWords(), fromNs, ch, on);
}

int64_t CycleTest::firstPublished(int64_t fromNs, int ch, bool on) const
{
    return firstWordIn(published_, fromNs, ch, on);
}

QList<QPair<QString, QString>> CycleTest::records()
{
    window_->FLushAll();
    QList<QPair<QString, QString>> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cycleRecords");
        db.setDatabaseName(path("RECORD.db"));
        if (db.open()) {
            QSqlQuery q("select remarks, recordtype from RECORD", db);
            while (q.next())
                rows << qMakePair(q.value(0).toString(), q.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase("cycleRecords");
    return rows;
}

QStringList CycleTest::recordsOfType(const QString& type)
{
    QStringList out;
    for (const auto& row : records())
        if (row.second == type)
            out << row.first;
    return out;
}

QList<int> CycleTest::countList(const QString& key)
{
    counters::flush(); // written by a thread of its own
    QSettings s(path("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    QList<int> out;
    for (const QVariant& v : s.value(key).toList())
        out << v.toInt();
    return out;
}

int CycleTest::countValue(const QString& key)
{
    counters::flush();
    QSettings s(path("cnt_net/workspace/count.ini"), QSettings::IniFormat);
    return s.value(key, -1).toInt();
}

} // namespace cycletest
