// Fuzz target: bytes in, framing, parsing, body decoding and the writer out.
// The first two input bytes choose how the rest is cut into arrivals, so
// split headers and bodies are covered as well as whole messages; the low bit
// of the second also picks the datagram framing, which skips blocks without a
// start line instead of ending the stream.
#include "NetCore/Core/session_codec.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

// Every field line of a message that was let through is "name: value" with a
// token name right before the colon and no continuation line.
bool strictFields(const QString& head)
{
    const QStringList lines = head.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QString& l = lines[i];
        const int colon = l.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        for (int k = 0; k < colon; ++k) {
            const ushort u = l[k].unicode();
            if (u <= 0x20 || u >= 0x7f || QByteArrayLiteral("\"(),/:;<=>?@[\\]{}").contains(char(u)))
                return false;
        }
    }
    return true;
}

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Sink : HttpFramer::Listener {
    void onHeader(SCI_ExecObj_Recv& m) override { (void)m.getNeedLength(); }
    void onBodyArrival(SCI_ExecObj_Recv& m) override { (void)m.showBody().size(); }
    void onContinue(SCI_ExecObj_Recv&) override {}
    void onMessage(const QSharedPointer<SCI_ExecObj_Recv>& m) override
    {
        if (!strictFields(m->showHead()))
            __builtin_trap();
        const bool ok = m->analysisIntegrality();
        CTask_FormData form = m->getFormData();
        // Whatever was received must be writable again without trouble;
        // received file bodies sit under the empty key (no file is opened).
        CTask_FormData reply(form);
        reply.url.clear();
        reply.status = ok ? 200 : 400;
        SCI_ExecObj_Send w(reply);
        const HttpWireMessage wire = w.serialize(form.peerIp, 1);
        if (wire.bytes.isEmpty() || wire.file)
            __builtin_trap();
        const int head = wire.bytes.indexOf("\r\n\r\n");
        if (head < 0)
            __builtin_trap();
        // No received text may break a header line of the reply.
        const QByteArray h = wire.bytes.left(head);
        for (int i = 0; i < h.size(); ++i)
            if ((h[i] == '\r') != (i + 1 < h.size() && h[i + 1] == '\n'))
                __builtin_trap();
    }
    void onError(int status, const QString&, const QString&) override
    {
        if (status != 400 && status != 413 && status != 431 && status != 501)
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        qInstallMessageHandler(silent);
        return true;
    }();
    (void)init;
    if (size < 2)
        return 0;
    const int stepA = 1 + data[0];
    const int stepB = 1 + data[1] * 16;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), int(size - 2));
    HttpLimits limits;
    limits.maxHeaderBytes = 8192;
    limits.maxBodyBytes = 1 << 20;
    HttpFramer framer(1, limits);
    framer.setMessagesJudgedAlone(data[1] & 1);
    Sink sink;
    int pos = 0;
    bool odd = false;
    while (pos < bytes.size()) {
        const int n = odd ? stepB : stepA;
        framer.feed(bytes.mid(pos, n), sink);
        pos += n;
        odd = !odd;
    }
    return 0;
}
