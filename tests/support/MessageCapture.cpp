#include "MessageCapture.h"

#include <mutex>

namespace moldtest {

namespace {

std::mutex& captureMutex()
{
    static std::mutex m;
    return m;
}

MessageCapture*& currentCapture()
{
    static MessageCapture* c = nullptr;
    return c;
}

} // namespace

MessageCapture::MessageCapture(std::function<bool(QtMsgType)> forward) : forward_(std::move(forward))
{
    std::lock_guard<std::mutex> lock(captureMutex());
    currentCapture() = this;
    previous_ = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previous_);
    std::lock_guard<std::mutex> lock(captureMutex());
    currentCapture() = nullptr;
}

QStringList MessageCapture::lines() const
{
    std::lock_guard<std::mutex> lock(captureMutex());
    return lines_;
}

int MessageCapture::count(const QString& text) const
{
    std::lock_guard<std::mutex> lock(captureMutex());
    int n = 0;
    for (const QString& l : lines_)
        n += l.contains(text) ? 1 : 0;
    return n;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    QtMessageHandler forwardTo = nullptr;
    {
        std::lock_guard<std::mutex> lock(captureMutex());
        MessageCapture* c = currentCapture();
        if (!c)
            return;
        c->lines_ << msg;
        if (c->forward_ && c->forward_(type))
            forwardTo = c->previous_;
    }
    // Outside the lock: the previous handler may log again.
    if (forwardTo)
        forwardTo(type, context, msg);
}

} // namespace moldtest
