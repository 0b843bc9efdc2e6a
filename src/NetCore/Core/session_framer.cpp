// Cutting a received byte stream into HTTP/1.1 messages (HttpFramer).
#include "NetCore/Core/session_codec.h"

#include <algorithm>
#include <climits>

void HttpFramer::compact()
{
    if (pos_ == 0)
        return;
    if (pos_ >= buffer_.size()) {
        buffer_.clear();
        scanFrom_ = 0;
        pos_ = 0;
    } else if (pos_ > 65536) {
        buffer_.remove(0, pos_);
        scanFrom_ = std::max(0, scanFrom_ - pos_);
        pos_ = 0;
    }
}

void HttpFramer::stop()
{
    failed_ = true;
    current_.reset();
    buffer_.clear();
    pos_ = scanFrom_ = 0;
}

void HttpFramer::failWith(Listener& L, int status, const QString& text, const QString& uuid)
{
    failed_ = true;
    current_.reset();
    buffer_.clear();
    pos_ = scanFrom_ = 0;
    L.onError(status, text, uuid);
}

// The chunks of a chunked body, as far as they are here:
//   chunk   = size in hex [ ";" extension ] CRLF, that many bytes, CRLF
//   last    = "0" [ ";" extension ] CRLF, then trailer lines up to an
//             empty line (read and dropped)
// 1: the body is whole; 0: more is needed; -1: the stream failed (told).
int HttpFramer::takeChunks(Listener& L)
{
    const QString uuid = current_->uuid;
    for (;;) {
        const int avail = buffer_.size() - pos_;
        if (chunkStep_ == ChunkStep::Data) {
            if (avail == 0)
                return 0;
            const int n = int(std::min<qint64>(chunkLeft_, avail));
            current_->addBody(buffer_.mid(pos_, n));
            pos_ += n;
            chunkLeft_ -= n;
            if (chunkLeft_ == 0)
                chunkStep_ = ChunkStep::DataEnd;
            continue;
        }
        if (chunkStep_ == ChunkStep::DataEnd) {
            if (avail < 2)
                return 0;
            if (buffer_.at(pos_) != '\r' || buffer_.at(pos_ + 1) != '\n') {
                failWith(L, 400, QStringLiteral("malformed chunk"), uuid);
                return -1;
            }
            pos_ += 2;
            chunkStep_ = ChunkStep::Size;
            continue;
        }
        const int eol = buffer_.indexOf("\r\n", pos_);
        if (chunkStep_ == ChunkStep::Trailer) {
            // Trailer lines count against the header's bound.
            if (eol < 0) {
                if (trailerBytes_ + avail > limits_.maxHeaderBytes) {
                    failWith(L, 431, QStringLiteral("header too large"), uuid);
                    return -1;
                }
                return 0;
            }
            trailerBytes_ += eol - pos_ + 2;
            if (trailerBytes_ > limits_.maxHeaderBytes) {
                failWith(L, 431, QStringLiteral("header too large"), uuid);
                return -1;
            }
            const bool end = eol == pos_;
            pos_ = eol + 2;
            if (end) {
                current_->chunksEnded();
                return 1;
            }
            continue;
        }
        // A size line: at most 15 hex digits; an extension after ';' is
        // passed over.
        constexpr int kMostSizeLine = 4096;
        if (eol < 0) {
            if (avail > kMostSizeLine) {
                failWith(L, 400, QStringLiteral("malformed chunk"), uuid);
                return -1;
            }
            return 0;
        }
        const QByteArray line = buffer_.mid(pos_, eol - pos_);
        qint64 size = 0;
        int i = 0;
        for (; i < line.size() && i < 15; ++i) {
            const char c = line.at(i);
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                break;
            size = size * 16 + digit;
        }
        int rest = i;
        while (rest < line.size() && (line.at(rest) == ' ' || line.at(rest) == '\t'))
            ++rest;
        if (i == 0 || line.size() > kMostSizeLine || (rest < line.size() && line.at(rest) != ';')) {
            failWith(L, 400, QStringLiteral("malformed chunk"), uuid);
            return -1;
        }
        pos_ = eol + 2;
        if (size == 0) {
            chunkStep_ = ChunkStep::Trailer;
            trailerBytes_ = 0;
            continue;
        }
        if (current_->body.size() + size > std::min<qint64>(limits_.maxBodyBytes, INT_MAX)) {
            failWith(L, 413, QStringLiteral("body too large"), uuid);
            return -1;
        }
        chunkLeft_ = size;
        chunkStep_ = ChunkStep::Data;
    }
}

void HttpFramer::feed(const QByteArray& data, Listener& L)
{
    if (failed_)
        return;
    buffer_.append(data);
    QSharedPointer<SCI_ExecObj_Recv> createdNow;
    bool bodyCounted = false;

    auto fail = [&](int status, const QString& text, const QString& uuid) { failWith(L, status, text, uuid); };

    for (;;) {
        if (current_) {
            const int before = current_->body.size();
            if (current_->isChunked()) {
                const int taken = takeChunks(L);
                if (taken < 0)
                    return;
                scanFrom_ = pos_;
                if (current_->body.size() > before && current_ != createdNow && !bodyCounted) {
                    bodyCounted = true;
                    L.onBodyArrival(*current_);
                }
                if (taken == 0)
                    break;
            } else {
                const int avail = buffer_.size() - pos_;
                const int need = current_->getNeedLength();
                if (need > 0 && avail > 0) {
                    const int n = std::min(need, avail);
                    current_->addBody(buffer_.mid(pos_, n));
                    pos_ += n;
                    scanFrom_ = pos_;
                    if (current_ != createdNow && !bodyCounted) {
                        bodyCounted = true;
                        L.onBodyArrival(*current_);
                    }
                }
                if (current_->getNeedLength() > 0)
                    break;
            }
            QSharedPointer<SCI_ExecObj_Recv> done = current_;
            current_.reset();
            L.onMessage(done);
            if (failed_)
                return;
            continue;
        }

        // The listener can take no more for now: the rest waits here.
        if (!L.acceptMore())
            break;
        // Empty lines between messages are ignored.
        while (buffer_.size() - pos_ >= 2 && buffer_.at(pos_) == '\r' && buffer_.at(pos_ + 1) == '\n')
            pos_ += 2;
        const int from = std::max(scanFrom_, pos_);
        const int end = buffer_.indexOf("\r\n\r\n", from);
        if (end < 0) {
            if (buffer_.size() - pos_ > limits_.maxHeaderBytes) {
                fail(431, QStringLiteral("header too large"), QString());
                return;
            }
            scanFrom_ = std::max(pos_, buffer_.size() - 3);
            break;
        }
        if (end - pos_ > limits_.maxHeaderBytes) {
            fail(431, QStringLiteral("header too large"), QString());
            return;
        }
        const QByteArray block = buffer_.mid(pos_, end - pos_);
        pos_ = end + 4;
        scanFrom_ = pos_;

        // Lines before the start line are dropped; the start line may be the
        // only line of the block.
        int startAt = -1;
        int ls = 0;
        for (;;) {
            const int e = block.indexOf("\r\n", ls);
            const int le = e < 0 ? block.size() : e;
            const int h = block.indexOf("HTTP/1.", ls);
            if (h >= 0 && h < le) {
                startAt = ls;
                break;
            }
            if (e < 0)
                break;
            ls = e + 2;
        }
        if (startAt < 0) {
            if (judgedAlone_)
                continue;
            fail(400, QStringLiteral("malformed start line"), QString());
            return;
        }
        auto msg = QSharedPointer<SCI_ExecObj_Recv>::create(block.mid(startAt), sessionId_);
        if (msg->parseError() != 0) {
            if (judgedAlone_) {
                L.onSkipped(msg->parseError(), msg->parseErrorText(), msg->uuid);
                continue;
            }
            fail(msg->parseError(), msg->parseErrorText(), msg->uuid);
            return;
        }
        if (msg->announcedLength() > limits_.maxBodyBytes || msg->announcedLength() > INT_MAX) {
            if (judgedAlone_ && msg->announcedLength() <= buffer_.size() - pos_) {
                pos_ += int(msg->announcedLength());
                scanFrom_ = pos_;
                L.onSkipped(413, QStringLiteral("body too large"), msg->uuid);
                continue;
            }
            fail(413, QStringLiteral("body too large"), msg->uuid);
            return;
        }
        L.onHeader(*msg);
        if (failed_)
            return;
        if (msg->expectsContinue() && msg->getNeedLength() > buffer_.size() - pos_)
            L.onContinue(*msg);
        current_ = msg;
        createdNow = msg;
        chunkStep_ = ChunkStep::Size;
    }
    compact();
}

