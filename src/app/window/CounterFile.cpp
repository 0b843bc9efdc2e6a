// The start's load of count.ini: a damaged file is kept aside and every
// count that still parses is kept (Counters.h).

#include "app/window/Counters.h"

#include "platform/DamagedFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QSettings>

#include <climits>

namespace counters {

// The reset generation of the counters in memory (Counters.cpp).
extern int gResetGen;

namespace {

constexpr int kMaxCount = 100000000;
const QByteArray kCheckKey = "countcheck";

struct Key {
    const char* name;
    int* values;
    int width; // 8 for a list key, 1 for a single one
};

// A line of INI text has only printable characters besides tabs.
bool plainText(const QByteArray& line)
{
    for (const char c : line) {
        const uchar b = uchar(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f)
            return false;
    }
    return true;
}

bool number(const QByteArray& text, qlonglong* value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// A file with a check line: whether the check holds for every byte after
// that line. A file without one (an older version's): true.
bool checkHolds(const QByteArray& text)
{
    int at = text.startsWith(kCheckKey + '=') ? 0 : text.indexOf('\n' + kCheckKey + '=');
    if (at < 0)
        return true;
    if (at > 0)
        ++at;
    const int end = text.indexOf('\n', at);
    if (end < 0)
        return false; // cut inside the check line
    QByteArray value = text.mid(at + kCheckKey.size() + 1, end - at - kCheckKey.size() - 1);
    if (value.endsWith('\r'))
        value.chop(1);
    return value.trimmed() == checkOf(text.mid(end + 1));
}

} // namespace

QByteArray checkOf(const QByteArray& body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).left(8).toHex();
}

FileCheck checkText(const QByteArray& text, bool apply)
{
    const Key keys[] = {
        {"list_allnum", gAllNum, 8},          {"list_failnum", gFailNum, 8},
        {"gSyncNGNum", &gSyncNGNum, 1},       {"list_allcyclenum", gAllCycleNum, 8},
        {"list_failcyclenum", gFailCycleNum, 8}, {"gSyncNGcycleNum", &gSyncNGCycleNum, 1},
    };
    if (apply) {
        for (const Key& k : keys)
            for (int c = 0; c < k.width; ++c)
                k.values[c] = 0;
        gResetGen = 0;
    }
    FileCheck check;
    check.damaged = !checkHolds(text);
    bool known = false;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        const bool plain = plainText(line);
        if (plain && trimmed.startsWith('[') && trimmed.endsWith(']'))
            continue;
        const int equals = line.indexOf('=');
        if (!plain || equals <= 0)
            check.damaged = true;
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        if (name == "resetgen") {
            qlonglong v = 0;
            const bool ok = number(line.mid(equals + 1), &v) && v >= 0 && v <= INT_MAX;
            if (!ok || !plain)
                check.damaged = true;
            else if (apply)
                gResetGen = int(v);
            continue;
        }
        for (const Key& k : keys) {
            if (name != k.name)
                continue;
            known = true;
            const QList<QByteArray> entries = line.mid(equals + 1).split(',');
            bool whole = entries.size() <= k.width || k.width == 8;
            for (int c = 0; c < entries.size() && c < k.width; ++c) {
                qlonglong v = 0;
                if (!number(entries.at(c), &v)) {
                    whole = false;
                    continue;
                }
                // As read() takes them: a list entry outside 0..kMaxCount
                // and a single value beyond an int are 0.
                const bool inRange = k.width == 1 ? v >= INT_MIN && v <= INT_MAX : v >= 0 && v <= kMaxCount;
                if (apply)
                    k.values[c] = inRange ? int(v) : 0;
            }
            if (!whole || !plain)
                check.damaged = true;
            else
                ++check.keysRead;
        }
    }
    if (!known)
        check.damaged = true;
    return check;
}

FileCheck loadChecked(QSettings& settings, const QString& stamp)
{
    QFile file(settings.fileName());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        read(settings);
        return {};
    }
    const QByteArray text = file.readAll();
    file.close();
    FileCheck check = checkText(text, false);
    if (!check.damaged && settings.status() == QSettings::NoError) {
        read(settings);
        return check;
    }
    check = checkText(text, true);
    check.damaged = true;
    check.aside = damaged::keepAside(settings.fileName(), stamp);
    return check;
}

} // namespace counters
