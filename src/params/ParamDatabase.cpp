#include "params/ParamDatabase.h"

#include "params/WizardPara.h"
#include "platform/SqlDurability.h"

#include <QDebug>
#include <QSqlError>

namespace params {

QSqlDatabase openParamDatabase(const QString& path, const QString& connection, bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(path);
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
    // Kept as a rollback-journal file (it is copied as a file) whose commits
    // outlive a power cut.
    if (!db.open())
        qWarning() << "params: cannot open" << path << db.lastError().text();
    else
        platform::makeDurable(db);
    return db;
}

QSqlDatabase paramDatabase()
{
    return QSqlDatabase::database(WizardPara::paramConnectionName(), false);
}

void closeParamDatabase(const QString& connection)
{
    if (!QSqlDatabase::contains(connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace params
