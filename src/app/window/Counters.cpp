#include "app/window/Counters.h"

#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"

#include <QDebug>
#include <QSettings>
#include <QVariant>
#include <QVariantList>
#include <QByteArray>

int gAllNum[8] = {};
int gFailNum[8] = {};
int gAllCycleNum[8] = {};
int gFailCycleNum[8] = {};
int gSyncNGNum = 0;
int gSyncNGCycleNum = 0;

namespace counters {
namespace {

constexpr int kMaxCount = 100000000;

// The machine cycles of each camera that count.ini holds (read or last
// written): a failed store tells the disk watch how many cycles it owes.
int gStoredCycles[8] = {};

void noteStored()
{
    for (int c = 0; c < 8; ++c)
        gStoredCycles[c] = gAllCycleNum[c];
}

int cyclesNotStored()
{
    int most = 0;
    for (int c = 0; c < 8; ++c)
        most = qMax(most, gAllCycleNum[c] - gStoredCycles[c]);
    return most;
}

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

// "key=v0, v1, ..., v7", as QSettings writes an INI list of numbers.
QByteArray listLine(const char* key, const int* values)
{
    QByteArray line = key;
    line += '=';
    for (int c = 0; c < 8; ++c) {
        if (c > 0)
            line += ", ";
        line += QByteArray::number(values[c]);
    }
    return line + '\n';
}

QByteArray numberLine(const char* key, int value) { return key + ('=' + QByteArray::number(value)) + '\n'; }

} // namespace

void read(QSettings& settings)
{
    readList(settings, "list_allnum", gAllNum);
    readList(settings, "list_failnum", gFailNum);
    gSyncNGNum = settings.value(QStringLiteral("gSyncNGNum"), 0).toInt();
    readList(settings, "list_allcyclenum", gAllCycleNum);
    readList(settings, "list_failcyclenum", gFailCycleNum);
    gSyncNGCycleNum = settings.value(QStringLiteral("gSyncNGcycleNum"), 0).toInt();
    noteStored();
}

bool write(QSettings& settings)
{
    // The INI text is made here and the file replaced whole: QSettings
    // writes through QSaveFile, which renames an empty or cut file into
    // place when the disk is full, and the counts would read as 0.
    const QByteArray text = QByteArray("[General]\n") + listLine("list_allnum", gAllNum)
        + listLine("list_failnum", gFailNum) + numberLine("gSyncNGNum", gSyncNGNum)
        + listLine("list_allcyclenum", gAllCycleNum) + listLine("list_failcyclenum", gFailCycleNum)
        + numberLine("gSyncNGcycleNum", gSyncNGCycleNum);
    if (!filecopy::writeDurably(settings.fileName(), text)) {
        qWarning() << "count.ini could not be written:" << settings.fileName();
        return false;
    }
    // Nothing is pending in settings: this only reloads what it reads.
    settings.sync();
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
            noteStored();
            space->caughtUp(QStringLiteral("count.ini"));
            return true;
        }
        if (!space->reportWriteFailure(QStringLiteral("count.ini"), filecopy::lastWriteError(), cyclesNotStored()))
            return false;
    }
    return false;
}

} // namespace counters
