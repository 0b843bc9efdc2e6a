#pragma once
// Takes whole HTTP/1.1 messages (head and Content-Length body) off the front
// of a receive buffer: enough for the stand-in companion and the tests' fake
// companion, which only need the start line, the User-Agent and the body.

#include <QByteArray>
#include <QList>

struct HttpFrame {
    QByteArray startLine; // "POST /path HTTP/1.1" or "HTTP/1.1 200 OK"
    QByteArray agent;     // User-Agent
    QByteArray body;
    bool isReply() const { return startLine.startsWith("HTTP/"); }
    QByteArray path() const { return startLine.split(' ').value(1); }
};

// Removes the first complete message from buf into frame; false (buf
// unchanged) while it is incomplete.
inline bool takeHttpFrame(QByteArray& buf, HttpFrame& frame)
{
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    HttpFrame f;
    int length = 0;
    for (const QByteArray& raw : lines.mid(1)) {
        const QByteArray line = raw.trimmed();
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "user-agent")
            f.agent = value;
        else if (name == "content-length")
            length = value.toInt();
    }
    if (length < 0 || buf.size() < end + 4 + length)
        return false;
    f.startLine = lines.value(0).trimmed();
    f.body = buf.mid(end + 4, length);
    buf.remove(0, end + 4 + length);
    frame = f;
    return true;
}
