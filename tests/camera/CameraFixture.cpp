#include "CameraFixture.h"

#include "MessageCapture.h"
#include "RecordCapture.h"
#include "platform/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace cameratest {

namespace {

int gDbCount = 0;

} // namespace

CameraFixture::CameraFixture() = default;
CameraFixture::~CameraFixture() = default;

void CameraFixture::SetUp()
{
    moldtest::TempInstallTest::SetUp();
    messages_ = std::make_unique<moldtest::MessageCapture>([](QtMsgType) { return true; });

    CameraManager::setAskHandler([this](CameraManager::Ask kind, int entry) {
        asked.append({kind, entry});
        return answers.isEmpty() ? 0 : answers.takeFirst();
    });
    CameraManager::setFlushHandler([this] { ++flushCalls; });

    records_ = moldtest::captureRecords(records);
}

void CameraFixture::TearDown()
{
    OperationRecords::setCurrent(nullptr);
    records_.reset();
    CameraManager::setAskHandler({});
    CameraManager::setFlushHandler({});
    messages_.reset();
    moldtest::TempInstallTest::TearDown();
}

QString CameraFixture::installPlugin(const QString& name)
{
    const QString from = moldtest::stageDir() + QStringLiteral("/Plugins/Cameras/simcamera.so");
    const QString to = path(QStringLiteral("Plugins/Cameras/") + name);
    QDir().mkpath(QFileInfo(to).absolutePath());
    EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
    return to;
}

void CameraFixture::writeConfig(const QString& stem, const QJsonObject& config)
{
    writeFile(QStringLiteral("Plugins/Cameras/%1.json").arg(stem), QJsonDocument(config).toJson());
}

void CameraFixture::writeControl(const QString& stem, const QJsonObject& control)
{
    QSaveFile file(path(QStringLiteral("Plugins/Cameras/%1.control.json").arg(stem)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(control).toJson());
    ASSERT_TRUE(file.commit());
}

QStringList CameraFixture::pluginLog(const QString& stem) const
{
    const QString text = QString::fromUtf8(readFile(QStringLiteral("Plugins/Cameras/%1.log").arg(stem)));
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.section(QLatin1Char(' '), 2));  // without date and time
    return lines;
}

void CameraFixture::writeSnDb(const QString& relative, const QMap<QString, QString>& rows)
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    const QString name = QStringLiteral("camtest-write-%1").arg(++gDbCount);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(relative));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE sysparam(name TEXT PRIMARY KEY, value TEXT)")));
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            q.prepare(QStringLiteral("INSERT INTO sysparam VALUES(?, ?)"));
            q.addBindValue(it.key());
            q.addBindValue(it.value());
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QMap<QString, QString> CameraFixture::readSnDb(const QString& relative)
{
    QMap<QString, QString> rows;
    const QString name = QStringLiteral("camtest-read-%1").arg(++gDbCount);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(relative));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT name, value FROM sysparam"))) {
                while (q.next())
                    rows.insert(q.value(0).toString(), q.value(1).toString());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QMap<QString, QString> CameraFixture::snRows(const QStringList& serials)
{
    QMap<QString, QString> rows;
    for (int i = 0; i < 8; ++i)
        rows.insert(QStringLiteral("serialNB%1").arg(i), i < serials.size() ? serials[i] : QStringLiteral("0"));
    return rows;
}

QStringList CameraFixture::commands() const
{
    static const QRegularExpression line(QStringLiteral("^\\S+ \\S+ (?:RUN|RECORDED) (.*)$"));
    QStringList out;
    for (const QString& l : platform::CommandRunner::loggedCommands()) {
        const auto m = line.match(l);
        if (m.hasMatch())
            out.append(m.captured(1));
    }
    return out;
}

QStringList CameraFixture::messages() const
{
    return messages_ ? messages_->lines() : QStringList();
}

_cameraInfo CameraFixture::info(const QString& serial, int tag, const QString& plugin)
{
    _cameraInfo i;
    i.index = tag;
    i.pluginName = plugin;
    setCameraSerial(i, serial);
    return i;
}

} // namespace cameratest
