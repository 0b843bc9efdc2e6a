#pragma once
// Line input and output of the transport drivers: commands arrive as one
// JSON object per line on stdin, events leave as one compact JSON object per
// line on stdout (flushed at once, so a peer process sees each event as it
// happens).

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace driverio {

inline void emitEvent(const QJsonObject& event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

inline void emitError(const QString& text)
{
    emitEvent(QJsonObject{{"event", "error"}, {"text", text}});
}

// Reads stdin in the event loop of the calling thread and hands every
// complete line to onLine; onEnd runs once when stdin is closed.
class StdinLines : public QObject {
public:
    StdinLines(std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
        : onLine_(std::move(onLine))
        , onEnd_(std::move(onEnd))
        , notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this]() { readSome(); });
    }

private:
    void readSome()
    {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return; // nothing after all: the notifier fires again
        if (n <= 0) {
            notifier_.setEnabled(false);
            if (!pending_.isEmpty())
                onLine_(pending_);
            pending_.clear();
            onEnd_();
            return;
        }
        pending_.append(buf, int(n));
        int nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            QByteArray line = pending_.left(nl);
            pending_.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                onLine_(line);
        }
    }

    std::function<void(const QByteArray&)> onLine_;
    std::function<void()> onEnd_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

// Parses one command line; false (and an error event) when it is not a
// JSON object.
inline bool parseCommand(const QByteArray& line, QJsonObject& out)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        emitError(QStringLiteral("not a JSON object: ") + QString::fromUtf8(line.left(200)));
        return false;
    }
    out = doc.object();
    return true;
}

} // namespace driverio
