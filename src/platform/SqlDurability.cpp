#include "platform/SqlDurability.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace platform {
namespace {
bool run(QSqlDatabase& db, const char* sql, const char* expect = nullptr)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(sql))) {
        qWarning() << "sqlite:" << sql << "failed on" << db.databaseName() << q.lastError().text();
        return false;
    }
    if (expect && (!q.next() || q.value(0).toString().compare(QLatin1String(expect), Qt::CaseInsensitive) != 0)) {
        qWarning() << "sqlite:" << sql << "not taken by" << db.databaseName();
        return false;
    }
    return true;
}
} // namespace

bool makeDurable(QSqlDatabase& db)
{
    return run(db, "PRAGMA synchronous=EXTRA");
}

bool makeWriteAhead(QSqlDatabase& db)
{
    return run(db, "PRAGMA journal_mode=WAL", "wal") && run(db, "PRAGMA synchronous=FULL");
}

bool makeRollback(QSqlDatabase& db)
{
    return run(db, "PRAGMA journal_mode=DELETE", "delete");
}

} // namespace platform
