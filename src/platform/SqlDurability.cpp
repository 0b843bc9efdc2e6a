#include "platform/SqlDurability.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace platform {
namespace {
bool run(QSqlDatabase& db, const char* sql, const char* expect = nullptr, bool quiet = false)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(sql))) {
        if (!quiet)
            qWarning() << "sqlite:" << sql << "failed on" << db.databaseName() << q.lastError().text();
        return false;
    }
    if (expect && (!q.next() || q.value(0).toString().compare(QLatin1String(expect), Qt::CaseInsensitive) != 0)) {
        if (!quiet)
            qWarning() << "sqlite:" << sql << "not taken by" << db.databaseName();
        return false;
    }
    return true;
}
} // namespace

bool makeDurable(QSqlDatabase& db, bool quiet)
{
    return run(db, "PRAGMA synchronous=EXTRA", nullptr, quiet);
}

bool makeWriteAhead(QSqlDatabase& db, bool quiet)
{
    return run(db, "PRAGMA journal_mode=WAL", "wal", quiet) && run(db, "PRAGMA synchronous=FULL", nullptr, quiet);
}

bool makeRollback(QSqlDatabase& db)
{
    return run(db, "PRAGMA journal_mode=DELETE", "delete");
}

} // namespace platform
