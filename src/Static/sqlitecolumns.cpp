#include "Static/sqlitecolumns.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QtDebug>

namespace {

// An identifier as one SQL word: in double quotes, inner quotes doubled, so a
// table or column name can never end the statement early.
QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A column type is words of letters, digits and underscores, optionally with
// a size in parentheses ("TEXT", "INTEGER", "VARCHAR(32)", "DECIMAL(10, 2)").
bool safeTypeName(const QString& type)
{
    static const QRegularExpression re(
            QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*(\\s+[A-Za-z_][A-Za-z0-9_]*)*"
                           "(\\s*\\(\\s*[+-]?\\d+\\s*(,\\s*[+-]?\\d+\\s*)?\\))?\\s*$"));
    return type.trimmed().isEmpty() || re.match(type).hasMatch();
}

} // namespace

bool columnExists(QSqlDatabase& db, const QString& table, const QString& column)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(quoteIdentifier(table)))) {
        qWarning().noquote() << "Failed to get table info:" << query.lastError().text();
        return false;
    }
    while (query.next()) {
        if (query.value(1).toString() == column)
            return true;
    }
    return false;
}

bool addColumnIfNotExists(QSqlDatabase& db, const QString& table, const QString& column,
                          const QString& type)
{
    if (columnExists(db, table, column)) {
        qDebug().noquote() << "Column" << column << "already exists in table" << table;
        return false;
    }
    if (!safeTypeName(type)) {
        qWarning().noquote() << "Failed to add column:" << "invalid column type" << type;
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                            .arg(quoteIdentifier(table), quoteIdentifier(column), type))) {
        qWarning().noquote() << "Failed to add column:" << query.lastError().text();
        return false;
    }
    qDebug().noquote() << "Column" << column << "added to table" << table;
    return true;
}

bool checkDevelop(QString text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (!words.contains(QStringLiteral("Received")))
            continue;
        bool ok = false;
        const int n = words.size() > 1 ? words.at(1).toInt(&ok, 10) : 0;
        if (!ok || n == 0)
            return false;
    }
    return true;
}
