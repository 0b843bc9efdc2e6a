// How long the machine cycle waits behind the disk (a benchmark, run by hand).
//
// The real main window with the settings window runs offscreen in a
// temporary installation folder (copied from the staged one) with two
// simulated cameras and the simulated IO board, polled by the program's own
// IO thread; all output contacts normal (clamp cut = output 0 on, alarm =
// output 2 on), mold detection only, delay 0.1 s (0.4 s in the rotation
// case). Run it with the sync-delay interposer (tools/sync-delay) to stand
// for a slow card. Each case runs `rounds` times (default 8):
//
//   confirm: a parameter Confirm with a change, and 20 ms after it began a
//            mold-open edge: edge -> the output word with the clamp cut
//   alarm:   a mold-open edge, an NG verdict: edge -> the output word with
//            the alarm on (the alarm's record is made on the way); 20 ms
//            after that word the door opens: door -> the alarm off
//   rotate:  a mold-open edge, 20 ms later the records' day check finds a
//            new day (the rotation): edge -> the OK verdict's release
//            (beside it the same without a rotation)
//   records: the settings window open on its records page, today's row
//            chosen again every 300 ms (an operator looking at the newest
//            records), the counters cleared with their record every 0.7 s
//            (as the HTTP clear does); a mold-open edge every second, 4 x
//            rounds cycles: edge -> the clamp cut and edge -> the OK
//            verdict's release
//
// Prints one line per case: "result <case> <median ms> <max ms>".
//
//   mold_disk_wait_bench [rounds [case ...]]   (no case named: all of them)

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "detect/CammerRecong.h"
#include "BenchSupport.h"
#include "iosim/SimBoard.h"
#include "lang/LanguageTable.h"
#include "params/ParamDatabase.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "platform/FileCopy.h"
#include "records/OperationRecords.h"
#include "regions/CammerSingleton.h"
#include "settings/window/SettingsRegistration.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/EditBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using bench::firstWord;
using bench::waitFor;

namespace {

constexpr int kClamp = 0;
constexpr int kAlarm = 2;

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// An input changed from another thread `afterMs` after now (the GUI thread
// may be blocked meanwhile); returns the time of the change.
class LaterInput {
public:
    LaterInput(iosim::SimBoard& board, int ch, bool on, int afterMs)
        : thread_([this, &board, ch, on, afterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            at_ = iosim::SimBoard::nowNs();
            board.setInput(ch, on);
        })
    {
    }
    ~LaterInput() { join(); }
    int64_t join()
    {
        if (thread_.joinable())
            thread_.join();
        return at_;
    }

private:
    int64_t at_ = 0;
    std::thread thread_;
};

void report(const char* name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("result %s none\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("result %s %.1f %.1f  (n=%zu)\n", name, v[v.size() / 2], v.back(), v.size());
}

void setRegionLimit(ZaZoDadada* w, int limit)
{
    for (int c = 0; c < numCamera; ++c)
        w->cameraWidgets[c]->liveModel->paramB[1][0] = limit;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MOLD_RECORD_COMMANDS", "1");
    QApplication app(argc, argv);
    platform::CommandRunner::setRecording(true);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QSet<QString> only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    const auto runs = [&only](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    const QString stage = qEnvironmentVariableIsSet("MOLD_STAGE_DIR") ? qEnvironmentVariable("MOLD_STAGE_DIR")
                                                                      : QStringLiteral(MOLD_STAGE_DIR_DEFAULT);
    QTemporaryDir dir;
    if (!dir.isValid() || !filecopy::copyTree(stage, dir.path())) {
        std::fprintf(stderr, "cannot prepare an installation folder from %s\n", qPrintable(stage));
        return 1;
    }
    QDir::setCurrent(dir.path());
    FillLanguageTable();

    QDir().mkpath("Plugins/Cameras/simimages");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(60, 60, 60));
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(100, 100, 40, 40), Qt::white);
    }
    picture.save("Plugins/Cameras/simimages/bench.png");
    bench::writeSimCameras(2, 320, 240);
    {
        params::openParamDatabase(QStringLiteral("PARAM.db"), QStringLiteral("dbIn"));
        WizardPara p;
        p.LoadDatafromFile();
        bench::standardMoldOnly(p);
        p.isDoorClearsAlarm = 0;
        p.picNumOK = 0;
        p.picNumNG = 0;
        p.isStatistics = 0;
        p.SaveDatatoFile();
    }
    params::closeParamDatabase(QStringLiteral("dbIn"));

    iosim::SimBoard board;
    if (!board.start(QDir::current().absoluteFilePath("ttyIO").toStdString())) {
        std::fprintf(stderr, "simulated board: %s\n", board.error().c_str());
        return 1;
    }
    qputenv("MOLD_SERIAL_DEVICE", board.devicePath().c_str());
    settings::registerHooks();

    // Every box is answered YES at once.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->done(QDialog::Accepted);
    });
    answer.start(5);
    auto* w = new ZaZoDadada(nullptr);
    w->show();
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = w->cameraWidgets[c];
        bench::oneWhiteRegion(view, QRect(80, 80, 80, 80));
    }
    gpControlIO->InitIOThread(w);
    board.setInput(1, true); // the door closed
    pause(1500);

    // A Confirm with a change, a mold-open edge 20 ms after it began.
    std::vector<double> confirmCut;
    for (int i = 0; i < (runs("confirm") ? rounds : 0); ++i) {
        w->SlotSystemPara();
        auto* s = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
        if (!s)
            break;
        s->delayBox[1]->setValue(i % 2 ? 1 : 2);
        LaterInput edge(board, 0, true, 20);
        s->accept();
        const int64_t at = edge.join();
        if (waitFor([&] { return firstWord(board, at, kClamp, true) > 0; }, 10000))
            confirmCut.push_back(double(firstWord(board, at, kClamp, true) - at) / 1e6);
        waitFor([&] { return !s->isVisible(); }, 10000);
        waitFor([&] { return firstWord(board, at, kClamp, false) > 0; }, 10000);
        board.setInput(0, false);
        pause(1500); // the disk catches up
    }

    // An NG alarm, the door opened 20 ms after its output word.
    std::vector<double> alarmDoor, edgeAlarm;
    for (int i = 0; i < (runs("alarm") ? rounds : 0); ++i) {
        setRegionLimit(w, 10); // NG
        const int64_t edge = iosim::SimBoard::nowNs();
        // The door is opened by a thread of its own 20 ms after the alarm's
        // word reached the board (this thread may be busy then).
        std::atomic<int64_t> opened{0};
        std::atomic<bool> give{false};
        std::thread door([&] {
            while (!give && firstWord(board, edge, kAlarm, true) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (give)
                return;
            const int64_t alarmAt = firstWord(board, edge, kAlarm, true);
            while (iosim::SimBoard::nowNs() < alarmAt + 20000000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            opened = iosim::SimBoard::nowNs();
            board.setInput(1, false);
        });
        board.setInput(0, true);
        if (!waitFor([&] { return opened.load() != 0; }, 10000)) {
            give = true;
            door.join();
            std::fprintf(stderr, "round %d: no alarm\n", i + 1);
            break;
        }
        door.join();
        edgeAlarm.push_back(double(firstWord(board, edge, kAlarm, true) - edge) / 1e6);
        if (waitFor([&] { return firstWord(board, opened, kAlarm, false) > 0; }, 10000))
            alarmDoor.push_back(double(firstWord(board, opened, kAlarm, false) - opened) / 1e6);
        setRegionLimit(w, 100000); // the part taken away
        pause(200);
        board.setInput(1, true); // checked again: OK, released
        waitFor([&] { return (board.outputs() & ((1 << kClamp) | (1 << kAlarm))) == 0; }, 10000);
        board.setInput(0, false);
        pause(1500);
    }

    // A release during the records' rotation (and without one).
    std::vector<double> rotated, plain;
    for (int i = 0; i < (runs("rotate") ? 2 * rounds : 0); ++i) {
        const bool rotate = i % 2 == 0;
        if (rotate) {
            QFile date("time.txt");
            date.open(QIODevice::WriteOnly | QIODevice::Truncate);
            date.write("2000-01-01");
            date.close();
            w->records()->loadRecordDate();
        }
        const int64_t edge = iosim::SimBoard::nowNs();
        board.setInput(0, true);
        if (rotate)
            QTimer::singleShot(20, w, [w] { w->SlotCheckDate(); });
        if (waitFor([&] { return firstWord(board, edge, kClamp, true) > 0; }, 10000)) {
            const int64_t cut = firstWord(board, edge, kClamp, true);
            if (waitFor([&] { return firstWord(board, cut, kClamp, false) > 0; }, 10000))
                (rotate ? rotated : plain).push_back(double(firstWord(board, cut, kClamp, false) - edge) / 1e6);
        }
        board.setInput(0, false);
        pause(1500);
    }

    // The records page open beside cycles, clears and records.
    std::vector<double> pageCut, pageRelease;
    if (runs("records")) {
        w->SlotSystemPara();
        auto* s = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
        if (s) {
            s->SlotToRecord();
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, s, [s] {
                if (s->dayList->count() > 0)
                    s->UpdateRecord(s->dayList->item(0));
            });
            look.start(300);
            QTimer clear;
            QObject::connect(&clear, &QTimer::timeout, w, [w] {
                counters::clearAll();
                w->CountWrite();
                w->InsertRecord(QStringLiteral("API: clear"), QStringLiteral("API"));
            });
            clear.start(700);
            for (int i = 0; i < 4 * rounds; ++i) {
                const int64_t edge = iosim::SimBoard::nowNs();
                board.setInput(0, true);
                if (waitFor([&] { return firstWord(board, edge, kClamp, true) > 0; }, 10000)) {
                    const int64_t cut = firstWord(board, edge, kClamp, true);
                    pageCut.push_back(double(cut - edge) / 1e6);
                    if (waitFor([&] { return firstWord(board, cut, kClamp, false) > 0; }, 10000))
                        pageRelease.push_back(double(firstWord(board, cut, kClamp, false) - edge) / 1e6);
                }
                board.setInput(0, false);
                // The next edge a second after this one.
                const int64_t next = edge + 1000000000LL;
                waitFor([&] { return iosim::SimBoard::nowNs() >= next; }, 2000);
            }
            look.stop();
            clear.stop();
            s->hide();
        }
    }

    report("confirm->cut", confirmCut);
    report("edge->alarm", edgeAlarm);
    report("alarm-door->off", alarmDoor);
    report("rotation-release", rotated);
    report("plain-release", plain);
    report("page-edge->cut", pageCut);
    report("page-edge->release", pageRelease);
    delete w;
    board.stop();
    return 0;
}
