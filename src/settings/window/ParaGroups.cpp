// Parameter groups of the advanced page: backup of the current set-up under a
// name, restore (which restarts the computer) and delete. Folders are copied
// and removed with Qt file calls; a typed name never reaches a shell.

#include "settings/window/WizardParaWidget.h"

#include "settings/window/FileCopy.h"

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// The template folders of the cameras and detections in use: cammer11 ...
QStringList templateFolders()
{
    QStringList out;
    for (int i = 1; i <= qMin(numCamera, 8); ++i)
        for (int j = 1; j <= gDNum; ++j)
            out << QStringLiteral("cammer%1%2").arg(i).arg(j);
    return out;
}

// The edit copy and the statistics follow the live group.
void groupChanged()
{
    if (gpWParaBak && gpWPara) {
        gpWParaBak->groupIndex = gpWPara->groupIndex;
        gpWParaBak->groupName = gpWPara->groupName;
    }
    if (gpWPara && services::hooks().statisticsSetGroup)
        services::hooks().statisticsSetGroup(gpWPara->getCurGroupName());
}

void hideLetterPad()
{
    if (gpNumCharPad)
        gpNumCharPad->hide();
}

} // namespace

bool WizardParaWidget::validGroupName(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QVector<uint> chars = name.toUcs4();
    if (chars.isEmpty() || chars.size() > 64)
        return false;
    for (uint c : chars) {
        const bool extra = c == '_' || c == '-' || c == '.';
        if (!extra && !QChar::isLetterOrNumber(c))
            return false;
    }
    return true;
}

void WizardParaWidget::SlotParaGroupBackup()
{
    const QString name = groupNameEdit->text();
    hideLetterPad();
    if (name.isEmpty()) {
        warn(LanText(282));
        return;
    }
    if (name == QLatin1String("default")) {
        warn(LanText(653));
        return;
    }
    if (!validGroupName(name)) {
        warn(LanText(1340));
        return;
    }
    if (!ask(LanText(283)))
        return;
    accept();

    const QDir root(WizardPara::groupRoot());
    const bool exists = groupCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    if (exists) {
        if (!ask(LanText(284)))
            return;
        QDir(root.filePath(name)).removeRecursively();
    }
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    bool copied = true;
    for (const QString& t : templateFolders())
        if (QFileInfo(t).isDir())
            copied = filecopy::copyTree(t, folder + QLatin1Char('/') + t) && copied;
    copied = filecopy::copyTree(QStringLiteral("PARAM.db"), folder + QStringLiteral("/PARAM.db")) && copied;
    if (!copied)
        qWarning().noquote() << "parameter group" << name << "was not copied whole";

    ParaGroupUpdateList();
    const int row = groupCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0 || !gpWPara)
        return;
    gpWPara->groupIndex = groupCombo->itemData(row).toInt();
    groupCombo->setCurrentIndex(row);
    gpWPara->SaveAddFile();
    groupChanged();
}

bool WizardParaWidget::askForSelectedGroup(int question, int* row, QString* name)
{
    *row = groupCombo->currentIndex();
    *name = groupCombo->currentText();
    return *row >= 0 && validGroupName(*name) && gpWPara && ask(LanText(question));
}

void WizardParaWidget::SlotParaGroupRestore()
{
    int row = -1;
    QString name;
    if (!askForSelectedGroup(285, &row, &name))
        return;
    const QDir group(QDir(WizardPara::groupRoot()).filePath(name));
    if (!QFileInfo(group.filePath(QStringLiteral("PARAM.db"))).isFile()) {
        warn(LanText(1341));
        return;
    }
    // Every entry of the group is first copied beside its place, so that a
    // failed copy leaves the running set-up whole.
    const QStringList entries = group.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    const QString aside = QStringLiteral(".restoring");
    bool copied = true;
    for (const QString& e : entries)
        copied = copied && filecopy::copyTree(group.filePath(e), e + aside);
    if (!copied) {
        for (const QString& e : entries)
            filecopy::removeTree(e + aside);
        warn(LanText(1341));
        return;
    }
    gpWPara->groupIndex = groupCombo->itemData(row).toInt();
    gpWPara->SaveAddFile();
    for (const QString& t : templateFolders())
        filecopy::removeTree(t);
    for (const QString& e : entries)
        if (!filecopy::replace(e + aside, e))
            qWarning().noquote() << "parameter group" << name << ": could not put" << e << "in place";
    platform::CommandRunner::system(QStringLiteral("sync"));
    if (win_) {
        win_->InsertRecord(LanText(286).arg(name), QStringLiteral("operate"));
        win_->FLushAll();
    }
    endWith(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotParaGroupDelete()
{
    int row = -1;
    QString name;
    if (!askForSelectedGroup(287, &row, &name))
        return;
    if (groupCombo->itemData(row).toInt() == gpWPara->groupIndex) {
        gpWPara->groupIndex = -1;
        gpWPara->SaveAddFile();
        groupChanged();
    }
    QDir(QDir(WizardPara::groupRoot()).filePath(name)).removeRecursively();
    // The positions behind the removed folder move up: the list is rebuilt
    // and the current group is found again by its name.
    ParaGroupUpdateList();
    gpWPara->GroupListChanged();
    groupChanged();
    const int current = groupCombo->findData(gpWPara->groupIndex);
    const QSignalBlocker block(groupCombo);
    groupCombo->setCurrentIndex(current);
}
