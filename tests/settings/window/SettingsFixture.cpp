#include "SettingsFixture.h"

#include "../../app/window/WindowTestSupport.h"

#include "app/io/ControlPort.h"
#include "app/window/Counters.h"
#include "app/window/PasswordBox.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/ParamSaver.h"
#include "records/OperationRecords.h"
#include "settings/window/SettingsRegistration.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/MessageBoxes.h"

#include "Wait.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

namespace settingstest {

void SettingsTest::SetUp()
{
    TempInstallTest::SetUp();
    copyStage();
    windowtest::fillTextTable();
    gLan = 0;
    ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
    qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
    ControlPort::resetSharedState();
    services::hooks() = services::Hooks();
    settings::registerHooks();
}

void SettingsTest::TearDown()
{
    window_.reset();
    services::hooks() = services::Hooks();
    PasswordBox::setClock({});
    board_.stop();
    qunsetenv("MOLD_SERIAL_DEVICE");
    gLan = 0;
    TempInstallTest::TearDown();
}

QStringList SettingsTest::answering(int result, const std::function<void()>& f)
{
    windowtest::ModalAnswerer answerer(result);
    f();
    // A Confirm's save is told back later: its outcome is taken at once
    // (nothing else of the event loop runs meanwhile), its box answered too.
    WizardParaWidget* s = window_ ? settings() : nullptr;
    if (s && s->confirmSaving()) {
        params::waitSaved();
        QCoreApplication::sendPostedEvents(s, QEvent::MetaCall);
    }
    EXPECT_FALSE(s && s->confirmSaving()) << "the save was never told back";
    return answerer.texts;
}

ZaZoDadada* SettingsTest::make()
{
    answering(QDialog::Rejected, [this] { window_.reset(new ZaZoDadada(nullptr)); });
    // As on the panel: the settings window shows only on a shown main window.
    window_->show();
    return window_.get();
}

void SettingsTest::shutDown()
{
    window_.reset();
}

WizardParaWidget* SettingsTest::settings() const
{
    return window_ ? qobject_cast<WizardParaWidget*>(window_->wizardParaWidget) : nullptr;
}

WizardParaWidget* SettingsTest::open()
{
    window_->SlotSystemPara();
    return settings();
}

Dump SettingsTest::dump()
{
    params::waitSaved();
    Dump rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testDump"));
        db.setDatabaseName(path(QStringLiteral("PARAM.db")));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("select name,value from sysparam"), db);
            while (q.next())
                rows.insert(q.value(0).toString(), q.value(1).toString().split(QLatin1Char(' ')));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testDump"));
    return rows;
}

void SettingsTest::store(const QString& row, int position, int value)
{
    Dump rows = dump();
    QStringList parts = rows.value(row);
    ASSERT_LT(position - 1, parts.size());
    parts[position - 1] = QString::number(value);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testStore"));
        db.setDatabaseName(path(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        q.addBindValue(parts.join(QLatin1Char(' ')));
        q.addBindValue(row);
        ASSERT_TRUE(q.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testStore"));
}

QVector<QPair<QString, int>> SettingsTest::differences(const Dump& a, const Dump& b)
{
    QVector<QPair<QString, int>> out;
    for (auto it = b.begin(); it != b.end(); ++it) {
        const QStringList before = a.value(it.key());
        const QStringList& after = it.value();
        for (int i = 0; i < qMax(before.size(), after.size()); ++i)
            if (before.value(i) != after.value(i))
                out.append({it.key(), i + 1});
    }
    return out;
}

QList<QPair<QString, QString>> SettingsTest::records()
{
    if (window_ && window_->records())
        window_->records()->waitWritten();
    QList<QPair<QString, QString>> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testRecords"));
        db.setDatabaseName(path(QStringLiteral("RECORD.db")));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("select remarks, recordtype from RECORD"), db);
            while (q.next())
                rows << qMakePair(q.value(0).toString(), q.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testRecords"));
    return rows;
}

int SettingsTest::cameraLogLines()
{
    return QString::fromUtf8(readFile(QStringLiteral("Plugins/Cameras/simcamera.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

QStringList SettingsTest::cameraCalls(const QString& serial, int from)
{
    const QStringList lines = QString::fromUtf8(readFile(QStringLiteral("Plugins/Cameras/simcamera.log")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList out;
    for (int i = from; i < lines.size(); ++i) {
        const QString rest = lines[i].section(QLatin1Char(' '), 2);
        if (rest.section(QLatin1Char(' '), 0, 0) == serial)
            out << rest.section(QLatin1Char(' '), 1);
    }
    return out;
}

} // namespace settingstest
