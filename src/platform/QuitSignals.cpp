#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int gPipe[2] = {-1, -1};
std::atomic<int> gSignal{0};
QSocketNotifier* gNotifier = nullptr;
std::function<void(int)>* gCallback = nullptr;

void setHandlers(void (*handler)(int), int flags);

void onQuitSignal(int sig)
{
    const int saved = errno;
    // Any further quit signal takes its default action (sigaction is
    // async-signal-safe).
    setHandlers(SIG_DFL, 0);
    int none = 0;
    gSignal.compare_exchange_strong(none, sig);
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

void setHandlers(void (*handler)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    sa.sa_flags = flags;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

} // namespace

bool catchQuitSignals(QObject* context, std::function<void(int signal)> onSignal)
{
    if (!context || gNotifier)
        return false;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    gCallback = new std::function<void(int)>(std::move(onSignal));
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, context);
    QObject::connect(gNotifier, &QSocketNotifier::activated, context, [] {
        unsigned char byte = 0;
        int first = 0;
        while (::read(gPipe[0], &byte, 1) == 1)
            if (first == 0)
                first = byte;
        if (first == 0)
            return;
        // One call per run: the stop is under way.
        gNotifier->setEnabled(false);
        if (gCallback && *gCallback)
            (*gCallback)(first);
    });
    QObject::connect(gNotifier, &QObject::destroyed, [] { gNotifier = nullptr; });
    setHandlers(onQuitSignal, SA_RESTART);
    return true;
}

int quitSignal()
{
    return gSignal.load();
}

void releaseQuitSignals()
{
    setHandlers(SIG_DFL, 0);
    delete gNotifier;
    gNotifier = nullptr;
    delete gCallback;
    gCallback = nullptr;
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    gSignal = 0;
}

} // namespace platform
