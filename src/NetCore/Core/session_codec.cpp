#include "NetCore/Core/session_codec.h"

#include "NetCore/Public/publictools.h"

#include <QDateTime>
#include <QDebug>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

#include <opencv2/core.hpp>

#include <climits>
#include <cstring>
#include <ctime>

namespace {

const int kPiece = 65536;
// In-memory bodies up to this size are written with their head in one piece.
const int kMemoryBodyInline = 4 * kPiece;

// Local time as "yyyyMMdd_hhmmss_zzz"; the date part is cached per second,
// since formatting a local time is costly and uuids are made per message.
QString localStampText()
{
    thread_local qint64 cachedSec = -1;
    thread_local QByteArray cachedPrefix;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 sec = ms / 1000;
    if (sec != cachedSec) {
        time_t t = static_cast<time_t>(sec);
        struct tm tmv;
        localtime_r(&t, &tmv);
        char buf[32];
        strftime(buf, sizeof(buf), "%Y%m%d_%H%M%S_", &tmv);
        cachedPrefix = buf;
        cachedSec = sec;
    }
    char msbuf[8];
    snprintf(msbuf, sizeof(msbuf), "%03d", static_cast<int>(ms % 1000));
    return QString::fromLatin1(cachedPrefix + QByteArray(msbuf));
}

// Removes CR, LF and every other control character and blank: what ends up
// here is echoed into header lines of replies.
QString stripBlanks(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        out.append(c);
    }
    return out;
}

// A header field name: one or more token characters.
bool isFieldName(const QStringRef& name)
{
    static const char kExtra[] = "!#$%&'*+-.^_`|~";
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum && (u >= 0x80 || u == 0 || !std::strchr(kExtra, char(u))))
            return false;
    }
    return !name.isEmpty();
}

// Header values we write never carry a line break.
QString noBreaks(const QString& s)
{
    if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) && !s.contains(QChar(0)))
        return s;
    QString out = s;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.remove(QChar(0));
    return out;
}

QByteArray compactJson(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Send statistics of multipart messages, shared by every writer.
struct MatSendStats {
    QMutex mutex;
    qint64 sendtimes = 0;
    double storage_all = 0;
    double min_time = 0;
    double max_time = 0;
    qint64 roundtimes = 0;
};
MatSendStats& matStats()
{
    static MatSendStats s;
    return s;
}

void updateMatStats(qint64 before, qint64 after)
{
    MatSendStats& s = matStats();
    QMutexLocker lock(&s.mutex);
    if (s.roundtimes == 0)
        s.roundtimes = gettimeofday_ms();
    const double t = (after - before) / 1000.0;
    s.storage_all += t;
    s.min_time = s.min_time == 0 ? t : std::min(s.min_time, t);
    s.max_time = s.max_time == 0 ? t : std::max(s.max_time, t);
    s.sendtimes += 1;
    if (s.sendtimes % 100 == 0) {
        const qint64 old = s.roundtimes;
        s.roundtimes = gettimeofday_ms();
        const double span = (s.roundtimes - old) / 100.0;
        const double fps = span > 0 ? 1000.0 / span : 0.0;
        qInfo() << "ImgSend_Report --send:" << QString("(%1)").arg(s.storage_all / 100, 0, 'f', 3)
                << "--min/max:"
                << QString("(%1 / %2)").arg(s.min_time, 0, 'f', 3).arg(s.max_time, 0, 'f', 3)
                << "--fps:" << fps;
        s.storage_all = 0;
        s.min_time = 0;
        s.max_time = 0;
    }
}

} // namespace

QString netcore_local_stamp()
{
    return localStampText();
}

QString netcore_peer_text(const QHostAddress& address)
{
    QString t = address.toString();
    t.remove(QStringLiteral("::ffff:"));
    return t;
}

// ---------------------------------------------------------------- writer

QAtomicInt SCI_ExecObj_Send::_increase_index_task(0);

SCI_ExecObj_Send::SCI_ExecObj_Send() = default;

SCI_ExecObj_Send::SCI_ExecObj_Send(const CTask_FormData& task)
    : formData(task)
{
    if (formData.uuid.isEmpty()) {
        const int n = _increase_index_task.fetchAndAddOrdered(1) + 1;
        formData.uuid = QStringLiteral("zivodode#") + localStampText() + QLatin1Char('#') + QString::number(n);
    }
    createTime = gettimeofday_ms();
}

SCI_ExecObj_Send::SCI_ExecObj_Send(const SCI_ExecObj_Send& o)
    : createTime(o.createTime)
    , formData(o.formData)
    , socket(nullptr)
{
}

SCI_ExecObj_Send::~SCI_ExecObj_Send() = default;

QString SCI_ExecObj_Send::boundary()
{
    return QStringLiteral("------------------------tcpservreactor");
}

QByteArray SCI_ExecObj_Send::replyJson(int code, const QString& msg, const QJsonObject& result)
{
    QJsonObject o;
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("msg"), msg);
    o.insert(QStringLiteral("result"), result);
    return compactJson(o);
}

QByteArray SCI_ExecObj_Send::buildHead(qint64 contentLength, const QString& peerHost, quint16 peerPort, bool withType)
{
    // The start line comes first: it may set code and msg of 404/503 replies.
    QString h = noBreaks(formData.getResponseFirstLine());
    h.reserve(256);
    h += QStringLiteral("\r\nHOST: ") + noBreaks(peerHost) + QLatin1Char(':') + QString::number(peerPort);
    h += QStringLiteral("\r\nUser-Agent: ") + noBreaks(formData.uuid);
    if (withType) {
        h += QStringLiteral("\r\nContent-Type: ") + noBreaks(formData.contentType);
        if (formData.getTaskPkgType() == TaskPkg_Mat)
            h += QStringLiteral(";boundary=") + boundary();
    }
    if (!formData.deviceId.isEmpty())
        h += QStringLiteral("\r\nDevice-ID: ") + noBreaks(formData.deviceId);
    h += QStringLiteral("\r\nContent-Length: ") + QString::number(contentLength);
    for (auto it = formData.headers.constBegin(); it != formData.headers.constEnd(); ++it)
        h += QStringLiteral("\r\n") + noBreaks(it.key()) + QStringLiteral(": ") + noBreaks(it.value());
    h += QStringLiteral("\r\n\r\n");
    return h.toUtf8();
}

QList<QByteArray> SCI_ExecObj_Send::multipartPieces(const CTask_FormData& task)
{
    const QByteArray B = boundary().toUtf8();
    const QByteArray crlf("\r\n");
    // Boundary line and part head up to the empty line before the content.
    auto partHead = [&](const QString& name, const char* type) -> QByteArray {
        return B + crlf + "Content-Disposition: form-data; name=\"" + name.toUtf8() + '"' + crlf
            + "Content-Type: " + type + crlf + crlf;
    };
    QList<QByteArray> pieces;
    for (auto it = task.fields.constBegin(); it != task.fields.constEnd(); ++it) {
        if (it.value().userType() != QMetaType::QJsonObject)
            continue;
        pieces << (partHead(noBreaks(it.key()), "application/json")
                   + compactJson(it.value().toJsonObject()) + crlf);
    }
    for (auto it = task.images.constBegin(); it != task.images.constEnd(); ++it) {
        cv::Mat img = it.value();
        if (img.empty() || img.depth() != CV_8U) {
            qWarning() << "multipart: image" << it.key() << "is empty or not 8-bit; left out";
            continue;
        }
        if (!img.isContinuous())
            img = img.clone();
        const QString key = noBreaks(it.key());
        QJsonObject info;
        info.insert(QStringLiteral("datakey"), key);
        info.insert(QStringLiteral("channels"), img.channels());
        info.insert(QStringLiteral("data_type"), QStringLiteral("data_type"));
        info.insert(QStringLiteral("size_width"), img.cols);
        info.insert(QStringLiteral("size_height"), img.rows);
        pieces << (partHead(key + QStringLiteral("-info"), "application/json") + compactJson(info) + crlf);
        const qint64 n = qint64(img.channels()) * img.cols * img.rows;
        QByteArray part = partHead(key, "application/octet-stream");
        part.append(reinterpret_cast<const char*>(img.data), int(n));
        part.append(crlf);
        pieces << part;
    }
    pieces << (B + crlf);
    return pieces;
}

HttpWireMessage SCI_ExecObj_Send::serialize(const QString& peerHost, quint16 peerPort)
{
    HttpWireMessage wire;
    const bool isReply = formData.url.isEmpty();
    auto jsonBody = [&]() -> QByteArray {
        if (isReply) {
            // Computing the start line first fixes code and msg of 404/503.
            formData.getResponseFirstLine();
            return replyJson(formData.code, formData.msg, formData.json);
        }
        return formData.json.isEmpty() ? QByteArray("{}") : compactJson(formData.json);
    };

    switch (formData.getTaskPkgType()) {
    case TaskPkg_Json: {
        formData.contentType = QStringLiteral("application/json");
        const QByteArray body = jsonBody();
        wire.bytes = buildHead(body.size(), peerHost, peerPort, true) + body;
        break;
    }
    case TaskPkg_Mat: {
        formData.contentType = QStringLiteral("multipart/form-data");
        const qint64 before = gettimeofday_ms();
        const QList<QByteArray> pieces = multipartPieces(formData);
        qint64 len = 0;
        for (const QByteArray& p : pieces)
            len += p.size();
        wire.bytes = buildHead(len, peerHost, peerPort, true);
        wire.bytes.reserve(int(wire.bytes.size() + len));
        for (const QByteArray& p : pieces)
            wire.bytes += p;
        updateMatStats(before, gettimeofday_ms());
        break;
    }
    case TaskPkg_File: {
        if (formData.contentType.isEmpty())
            formData.contentType = QStringLiteral("application/octet-stream");
        const QString path = formData.files.firstKey();
        const QByteArray bytes = formData.files.first();
        bool served = false;
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            auto f = QSharedPointer<QFile>::create(path);
            if (f->open(QIODevice::ReadOnly)) {
                wire.fileSize = f->size();
                wire.file = f;
                wire.bytes = buildHead(wire.fileSize, peerHost, peerPort, true);
                served = true;
            } else {
                qWarning() << "file body: cannot open" << path << f->errorString();
            }
        } else if (path.isEmpty() && !bytes.isEmpty()) {
            wire.bytes = buildHead(bytes.size(), peerHost, peerPort, true);
            if (bytes.size() <= kMemoryBodyInline) {
                wire.bytes += bytes;
            } else {
                // A large body goes out piece by piece from the one copy the
                // record holds, never copied whole into the socket's buffer.
                auto buffer = QSharedPointer<QBuffer>::create();
                buffer->setData(bytes);
                buffer->open(QIODevice::ReadOnly);
                wire.fileSize = bytes.size();
                wire.file = buffer;
            }
            served = true;
        }
        if (!served) {
            // Nothing to send: answer with the JSON error form instead, so
            // the peer is never left waiting for a body that won't come.
            formData.files.clear();
            formData.images.clear();
            formData.code = 1;
            formData.msg = QStringLiteral("未查询到需要获取的图片文件");
            formData.contentType = QStringLiteral("application/json");
            const QByteArray body = jsonBody();
            wire.bytes = buildHead(body.size(), peerHost, peerPort, true) + body;
        }
        break;
    }
    default: {
        const QByteArray body = isReply ? jsonBody() : QByteArray();
        wire.bytes = buildHead(body.size(), peerHost, peerPort, false) + body;
        break;
    }
    }
    return wire;
}

void SCI_ExecObj_Send::SerializeWrite(QTcpSocket* s)
{
    socket = s;
    if (!s || s->state() != QAbstractSocket::ConnectedState) {
        socket = nullptr;
        return;
    }
    HttpWireMessage wire = serialize(netcore_peer_text(s->peerAddress()), s->peerPort());
    s->write(wire.bytes);
    if (wire.file) {
        qint64 left = wire.fileSize;
        while (left > 0) {
            const QByteArray piece = wire.file->read(std::min<qint64>(left, kPiece));
            if (piece.isEmpty())
                break;
            s->write(piece);
            left -= piece.size();
        }
    }
    socket = nullptr;
}

// ---------------------------------------------------------------- parser

SCI_ExecObj_Recv::SCI_ExecObj_Recv(const QByteArray& headBlock, int sessionId_)
    : SCI_ExecObj_Recv_Base(sessionId_)
{
    const int nul = headBlock.indexOf('\0');
    head = QString::fromUtf8(nul >= 0 ? headBlock.left(nul) : headBlock);
    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);

    if (lines.isEmpty()) {
        fail(400, QStringLiteral("malformed start line"));
    } else {
        const QString& start = lines.first();
        bool ctl = false;
        for (QChar c : start)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                ctl = true;
        const QStringList words = start.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (ctl) {
            fail(400, QStringLiteral("malformed start line"));
        } else if (start.startsWith(QLatin1String("HTTP/1.1 ")) || start.startsWith(QLatin1String("HTTP/1.0 "))) {
            method = QStringLiteral("Response");
            bool ok = false;
            const int code = words.size() >= 2 && words[1].size() == 3 ? words[1].toInt(&ok) : 0;
            if (!ok || code < 100)
                fail(400, QStringLiteral("malformed status line"));
        } else if (words.size() == 3
                   && (words[2] == QLatin1String("HTTP/1.1") || words[2] == QLatin1String("HTTP/1.0"))) {
            bool token = !words[0].isEmpty();
            for (QChar c : words[0])
                if (!(c.isLetter() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_'))
                    token = false;
            if (!token) {
                fail(400, QStringLiteral("malformed start line"));
            } else {
                method = words[0];
                url = words[1];
                if (words[2] == QLatin1String("HTTP/1.0"))
                    closeAfter_ = true;
            }
        } else {
            fail(400, QStringLiteral("malformed start line"));
        }
    }

    bool haveLength = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Field lines are read strictly: a continuation line, a line without
        // a colon or a name with blanks or other non-token characters would
        // be read differently by another reader of the same bytes (a proxy,
        // a client), which is how a second request gets smuggled through.
        if (line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t')) {
            fail(400, QStringLiteral("folded header line"));
            continue;
        }
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0 || !isFieldName(line.leftRef(colon))) {
            fail(400, QStringLiteral("malformed header line"));
            continue;
        }
        const QStringRef name = line.leftRef(colon);
        const QString value = line.mid(colon + 1).trimmed();
        auto is = [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
        if (is("User-Agent")) {
            uuid = stripBlanks(value);
        } else if (is("Content-Type")) {
            contentType = stripBlanks(value);
        } else if (is("User-ID")) {
            userId = stripBlanks(value);
        } else if (is("Content-Length")) {
            bool digits = !value.isEmpty() && value.size() <= 18;
            for (QChar c : value)
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    digits = false;
            const qint64 n = digits ? value.toLongLong() : -1;
            if (!digits || (haveLength && n != contentLength64_)) {
                fail(400, QStringLiteral("malformed Content-Length"));
            } else {
                haveLength = true;
                contentLength64_ = n;
            }
        } else if (is("Transfer-Encoding")) {
            // A response may come chunked (an HTTP/1.1 peer answers so when
            // it does not know the length beforehand); a request may not.
            if (method == QLatin1String("Response") && value.compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0
                && !chunked_)
                chunked_ = true;
            else if (value.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0)
                fail(501, QStringLiteral("unsupported Transfer-Encoding"));
        } else if (is("Expect")) {
            if (value.compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0)
                expectContinue_ = true;
        } else if (is("Connection")) {
            for (const QString& t : value.split(QLatin1Char(',')))
                if (t.trimmed().compare(QLatin1String("close"), Qt::CaseInsensitive) == 0)
                    closeAfter_ = true;
        }
    }
    // Both a length and chunks: one reader would take the one, another the
    // other, so the message's end is not known.
    if (chunked_ && haveLength)
        fail(400, QStringLiteral("malformed Content-Length"));
    contentLength = int(std::min<qint64>(contentLength64_, INT_MAX));

    if (uuid.isEmpty())
        uuid = QStringLiteral("defalut#") + localStampText() + QLatin1Char('#') + QString::number(sessionId);
    formData.uuid = uuid;
    formData.url = url;
    formData.userId = userId;
    formData.sessionId = sessionId;
}

void SCI_ExecObj_Recv::fail(int status, const QString& text)
{
    if (parseError_ == 0) {
        parseError_ = status;
        parseErrorText_ = text;
    }
}

void SCI_ExecObj_Recv::setDuplex_Info(const QHostAddress& address, quint16 port)
{
    formData.peerIp = netcore_peer_text(address);
    formData.peerPort = port;
}

int SCI_ExecObj_Recv::getNeedLength() const
{
    if (chunked_)
        return chunksDone_ ? 0 : 1;
    return contentLength - body.size();
}

bool SCI_ExecObj_Recv::analysisIntegrality()
{
    if (getNeedLength() >= 1)
        return false;
    if ((method == QLatin1String("GET") || method == QLatin1String("PUT") || method == QLatin1String("POST"))
        && url.isEmpty())
        return false;

    const QStringList parts = url.split(QLatin1Char('?'), Qt::SkipEmptyParts);
    if (parts.size() >= 2) {
        formData.url = parts.first();
        const QString q = parts.mid(1).join(QLatin1Char('?'));
        for (const QString& item : q.split(QLatin1Char('&'))) {
            const QStringList kv = item.split(QLatin1Char('='), Qt::SkipEmptyParts);
            if (kv.size() == 2)
                formData.query.insert(kv[0], kv[1]);
        }
    }
    if (body.isEmpty())
        return true;

    decodeError_.clear();
    if (contentType.contains(QLatin1String("application/json")))
        return analysisIntegrality_json(body, formData, &decodeError_);
    if (contentType.contains(QLatin1String("multipart/form-data"))) {
        const int eq = contentType.indexOf(QLatin1Char('='));
        if (eq < 0) {
            decodeError_ = QStringLiteral("multipart without a boundary");
            return false;
        }
        return analysisIntegrality_multipart(contentType.mid(eq + 1).toUtf8(), body, formData, &decodeError_);
    }
    if (contentType == QLatin1String("application/octet-stream") || contentType == QLatin1String("image/jpeg"))
        return analysisIntegrality_file(body, formData);
    return analysisIntegrality_Default(body, formData);
}

CTask_FormData SCI_ExecObj_Recv::getFormData() const
{
    return formData;
}

bool SCI_ExecObj_Recv::analysisIntegrality_json(const QByteArray& body, CTask_FormData& form, QString* why)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (doc.isNull() || err.error != QJsonParseError::NoError) {
        if (why)
            *why = QStringLiteral("json error: ") + err.errorString();
        return false;
    }
    form.json = doc.object();
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_file(const QByteArray& body, CTask_FormData& form)
{
    form.files.clear();
    form.files.insert(QString(), body);
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_Default(const QByteArray& body, CTask_FormData& form)
{
    form.body = body;
    return true;
}

bool SCI_ExecObj_Recv::analysisIntegrality_multipart(const QByteArray& B, const QByteArray& D, CTask_FormData& form,
                                                     QString* why)
{
    if (B.isEmpty()) {
        if (why)
            *why = QStringLiteral("multipart without a boundary");
        return false;
    }
    static const QRegularExpression nameRx(QStringLiteral("name=\"(\\S+?)\""));
    QMap<QString, QVariant> jsonParts; // object or text
    QMap<QString, QByteArray> byteParts;

    int p = 0;
    while (p < D.size()) {
        const int at = D.indexOf(B, p);
        if (at < 0)
            break;
        const QByteArray chunk = D.mid(p, at - p);
        p = at + B.size() + 2;
        if (chunk.isEmpty())
            continue;
        const int hend = chunk.indexOf("\r\n\r\n");
        if (hend < 0)
            continue;
        QByteArray hraw = chunk.left(hend);
        const int nul = hraw.indexOf('\0');
        if (nul >= 0)
            hraw.truncate(nul);
        const QString htext = QString::fromUtf8(hraw);
        QByteArray content = chunk.mid(hend + 4);
        content.chop(2);

        QString name, type;
        for (const QString& line : htext.split(QStringLiteral("\r\n"))) {
            if (line.contains(QLatin1String("Content-Disposition"))) {
                const auto m = nameRx.match(line);
                if (m.hasMatch())
                    name = m.captured(1);
            } else if (line.contains(QLatin1String("Content-Type"))) {
                const QStringList kv = line.split(QLatin1Char(':'));
                if (kv.size() == 2)
                    type = kv[1];
            }
        }
        if (name.isEmpty())
            continue;
        if (type.contains(QLatin1String("application/json"))) {
            const QJsonDocument doc = QJsonDocument::fromJson(content);
            if (!doc.isNull())
                jsonParts.insert(name, doc.object());
        } else if (type.contains(QLatin1String("application/octet-stream"))) {
            byteParts.insert(name, content);
        } else {
            jsonParts.insert(name, QString::fromUtf8(content));
        }
    }

    for (auto it = jsonParts.constBegin(); it != jsonParts.constEnd(); ++it) {
        if (it.value().userType() == QMetaType::QJsonObject) {
            const QJsonObject o = it.value().toJsonObject();
            if (o.contains(QLatin1String("data_type")) && it.key().contains(QLatin1String("-info"))) {
                const qint64 ch = o.value(QLatin1String("channels")).toInt(0);
                const qint64 w = o.value(QLatin1String("size_width")).toInt(0);
                const qint64 h = o.value(QLatin1String("size_height")).toInt(0);
                const QString key = o.value(QLatin1String("datakey")).toString();
                const auto bp = byteParts.constFind(key);
                // Sizes are checked in 64 bits against the part before any
                // image is made; a mismatch makes the whole body unusable.
                if (bp == byteParts.constEnd() || ch < 1 || ch > 4 || w < 1 || h < 1
                    || w * h > bp->size() / ch || w * h * ch != bp->size()) {
                    if (why)
                        *why = QStringLiteral("multipart: image part %1 does not match its data").arg(it.key());
                    return false;
                }
                cv::Mat img(int(h), int(w), CV_8UC(int(ch)));
                memcpy(img.data, bp->constData(), size_t(bp->size()));
                form.images.insert(it.key(), img);
                continue;
            }
        }
        form.fields.insert(it.key(), it.value());
    }
    return true;
}
