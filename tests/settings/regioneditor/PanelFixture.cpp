#include "RecordCapture.h"
#include "PanelFixture.h"

#include "params/ParamSaver.h"

#include "app/io/ControlPort.h"
#include "app/window/AppGlobals.h"
#include "app/window/PasswordBox.h"
#include "app/window/ServiceHooks.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"

#include <QProcess>

namespace paneltest {

void PanelTest::SetUp()
{
    TempInstallTest::SetUp();
    copyStage();
    windowtest::fillTextTable();
    gLan = 0;
    ASSERT_TRUE(board_.start(path("ttyIO").toStdString())) << board_.error();
    qputenv("MOLD_SERIAL_DEVICE", board_.devicePath().c_str());
    ControlPort::resetSharedState();
    services::hooks() = services::Hooks();
    registerRegionEditor();
    DrawROIWidget::resetNotes();
}

void PanelTest::TearDown()
{
    window_.reset();
    services::hooks() = services::Hooks();
    gSource = -1;
    gFromTrain = 0;
    PasswordBox::setClock({});
    board_.stop();
    qunsetenv("MOLD_SERIAL_DEVICE");
    TempInstallTest::TearDown();
}

ZaZoDadada* PanelTest::make(int cameras)
{
    QByteArray list;
    for (int c = 0; c < cameras; ++c)
        list += QByteArray(c ? "," : "") + "{\"serial\":\"SIMPANEL000" + QByteArray::number(c + 1) + "\",\"fps\":0}";
    writeFile("Plugins/Cameras/simcamera.json", R"({"pluginName":"SimCamera","simulated":true,"cameras":[)" + list + "]}");
    windowtest::ModalAnswerer answerer;
    window_.reset(new ZaZoDadada(nullptr));
    window_->show();
    return window_.get();
}

ZaZoDadada* PanelTest::makeInLanguage(int language, int cameras)
{
    ZaZoDadada* w = make(cameras);
    gLan = language;
    delete w->drawRoiWidget;
    w->drawRoiWidget = services::hooks().makeRegionEditor(w);
    w->showFullScreen();
    return w;
}

DrawROIWidget* PanelTest::panel() const
{
    return window_ ? dynamic_cast<DrawROIWidget*>(window_->drawRoiWidget) : nullptr;
}

CammerWidget* PanelTest::view(int c) const
{
    return window_->cameraWidgets[c];
}

void PanelTest::openEditor()
{
    window_->uiState = 3;
    window_->showCamera = 0;
    window_->ChangeCammer();
    services::hooks().openRegionEditor();
}

QStringList PanelTest::endSet(int answer)
{
    windowtest::ModalAnswerer answerer(answer);
    panel()->SlotReturn();
    settleStores();
    return answerer.texts;
}

QStringList PanelTest::saveData(int answer)
{
    windowtest::ModalAnswerer answerer(answer);
    panel()->SlotSaveData();
    settleStores();
    return answerer.texts;
}

void PanelTest::settleStores()
{
    // The stores are told back later: their outcomes are taken at once
    // (nothing else of the event loop runs meanwhile), their boxes answered
    // by the caller's answerer.
    for (int round = 0; round < 16 && panel()->storing(); ++round) {
        params::waitSaved();
        QCoreApplication::sendPostedEvents(panel(), QEvent::MetaCall);
    }
    EXPECT_FALSE(panel()->storing()) << "a store was never told back";
}

QString PanelTest::sqlite(const QString& file, const QString& sql) const
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path(file), sql});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList PanelTest::setRecords() const
{
    moldtest::waitRecordsWritten();
    const QString out = sqlite(QStringLiteral("RECORD.db"),
                               QStringLiteral("select remarks from RECORD where recordtype='set' order by rowid"));
    return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
}

QString PanelTest::cameraRows(int c) const
{
    return sqlite(QStringLiteral("PARAM.db"), QStringLiteral("select name, value from cammer%1 order by name").arg(c));
}

} // namespace paneltest
