#include "params/ParamCheck.h"

#include "lang/LanguageTable.h"
#include "params/ParamRows.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "platform/DamagedFiles.h"
#include "platform/FileCopy.h"
#include "platform/StorageSpace.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>

namespace params {
namespace {

const char kParamFile[] = "PARAM.db";
const char kGoodSuffix[] = ".good";
const char kUnsetFile[] = "PARAM.db.unset";
const char kFactoryFile[] = "paraGroup/default/PARAM.db";
const char kLanguageFile[] = "language.txt";

bool gUnset = false;

// Runs `check` on a connection of its own to path, removed afterwards.
DbCheck withConnection(const QString& path, const std::function<DbCheck(QSqlDatabase&)>& check,
                       bool readOnly = false)
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("dbcheck-%1").arg(++serial);
    DbCheck result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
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

// Writes `data` to `to`, durably; a write the disk refused is told to the
// disk watch as a write of `writer`, and tried once more when it gave up the
// disk's reserve.
// With Report::Caller the caller logs the failure (once per streak).
bool writeWithReserve(const QString& to, const QByteArray& data, QString* error,
                      const QString& writer = QStringLiteral("PARAM.db"),
                      filecopy::Report report = filecopy::Report::Log)
{
    if (filecopy::writeDurably(to, data, error, filecopy::Access::Shared, report))
        return true;
    if (!platform::StorageSpace::instance()->reportWriteFailure(writer, filecopy::lastWriteError(), 0, -1, 0,
                                                                filecopy::lastWriteCall()))
        return false;
    return filecopy::writeDurably(to, data, error, filecopy::Access::Shared, report);
}

// The good copy's writer, as the disk watch knows it: its fault ends only
// when the copy is written again.
const QString kGoodCopyWriter = QStringLiteral("PARAM.db.good");
// Failed writes of the good copy in a row (logged once per streak), and
// the folder whose good copy is owed then.
std::atomic<int> gGoodCopyFailures{0};
QMutex gGoodCopyLock;
QString gGoodCopyOwed;

// A good copy that could not be written is written again whenever the disk
// watch asks its writers to (its probe took a new file), by the saver after
// the saves handed over before: until then the disk watch tells it as not
// stored.
void owedGoodCopy(const QString& root)
{
    {
        QMutexLocker lock(&gGoodCopyLock);
        gGoodCopyOwed = root;
    }
    static std::once_flag connected;
    std::call_once(connected, [] {
        platform::StorageSpace* space = platform::StorageSpace::instance();
        QObject::connect(space, &platform::StorageSpace::sigTryAgain, space, [] {
            QString root;
            {
                QMutexLocker lock(&gGoodCopyLock);
                root = gGoodCopyOwed;
            }
            if (!root.isEmpty() && platform::StorageSpace::instance()->hasFault(kGoodCopyWriter))
                keepGoodCopyInBackground(root);
        });
    });
}

// The good copy is what it should be (written, or already the same).
void goodCopyWritten(const QString& good)
{
    {
        QMutexLocker lock(&gGoodCopyLock);
        gGoodCopyOwed.clear();
    }
    if (const int failed = gGoodCopyFailures.exchange(0))
        qInfo().noquote() << "params: the good copy" << good << "written again after" << failed
                          << (failed == 1 ? "failed write" : "failed writes");
    platform::StorageSpace::instance()->wrote(kGoodCopyWriter);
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
    return writeWithReserve(to, data, error);
}

// The parameter database in place of a damaged or missing one: a copy of
// the last good copy, or, when even the copy cannot be written, the good
// copy itself moved into place (a rename needs no room; the next confirmed
// save, or the next start, keeps a good copy again).
bool installGoodCopy(const QString& good, const QString& live, QString* error)
{
    if (installCopy(good, live, error))
        return true;
    QString moveError;
    if (!filecopy::renamePath(good, live, &moveError)) {
        *error += QStringLiteral("; ") + moveError;
        return false;
    }
    qWarning().noquote() << "params: the good copy could not be copied (" << *error
                         << "); it was moved into place of PARAM.db";
    return true;
}

bool sameContent(const QString& a, const QString& b)
{
    const QFileInfo first(a), second(b);
    if (!first.isFile() || !second.isFile() || first.size() != second.size())
        return false;
    bool okA = false, okB = false;
    const QByteArray one = readAll(a, &okA);
    return okA && readAll(b, &okB) == one && okB;
}

// Position of the interface language in row "system2".
int languagePosition()
{
    WizardPara set;
    return rowFields(set, QStringLiteral("system2")).indexOf(&gLan);
}

// Writes the kept interface language into row "system2" of the database at
// path (the factory set put in for a damaged file).
void applyKeptLanguage(const QString& root, const QString& path)
{
    const int language = keptLanguage(root);
    const int position = languagePosition();
    if (language < 0 || position < 0)
        return;
    withConnection(path, [&](QSqlDatabase& db) -> DbCheck {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("select value from sysparam where name=?"));
        query.addBindValue(QStringLiteral("system2"));
        if (!query.exec() || !query.next())
            return {};
        QStringList values = query.value(0).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        while (values.size() <= position)
            values << QStringLiteral("0");
        values[position] = QString::number(language);
        query.finish();
        QSqlQuery update(db);
        update.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        update.addBindValue(values.join(QLatin1Char(' ')));
        update.addBindValue(QStringLiteral("system2"));
        if (!update.exec())
            qWarning().noquote() << "params: the kept language cannot be set in" << path << ":"
                                 << update.lastError().text();
        return {};
    });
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
    // Every row is read as loading reads it; a row it lacks takes the
    // factory values at loading and is no damage.
    return withConnection(path, [](QSqlDatabase& db) -> DbCheck {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("select name, value from sysparam")))
            return {false, query.lastError().text()};
        while (query.next()) {
        }
        if (query.lastError().isValid())
            return {false, query.lastError().text()};
        return {true, QString()};
    });
}

QString goodCopyPath(const QString& root)
{
    return QDir(root).filePath(QLatin1String(kParamFile) + QLatin1String(kGoodSuffix));
}

QString unsetMarkerPath(const QString& root) { return QDir(root).filePath(QLatin1String(kUnsetFile)); }

QString factoryPath(const QString& root) { return QDir(root).filePath(QLatin1String(kFactoryFile)); }

QMap<QString, QString> readSysparam(const QString& path)
{
    QMap<QString, QString> rows;
    if (!QFileInfo(path).isFile())
        return rows;
    withConnection(
        path,
        [&](QSqlDatabase& db) -> DbCheck {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("select name, value from sysparam")))
                return {};
            while (query.next())
                rows.insert(query.value(0).toString(), query.value(1).toString());
            return {};
        },
        true);
    return rows;
}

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
    QString error;
    if (!same && !writeWithReserve(good, data, &error, kGoodCopyWriter, filecopy::Report::Caller)) {
        if (gGoodCopyFailures++ == 0)
            qWarning().noquote() << "params: the good copy" << good << "cannot be written:" << error;
        owedGoodCopy(root);
        return false;
    }
    goodCopyWritten(good);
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
    const QString good = goodCopyPath(root);
    const bool marked = filecopy::present(unsetMarkerPath(root));
    gUnset = marked;
    // A good copy kept while the parameters were unset would be older than
    // the damage that unset them: it is not put back.
    const auto usableGoodCopy = [&] {
        return marked ? DbCheck{false, QStringLiteral("not confirmed")} : checkParamDatabase(good);
    };
    QString error;

    if (!QFileInfo::exists(live)) {
        const DbCheck goodCheck = usableGoodCopy();
        if (!goodCheck.good) {
            // The main window puts the factory file in place.
            qWarning().noquote() << "params: PARAM.db is missing and there is no good copy to restore ("
                                 << goodCheck.why << ")";
            return result;
        }
        if (!installGoodCopy(good, live, &error)) {
            qWarning().noquote() << "params: PARAM.db is missing and its good copy cannot be put in place:" << error;
            return result;
        }
        result.outcome = StartCheck::Outcome::RestoredMissing;
        qWarning().noquote() << "params: PARAM.db was missing; its last good copy was put in place";
        return result;
    }

    const DbCheck check = checkParamDatabase(live);
    if (check.good) {
        if (marked) {
            result.outcome = StartCheck::Outcome::StillUnset;
            qWarning().noquote() << "params: the parameters in use were never confirmed since PARAM.db was"
                                 << "replaced by the factory values; the clamp stays cut";
            return result;
        }
        // The first start without a copy keeps one (a file from before good
        // copies were kept); the factory values are no one's parameters.
        if (!QFileInfo::exists(good) && !sameContent(live, QDir(root).filePath(QLatin1String(kFactoryFile))))
            keepGoodCopy(root);
        return result;
    }

    result.why = check.why;
    // Where a damaged file that stays in place is run from instead: values
    // someone chose when they can be read, else the factory values.
    const auto runOnInstead = [&] {
        if (usableGoodCopy().good)
            return good;
        const QString factory = factoryPath(root);
        return checkParamDatabase(factory).good ? factory : QString();
    };
    const QString asideName = QLatin1String(kParamFile) + QStringLiteral(".bad-") + stamp;
    const QString aside = QDir(root).filePath(asideName);
    if (!filecopy::renamePath(live, aside, &error)) {
        // Nothing can be put in its place without losing the file: the run
        // takes the values from elsewhere with the clamp held cut, and the
        // next start tries again.
        result.outcome = StartCheck::Outcome::Unreplaced;
        result.why = QStringLiteral("%1; cannot be moved aside: %2").arg(check.why, error);
        result.runOn = runOnInstead();
        gUnset = true;
        qCritical().noquote() << "params: PARAM.db is damaged (" << result.why << "); the clamp stays cut;"
                              << "the parameters are read from" << (result.runOn.isEmpty() ? "nowhere" : result.runOn);
        return result;
    }
    result.aside = asideName;
    // A journal left by a cut save belongs to the damaged file; applied to
    // the copy that takes its place it would damage that one too.
    const QString journal = live + QStringLiteral("-journal");
    if (filecopy::present(journal) && !filecopy::renamePath(journal, aside + QStringLiteral("-journal"), &error))
        QFile::remove(journal);

    const DbCheck goodCheck = usableGoodCopy();
    if (goodCheck.good && installGoodCopy(good, live, &error)) {
        damaged::pruneAside(live);
        result.outcome = StartCheck::Outcome::Restored;
        qWarning().noquote() << "params: PARAM.db was damaged (" << check.why << "); kept as" << result.aside
                             << "and replaced by its last good copy";
        return result;
    }
    if (!goodCheck.good)
        qWarning().noquote() << "params: no good copy of PARAM.db to restore (" << goodCheck.why << ")";
    else
        qWarning().noquote() << "params: the good copy cannot be put in place:" << error;

    // The marker first: a crash after the factory file is in place must not
    // start the next run on factory values with the clamp free.
    gUnset = true;
    const bool markerWritten = marked || writeWithReserve(unsetMarkerPath(root), stamp.toUtf8() + '\n', &error);
    const QString factory = QDir(root).filePath(QLatin1String(kFactoryFile));
    if (!markerWritten || !installCopy(factory, live, &error)) {
        qCritical().noquote() << "params: the factory PARAM.db cannot be put in place:" << error;
        filecopy::renamePath(aside, live, nullptr);
        if (!marked && markerWritten && QFile::remove(unsetMarkerPath(root)))
            filecopy::syncParent(unsetMarkerPath(root));
        result.outcome = StartCheck::Outcome::Unreplaced;
        result.why = QStringLiteral("%1; the factory values cannot be put in place: %2").arg(check.why, error);
        result.aside.clear();
        result.runOn = runOnInstead();
        qCritical().noquote() << "params: the parameters are read from"
                              << (result.runOn.isEmpty() ? "nowhere" : result.runOn);
        return result;
    }
    damaged::pruneAside(live);
    result.outcome = StartCheck::Outcome::Unset;
    applyKeptLanguage(root, live);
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
    damaged::pruneAside(path);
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

int keptLanguage(const QString& root)
{
    bool ok = false;
    const QByteArray text = readAll(QDir(root).filePath(QLatin1String(kLanguageFile)), &ok);
    const int language = text.trimmed().toInt(&ok);
    return ok && language >= 0 && language <= 3 ? language : -1;
}

void keepLanguage(int language, const QString& root)
{
    if (language < 0 || language > 3 || keptLanguage(root) == language)
        return;
    QString error;
    if (!filecopy::writeDurably(QDir(root).filePath(QLatin1String(kLanguageFile)),
                                QByteArray::number(language) + '\n', &error))
        qWarning().noquote() << "params: the interface language cannot be kept:" << error;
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
