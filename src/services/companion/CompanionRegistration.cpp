// Connects the companion link to the main window through the service hooks,
// and ends the program in order on SIGINT and SIGTERM: the event loop quits,
// the frame copier stops and the shared memory and semaphore are removed, so
// no segment outlives the program.

#include "app/window/ServiceHooks.h"
#include "services/companion/ViewWatch2KSQ.h"
#include "services/hub/KXN_NETMN.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace services {

namespace {

int gSignalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    (void)!::write(gSignalPipe[1], &byte, 1);
}

ViewWatch2KSQ* link()
{
    KXN_NETMN* hub = KXN_NETMN::__instance;
    return hub ? hub->viewWatch2KSQ : nullptr;
}

// SIGINT and SIGTERM become a quit of the event loop (the handler itself
// only writes one byte).
void quitOnSignals()
{
    auto* app = QCoreApplication::instance();
    if (!app || gSignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier]() {
        char byte;
        (void)!::read(gSignalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    // A second signal ends the program at once (nothing may be looping to
    // quit yet, or the quit may hang).
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, []() {
        if (ViewWatch2KSQ* l = link())
            l->shutdown();
    });
}

} // namespace

void registerCompanionLink()
{
    Hooks& h = hooks();
    h.companionRecord = [](const QJsonObject& row) {
        if (ViewWatch2KSQ* l = link())
            l->sndRecordOperate(row);
    };
    h.alarmStart = [](int detection) {
        if (ViewWatch2KSQ* l = link())
            l->sndAlarmStartTiming(detection);
    };
    h.alarmClearMethod = [](int camera, int method) {
        if (ViewWatch2KSQ* l = link())
            l->addClearMethod(camera, method);
    };
    h.alarmEndPending = []() {
        if (ViewWatch2KSQ* l = link())
            l->alarmState = 2;
    };
    h.alarmFinish = []() {
        if (ViewWatch2KSQ* l = link())
            l->sndAlarmFinishTiming();
    };
    h.syncTemplateList = [](const QJsonObject& o) {
        if (ViewWatch2KSQ* l = link())
            l->syncTempList(o);
    };
    quitOnSignals();
}

} // namespace services
