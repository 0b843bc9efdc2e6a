// The settings window's actions outside the parameter set: the records page,
// the counter reset, power-off, language change, leaving the program, the
// clock, touch calibration, factory reset, the update-package library, the
// network dialog and the image-storage settings.

#include "settings/window/WizardParaWidget.h"

#include "platform/FileCopy.h"

#include "app/io/PanelControl.h"
#include "app/window/AppGlobals.h"
#include "app/window/Counters.h"
#include "app/window/MApplication.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "platform/InstallRoot.h"
#include "records/OperationRecords.h"
#include "settings/window/RecordRowsModel.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/MessageBoxes.h"

#include <QDate>
#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonObject>
#include <QListWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

std::function<void(int)>& endFunction()
{
    static std::function<void(int)> end;
    return end;
}

} // namespace

void WizardParaWidget::setEndFunction(std::function<void(int)> end)
{
    endFunction() = std::move(end);
}

bool WizardParaWidget::ask(const QString& question)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(question);
    return gpChooseBox->exec() == 1;
}

void WizardParaWidget::warn(const QString& text)
{
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(text);
    gpWarnBox->exec();
}

void WizardParaWidget::endWith(const QString& command)
{
    platform::CommandRunner::system(command);
    if (!platform::CommandRunner::recording())
        return; // the computer goes down around the program
    qInfo().noquote() << "\"" + command + "\" issued: recording mode, the program exits";
    if (endFunction())
        endFunction()(0);
    else
        Exit(0);
}

// ---------------------------------------------------------------- records

void WizardParaWidget::SlotToRecord()
{
    if (currentPage == 5 || !win_)
        return;
    if (!recordsGate_)
        recordsGate_ = std::make_shared<AnswerGate>(this);
    // While the page is shown its days follow the records' rotation: the
    // hook runs in the records' writer, the list is rebuilt here.
    if (OperationRecords* records = win_->records())
        records->setRotationHook([gate = recordsGate_, this](const QString& ended, const QString& archive) {
            gate->post([this, ended, archive] { followRecordDay(ended, archive); });
        });
    fillDayList(QString());
    UpdateRecord(dayList->item(0));
    currentPage = 5;
    DoChangePage();
}

void WizardParaWidget::fillDayList(const QString& selected)
{
    OperationRecords* records = win_ ? win_->records() : nullptr;
    liveDay_ = records ? records->recordDate() : QString();
    if (liveDay_.isEmpty())
        liveDay_ = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    dayList->clear();
    dayList->addItem(liveDay_);
    QStringList days = win_->recordDir.entryList({QStringLiteral("*.db")}, QDir::AllEntries | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    int row = 0;
    for (int i = days.size() - 1; i >= 0; --i) {
        QString day = days[i];
        day.chop(3);
        dayList->addItem(day);
        if (row == 0 && day == selected)
            row = dayList->count() - 1;
    }
    dayList->setCurrentRow(row);
}

void WizardParaWidget::followRecordDay(const QString& ended, const QString& archive)
{
    OperationRecords* records = win_ ? win_->records() : nullptr;
    if (currentPage != 5 || !records || records->recordDate() == liveDay_)
        return;
    // The day chosen stays chosen; the live day that ended is its archive
    // now. Its rows on the table are the same, so they stay as they are.
    QString selected = dayList->currentItem() ? dayList->currentItem()->text() : QString();
    if (dayList->currentRow() <= 0)
        selected = ended == liveDay_ && !archive.isEmpty() ? QFileInfo(archive).completeBaseName() : QString();
    fillDayList(selected);
}

void WizardParaWidget::UpdateRecord(QListWidgetItem* item)
{
    recordTable->setModel(nullptr);
    delete recordModel_;
    recordModel_ = nullptr;
    const quint64 ticket = ++recordsAsked_;
    recordsLoading_ = false;
    OperationRecords* records = win_ ? win_->records() : nullptr;
    if (!item || !records)
        return;
    // The day is read by the records' writer, between its own commits: the
    // GUI thread never waits for RECORD.db's lock (a commit on a slow card
    // holds it for several syncs) nor makes a sync (an older day gains the
    // type column there). Today's rows are those made before the choice.
    const bool live = dayList->row(item) == 0;
    const QString archive = QStringLiteral("%1//%2.db").arg(win_->recordDir.absolutePath(), item->text());
    const QString day = item->text();
    if (!recordsGate_)
        recordsGate_ = std::make_shared<AnswerGate>(this);
    recordsLoading_ = true;
    records->read([gate = recordsGate_, records, live, day, archive, ticket, this](QSqlDatabase today) {
        // The live day rotated away since it was listed is read from the
        // archive it went to (rotations happen in this thread: the day
        // RECORD.db holds cannot change during the read).
        QString file = live ? QString() : archive;
        if (live && records->recordDate() != day) {
            file = records->archiveOf(day);
            if (file.isEmpty())
                file = archive; // none: nothing to show
        }
        bool ok = false;
        QVector<QStringList> rows = OperationRecords::rowsOf(today, file, &ok);
        // A file that cannot be read shows nothing.
        gate->post([this, ticket, rows = std::move(rows), ok] {
            showRecords(ticket, ok ? rows : QVector<QStringList>{}, ok);
        });
    });
}

void WizardParaWidget::showRecords(quint64 ticket, const QVector<QStringList>& rows, bool readable)
{
    // An answer to a day chosen before the last choice is stale.
    if (ticket != recordsAsked_)
        return;
    recordsLoading_ = false;
    if (!readable)
        return;
    recordModel_ = new RecordRowsModel(rows, this);
    for (int c = 0; c < 3; ++c)
        recordModel_->setHeaderData(c, Qt::Horizontal, LanText(288 + c));
    recordTable->setModel(recordModel_);
    recordTable->verticalHeader()->hide();
    for (int c = 3; c < recordModel_->columnCount(); ++c)
        recordTable->setColumnHidden(c, true);
    // The user column takes what its widest level text needs in any language
    // (a day's rows keep the language they were written in) from the
    // operation column.
    const QFontMetrics metrics(recordTable->font());
    int levelWidth = 125;
    for (int language = 0; language < kLanCount; ++language)
        for (int entry : {154, 155, 156, 289})
            levelWidth = std::max(levelWidth, metrics.horizontalAdvance(LanText(entry, language)) + 16);
    const int widths[3] = {120, levelWidth, 1330 - (levelWidth - 125)};
    for (int c = 0; c < 3; ++c)
        recordTable->setColumnWidth(c, widths[c]);
    // Each row as tall as its whole text, also the rows given to the table
    // later as it scrolls (a long day is laid out in parts).
    QTableView* table = recordTable;
    auto fitRows = [table](int first, int last) {
        for (int r = first; r <= last; ++r)
            table->resizeRowToContents(r);
    };
    fitRows(0, recordModel_->rowCount() - 1);
    connect(recordModel_, &QAbstractItemModel::rowsInserted, table,
            [fitRows](const QModelIndex&, int first, int last) { fitRows(first, last); });
}

void WizardParaWidget::SlotClearRecord()
{
    if (!win_ || !win_->CheckRoot())
        return;
    if (!ask(LanText(297)) || !win_->CheckRoot())
        return;
    win_->ClearRecord();
    win_->InsertRecord(LanText(298), QStringLiteral("operate"));
}

void WizardParaWidget::ResetTotal()
{
    ChooseBox box(win_, 750, 370);
    box.setText(LanText(616));
    if (box.exec() != 1)
        return;
    counters::clearAll();
    if (win_) {
        win_->InsertRecord(LanText(255), QStringLiteral("operate"));
        win_->CountWrite();
    }
}

// ---------------------------------------------------------------- power, language, exit, clock

void WizardParaWidget::confirmRecordAndClose(int entry)
{
    acceptBeforeAction();
    if (gpWPara)
        gpWPara->SaveDatatoFile(); // also when accept saw no change
    if (win_)
        win_->InsertRecord(LanText(entry), QStringLiteral("operate"));
    StopWTD();
    if (win_)
        win_->FLushAll();
}

void WizardParaWidget::SlotShutDown()
{
    if (!ask(LanText(291)))
        return;
    confirmRecordAndClose(292);
    endWith(ask(LanText(293)) ? QStringLiteral("reboot") : QStringLiteral("init 0"));
}

void WizardParaWidget::SlotChangeLan(int lan)
{
    if (lan == gLan || lan < 0 || lan >= languageCombo->count())
        return;
    if (!ask(LanText(318)))
        return;
    if (win_)
        win_->InsertRecord(LanText(319), QStringLiteral("operate"));
    gLan = lan;
    acceptBeforeAction();
    if (gpWPara)
        gpWPara->SaveDatatoFile();
    StopWTD();
    if (win_)
        win_->FLushAll();
    endWith(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotExit()
{
    if (!ask(LanText(294)))
        return;
    if (win_)
        win_->InsertRecord(LanText(295), QStringLiteral("operate"));
    acceptBeforeAction();
    if (gpWPara)
        gpWPara->SaveDatatoFile();
    warn(LanText(296));
    for (int c = 0; c < qMin(numCamera, 8); ++c) {
        if (CammerWidget* view = win_ ? win_->cameraWidgets[c] : nullptr) {
            view->CameraStop();
            view->CameraClose();
        }
    }
    qInfo() << "the operator left the monitor";
    if (win_)
        win_->FLushAll();
    if (endFunction())
        endFunction()(0);
    else
        Exit(0);
}

void WizardParaWidget::SlotModifyTime()
{
    ModifyTimeWidget box(this);
    EditDateTime* editor = box.dateTimeEdit();
    if (!editor)
        return;
    editor->ShowDateTime();
    if (box.exec() != 1)
        return;
    if (!ask(LanText(402)))
        return;
    if (!editor->setSysDateTime())
        return; // the operator was told; nothing recorded, no restart
    confirmRecordAndClose(401);
    QThread::msleep(1000);
    endWith(QStringLiteral("reboot"));
}

// ---------------------------------------------------------------- calibration, factory reset, library

void WizardParaWidget::SlotCalibration()
{
    platform::CommandRunner::system(QStringLiteral("./tsc"));
    if (win_)
        win_->FLushAll();
    endWith(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotRestoreFactorySet()
{
    if (!ask(LanText(551) + QLatin1Char('?')))
        return;
    // The package is unpacked by the start-up step that installs updates.
    const QString package = platform::installRoot() + QStringLiteral("/newupdate.tar.gz");
    const QString partial = platform::installRoot() + QStringLiteral("/update-copy.partial");
    if (!filecopy::copyTree(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), partial)
        || !filecopy::replace(partial, package)) {
        filecopy::removeTree(partial);
        warn(LanText(1343));
        return;
    }
    platform::CommandRunner::system(QStringLiteral("sync"));
    endWith(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotToVerion()
{
    const auto& make = services::hooks().makeVersionDialog;
    if (!make) {
        services::notAvailable("Update-package library");
        return;
    }
    versionButton->setEnabled(false);
    bool answered = false;
    QDialog* dialog = make(win_, &answered);
    if (dialog && answered)
        dialog->exec();
    else
        warn(QStringLiteral("网络异常无法访问"));
    delete dialog;
    versionButton->setEnabled(true);
}

void WizardParaWidget::SlotToNetwork()
{
    const services::Hooks& hooks = services::hooks();
    QDialog* dialog = hooks.networkDialog ? hooks.networkDialog() : nullptr;
    if (!dialog) {
        services::notAvailable("Network settings dialog");
        return;
    }
    if (dialog->exec() == QDialog::Accepted && hooks.networkDialogAccepted)
        hooks.networkDialogAccepted();
    if (MApplication::_instance)
        MApplication::_instance->manualStopTscTimeup();
}

void WizardParaWidget::SlotSaveImageSetting()
{
    const auto& dialog = services::hooks().imageStorageDialog;
    if (!dialog) {
        services::notAvailable("Image storage settings");
        return;
    }
    if (!gpWParaBak)
        return;
    QJsonObject values{{QStringLiteral("days"), gpWParaBak->days},
                       {QStringLiteral("lostUpanAlarm"), gpWParaBak->lostUpanAlarm},
                       {QStringLiteral("useDiskSaveImage"), gpWParaBak->useDiskSaveImage}};
    if (!dialog(this, values))
        return;
    const int days = values.value(QStringLiteral("days")).toInt(-1);
    if (days >= 1)
        gpWParaBak->days = days;
    gpWParaBak->lostUpanAlarm = values.value(QStringLiteral("lostUpanAlarm")).toInt();
    gpWParaBak->useDiskSaveImage = values.value(QStringLiteral("useDiskSaveImage")).toInt();
}
