// The README's HTTP API reference held against the running interface: every
// route it names is a route of the server and every route of the server is
// named; each route's example request is answered without an error, the
// reply carries exactly the fields the reference lists, with the headers it
// says, and has the shape of the reference's reply example (the same keys,
// value types and array lengths: the production counts' hour series on a
// span with data); an empty request gets only errors the reference lists;
// the registration example registers, both pushes carry exactly the fields
// listed for them, and a subscriber that answers as the reference shows has
// each push taken as answered, its times logged.

#include "ApiFixture.h"

#include "../../storage/statistics/StatisticsFixture.h"
#include "MessageCapture.h"
#include "Wait.h"

#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"
#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/StatisticsFiles.h"
#include "storage/statistics/StatisticsTypes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <set>
#include <thread>

namespace apitest {
namespace {

using Names = std::set<std::string>;

// One route or push of the reference.
struct Entry {
    QString path;             // "/v18/http/<name>"
    bool push = false;        // sent by the monitor to a subscriber
    Names request;            // request fields (a push: its query fields)
    Names reply;              // reply fields (a push: its body fields)
    QStringList errors;       // error texts the route may answer with
    QByteArray example;       // the example request body
    QByteArray replyExample;  // the example reply's result, when given
};

// The names in backticks of a paragraph that look like JSON keys.
Names namesIn(const QString& text)
{
    Names out;
    QRegularExpressionMatchIterator it = QRegularExpression("`([a-z][A-Za-z0-9_]*)`").globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured(1).toStdString());
    return out;
}

// The texts in double quotes of a paragraph.
QStringList quotedIn(const QString& text)
{
    QStringList out;
    QRegularExpressionMatchIterator it = QRegularExpression("\"([^\"]+)\"").globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// The reference section of the README: "### POST <path>" (a route) and
// "### Push POST <path>" (a push) headings, each followed by paragraphs that
// begin with "Request:", "Reply:", "Query:", "Body:" or "Errors:", an
// "Example:" paragraph whose indented lines are the request body, and
// perhaps a "Reply example:" paragraph whose indented lines are a reply's
// result.
QList<Entry> readReference(const QString& readme, QStringList& general)
{
    QFile f(readme);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << readme.toStdString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    QList<Entry> entries;
    bool inside = false;
    QString paragraph;
    QString kind;
    auto close = [&] {
        if (entries.isEmpty() && kind == "Errors:") {
            general << quotedIn(paragraph);
        } else if (!entries.isEmpty()) {
            Entry& e = entries.last();
            if (kind == "Request:" || kind == "Query:")
                e.request = namesIn(paragraph);
            else if (kind == "Reply:" || kind == "Body:")
                e.reply = namesIn(paragraph);
            else if (kind == "Errors:")
                e.errors << quotedIn(paragraph);
        }
        paragraph.clear();
        kind.clear();
    };
    bool example = false;
    bool replyExample = false;
    for (const QString& line : lines) {
        if (line.startsWith("## ")) {
            close();
            inside = line.trimmed() == "## HTTP API reference";
            continue;
        }
        if (!inside)
            continue;
        const QRegularExpressionMatch heading = QRegularExpression("^### (Push )?POST (/v18/http/[a-z_]+)").match(line);
        if (heading.hasMatch()) {
            close();
            example = replyExample = false;
            Entry e;
            e.push = !heading.captured(1).isEmpty();
            e.path = heading.captured(2);
            entries << e;
            continue;
        }
        if ((example || replyExample) && line.startsWith("    ")) {
            (example ? entries.last().example : entries.last().replyExample) += line.trimmed().toUtf8() + '\n';
            continue;
        }
        if (line.trimmed().isEmpty()) {
            close();
            continue;
        }
        example = replyExample = false;
        for (const char* k : {"Request:", "Reply:", "Query:", "Body:", "Errors:", "Example:", "Reply example:"}) {
            if (line.startsWith(QLatin1String(k))) {
                close();
                kind = k;
                example = kind == "Example:" && !entries.isEmpty();
                replyExample = kind == "Reply example:" && !entries.isEmpty();
            }
        }
        paragraph += line + ' ';
    }
    close();
    return entries;
}

// The answer the reference shows for a push: the first indented line of the
// push's section that is a JSON object with a "result".
QJsonObject answerExample(const QString& readme, const QString& push)
{
    QFile f(readme);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << readme.toStdString();
    bool inside = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.startsWith("#"))
            inside = line.startsWith("### Push POST " + push);
        if (!inside || !line.startsWith("    "))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line.trimmed().toUtf8()).object();
        if (o.contains("result"))
            return o;
    }
    return {};
}

// Every key of a JSON value, at any depth (objects in arrays too).
void keysOf(const QJsonValue& v, Names& out)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            out.insert(it.key().toStdString());
            keysOf(it.value(), out);
        }
    } else if (v.isArray()) {
        for (const QJsonValue& item : v.toArray())
            keysOf(item, out);
    }
}

// How `got` differs in shape from `want` (empty: not at all): the same keys
// in every object, the same JSON type of every value and the same length of
// every array, at any depth.
std::string shapeDifference(const QJsonValue& want, const QJsonValue& got, const std::string& where = "result")
{
    if (want.type() != got.type())
        return where + ": a value of another type";
    if (want.isArray()) {
        const QJsonArray w = want.toArray();
        const QJsonArray g = got.toArray();
        if (w.size() != g.size())
            return where + ": " + std::to_string(g.size()) + " values, the reference shows " + std::to_string(w.size());
        for (int i = 0; i < w.size(); ++i) {
            const std::string d = shapeDifference(w[i], g[i], where + "[" + std::to_string(i) + "]");
            if (!d.empty())
                return d;
        }
    } else if (want.isObject()) {
        const QJsonObject w = want.toObject();
        const QJsonObject g = got.toObject();
        if (w.keys() != g.keys())
            return where + ": keys " + g.keys().join(", ").toStdString() + ", the reference shows "
                + w.keys().join(", ").toStdString();
        for (const QString& key : w.keys()) {
            const std::string d = shapeDifference(w.value(key), g.value(key), where + "." + key.toStdString());
            if (!d.empty())
                return d;
        }
    }
    return {};
}

// Statistics with counts in every hour of every statistics day that the
// span touches (two cameras, two detections, the current group).
void storeCountsFor(const QDateTime& from, const QDateTime& to)
{
    for (QDate day = from.date().addDays(-1); day <= to.date(); day = day.addDays(1))
        stattest::writeDay(statistics::archivePath(day.toString("yyyy-MM-dd")), day.toString("yyyy-MM-dd"),
                           {stattest::groupRecord(statistics::currentGroup(), 2, 2, 10)});
}

std::string joined(const Names& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

QString routeName(const QString& path)
{
    return path.mid(QStringLiteral("/v18/http/").size());
}

class ApiReference : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        entries = readReference(moldtest::sourceDir() + "/README.md", general);
    }
    const Entry* find(const QString& path) const
    {
        for (const Entry& e : entries)
            if (e.path == path)
                return &e;
        return nullptr;
    }
    QList<Entry> entries;
    QStringList general; // errors of every route
};

TEST_F(ApiReference, EveryRouteAndEveryFieldOfTheReferenceIsTheServers)
{
    startMonitor();
    // The day statistics as the program reads them, for the production counts.
    services::hooks().loadProductionCount = [](const QString& start, const QString& finish, QJsonObject& result,
                                               const QString& group) {
        return ResStatisticsDatabase::loadCount(start, finish, result, group);
    };
    ASSERT_FALSE(entries.isEmpty()) << "no \"## HTTP API reference\" in the README";
    EXPECT_FALSE(general.isEmpty()) << "the errors of every route";

    // The same routes, no more, no fewer.
    QStringList documented;
    for (const Entry& e : entries)
        if (!e.push)
            documented << e.path;
    QStringList served = hub()->httpApiServer->routes.keys();
    documented.sort();
    served.sort();
    EXPECT_EQ(documented.join(", ").toStdString(), served.join(", ").toStdString())
        << "the routes of the reference against the server's";

    // A closed cycle, so that the last cycle's record and its pictures exist.
    services::hooks().startPeriodRecord();
    runCycle();
    const QString cycle = post("get_last_detectinfo").json().value("result").toObject().value("uuid").toString();
    ASSERT_FALSE(cycle.isEmpty());
    writeFile("alarmimage/camera1/detect2/NG/cycle.jpg", "\xff\xd8 picture \xff\xd9");
    std::thread writer(
        [cycle] { services::hooks().pictureSaved(0, 1, false, "./alarmimage/camera1/detect2/NG/cycle.jpg", cycle); });
    writer.join();
    ASSERT_TRUE(moldtest::waitFor([&] {
        return !post("get_last_detectinfo").json().value("result").toObject().value("pictures").toArray().isEmpty();
    })) << "the cycle's picture joins its record";

    // The production counts' example asks for a span with data, hour by
    // hour: as many values as clock hours from the start's to the end's.
    const Entry* counts = find("/v18/http/production_count_bytime");
    ASSERT_TRUE(counts) << "production_count_bytime in the reference";
    EXPECT_FALSE(counts->replyExample.isEmpty()) << "the production counts have a reply example";
    const QJsonObject span = QJsonDocument::fromJson(counts->example).object();
    const QDateTime from = QDateTime::fromString(span.value("starttime").toString(), "yyyy-MM-dd hh:mm:ss");
    const QDateTime to = QDateTime::fromString(span.value("finishtime").toString(), "yyyy-MM-dd hh:mm:ss");
    ASSERT_TRUE(from.isValid() && to.isValid()) << counts->example.toStdString();
    storeCountsFor(from, to);
    const int hours = int((QDateTime(to.date(), QTime(to.time().hour(), 0)).toSecsSinceEpoch()
                           - QDateTime(from.date(), QTime(from.time().hour(), 0)).toSecsSinceEpoch())
                          / 3600)
        + 1;
    const QJsonObject countsReply = post("production_count_bytime", counts->example).json().value("result").toObject();
    EXPECT_EQ(countsReply.value("detect_all").toArray().size(), hours) << compact(countsReply).toStdString();
    // Slot k of a stored day counts 10 + k OK and 1 NG; its day starts at 08:00.
    EXPECT_EQ(countsReply.value("detect_all").toArray().first().toInt(), 10 + (from.time().hour() + 16) % 24 + 1)
        << "the first value is the hour holding the start";
    // A span of days without data: zeros, and the objects of every_detect
    // made for them carry their detection counted from 1 (the layout in use
    // as the program's statistics set it up).
    statistics::setLayout(2, 2);
    const QJsonObject empty = post("production_count_bytime",
                                   R"({"starttime":"2023-06-01 10:00:00","finishtime":"2023-06-01 11:00:00"})")
                                  .json()
                                  .value("result")
                                  .toObject();
    EXPECT_EQ(empty.value("detect_all").toArray(), (QJsonArray{0, 0})) << compact(empty).toStdString();
    const QJsonArray zeroFilled = empty.value("every_detect").toArray();
    EXPECT_FALSE(zeroFilled.isEmpty());
    for (int d = 0; d < zeroFilled.size(); ++d)
        EXPECT_EQ(zeroFilled[d].toObject().value("detect_index").toInt(), d + 1) << compact(empty).toStdString();

    for (const Entry& e : entries) {
        if (e.push)
            continue;
        SCOPED_TRACE(e.path.toStdString());
        // The example asks only for fields the reference lists, and all of them.
        QJsonParseError parsed{};
        const QJsonDocument example = QJsonDocument::fromJson(e.example.isEmpty() ? "{}" : e.example, &parsed);
        ASSERT_EQ(parsed.error, QJsonParseError::NoError) << e.example.toStdString();
        Names asked;
        keysOf(example.object(), asked);
        EXPECT_EQ(asked, e.request) << "the example's fields against the listed ones";

        if (routeName(e.path) == "get_detected_picture") {
            // A picture where the example asks for it.
            const QJsonObject o = example.object();
            const QByteArray jpeg("\xff\xd8 a picture \xff\xd9");
            writeFile(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                          .arg(o.value("camera_index").toInt() + 1)
                          .arg(o.value("detect_index").toInt() + 1)
                          .arg(o.value("detect_result").toBool() ? "OK" : "NG", o.value("picture_name").toString()),
                      jpeg);
            const Reply r = post(routeName(e.path), e.example);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.headers.value("content-type"), "image/jpeg");
            EXPECT_TRUE(r.body == jpeg) << r.body.toStdString();
            EXPECT_TRUE(e.reply.empty()) << "the picture's bytes are the reply: " << joined(e.reply);
        } else {
            const Reply r = post(routeName(e.path), e.example);
            EXPECT_EQ(r.status, 200) << r.body.toStdString();
            const QJsonObject body = r.json();
            EXPECT_EQ(body.value("code").toInt(-1), 0) << r.body.toStdString();
            const QJsonObject result = body.value("result").toObject();
            EXPECT_FALSE(result.contains("errorstring")) << r.body.toStdString();
            Names got;
            keysOf(result, got);
            EXPECT_EQ(got, e.reply) << "the reply's fields (" << joined(got) << ") against the listed ones ("
                                    << joined(e.reply) << "): " << r.body.toStdString();
            if (!e.replyExample.isEmpty()) {
                QJsonParseError replyParsed{};
                const QJsonDocument shown = QJsonDocument::fromJson(e.replyExample, &replyParsed);
                ASSERT_EQ(replyParsed.error, QJsonParseError::NoError) << e.replyExample.toStdString();
                EXPECT_EQ(shapeDifference(shown.object(), result), "") << r.body.toStdString();
            }
            // Only the clear answers without the route's headers.
            const bool immediate = routeName(e.path) == "set_clear_curcount";
            EXPECT_EQ(r.headers.value("content-type"), immediate ? "" : "application/json");
            EXPECT_EQ(r.headers.value("device-id"), immediate ? "" : "SN-API-1");
        }

        // An empty request: an error the reference lists, or an answer.
        const Reply empty = post(routeName(e.path), "{}");
        const QJsonObject body = empty.json();
        QString error = body.value("result").toObject().value("errorstring").toString();
        if (error.isEmpty() && body.value("code").toInt() != 0)
            error = body.value("msg").toString();
        if (error.isEmpty() && body.value("result").toObject().value("result").toString() != "success")
            error = body.value("result").toObject().value("result").toString();
        if (!error.isEmpty()) {
            EXPECT_TRUE(e.errors.contains(error) || general.contains(error))
                << "\"" << error.toStdString() << "\" is not among the listed errors";
        }
    }
}

// The statuses the reference lists ("- <status> "<text>" ..." lines of its
// section) with the texts in double quotes of each.
QMap<int, QStringList> listedStatuses(const QString& readme)
{
    QFile f(readme);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << readme.toStdString();
    QMap<int, QStringList> out;
    bool inside = false;
    int status = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
        if (line.startsWith("## "))
            inside = line.trimmed() == "## HTTP API reference";
        if (!inside)
            continue;
        const QRegularExpressionMatch m = QRegularExpression("^- (\\d{3})\\b").match(line);
        if (m.hasMatch())
            status = m.captured(1).toInt();
        else if (!line.startsWith("  "))
            status = 0;
        if (status)
            out[status] << quotedIn(line);
    }
    return out;
}

// The answers the interface gives before any route runs, and the switched
// off interface's: each status is listed in the reference with the text the
// answer carries, and none carries the headers of a route's reply.
TEST_F(ApiReference, EveryImmediateAnswerIsListedWithItsTextAndWithoutTheRouteHeaders)
{
    startMonitor();
    const QMap<int, QStringList> listed = listedStatuses(moldtest::sourceDir() + "/README.md");
    writeFile("big.json", "{\"subscriber\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}");
    const QStringList json{"-H", "Content-Type: application/json"};
    struct Case {
        const char* what;
        QString route;
        QStringList args;
        bool apiOn;
        int status;
    };
    const Case cases[] = {
        {"a path that is no route", "no_such_route", {}, true, 404},
        {"a body that is not JSON", "get_product_infos", json + QStringList{"--data-binary", "not json"}, true, 400},
        {"a chunked body", "get_product_infos",
         json + QStringList{"-H", "Transfer-Encoding: chunked", "--data-binary", "{}"}, true, 501},
        {"a body over 1 MiB", "subscriber_baseinfo", json + QStringList{"--data-binary", "@" + path("big.json")}, true,
         413},
        {"the interface switched off", "get_product_infos", {}, false, 403},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        setApi(k.apiOn);
        QProcess curl;
        curl.start("curl", QStringList{"-s", "-i", "--max-time", "10", "-X", "POST"} + k.args
                               + QStringList{"http://127.0.0.1:10100/v18/http/" + k.route});
        ASSERT_TRUE(waitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000));
        const QByteArray out = curl.readAllStandardOutput();
        const int split = out.indexOf("\r\n\r\n");
        ASSERT_GT(split, 0) << out.toStdString();
        const QList<QByteArray> head = out.left(split).split('\n');
        EXPECT_EQ(head.first().split(' ').value(1).toInt(), k.status) << out.toStdString();
        const QJsonObject body = QJsonDocument::fromJson(out.mid(split + 4)).object();
        EXPECT_EQ(body.value("code").toInt(), -1) << out.toStdString();
        EXPECT_TRUE(listed.value(k.status).contains(body.value("msg").toString()))
            << k.status << " \"" << body.value("msg").toString().toStdString() << "\" is not listed with its status";
        for (const QByteArray& line : head) {
            EXPECT_FALSE(line.toLower().startsWith("content-type:")) << out.toStdString();
            EXPECT_FALSE(line.toLower().startsWith("device-id:")) << out.toStdString();
        }
    }
}

TEST_F(ApiReference, TheRegistrationAndAnswerExamplesWorkAndThePushesCarryTheListedFields)
{
    startMonitor();
    const Entry* registration = find("/v18/http/subscriber_baseinfo");
    const Entry* info = find("/v18/http/post_detected_info");
    const Entry* picture = find("/v18/http/post_detected_picture");
    ASSERT_TRUE(registration && info && picture) << "the registration and both pushes are in the reference";
    ASSERT_TRUE(info->push && picture->push);
    // A subscriber that answers each push with the reference's answer and
    // nothing else it does not ask for (no User-Agent).
    const QJsonObject answer = answerExample(moldtest::sourceDir() + "/README.md", info->path);
    ASSERT_TRUE(answer.value("result").toObject().contains("recv_time")) << "the reference shows the answer";
    const QJsonObject times = answer.value("result").toObject();
    QLoggingCategory::setFilterRules(QStringLiteral("mold.verbose.info=true"));
    struct VerboseOff {
        ~VerboseOff() { QLoggingCategory::setFilterRules(QString()); }
    } verboseOff;
    moldtest::MessageCapture log;

    // The example with the test subscriber's port.
    const int port = startSubscriber("pushes", {"--answer", QString::fromUtf8(compact(answer)), "--no-echo"});
    QJsonObject body = QJsonDocument::fromJson(registration->example).object();
    QJsonArray list = body.value("subscriber").toArray();
    ASSERT_FALSE(list.isEmpty()) << registration->example.toStdString();
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject s = list[i].toObject();
        s.insert("subscriber_ip", "127.0.0.1");
        s.insert("subscriber_port", port);
        list[i] = s;
    }
    body.insert("subscriber", list);
    const Reply r = post("subscriber_baseinfo", compact(body));
    EXPECT_EQ(r.json().value("result").toObject().value("subscribe_result").toArray().size(), list.size())
        << r.body.toStdString();

    services::hooks().startPeriodRecord();
    runCycle();
    ASSERT_TRUE(moldtest::waitFor([&] { return pushes("pushes").size() >= 1; }));
    const QJsonObject first = pushes("pushes").first();
    EXPECT_EQ(first.value("path").toString(), info->path);
    Names got;
    keysOf(first.value("body").toObject(), got);
    EXPECT_EQ(got, info->reply) << "the record push's fields against the listed ones";

    // A result picture of that cycle, as the writer reports it.
    writeFile("alarmimage/camera1/detect2/NG/p.jpg", "\xff\xd8 picture \xff\xd9");
    const QString cycle = first.value("body").toObject().value("uuid").toString();
    std::thread writer(
        [cycle] { services::hooks().pictureSaved(0, 1, false, "./alarmimage/camera1/detect2/NG/p.jpg", cycle); });
    writer.join();
    ASSERT_TRUE(moldtest::waitFor([&] { return pushes("pushes").size() >= 2; }));
    const QJsonObject second = pushes("pushes").at(1);
    EXPECT_EQ(second.value("path").toString(), picture->path);
    Names query;
    for (const auto& item : QUrlQuery(QUrl(second.value("target").toString()).query()).queryItems())
        query.insert(item.first.toStdString());
    EXPECT_EQ(query, picture->request) << "the picture push's query against the listed fields";

    // Each push was answered: its times are logged and it is gone, before
    // its 3 s ran out (a push given up logs nothing).
    const QString logged = QStringLiteral("app-recv(ms): %1 app-parse(ms): %2")
                               .arg(times.value("recv_time").toInt())
                               .arg(times.value("analysis_time").toInt());
    EXPECT_TRUE(moldtest::waitFor([&] { return log.count(logged) == 2; }))
        << "the answers' times: " << log.lines().filter("POST_2_APP").join('\n').toStdString();
    EXPECT_TRUE(moldtest::waitFor([] { return Tcp_Push2APP::liveCount() == 0; }));
    EXPECT_EQ(log.count("[POST_2_APP] -"), 2) << log.lines().filter("POST_2_APP").join('\n').toStdString();
}

} // namespace
} // namespace apitest
