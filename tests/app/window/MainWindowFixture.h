#pragma once
// The real main window, built offscreen in a temporary installation folder
// (the staged factory files, pictures and simulated camera plug-in) with the
// simulated IO board on a pseudo-terminal: the fixture of the window's tests.

#include "TempInstall.h"
#include "WindowTestSupport.h"
#include "RecordCapture.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/PasswordBox.h"
#include "app/window/ZaZoDadada.h"
#include "iosim/SimBoard.h"
#include "platform/CommandRunner.h"

#include <gtest/gtest.h>

#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <cstring>
#include <memory>

namespace windowtest {

class MainWindowTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        copyStage();
        windowtest::fillTextTable();
        ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
        qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
        ControlPort::resetSharedState();
        for (int c = 0; c < 8; ++c)
            gAllNum[c] = 0;
    }
    void TearDown() override
    {
        window_.reset();
        PasswordBox::setClock({});
        board_.stop();
        qunsetenv("MOLD_SERIAL_DEVICE");
        TempInstallTest::TearDown();
    }

    ZaZoDadada* make()
    {
        ModalAnswerer answerer;
        window_.reset(new ZaZoDadada(nullptr));
        modalTexts_ = answerer.texts;
        return window_.get();
    }

    // Rows of table RECORD (remarks, type) in the installation folder's RECORD.db.
    QList<QPair<QString, QString>> records()
    {
        moldtest::waitRecordsWritten();
        QList<QPair<QString, QString>> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "testRecords");
            db.setDatabaseName(path("RECORD.db"));
            if (db.open()) {
                QSqlQuery q("select remarks, recordtype from RECORD", db);
                while (q.next())
                    rows << qMakePair(q.value(0).toString(), q.value(1).toString());
            }
        }
        QSqlDatabase::removeDatabase("testRecords");
        return rows;
    }

    // The command log's command texts, in order.
    QStringList commands()
    {
        QStringList out;
        for (const QString& line : platform::CommandRunner::loggedCommands()) {
            for (const char* tag : {" RUN ", " RECORDED "}) {
                const int at = line.indexOf(QLatin1String(tag));
                if (at >= 0) {
                    out << line.mid(at + int(strlen(tag)));
                    break;
                }
            }
        }
        return out;
    }

    void writeCameraConfig(const QByteArray& json) { writeFile("Plugins/Cameras/simcamera.json", json); }

    // The language of the stored parameter set (0 to 3), read by the next
    // window made.
    void storeLanguage(int language)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "testLanguage");
            db.setDatabaseName(path("PARAM.db"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("select value from sysparam where name='system2'") && q.next());
            QStringList values = q.value(0).toString().split(' ');
            ASSERT_GE(values.size(), 13);
            values[12] = QString::number(language);
            QSqlQuery u(db);
            u.prepare("update sysparam set value=? where name='system2'");
            u.addBindValue(values.join(' '));
            ASSERT_TRUE(u.exec());
        }
        QSqlDatabase::removeDatabase("testLanguage");
    }

    iosim::SimBoard board_;
    std::unique_ptr<ZaZoDadada> window_;
    QStringList modalTexts_;
};

} // namespace windowtest
