#include "app/window/Counters.h"

#include "platform/StorageSpace.h"

#include <QDebug>
#include <QSettings>
#include <QVariant>
#include <QVariantList>

int gAllNum[8] = {};
int gFailNum[8] = {};
int gAllCycleNum[8] = {};
int gFailCycleNum[8] = {};
int gSyncNGNum = 0;
int gSyncNGCycleNum = 0;

namespace counters {
namespace {

constexpr int kMaxCount = 100000000;

void readList(QSettings& settings, const char* key, int* target)
{
    for (int c = 0; c < 8; ++c)
        target[c] = 0;
    const QVariant value = settings.value(QLatin1String(key), QVariantList());
    // One value reads back as a plain text, several as a list.
    const QVariantList list = value.type() == QVariant::String ? QVariantList{value}
                                                              : value.toList();
    for (int c = 0; c < list.size() && c < 8; ++c) {
        bool ok = false;
        const qlonglong v = list.at(c).toString().trimmed().toLongLong(&ok);
        target[c] = ok && v >= 0 && v <= kMaxCount ? int(v) : 0;
    }
}

QVariantList toList(const int* values)
{
    QVariantList list;
    for (int c = 0; c < 8; ++c)
        list << values[c];
    return list;
}

} // namespace

void read(QSettings& settings)
{
    readList(settings, "list_allnum", gAllNum);
    readList(settings, "list_failnum", gFailNum);
    gSyncNGNum = settings.value(QStringLiteral("gSyncNGNum"), 0).toInt();
    readList(settings, "list_allcyclenum", gAllCycleNum);
    readList(settings, "list_failcyclenum", gFailCycleNum);
    gSyncNGCycleNum = settings.value(QStringLiteral("gSyncNGcycleNum"), 0).toInt();
}

bool write(QSettings& settings)
{
    settings.setValue(QStringLiteral("list_allnum"), toList(gAllNum));
    settings.setValue(QStringLiteral("list_failnum"), toList(gFailNum));
    settings.setValue(QStringLiteral("gSyncNGNum"), gSyncNGNum);
    settings.setValue(QStringLiteral("list_allcyclenum"), toList(gAllCycleNum));
    settings.setValue(QStringLiteral("list_failcyclenum"), toList(gFailCycleNum));
    settings.setValue(QStringLiteral("gSyncNGcycleNum"), gSyncNGCycleNum);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning() << "count.ini could not be written:" << settings.fileName();
        return false;
    }
    return true;
}

bool store(QSettings*& settings)
{
    if (!settings)
        return false;
    platform::StorageSpace* space = platform::StorageSpace::instance();
    // A second try when the failure gave up the disk's reserve.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (settings->status() != QSettings::NoError) {
            // Made only now, not right after the failure: a new object syncs at
            // once, and on a disk still full it would start with the error.
            const QString file = settings->fileName();
            const QSettings::Format format = settings->format();
            QObject* parent = settings->parent();
            delete settings;
            settings = new QSettings(file, format, parent);
        }
        if (write(*settings)) {
            space->caughtUp(QStringLiteral("count.ini"));
            return true;
        }
        if (!space->reportWriteFailure(QStringLiteral("count.ini")))
            return false;
    }
    return false;
}

} // namespace counters
