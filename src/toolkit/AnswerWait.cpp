#include "toolkit/AnswerWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtDebug>

#include <cstring>
#include <deque>

namespace toolkit {
namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> work;
    const char* name;
};

// The GUI thread's own (no lock).
int sBoxes = 0;             // boxes waiting for the operator
std::deque<Waiting> sQueue; // work handed over while one waited
bool sPosted = false;       // a run of the queue is posted
bool sRunning = false;      // the queue is being run

bool inGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runQueue();

void postRun()
{
    if (sPosted || !QCoreApplication::instance())
        return;
    sPosted = true;
    // Queued: the code that asked goes on with the answer first.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runQueue, Qt::QueuedConnection);
}

void runQueue()
{
    sPosted = false;
    if (sRunning)
        return; // the run below goes on with what is left
    sRunning = true;
    // A work that asks again holds the rest until that answer too.
    while (sBoxes == 0 && !sQueue.empty()) {
        Waiting next = std::move(sQueue.front());
        sQueue.pop_front();
        if (next.context && next.work)
            next.work();
    }
    sRunning = false;
}

} // namespace

AnswerWait::AnswerWait()
{
    ++sBoxes;
}

AnswerWait::~AnswerWait()
{
    if (--sBoxes == 0 && !sQueue.empty())
        postRun();
}

bool answerAwaited()
{
    return sBoxes > 0;
}

bool afterAnswers(QObject* context, std::function<void()> work, const char* name)
{
    if (!inGuiThread()) {
        qWarning() << "afterAnswers called outside the GUI thread; handed to it";
        QPointer<QObject> guard(context);
        const char* kept = name;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, work = std::move(work), kept]() mutable {
                if (guard)
                    afterAnswers(guard, std::move(work), kept);
            },
            Qt::QueuedConnection);
        return false;
    }
    // Work handed over before runs first.
    if (sBoxes == 0 && sQueue.empty()) {
        if (work)
            work();
        return true;
    }
    if (name) {
        for (const Waiting& w : sQueue)
            if (w.name && std::strcmp(w.name, name) == 0 && w.context == context)
                return false;
    }
    sQueue.push_back({context, std::move(work), name});
    if (sBoxes == 0)
        postRun();
    return false;
}

int workAfterAnswers()
{
    return int(sQueue.size());
}

} // namespace toolkit
