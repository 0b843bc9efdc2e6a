// Stores region models of 8 cameras x 100 regions into a PARAM.db.
//
//   region_save_tool write A|B DB   stores set A or set B once
//   region_save_tool loop DB N      stores A, B, A, ... N times, one line
//                                   "saved <k>" after each (all 8 cameras)
//   region_save_tool bench          times a save of set B over set A in a
//                                   temporary folder: compare, change log,
//                                   store, "set" records
//
// Set A: every camera has 100 defect rectangles in detection 0 and 50 rings
// in detection 1. Set B: every region of A moved by 7 px and its sensitivity
// changed; detection 1 loses its last 10 rings.

#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "regions/CammerSingleton.h"
#include "settings/regioneditor/RegionChangeLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCameras = 8;

std::unique_ptr<CammerSingleton> makeModel(int camera, bool second)
{
    auto m = std::make_unique<CammerSingleton>(camera);
    for (int g = 0; g < CammerSingleton::kDetections; ++g)
        m->roiCount[g] = 0;
    const int shift = second ? 7 : 0;
    for (int r = 0; r < 100; ++r) {
        m->setDefaultRoi(0, r);
        const int x = 10 + (r % 10) * 90 + shift, y = 10 + (r / 10) * 90 + shift;
        m->rects[0][r].rect = QRect(x, y, 60, 50);
        m->paramA[0][r] = (second ? 40 : 25) + r % 5;
        m->paramB[0][r] = 100 + r;
        m->paramC[0][r] = 3 + camera;
    }
    m->roiCount[0] = 100;
    const int rings = second ? 40 : 50;
    for (int r = 0; r < rings; ++r) {
        m->setDefaultRoi(1, r);
        m->roiShape[1][r] = ShapeCircle;
        m->circles[1][r].rect = QRect(100 + r * 15 + shift, 300, 80, 80);
        m->circles[1][r].UpdateAll();
        m->roiFunc[1][r] = FuncSpot;
    }
    m->roiCount[1] = rings;
    return m;
}

std::vector<std::unique_ptr<CammerSingleton>> makeSet(bool second)
{
    std::vector<std::unique_ptr<CammerSingleton>> set;
    for (int c = 0; c < kCameras; ++c)
        set.push_back(makeModel(c, second));
    return set;
}

QSqlDatabase openDb(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("regionSave"));
    db.setDatabaseName(file);
    if (!db.open())
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
    return db;
}

bool storeSet(const std::vector<std::unique_ptr<CammerSingleton>>& set, QSqlDatabase db)
{
    bool ok = true;
    for (const auto& m : set)
        ok = m->SaveDatatoFile(db) && ok;
    return ok;
}

int bench()
{
    QTemporaryDir dir;
    const QString stage = QStringLiteral(MOLD_STAGE_DIR_DEFAULT);
    for (const char* file : {"PARAM.db", "RECORDNULL.db"})
        QFile::copy(stage + QLatin1Char('/') + QLatin1String(file), dir.filePath(QLatin1String(file)));
    QDir::setCurrent(dir.path());
    FillLanguageTable();
    OperationRecords records(dir.path());
    OperationRecords::setCurrent(&records);
    QSqlDatabase db = openDb(dir.filePath(QStringLiteral("PARAM.db")));
    const auto live = makeSet(false);
    const auto edit = makeSet(true);
    storeSet(live, db);

    QElapsedTimer all;
    all.start();
    qint64 compareNs = 0, logNs = 0, storeNs = 0, recordNs = 0;
    int texts = 0;
    for (int c = 0; c < kCameras; ++c) {
        QElapsedTimer t;
        t.start();
        const bool differs = *edit[c] != *live[c];
        compareNs += t.nsecsElapsed();
        if (!differs)
            continue;
        t.restart();
        const QStringList log = regionlog::changeRecords(c, *live[c], *edit[c], 2,
                                                         [](int g) { return LanText(263 + g); });
        logNs += t.nsecsElapsed();
        t.restart();
        *live[c] = *edit[c];
        if (!live[c]->SaveDatatoFile(db))
            std::fprintf(stderr, "store of camera %d refused\n", c);
        storeNs += t.nsecsElapsed();
        t.restart();
        records.InsertRecords(log, QStringLiteral("set"));
        recordNs += t.nsecsElapsed();
        texts += log.size();
    }
    const double total = all.nsecsElapsed() / 1e6;
    std::printf("8 cameras x 150 regions, %d records: compare %.2f ms, change log %.2f ms, store %.1f ms, "
                "records %.1f ms, total %.1f ms\n",
                texts, compareNs / 1e6, logNs / 1e6, storeNs / 1e6, recordNs / 1e6, total);
    OperationRecords::setCurrent(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("bench"))
        return bench();
    if (args.size() == 4 && args[1] == QLatin1String("write")) {
        QSqlDatabase db = openDb(args[3]);
        return storeSet(makeSet(args[2] == QLatin1String("B")), db) ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("loop")) {
        QSqlDatabase db = openDb(args[2]);
        const auto a = makeSet(false);
        const auto b = makeSet(true);
        const int n = args[3].toInt();
        for (int k = 0; k < n; ++k) {
            if (!storeSet(k % 2 ? b : a, db))
                return 1;
            std::printf("saved %d\n", k);
            std::fflush(stdout);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: region_save_tool write A|B DB | loop DB N | bench\n");
    return 2;
}
