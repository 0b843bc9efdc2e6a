// Task record, writer, parser, decoders and framer, without sockets.
#include "NetCore/Core/session_codec.h"

#include "http_test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

using nettest::Reply;
using nettest::takeReplies;

namespace {

QByteArray wire(CTask_FormData& t, QString peer = "127.0.0.1", quint16 port = 4000)
{
    SCI_ExecObj_Send w(t);
    return w.serialize(peer, port).bytes;
}

Reply parseOne(QByteArray bytes)
{
    QList<Reply> r = takeReplies(bytes);
    EXPECT_EQ(r.size(), 1);
    EXPECT_TRUE(bytes.isEmpty()) << bytes.constData();
    return r.value(0);
}

struct Collector : HttpFramer::Listener {
    QList<QSharedPointer<SCI_ExecObj_Recv>> messages;
    QStringList events;
    int bodyArrivals = 0;
    int errorStatus = 0;
    void onHeader(SCI_ExecObj_Recv& m) override { events << "header " + m.url; }
    void onBodyArrival(SCI_ExecObj_Recv&) override { ++bodyArrivals; }
    void onContinue(SCI_ExecObj_Recv&) override { events << "continue"; }
    void onMessage(const QSharedPointer<SCI_ExecObj_Recv>& m) override
    {
        events << "message " + m->url;
        messages << m;
    }
    void onError(int status, const QString&, const QString&) override
    {
        errorStatus = status;
        events << QString("error %1").arg(status);
    }
    void onSkipped(int status, const QString&, const QString&) override { events << QString("skipped %1").arg(status); }
};

} // namespace

TEST(TaskRecord, DefaultsKindsAndMove)
{
    CTask_FormData d;
    EXPECT_EQ(d.getTaskPkgType(), TaskPkg_Empty);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.msg, "OK");
    EXPECT_EQ(d.method, "POST");
    EXPECT_EQ(d.sessionId, -1);

    CTask_FormData k;
    k.json.insert("a", 1);
    EXPECT_EQ(k.getTaskPkgType(), TaskPkg_Json);
    k.files.insert("f", {});
    EXPECT_EQ(k.getTaskPkgType(), TaskPkg_File);
    k.images.insert("i", cv::Mat(1, 1, CV_8UC1));
    EXPECT_EQ(k.getTaskPkgType(), TaskPkg_Mat);
    CTask_FormData f;
    f.fields.insert("x", QJsonObject());
    EXPECT_EQ(f.getTaskPkgType(), TaskPkg_Empty);

    CTask_FormData src;
    src.url = "/a";
    src.uuid = "u";
    src.query.insert("q", "1");
    src.taskInfos << TcpTsk_Info("u");
    CTask_FormData moved(std::move(src));
    EXPECT_EQ(moved.url, "/a");
    EXPECT_TRUE(src.url.isEmpty());
    EXPECT_TRUE(src.uuid.isEmpty());
    EXPECT_TRUE(src.query.isEmpty());
    EXPECT_EQ(src.taskInfos.size(), 1);
    EXPECT_EQ(moved.taskInfos.size(), 1);
}

TEST(TaskRecord, TimingRecordUpdatesAndReport)
{
    TcpTsk_Info info("id");
    const auto rep = info.getReportParam();
    EXPECT_EQ(rep.size(), 8);
    EXPECT_EQ(rep.value("_tsk_url").toString(), "");
    EXPECT_EQ(rep.value("_tsk_uuid").toString(), "id");
    EXPECT_GT(rep.value("_tsk_create_timing").toLongLong(), 0);
    for (const char* k : {"_tsk_firstrecv_timing", "_tsk_finishrecv_timing", "_tsk_finishact_timing",
                          "_tsk_recv_times", "_tsk_recvpacklength"})
        EXPECT_EQ(rep.value(k).toLongLong(), -1) << k;

    const QList<QList<QVariant>> ignored = {{}, {QVariant("12")}, {QVariant::fromValue<qint64>(12)}};
    for (const auto& args : ignored) {
        info.tskup_chg_recvpacklength(args);
        EXPECT_EQ(info.recvpacklength, -1);
    }
    info.tskup_chg_recvpacklength({QVariant(12)});
    EXPECT_EQ(info.recvpacklength, 12);
}

TEST(TaskRecord, HolderHandsOutCopies)
{
    CVariant<QString> h;
    EXPECT_FALSE(h.hasValue());
    EXPECT_EQ(h.getValue(), QString());
    h.setValue("one");
    QString copy = h.getValue();
    h.setValue("two");
    EXPECT_EQ(copy, "one"); // a copy, not a reference into the holder
    EXPECT_EQ(h.getValue(), "two");
    EXPECT_EQ(h.values.size(), 1);
}

TEST(Writer, StartLinesAndReplyBodies)
{
    struct Case {
        int status;
        const char* line;
        int code;
        const char* msg;
    };
    const Case cases[] = {
        {200, "HTTP/1.1 200 OK", 0, "OK"},
        {204, "HTTP/1.1 204 No Content", 0, "OK"},
        {400, "HTTP/1.1 400 Bad Request", 0, "OK"},
        {403, "HTTP/1.1 403 Forbidden", 0, "OK"},
        {404, "HTTP/1.1 404 Not Found", -1, "no found url"},
        {408, "HTTP/1.1 408 Request Timeout", 0, "OK"},
        {413, "HTTP/1.1 413 Content Too Large", 0, "OK"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large", 0, "OK"},
        {500, "HTTP/1.1 500 Internal Server Error", 0, "OK"},
        {501, "HTTP/1.1 501 Not Implemented", 0, "OK"},
        {503, "HTTP/1.1 503 Service Unavailable", -1, "服务器忙碌中"},
        // Codes without a registered phrase: the name of their class.
        {299, "HTTP/1.1 299 Success", 0, "OK"},
        {499, "HTTP/1.1 499 Client Error", 0, "OK"},
        {599, "HTTP/1.1 599 Server Error", 0, "OK"},
        {700, "HTTP/1.1 700 Unknown", 0, "OK"},
    };
    for (const Case& c : cases) {
        CTask_FormData t;
        t.status = c.status;
        t.uuid = "id1";
        const Reply r = parseOne(wire(t));
        EXPECT_EQ(r.statusLine, QByteArray(c.line));
        EXPECT_EQ(r.json().value("code").toInt(), c.code);
        EXPECT_EQ(r.json().value("msg").toString(), QString::fromUtf8(c.msg));
        EXPECT_TRUE(r.json().value("result").isObject());
        EXPECT_EQ(r.header("User-Agent"), "id1");
        EXPECT_EQ(r.header("HOST"), "127.0.0.1:4000");
        EXPECT_TRUE(r.header("Content-Type").isEmpty());
    }
    CTask_FormData nf;
    nf.status = 404;
    const QByteArray b = wire(nf);
    EXPECT_TRUE(b.endsWith("{\"code\":-1,\"msg\":\"no found url\",\"result\":{}}"));
}

TEST(Writer, RequestLineHeaderOrderAndEmptyKind)
{
    CTask_FormData t;
    t.url = "/x";
    t.uuid = "u1";
    t.query.insert("b", "2");
    t.query.insert("a", "1");
    t.deviceId = "D1";
    t.headers.insert("X-B", "2");
    t.headers.insert("X-A", "1");
    t.json.insert("k", "v");
    const QByteArray b = wire(t);
    EXPECT_TRUE(b.startsWith("POST /x?a=1&b=2 HTTP/1.1\r\nHOST: 127.0.0.1:4000\r\nUser-Agent: u1\r\n"
                             "Content-Type: application/json\r\nDevice-ID: D1\r\nContent-Length: 9\r\n"
                             "X-A: 1\r\nX-B: 2\r\n\r\n{\"k\":\"v\"}"))
        << b.constData();

    CTask_FormData e;
    e.url = "/e";
    e.uuid = "u2";
    const QByteArray eb = wire(e);
    EXPECT_TRUE(eb.contains("Content-Length: 0\r\n"));
    EXPECT_FALSE(eb.contains("Content-Type"));
    EXPECT_TRUE(eb.endsWith("\r\n\r\n"));

    // A writer without uuid makes one.
    CTask_FormData n;
    n.url = "/n";
    SCI_ExecObj_Send w(n);
    EXPECT_TRUE(w.formData.uuid.startsWith("zivodode#"));
}

TEST(Writer, NoLineBreakReachesAHeader)
{
    CTask_FormData t;
    t.uuid = "evil\r\nSet-Cookie: x=1";
    t.deviceId = "d\n2";
    t.headers.insert("X-H\r\n", "v\r\nInjected: 1");
    const QByteArray b = wire(t);
    const QByteArray head = b.left(b.indexOf("\r\n\r\n"));
    for (const QByteArray& line : head.split('\n'))
        EXPECT_FALSE(line.startsWith("Set-Cookie") || line.startsWith("Injected")) << line.constData();
    EXPECT_EQ(head.count('\n'), 5); // start line + HOST, UA, Device-ID, length, X-H
}

TEST(Writer, MultipartLayoutAndRoundTrip)
{
    CTask_FormData t;
    t.url = "/m";
    t.uuid = "mp";
    cv::Mat img(3, 2, CV_8UC3);
    for (int i = 0; i < 18; ++i)
        img.data[i] = uchar(i * 7);
    t.images.insert("img", img);
    QJsonObject meta;
    meta.insert("a", 1);
    t.fields.insert("meta", meta);
    t.fields.insert("text", QString("not sent"));
    const QByteArray b = wire(t);
    const int he = b.indexOf("\r\n\r\n");
    const QByteArray body = b.mid(he + 4);
    EXPECT_TRUE(b.contains("Content-Type: multipart/form-data;boundary=------------------------tcpservreactor\r\n"));
    EXPECT_TRUE(body.startsWith("------------------------tcpservreactor\r\n"
                                "Content-Disposition: form-data; name=\"meta\"\r\n"));
    EXPECT_TRUE(body.contains("name=\"img-info\"\r\nContent-Type: application/json\r\n\r\n"
                              "{\"channels\":3,\"data_type\":\"data_type\",\"datakey\":\"img\","
                              "\"size_height\":3,\"size_width\":2}\r\n"));
    EXPECT_FALSE(body.contains("not sent"));
    EXPECT_TRUE(body.endsWith("\r\n------------------------tcpservreactor\r\n"));
    const int pix = body.indexOf("application/octet-stream\r\n\r\n") + 28;
    EXPECT_EQ(body.mid(pix, 18), QByteArray(reinterpret_cast<const char*>(img.data), 18));
    EXPECT_EQ(body.mid(pix + 18, 2), "\r\n");

    SCI_ExecObj_Recv r(b.left(he), 3);
    r.addBody(body);
    ASSERT_EQ(r.getNeedLength(), 0);
    ASSERT_TRUE(r.analysisIntegrality());
    const CTask_FormData got = r.getFormData();
    ASSERT_TRUE(got.images.contains("img-info"));
    const cv::Mat back = got.images.value("img-info");
    EXPECT_EQ(back.rows, 3);
    EXPECT_EQ(back.cols, 2);
    EXPECT_EQ(back.channels(), 3);
    EXPECT_EQ(0, memcmp(back.data, img.data, 18));
    EXPECT_EQ(got.fields.value("meta").toJsonObject().value("a").toInt(), 1);
    EXPECT_FALSE(got.fields.contains("img-info"));
}

TEST(Writer, FileBodies)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/f.bin";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'z'));
    f.close();

    CTask_FormData file;
    file.files.insert(path, {});
    file.contentType = "image/jpeg";
    SCI_ExecObj_Send w(file);
    HttpWireMessage m = w.serialize("h", 1);
    ASSERT_TRUE(m.file);
    EXPECT_EQ(m.fileSize, 200000);
    EXPECT_TRUE(m.bytes.contains("Content-Type: image/jpeg\r\n"));
    EXPECT_TRUE(m.bytes.contains("Content-Length: 200000\r\n"));

    CTask_FormData bytes;
    bytes.files.insert(QString(), "abc");
    const Reply rb = parseOne(wire(bytes));
    EXPECT_EQ(rb.body, "abc");
    EXPECT_EQ(rb.header("Content-Type"), "application/octet-stream");

    CTask_FormData missing;
    missing.files.insert(dir.path() + "/none.jpg", {});
    const Reply rm = parseOne(wire(missing));
    EXPECT_EQ(rm.header("Content-Type"), "application/json");
    EXPECT_EQ(rm.json().value("code").toInt(), 1);
    EXPECT_EQ(rm.json().value("msg").toString(), QString::fromUtf8("未查询到需要获取的图片文件"));
}

TEST(Parser, StartLineQueryAndHeaders)
{
    SCI_ExecObj_Recv a("GET /a?x=1&y=&z=2 HTTP/1.1\r\nUser-Agent: my agent\r\nuser-id: 7", 1);
    EXPECT_EQ(a.parseError(), 0);
    ASSERT_TRUE(a.analysisIntegrality());
    CTask_FormData fa = a.getFormData();
    EXPECT_EQ(fa.url, "/a");
    EXPECT_EQ(fa.query.size(), 2);
    EXPECT_EQ(fa.query.value("x"), "1");
    EXPECT_EQ(fa.query.value("z"), "2");
    EXPECT_EQ(fa.uuid, "myagent");
    EXPECT_EQ(fa.userId, "7");
    EXPECT_EQ(fa.method, "POST");

    SCI_ExecObj_Recv resp("HTTP/1.1 500 Whatever\r\ncontent-length: 5", 7);
    EXPECT_EQ(resp.contentLength, 5); // names match whatever their case
    EXPECT_FALSE(resp.isRequest());
    EXPECT_TRUE(resp.uuid.startsWith("defalut#"));
    EXPECT_TRUE(resp.uuid.endsWith("#7"));
    resp.addBody("hello");
    ASSERT_TRUE(resp.analysisIntegrality());
    EXPECT_EQ(resp.getFormData().status, 200);
    EXPECT_EQ(resp.getFormData().body, "hello");

    // A header line that only mentions a known name is not that header.
    SCI_ExecObj_Recv c("POST /c HTTP/1.1\r\nX-Note: Content-Length: 99\r\nX-Agent-User-Agent: zz", 1);
    EXPECT_EQ(c.contentLength, 0);
    EXPECT_NE(c.uuid, "zz");
}

TEST(Parser, RefusalsOfTheHeader)
{
    struct Case {
        const char* head;
        int status;
    };
    const Case cases[] = {
        {"GET HTTP/1.1", 400},
        {"GET /a b HTTP/1.1", 400},
        {"G\x01T /a HTTP/1.1", 400},
        {"HTTP/1.1 abc", 400},
        {"POST /a HTTP/1.1\r\nContent-Length: -1", 400},
        {"POST /a HTTP/1.1\r\nContent-Length: 12x", 400},
        {"POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2", 400},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
        {"POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3", 0},
        {"GET /a HTTP/1.0", 0},
        // Field lines another reader could take differently.
        {"POST /a HTTP/1.1\r\nContent-Length : 7", 400},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding\t: chunked\r\nContent-Length: 5", 400},
        {"GET /a HTTP/1.1\r\nUser-Agent: a\r\n b", 400},
        {"GET /a HTTP/1.1\r\nX-A: 1\r\n\tContent-Length: 5", 400},
        {"GET /a HTTP/1.1\r\nX(y): 1", 400},
        {"GET /a HTTP/1.1\r\nX\xc3\xa4: 1", 400},
        {"GET /a HTTP/1.1\r\nno colon", 400},
        {"GET /a HTTP/1.1\r\n: empty name", 400},
        {"GET /a HTTP/1.1\r\nX-Odd_name.1~!#$%&'*+^`|: v:w", 0},
        // A response may come in chunks, in no other coding, and not with a
        // length beside them.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked", 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", 501},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", 400},
    };
    for (const Case& c : cases) {
        SCI_ExecObj_Recv r(c.head, 1);
        EXPECT_EQ(r.parseError(), c.status) << c.head;
    }
    EXPECT_TRUE(SCI_ExecObj_Recv("GET /a HTTP/1.0", 1).closeAfterReply());
    EXPECT_TRUE(SCI_ExecObj_Recv("GET /a HTTP/1.1\r\nConnection: close", 1).closeAfterReply());
    EXPECT_FALSE(SCI_ExecObj_Recv("GET /a HTTP/1.1", 1).closeAfterReply());
    EXPECT_TRUE(SCI_ExecObj_Recv("POST /a HTTP/1.1\r\nExpect: 100-continue", 1).expectsContinue());
    // No CR, LF or blank survives into the uuid that replies echo.
    SCI_ExecObj_Recv u("GET /a HTTP/1.1\r\nUser-Agent: a\rb\tc", 1);
    EXPECT_EQ(u.uuid, "abc");
}

TEST(Parser, BodyDecoders)
{
    struct Case {
        const char* type;
        QByteArray body;
        bool ok;
    };
    const Case cases[] = {
        {"application/json", "{\"a\":1}", true},
        {"application/json", "[1,2]", true},
        {"application/json", "{", false},
        {"application/octet-stream", "bin", true},
        {"image/jpeg", "jpg", true},
        {"text/plain", "plain", true},
        {"multipart/form-data", "x", false},
    };
    for (const Case& c : cases) {
        SCI_ExecObj_Recv r(QByteArray("POST /d HTTP/1.1\r\nContent-Type: ") + c.type + "\r\nContent-Length: "
                               + QByteArray::number(c.body.size()),
                           1);
        r.addBody(c.body);
        EXPECT_EQ(r.analysisIntegrality(), c.ok) << c.type << " " << c.body.constData();
        if (!c.ok)
            continue;
        const CTask_FormData f = r.getFormData();
        const QByteArray t(c.type);
        if (t == "application/json")
            EXPECT_EQ(f.json.value("a").toInt(), c.body.startsWith("{") ? 1 : 0);
        else if (t == "text/plain")
            EXPECT_EQ(f.body, c.body);
        else
            EXPECT_EQ(f.files.value(QString()), c.body);
    }
}

TEST(Parser, MultipartImageSizesMustMatch)
{
    const QByteArray B = "------------------------tcpservreactor";
    auto body = [&](const QByteArray& info, int bytes) {
        return B + "\r\nContent-Disposition: form-data; name=\"i-info\"\r\nContent-Type: application/json\r\n\r\n"
            + info + "\r\n" + B + "\r\nContent-Disposition: form-data; name=\"i\"\r\n"
            + "Content-Type: application/octet-stream\r\n\r\n" + QByteArray(bytes, 'p') + "\r\n" + B + "\r\n";
    };
    struct Case {
        QByteArray info;
        int bytes;
        bool ok;
    };
    const Case cases[] = {
        {"{\"datakey\":\"i\",\"channels\":1,\"data_type\":\"data_type\",\"size_width\":4,\"size_height\":2}", 8, true},
        {"{\"datakey\":\"i\",\"channels\":3,\"data_type\":\"data_type\",\"size_width\":4,\"size_height\":2}", 8, false},
        {"{\"datakey\":\"j\",\"channels\":1,\"data_type\":\"data_type\",\"size_width\":4,\"size_height\":2}", 8, false},
        // Products that overflow 32 bits must not wrap round to the part size.
        {"{\"datakey\":\"i\",\"channels\":4,\"data_type\":\"data_type\",\"size_width\":65536,"
         "\"size_height\":65536}",
         0, false},
        {"{\"datakey\":\"i\",\"channels\":1,\"data_type\":\"data_type\",\"size_width\":-4,\"size_height\":-2}", 8,
         false},
    };
    for (const Case& c : cases) {
        const QByteArray b = body(c.info, c.bytes);
        SCI_ExecObj_Recv r("POST /m HTTP/1.1\r\nContent-Type: multipart/form-data;boundary=" + B
                               + "\r\nContent-Length: " + QByteArray::number(b.size()),
                           1);
        r.addBody(b);
        EXPECT_EQ(r.analysisIntegrality(), c.ok) << c.info.constData();
    }
}

TEST(Framer, SplitArrivalsAndPipelining)
{
    Collector c;
    HttpFramer f(1, HttpLimits());
    const QByteArray body(100000, 'b');
    const QByteArray msg = "POST /big HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n" + body;
    // Split inside the header, then twice inside the body.
    f.feed(msg.left(10), c);
    EXPECT_TRUE(c.events.isEmpty());
    f.feed(msg.mid(10, 100), c);
    EXPECT_EQ(c.events, QStringList{"header /big"});
    f.feed(msg.mid(110, 50000), c);
    f.feed(msg.mid(50110), c);
    EXPECT_EQ(c.bodyArrivals, 2);
    ASSERT_EQ(c.messages.size(), 1);
    EXPECT_EQ(c.messages[0]->body, body);

    // Three messages in one arrival, one with a start line and nothing else,
    // one behind garbage lines: all framed, in order.
    Collector p;
    HttpFramer g(1, HttpLimits());
    g.feed("GET /one HTTP/1.1\r\n\r\njunk line\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n"
           "POST /three HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc\r\n",
           p);
    EXPECT_EQ(p.events, (QStringList{"header /one", "message /one", "header /two", "message /two",
                                     "header /three", "message /three"}));
    EXPECT_EQ(p.messages[2]->body, "abc");
}

TEST(Framer, BoundsEndTheStream)
{
    HttpLimits lim;
    lim.maxHeaderBytes = 1024;
    lim.maxBodyBytes = 100;
    struct Case {
        QByteArray data;
        int status;
    };
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\nX: " + QByteArray(2000, 'x'), 431},
        {"GET /a HTTP/1.1\r\nX: " + QByteArray(2000, 'x') + "\r\n\r\n", 431},
        {"POST /a HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
        {"no start line here\r\n\r\n", 400},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
    };
    for (const Case& c : cases) {
        Collector col;
        HttpFramer f(1, lim);
        f.feed(c.data, col);
        EXPECT_EQ(col.errorStatus, c.status) << c.data.left(40).constData();
        EXPECT_TRUE(f.failed());
        f.feed("GET /later HTTP/1.1\r\n\r\n", col);
        EXPECT_TRUE(col.messages.isEmpty());
    }
    // Datagram framing: each message is judged alone, so a bad one ahead of
    // a good one in the same block costs only itself.
    struct Alone {
        QByteArray bad;
        QString skipped; // what the framer reports for the bad one
    };
    const Alone alone[] = {
        {"no start line\r\nX: y\r\n\r\n", ""},
        {"POST /bad HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "skipped 400"},
        {"POST /bad HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "skipped 400"},
        {"POST /bad HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "skipped 501"},
        {"BROKEN HTTP/1.1 x y\r\n\r\n", "skipped 400"},
        // A body over the bound that is here whole is passed over.
        {"POST /bad HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + QByteArray(101, 'b'), "skipped 413"},
    };
    for (const Alone& a : alone) {
        Collector d;
        HttpFramer dg(-1, lim);
        dg.setMessagesJudgedAlone(true);
        dg.feed(a.bad + "POST /after HTTP/1.1\r\nContent-Length: 2\r\n\r\nok", d);
        QStringList want{"header /after", "message /after"};
        if (!a.skipped.isEmpty())
            want.prepend(a.skipped);
        EXPECT_EQ(d.events, want) << a.bad.left(60).constData();
        ASSERT_EQ(d.messages.size(), 1);
        EXPECT_EQ(d.messages[0]->body, "ok");
        EXPECT_FALSE(dg.failed());
    }
    // A body over the bound whose end has not come ends the stream: what
    // follows cannot be told from the body.
    Collector cut;
    HttpFramer dg(-1, lim);
    dg.setMessagesJudgedAlone(true);
    dg.feed("POST /bad HTTP/1.1\r\nContent-Length: 101\r\n\r\nGET /after HTTP/1.1\r\n\r\n", cut);
    EXPECT_EQ(cut.events, (QStringList{"error 413"}));
    EXPECT_TRUE(dg.failed());

    Collector e;
    HttpFramer f(1, lim);
    f.feed("POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", e);
    EXPECT_EQ(e.events, (QStringList{"header /a", "continue"}));
    f.feed("12345", e);
    EXPECT_EQ(e.messages.size(), 1);
}

namespace {
// A body in chunks of `size` bytes, the last chunk and a trailer.
QByteArray inChunks(const QByteArray& body, int size)
{
    QByteArray out;
    for (int at = 0; at < body.size(); at += size) {
        const QByteArray piece = body.mid(at, size);
        out += QByteArray::number(piece.size(), 16) + (at == 0 ? ";ext=1" : "") + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\nX-Trailer: t\r\n\r\n";
}
} // namespace

TEST(Framer, ChunkedResponsesAreDecoded)
{
    const QByteArray body = R"({"code":0,"msg":"OK","result":{"recv_time":3,"analysis_time":12}})";
    const QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
        + inChunks(body, 10) + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // Whole, and a byte at a time (cut inside every size line, chunk and
    // line end): the same two responses.
    for (const int step : {int(stream.size()), 1}) {
        SCOPED_TRACE(step);
        Collector c;
        HttpFramer f(1, HttpLimits());
        for (int at = 0; at < stream.size(); at += step)
            f.feed(stream.mid(at, step), c);
        EXPECT_FALSE(f.failed());
        ASSERT_EQ(c.messages.size(), 2);
        EXPECT_EQ(c.messages[0]->body, body);
        ASSERT_TRUE(c.messages[0]->analysisIntegrality());
        EXPECT_EQ(c.messages[0]->getFormData().json.value("result").toObject().value("analysis_time").toInt(), 12);
        EXPECT_EQ(c.messages[1]->body, "ok");
        EXPECT_EQ(f.buffered(), 0);
    }
}

TEST(Framer, BrokenChunksEndTheStream)
{
    HttpLimits lim;
    lim.maxHeaderBytes = 1024;
    lim.maxBodyBytes = 100;
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        QByteArray chunks;
        int status;
    };
    const Case cases[] = {
        {"zz\r\nab\r\n", 400},                          // no size
        {"2x\r\nab\r\n", 400},                          // more than the size on its line
        {"2\r\nabX\r\n", 400},                           // no line end after the chunk
        {"1000000000000000\r\n", 400},                   // 16 digits
        {QByteArray(5000, '0'), 400},                     // a size line without end
        {"40\r\n" + QByteArray(64, 'a') + "\r\n25\r\n", 413}, // 101 bytes in all
        {"0\r\nX: " + QByteArray(2000, 'x') + "\r\n", 431},  // a trailer over the header's bound
    };
    for (const Case& c : cases) {
        Collector col;
        HttpFramer f(1, lim);
        f.feed(head + c.chunks, col);
        EXPECT_EQ(col.errorStatus, c.status) << c.chunks.left(40).constData();
        EXPECT_TRUE(col.messages.isEmpty());
        EXPECT_TRUE(f.failed());
    }
}
