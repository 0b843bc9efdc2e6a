// Result pictures of many cycles in a row, through the program's own writer
// (with its pauses, so it falls behind the cycles) and the subscriber pushes:
// four cameras, product and mold detection, NG among the OK verdicts (pulse
// options, so an NG stops nothing). Every pushed picture must go out with
// the record of the cycle that drew it, with that cycle's verdict for its
// camera and detection, the failing region's prefix on NG pictures only, and
// the verdict's colours in its pixels; every picture drawn is either pushed
// once or counted (and logged) as replaced before the writer took it.
//
// The suite runs a few cycles of small pictures. The same check at the size
// and length of a soak (five-megapixel cameras, hundreds of cycles, a cycle
// every 1.6 s):
//   MOLD_PICTURE_CYCLES=300 MOLD_PICTURE_SIZE=2448x2048 MOLD_PICTURE_PERIOD_MS=1600
//     build/tests/services/http/test_services_api --gtest_filter='*PictureCycles*'
// (one command line)

#include "ApiFixture.h"

#include "MessageCapture.h"

#include "app/io/ControlPort.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/ResultSlots.h"
#include "params/WizardPara.h"
#include "services/http/HttpApiServer.h"
#include "services/hub/KXN_NETMN.h"
#include "storage/images/SaveFialImageThread.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <atomic>

namespace apitest {
namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

QSize envSize(const char* name, QSize fallback)
{
    const QStringList parts = qEnvironmentVariable(name).split(QLatin1Char('x'));
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
        return QSize(parts[0].toInt(), parts[1].toInt());
    return fallback;
}

constexpr int kCameras = 4;
constexpr int kDetections = 2;  // product and mold

// The verdict of camera c, detection d in cycle i: about one in five NG,
// spread over the cameras and detections.
bool okIn(int i, int c, int d)
{
    return (i * 7 + c * 3 + d * 5) % 5 != 0;
}

} // namespace

TEST_F(ApiTest, PictureCyclesEveryPushedPictureIsItsOwnCyclesAndEveryReplacedOneIsCounted)
{
    const int cycles = envInt("MOLD_PICTURE_CYCLES", 12);
    const int periodMs = envInt("MOLD_PICTURE_PERIOD_MS", 0);
    cameraSize_ = envSize("MOLD_PICTURE_SIZE", QSize(320, 240));
    configure([](WizardPara& p) {
        // An NG pulses an output and stops nothing.
        p.ngThimblePulse = 1;
        p.ngClampPulse = 1;
        p.thimblePulse = 1;
        p.clampPulse = 1;
        p.picNumNG = 20000;
        p.picNumOK = 20000;
    });
    start(kCameras);
    services::registerRemoteServices();
    setApi(true);
    const int port = startSubscriber("cycles");
    ASSERT_EQ(post("subscriber_baseinfo", compact(QJsonObject{{"subscriber", QJsonArray{
        QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", port}, {"subscriber_topic", "detected_picture"}}}}}))
                  .status,
              200);

    // The program's writer with its own pauses.
    std::atomic<int> saved{0};
    WriterSettings settings = WriterSettings::forMainWindow();
    const auto report = settings.report;
    settings.report = [report, &saved](int c, int d, bool ok, const QString& path, const QString& cycle) {
        report(c, d, ok, path, cycle);
        ++saved;
    };
    SaveFialImageThread writer(settings);
    moldtest::MessageCapture log;
    const quint64 replacedBefore = ReplacedPictureCount();
    writer.start();

    // The cycles, back to back (or one every periodMs); the verdicts each
    // record was drawn with.
    QMap<QString, int> cycleOf;  // record id -> cycle number
    QElapsedTimer run;
    run.start();
    for (int i = 0; i < cycles; ++i) {
        if (periodMs > 0 && run.elapsed() < qint64(i) * periodMs)
            settle(int(qint64(i) * periodMs - run.elapsed()));
        for (int c = 0; c < kCameras; ++c)
            for (int d = 0; d < kDetections; ++d)
                setVerdict(c, d, okIn(i, c, d));
        const QString before = hub()->currentRecordId();
        setInput(InMoldOpen, true);
        QString id;
        const bool closed = waitFor([&] {
            const KXN_NETMN::sAPI_LastDetect_Info info = hub()->lastDetectInfo.getValue();
            id = info.uuid;
            return !info.record.isEmpty() && info.uuid != before;
        });
        setInput(InMoldOpen, false);
        ASSERT_TRUE(closed) << "cycle " << i;
        ASSERT_FALSE(cycleOf.contains(id));
        cycleOf.insert(id, i);
    }
    const double cycleMs = double(run.elapsed()) / cycles;

    // Until the writer has taken every picture asked for (its stop writes
    // those it holds) and each saved one was pushed.
    ASSERT_TRUE(waitFor([&] { return !saveRequestsPending(); }, 600000));
    writer.stopAndWait();
    ASSERT_TRUE(waitFor([&] { return pushes("cycles").size() >= saved.load(); }, 600000));
    const quint64 replaced = ReplacedPictureCount() - replacedBefore;

    const QList<QJsonObject> all = pushes("cycles");
    QSet<QString> seen;
    int wrongCycle = 0, wrongVerdict = 0, wrongPrefix = 0, wrongPixels = 0, twice = 0;
    for (int n = 0; n < all.size(); ++n) {
        const QJsonObject& p = all[n];
        const QString id = p.value("headers").toObject().value("User-Agent").toString();
        const QJsonObject q = p.value("query").toObject();
        const int c = q.value("camera_index").toString().toInt();
        const int d = q.value("detect_index").toString().toInt();
        const bool ok = q.value("camera_result").toString() == "true";
        const QString name = q.value("picture_name").toString();
        const QString what = QStringLiteral("%1 camera %2 detection %3 %4").arg(id).arg(c).arg(d).arg(name);
        if (!cycleOf.contains(id)) {
            ++wrongCycle;
            ADD_FAILURE() << "not a record of this run: " << what.toStdString();
            continue;
        }
        const bool drawnOk = okIn(cycleOf.value(id), c, d);
        if (ok != drawnOk) {
            ++wrongVerdict;
            ADD_FAILURE() << "verdict: " << what.toStdString();
        }
        if (name.startsWith("1_") == drawnOk) {
            ++wrongPrefix;
            ADD_FAILURE() << "prefix: " << what.toStdString();
        }
        const QString key = QStringLiteral("%1;%2;%3").arg(id).arg(c).arg(d);
        if (seen.contains(key)) {
            ++twice;
            ADD_FAILURE() << "pushed twice: " << what.toStdString();
        }
        seen.insert(key);
        // The region's outline on the picture: green on OK, red on NG.
        const QImage picture = QImage::fromData(pushedPicture("cycles", n + 1), "JPG");
        const QRgb edge = picture.isNull() ? 0 : picture.pixel(90, 110);
        if ((qGreen(edge) > qRed(edge)) != drawnOk) {
            ++wrongPixels;
            ADD_FAILURE() << "pixels: " << what.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                                                .arg(c + 1)
                                                .arg(d + 1)
                                                .arg(ok ? "OK" : "NG", name))))
            << what.toStdString();
    }
    const int drawn = cycles * kCameras * kDetections;
    EXPECT_EQ(all.size(), saved.load()) << "every saved picture was pushed";
    EXPECT_EQ(quint64(seen.size()) + replaced, quint64(drawn)) << "every picture drawn is pushed or counted";
    // Told with their cycles: the first at once, the others summed into a
    // line ("... and N more since ...").
    quint64 told = 0;
    const QRegularExpression more(QStringLiteral(" and (\\d+) more since "));
    for (const QString& l : log.lines()) {
        if (!l.contains("result picture replaced before it was written:"))
            continue;
        const QRegularExpressionMatch m = more.match(l);
        told += 1 + (m.hasMatch() ? m.captured(1).toULongLong() : 0);
        EXPECT_TRUE(l.contains("of cycle \"V18#")) << l.toStdString();
    }
    EXPECT_EQ(told, replaced);
    std::printf("picture cycles: %d cycles of %d x %d, %.0f ms a cycle; %d pictures drawn, %d pushed, %llu replaced "
                "(%.1f %%); wrong cycle %d, verdict %d, prefix %d, pixels %d, pushed twice %d\n",
                cycles, cameraSize_.width(), cameraSize_.height(), cycleMs, drawn, int(all.size()),
                static_cast<unsigned long long>(replaced), 100.0 * double(replaced) / drawn, wrongCycle, wrongVerdict,
                wrongPrefix, wrongPixels, twice);
}

} // namespace apitest
