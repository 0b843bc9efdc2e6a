// Benchmarks of the production statistics (see CMakeLists.txt).

#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/ResStatisticsParam.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kCameras = 8;
constexpr int kDetections = 8;

void makeBlank(const QString& file, const QString& record = QString())
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE resstatistics (name TEXT NOT NULL UNIQUE, value1 TEXT, value2 TEXT)"));
        if (!record.isEmpty()) {
            q.prepare(QStringLiteral("INSERT INTO resstatistics VALUES ('statisticsjson', ?, '')"));
            q.addBindValue(record);
            q.exec();
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

// One record of the model with its hand-off; p99 and max as counters.
void BM_AddRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    makeBlank(QStringLiteral("ResStatisticsNULL.db"));
    statistics::setLayout(kCameras, kDetections);
    std::vector<double> micros;
    {
        ResStatisticsParam model;
        model.init(QStringLiteral("default"), kDetections);
        QList<bool> ok;
        for (int c = 0; c < kCameras; ++c)
            ok << (c != 3);
        int detect = 0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            model.addRecord(detect, 0, ok, detect == kDetections - 1);
            const auto t1 = std::chrono::steady_clock::now();
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            detect = (detect + 1) % kDetections;
        }
        model.waitForDatabase();
    }
    QDir::setCurrent(previous);
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_AddRecord)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The range query over days of full records.
class QueryFixture : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override
    {
        if (dir_)
            return;
        dir_ = new QTemporaryDir();
        QDir::setCurrent(dir_->path());
        statistics::setLayout(kCameras, kDetections);
        makeBlank(QStringLiteral("ResStatisticsNULL.db"));
        QDir().mkpath(QStringLiteral("ResStatistics"));
        CountGroupList day;
        CountGroup g = ResStatisticsParam::newGroup(QStringLiteral("default"));
        for (int k = 0; k < 24; ++k) {
            g.allCamera.allDetect.OK[k] = 100 + k;
            for (CountCamera& c : g.cameras)
                for (CountDetect& d : c.detects)
                    d.NG[k] = k;
        }
        day.groups << g;
        const QDate first(2023, 1, 1);
        for (int i = 0; i < 368; ++i) {
            day.date = first.addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
            const QString text =
                QString::fromUtf8(QJsonDocument(ResStatisticsParam::StuCountToJson(day)).toJson(QJsonDocument::Indented));
            makeBlank(QStringLiteral("ResStatistics/%1.db").arg(day.date), text);
        }
    }
    static QTemporaryDir* dir_;
};
QTemporaryDir* QueryFixture::dir_ = nullptr;

BENCHMARK_DEFINE_F(QueryFixture, LoadCount)(benchmark::State& state)
{
    const QDateTime start(QDate(2023, 1, 2), QTime(8, 0));
    const QString from = start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString to = start.addDays(state.range(0)).addSecs(-1).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (auto _ : state) {
        QJsonObject result;
        ResStatisticsDatabase::loadCount(from, to, result, QStringLiteral("default"));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_REGISTER_F(QueryFixture, LoadCount)->Arg(31)->Arg(366)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
