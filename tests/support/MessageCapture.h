#pragma once
// Collects the Qt log lines (qDebug, qInfo, qWarning, ...) of every thread
// while it exists. One capture at a time.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace moldtest {

class MessageCapture {
public:
    // forward: which messages also go on to the handler installed before
    // (none when empty).
    explicit MessageCapture(std::function<bool(QtMsgType)> forward = {});
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList lines() const;
    // Number of lines that contain text.
    int count(const QString& text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

    std::function<bool(QtMsgType)> forward_;
    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

} // namespace moldtest
