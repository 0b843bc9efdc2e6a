#include "app/window/ProgramEnd.h"

#include "app/window/Counters.h"

#include "app/io/ControlPort.h"
#include "app/io/PanelControl.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "detect/EngineRuns.h"
#include "params/ParamSaver.h"
#include "records/OperationRecords.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace programend {

namespace {

std::atomic<bool> gStopped{false};
QtMessageHandler gPreviousHandler = nullptr;
// What Qt said while the application object was made (held, passed on once
// it stands). Plain pointers: nothing here is torn down at exit.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
QList<HeldMessage>* gHeld = nullptr;

QString programName(char** argv)
{
    return argv && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("mold_monitor");
}

void printUsage(FILE* to, const QString& program)
{
    std::fprintf(to,
                 "usage: %s [Qt options, e.g. -platform offscreen]\n"
                 "Runs the mold monitor in its installation folder (the working directory).\n"
                 "It takes no options of its own; Qt's own (-platform, -display, -style, ...) go to Qt.\n"
                 "Without a display: set DISPLAY, or QT_QPA_PLATFORM=offscreen, or try it with bash tools/demo.\n",
                 program.toLocal8Bit().constData());
}

void constructionHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        // What Qt said on the way (why the display did not open) first.
        if (gHeld) {
            for (const HeldMessage& m : *gHeld)
                std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
        }
        std::fprintf(stderr,
                     "mold_monitor: no display to show the monitor on (DISPLAY=\"%s\", QT_QPA_PLATFORM=\"%s\"): "
                     "set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen, or run bash tools/demo\n",
                     display.constData(), platform.constData());
        std::fflush(stderr);
        ::_exit(kStatusNoDisplay);
    }
    if (type == QtFatalMsg) {
        // Any other fatal message goes its usual way (Qt aborts after it).
        if (gPreviousHandler)
            gPreviousHandler(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    if (gHeld)
        gHeld->append({type, text});
}

// The names of the process's threads now (the GUI thread's first), for the
// log: what is left once the orderly stop is done.
QString threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return names.join(QStringLiteral(", "));
}

void onProcessExit()
{
    if (gStopped)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return; // only the GUI thread can stop the others
    std::fprintf(stderr, "mold_monitor: the program ends without its own stop (display connection broken?): "
                         "stopping its threads\n");
    stopAll(QStringLiteral("process exit"));
}

} // namespace

int helpRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-help") == 0) {
            printUsage(stdout, programName(argv));
            return kStatusQuit;
        }
    }
    return -1;
}

int checkLeftOptions(int argc, char** argv)
{
    if (argc <= 1)
        return -1;
    const QString program = programName(argv);
    std::fprintf(stderr, "%s: unknown option or argument \"%s\"\n", program.toLocal8Bit().constData(), argv[1]);
    printUsage(stderr, program);
    return kStatusUsage;
}

void beginConstruction()
{
    if (!gHeld)
        gHeld = new QList<HeldMessage>();
    gPreviousHandler = qInstallMessageHandler(constructionHandler);
}

void endConstruction()
{
    qInstallMessageHandler(gPreviousHandler);
    if (!gHeld)
        return;
    const QList<HeldMessage> held = *gHeld;
    gHeld->clear();
    for (const HeldMessage& m : held) {
        switch (m.type) {
        case QtDebugMsg: qDebug().noquote() << m.text; break;
        case QtInfoMsg: qInfo().noquote() << m.text; break;
        case QtWarningMsg: qWarning().noquote() << m.text; break;
        default: qCritical().noquote() << m.text; break;
        }
    }
}

void install(QObject* app)
{
    platform::catchQuitSignals(app, [](int signal) {
        qInfo().noquote() << QStringLiteral("signal %1 received: the program stops (status %2)")
                                     .arg(signal)
                                     .arg(signalStatus(signal));
        QCoreApplication::exit(signalStatus(signal));
    });
    setExitPreparation([](int status) { stopAll(QStringLiteral("exit with status %1").arg(status)); });
    armExitGuard();
    // Once the event loop runs, the guard goes after everything made during
    // start-up.
    QTimer::singleShot(0, app, [] { armExitGuard(); });
}

void armExitGuard()
{
    // What is made at first use is torn down at the process exit before the
    // guards armed earlier run. The picture codecs are first used by the
    // writer thread, which may still be encoding when the exit comes: make
    // them now, so that the guard stops the writer before they go.
    static const bool codecsMade = [] {
        std::vector<uchar> jpeg;
        return cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)), jpeg);
    }();
    (void)codecsMade;
    std::atexit(onProcessExit);
}

int requestedStatus()
{
    const int signal = platform::quitSignal();
    return signal > 0 ? signalStatus(signal) : -1;
}

bool stopped()
{
    return gStopped;
}

void stopAll(const QString& why)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return;
    if (gStopped.exchange(true))
        return;
    qInfo().noquote() << "program end (" + why + "): stopping every thread";

    // No more input changes, no Modbus requests into the GUI thread.
    if (gpControlIO)
        gpControlIO->stopIOThread();
    if (gpWin)
        gpWin->modbusServer.reset();
    // The writer before the mirror it feeds and the hub it reports to.
    const services::Hooks& hooks = services::hooks();
    if (hooks.stopWriterThread)
        hooks.stopWriterThread();
    if (hooks.stopStorageThreads)
        hooks.stopStorageThreads();
    // The counters' last state: through the statistics thread (stopped
    // after its queue) into the count file writer, which writes it and ends.
    if (gpWin)
        gpWin->CountWrite();
    if (hooks.stopStatistics)
        hooks.stopStatistics();
    counters::stopWriter();
    if (hooks.stopRemoteServices)
        hooks.stopRemoteServices();
    // The parameter saver and the records' writer store what they were
    // handed (the records of the stop among it) and end.
    params::stopSaver();
    if (gpWin && gpWin->records())
        gpWin->records()->stopWriter();
    detect::stopEngineWorkers();
    if (!QThreadPool::globalInstance()->waitForDone(10000))
        qWarning() << "program end: a job of the global thread pool is still running";
    // What is left are the GUI thread and the threads of Qt and the libraries
    // (which end with the process), never one of the program's own.
    qInfo().noquote() << "program end: every thread of the program stopped and joined; still in the process:"
                      << threadNames() << "(the GUI thread and those of Qt and its libraries)";
}

} // namespace programend
