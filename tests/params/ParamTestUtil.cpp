#include "ParamTestUtil.h"

#include "TempInstall.h"
#include "lang/LanguageTable.h"
#include "params/ParamDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QVariant>

namespace paramtest {

namespace {

QByteArray runSqlite(const QString& file, const QString& sql, const QStringList& options = {})
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch")} + options + QStringList{file, sql});
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace

void createFactoryDb()
{
    closeDb();
    QFile::remove(QStringLiteral("PARAM.db"));
    runSqlite(QStringLiteral("PARAM.db"),
              QStringLiteral(".read %1/resources/factory/PARAM.sql").arg(moldtest::sourceDir()));
    QSqlDatabase db = params::openParamDatabase();
    ASSERT_TRUE(db.isOpen());
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF")); // tests need no fsync
}

void createDb(const QMap<QString, QString>& rows)
{
    closeDb();
    QFile::remove(QStringLiteral("PARAM.db"));
    QSqlDatabase db = params::openParamDatabase();
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE sysparam(name TEXT PRIMARY KEY, value TEXT)")));
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        q.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
        q.addBindValue(it.key());
        q.addBindValue(it.value());
        ASSERT_TRUE(q.exec());
    }
}

void closeDb() { params::closeParamDatabase(); }

QMap<QString, QString> readRowsQt()
{
    QMap<QString, QString> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("paramtest-check"));
        db.setDatabaseName(QStringLiteral("PARAM.db"));
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("select name, value from sysparam")));
        while (q.next())
            rows.insert(q.value(0).toString(), q.value(1).toString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("paramtest-check"));
    return rows;
}

void sqlExec(const QString& sql) { runSqlite(QStringLiteral("PARAM.db"), sql); }

QMap<QString, QString> readRows(const QString& file)
{
    // One "name<US>value" line per row; the unit separator cannot occur in
    // the stored texts.
    const QByteArray out = runSqlite(file, QStringLiteral("select name, value from sysparam;"),
                                     {QStringLiteral("-separator"), QString(QChar(0x1f))});
    QMap<QString, QString> rows;
    for (const QByteArray& line : out.split('\n')) {
        const int sep = line.indexOf('\x1f');
        if (sep < 0)
            continue;
        rows.insert(QString::fromUtf8(line.left(sep)), QString::fromUtf8(line.mid(sep + 1)));
    }
    return rows;
}

std::map<std::string, std::string> toStd(const QMap<QString, QString>& rows)
{
    std::map<std::string, std::string> out;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

QMap<QString, QString> factoryRows()
{
    const QString file = QStringLiteral("factory-check.db");
    QFile::remove(file);
    runSqlite(file, QStringLiteral(".read %1/resources/factory/PARAM.sql").arg(moldtest::sourceDir()));
    const QMap<QString, QString> rows = readRows(file);
    QFile::remove(file);
    return rows;
}

void fillTexts()
{
    struct Text {
        int entry;
        const char* zh;
        const char* en;
    };
    static const Text texts[] = {
        {154, "高级用户", "Advanced"}, {155, "初级用户", "Primary"},   {156, "未登录", "Unlogged"},
        {301, "开模终", "Open"},       {302, "安全门", "Safety"},      {303, "托退终", "Back"},
        {304, "保留", "RSV"},          {305, "合模", "Clmp"},          {306, "顶针", "Thim"},
        {307, "警报", "Alrm"},         {376, "左模", "Left mold"},     {377, "右模", "Right mold"},
        {378, "转模", "Transfer mold"}, {379, "移左止", "Shift left"}, {380, "复位键", "Reset key"},
        {381, "启动键", "Start key"},  {382, "移右止", "Shift right"},
    };
    for (const Text& t : texts) {
        gaLanStr[t.entry][0] = QString::fromUtf8(t.zh);
        gaLanStr[t.entry][1] = QString::fromUtf8(t.en);
        gaLanStr[t.entry][2] = QString::fromUtf8(t.zh);
        gaLanStr[t.entry][3] = QString::fromUtf8(t.en);
    }
}

} // namespace paramtest
