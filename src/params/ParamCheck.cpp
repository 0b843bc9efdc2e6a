#include "params/ParamCheck.h"

#include "params/ParamRows.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <functional>

namespace params {
namespace {

const char kParamFile[] = "PARAM.db";
const char kGoodSuffix[] = ".good";
const char kUnsetFile[] = "PARAM.db.unset";
const char kFactoryFile[] = "paraGroup/default/PARAM.db";

bool gUnset = false;

// The rows every stored parameter set has; "system7".."system14" came later
// and are added by loading when an older database lacks them.
QStringList requiredRows()
{
    QStringList rows = sysparamRowNames();
    const int late = rows.indexOf(QStringLiteral("system7"));
    return late > 0 ? rows.mid(0, late) : rows;
}

// Runs `check` on a connection of its own to path, removed afterwards.
DbCheck withConnection(const QString& path, const std::function<DbCheck(QSqlDatabase&)>& check)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("dbcheck-%1").arg(++serial);
    DbCheck result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            result.why = QStringLiteral("cannot be opened: ") + db.lastError().text();
        else
            result = check(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QByteArray readAll(const QString& path, bool* ok)
{
    QFile in(path);
    *ok = in.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    const QByteArray data = in.readAll();
    *ok = in.error() == QFileDevice::NoError && data.size() == in.size();
    return data;
}

// Puts a copy of `from` in the place of `to`, durably.
bool installCopy(const QString& from, const QString& to, QString* error)
{
    bool ok = false;
    const QByteArray data = readAll(from, &ok);
    if (!ok) {
        *error = QStringLiteral("cannot read ") + from;
        return false;
    }
    // On a full disk the failure gives up the disk's reserve (taken first
    // at start for this): tried once more then.
    return filecopy::writeDurably(to, data, error)
           || (platform::StorageSpace::instance()->reportWriteFailure(QFileInfo(to).fileName(),
                                                                      filecopy::lastWriteError())
               && filecopy::writeDurably(to, data, error));
}

} // namespace

DbCheck checkDatabase(const QString& path, const QStringList& requiredTables)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {false, QStringLiteral("missing")};
    if (info.size() == 0)
        return {false, QStringLiteral("empty")};
    return withConnection(path, [&](QSqlDatabase& db) -> DbCheck {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA quick_check")))
            return {false, query.lastError().text()};
        QStringList problems;
        while (query.next() && problems.size() < 3)
            problems << query.value(0).toString();
        if (query.lastError().isValid())
            return {false, query.lastError().text()};
        if (problems != QStringList{QStringLiteral("ok")})
            return {false, problems.join(QStringLiteral("; "))};
        for (const QString& table : requiredTables) {
            query.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"));
            query.addBindValue(table);
            if (!query.exec() || !query.next())
                return {false, query.lastError().text()};
            if (query.value(0).toInt() != 1)
                return {false, QStringLiteral("table %1 missing").arg(table)};
        }
        return {true, QString()};
    });
}

DbCheck checkParamDatabase(const QString& path)
{
    const DbCheck whole = checkDatabase(path, {QStringLiteral("sysparam")});
    if (!whole.good)
        return whole;
    return withConnection(path, [](QSqlDatabase& db) -> DbCheck {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("select name, value from sysparam")))
            return {false, query.lastError().text()};
        QSet<QString> present;
        while (query.next())
            if (!query.value(1).isNull())
                present.insert(query.value(0).toString());
        if (query.lastError().isValid())
            return {false, query.lastError().text()};
        for (const QString& row : requiredRows())
            if (!present.contains(row))
                return {false, QStringLiteral("row %1 missing").arg(row)};
        return {true, QString()};
    });
}

QString goodCopyPath(const QString& root)
{
    return QDir(root).filePath(QLatin1String(kParamFile) + QLatin1String(kGoodSuffix));
}

QString unsetMarkerPath(const QString& root) { return QDir(root).filePath(QLatin1String(kUnsetFile)); }

bool keepGoodCopy(const QString& root)
{
    // Factory values put in for a damaged file are no good copy until the
    // operator confirms them.
    if (gUnset)
        return false;
    const QString live = QDir(root).filePath(QLatin1String(kParamFile));
    if (!QFileInfo(live).isFile())
        return false;
    const DbCheck check = checkParamDatabase(live);
    if (!check.good) {
        qWarning().noquote() << "params:" << live << "is damaged (" << check.why
                             << "); its last good copy is kept as it is";
        return false;
    }
    bool ok = false;
    const QByteArray data = readAll(live, &ok);
    if (!ok) {
        qWarning().noquote() << "params: cannot read" << live << "for its good copy";
        return false;
    }
    const QString good = goodCopyPath(root);
    bool same = false;
    if (QFileInfo(good).size() == data.size())
        same = readAll(good, &ok) == data && ok;
    if (same)
        return true;
    QString error;
    if (!filecopy::writeDurably(good, data, &error)) {
        qWarning().noquote() << "params: the good copy" << good << "cannot be written:" << error;
        return false;
    }
    return true;
}

void keepGoodCopyOf(const QSqlDatabase& db)
{
    const QFileInfo file(db.databaseName());
    if (file.fileName() == QLatin1String(kParamFile))
        keepGoodCopy(file.absolutePath());
}

StartCheck checkParamsAtStart(const QString& root, const QString& stamp)
{
    StartCheck result;
    const QString live = QDir(root).filePath(QLatin1String(kParamFile));
    const bool marked = filecopy::present(unsetMarkerPath(root));
    gUnset = marked;
    if (!QFileInfo::exists(live))
        return result; // a missing file is put back from the factory copy by the main window
    const DbCheck check = checkParamDatabase(live);
    if (check.good) {
        if (marked) {
            result.outcome = StartCheck::Outcome::StillUnset;
            qWarning().noquote() << "params: the parameters in use were never confirmed since PARAM.db was"
                                 << "replaced by the factory values; the clamp stays cut";
            return result;
        }
        keepGoodCopy(root);
        return result;
    }

    result.why = check.why;
    result.aside = QLatin1String(kParamFile) + QStringLiteral(".bad-") + stamp;
    const QString aside = QDir(root).filePath(result.aside);
    QString error;
    const bool movedAside = filecopy::renamePath(live, aside, &error);
    if (!movedAside)
        qWarning().noquote() << "params: cannot move the damaged" << live << "aside:" << error;
    // A journal left by a cut save belongs to the damaged file; applied to
    // the copy that takes its place it would damage that one too.
    const QString journal = live + QStringLiteral("-journal");
    if (filecopy::present(journal) && !filecopy::renamePath(journal, aside + QStringLiteral("-journal"), &error))
        QFile::remove(journal);

    const QString good = goodCopyPath(root);
    const DbCheck goodCheck = marked ? DbCheck{false, QStringLiteral("not confirmed")} : checkParamDatabase(good);
    if (goodCheck.good && installCopy(good, live, &error)) {
        result.outcome = StartCheck::Outcome::Restored;
        qWarning().noquote() << "params: PARAM.db was damaged (" << check.why << "); kept as" << result.aside
                             << "and replaced by its last good copy";
        return result;
    }
    if (!goodCheck.good)
        qWarning().noquote() << "params: no good copy of PARAM.db to restore (" << goodCheck.why << ")";
    else
        qWarning().noquote() << "params: the good copy cannot be put in place:" << error;

    result.outcome = StartCheck::Outcome::Unset;
    gUnset = true;
    if (!filecopy::writeDurably(unsetMarkerPath(root), stamp.toUtf8() + '\n', &error))
        qWarning().noquote() << "params: the marker" << unsetMarkerPath(root) << "cannot be written:" << error;
    const QString factory = QDir(root).filePath(QLatin1String(kFactoryFile));
    if (!installCopy(factory, live, &error)) {
        qCritical().noquote() << "params: the factory PARAM.db cannot be put in place:" << error;
        if (movedAside && !filecopy::present(live))
            filecopy::renamePath(aside, live, nullptr);
    }
    qWarning().noquote() << "params: PARAM.db was damaged (" << check.why << "); kept as" << result.aside
                         << "and replaced by the factory values; the clamp stays cut until the parameters are"
                         << "confirmed";
    return result;
}

DbCheck replaceIfDamaged(const QString& path, const QStringList& requiredTables, const QString& blank,
                         const QString& stamp, QString* aside)
{
    if (!QFileInfo::exists(path))
        return {true, QString()};
    const DbCheck check = checkDatabase(path, requiredTables);
    if (check.good)
        return check;
    const QString moved = path + QStringLiteral(".bad-") + stamp;
    QString error;
    if (!filecopy::renamePath(path, moved, &error)) {
        qWarning().noquote() << "damaged" << path << "(" << check.why << ") cannot be moved aside:" << error;
        return check;
    }
    const QString journal = path + QStringLiteral("-journal");
    if (filecopy::present(journal) && !filecopy::renamePath(journal, moved + QStringLiteral("-journal"), &error))
        QFile::remove(journal);
    if (!installCopy(blank, path, &error))
        qWarning().noquote() << "the blank" << blank << "cannot be put in place of" << path << ":" << error;
    qWarning().noquote() << path << "was damaged (" << check.why << "); kept as" << moved;
    if (aside)
        *aside = QFileInfo(moved).fileName();
    return check;
}

DbCheck checkGroupFolder(const QString& folder)
{
    const QString file = QDir(folder).filePath(QLatin1String(kParamFile));
    DbCheck check = checkParamDatabase(file);
    if (!check.good)
        check.why = QStringLiteral("%1: %2").arg(QLatin1String(kParamFile), check.why);
    return check;
}

bool parametersUnset() { return gUnset; }

void markParametersSet(const QString& root)
{
    const QString marker = unsetMarkerPath(root);
    if (filecopy::present(marker)) {
        if (QFile::remove(marker))
            filecopy::syncParent(marker);
        else
            qWarning().noquote() << "params: cannot remove" << marker;
    }
    if (gUnset)
        qInfo() << "params: the parameters are confirmed; the clamp is no longer held cut";
    gUnset = false;
    keepGoodCopy(root);
}

void resetParameterState() { gUnset = false; }

} // namespace params
