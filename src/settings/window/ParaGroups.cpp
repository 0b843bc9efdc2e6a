// Parameter groups of the advanced page: backup of the current set-up under a
// name, restore (which restarts the computer) and delete. Folders are copied
// and removed with Qt file calls; a typed name never reaches a shell.
//
// Backup and restore never take the live files apart: the new state is
// prepared beside the live one and switched in by renames (params::
// GroupSwitch), so that a crash or a power cut leaves the old state or the
// new one, which the next start finishes.

#include "settings/window/WizardParaWidget.h"

#include "platform/FileCopy.h"

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/GroupSwitch.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"
#include "platform/CommandRunner.h"
#include "toolkit/ComboBox.h"
#include "toolkit/Edit.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

// How long a switch's record may take to be stored.
constexpr int kSwitchRecordWaitMs = 10000;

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

// Room a group's copies need beyond their own blocks: the plan, the
// marker, sysadd.txt and what the file system takes besides; and the
// inodes of those few files.
constexpr qint64 kGroupRoomMargin = 1024 * 1024;
constexpr qint64 kGroupInodeMargin = 16;

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); }

// Whether the installation folder's file system has room for copies of
// `paths`, counted in its blocks and inodes (2500 small templates take
// 2500 blocks, not their bytes). Empty when there is; otherwise the box that
// says so: `bytesEntry` (1648 backup, 1649 restore) with the megabytes,
// `inodesEntry` with the files.
QString noRoomFor(const QStringList& paths, int bytesEntry, int inodesEntry)
{
    const filecopy::Room disk = filecopy::freeRoom(QStringLiteral("."));
    if (!disk.ok)
        return QString();
    const filecopy::Room copies = filecopy::copyRoom(paths, disk.blockSize);
    const qint64 bytes = copies.bytes + kGroupRoomMargin;
    const qint64 inodes = copies.inodes + kGroupInodeMargin;
    if (disk.bytes < bytes) {
        qWarning().noquote() << "parameter groups:" << bytes << "bytes needed," << disk.bytes << "free";
        return LanText(bytesEntry).arg(megabytes(bytes), megabytes(disk.bytes));
    }
    if (disk.inodes >= 0 && disk.inodes < inodes) {
        qWarning().noquote() << "parameter groups:" << inodes << "inodes needed," << disk.inodes << "free";
        return LanText(inodesEntry).arg(inodes).arg(disk.inodes);
    }
    return QString();
}

// The box of a backup or restore that failed after the room check: a disk
// that filled meanwhile (measured with the partial copies still there: not
// even the margin is left) is told as such, with what the copies need; any
// other failure by `otherwise`.
QString failedBox(const QStringList& paths, int bytesEntry, int inodesEntry, int otherwise)
{
    if (noRoomFor({}, bytesEntry, inodesEntry).isEmpty())
        return LanText(otherwise);
    return noRoomFor(paths, bytesEntry, inodesEntry);
}

void hideLetterPad()
{
    if (gpNumCharPad)
        gpNumCharPad->hide();
}

} // namespace

bool WizardParaWidget::validGroupName(const QString& name)
{
    // A leading dot would make a hidden folder, which the group list skips.
    if (name.startsWith(QLatin1Char('.')))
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
    if (switchAwaitsRestart())
        return;
    // Only whole files are backed up, and only when they fit. A refusal
    // comes before accept, which would close the window: the page stays
    // open with its edits, as for a refused restore.
    const params::DbCheck live = params::checkParamDatabase(QStringLiteral("PARAM.db"));
    if (!live.good) {
        qWarning().noquote() << "parameter group" << name << "not saved: PARAM.db is damaged:" << live.why;
        warn(LanText(1647).arg(QStringLiteral("PARAM.db")));
        return;
    }
    QStringList copies{QStringLiteral("PARAM.db")};
    for (const QString& t : templateFolders())
        copies << t;
    const QString noRoom = noRoomFor(copies, 1648, 1730);
    if (!noRoom.isEmpty()) {
        warn(noRoom);
        return;
    }
    acceptBeforeAction();

    const bool exists = groupCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    if (exists && !ask(LanText(284)))
        return;

    // The group's folder is made whole beside the live groups and switched
    // in together with the new current index; a copy of the group that is
    // there already stays until the new one has taken its place.
    QStringList names = WizardPara::groupList();
    if (!names.contains(name)) {
        names << name;
        std::sort(names.begin(), names.end()); // as groupList() sorts
    }
    const int index = names.indexOf(name);
    params::GroupSwitch change(QStringLiteral("."), QStringLiteral("save"), name);
    QString folder;
    bool prepared = change.begin();
    if (prepared) {
        folder = change.replaceWithFolder(QStringLiteral("paraGroup/") + name);
        prepared = !folder.isEmpty();
    }
    for (const QString& t : templateFolders())
        if (prepared && QFileInfo(t).isDir())
            prepared = filecopy::copyTree(t, folder + QLatin1Char('/') + t);
    prepared = prepared && filecopy::copyTree(QStringLiteral("PARAM.db"), folder + QStringLiteral("/PARAM.db"));
    prepared = prepared && change.replaceWithText(QStringLiteral("sysadd.txt"), QByteArray::number(index) + '\n');
    const params::GroupSwitch::Result result = prepared ? change.commit({})
        : change.stopped()                            ? params::GroupSwitch::Result::Stopped
                                                      : params::GroupSwitch::Result::Failed;
    if (result == params::GroupSwitch::Result::Stopped)
        return; // stopped at a step by the test hook, as by a crash
    if (result == params::GroupSwitch::Result::Unfinished) {
        // The disk failed half way: the next start finishes the backup.
        qWarning().noquote() << "parameter group" << name << "is saved only in part:" << change.error();
        warn(LanText(1507).arg(name));
        return;
    }
    if (result != params::GroupSwitch::Result::Switched) {
        qWarning().noquote() << "parameter group" << name << "was not saved:" << change.error();
        warn(failedBox(copies, 1648, 1730, 1502));
        return;
    }

    ParaGroupUpdateList();
    if (!gpWPara)
        return;
    gpWPara->groupIndex = index;
    gpWPara->updateGroupName();
    const int row = groupCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        groupCombo->setCurrentIndex(row);
    groupChanged();
}

void WizardParaWidget::waitForParameterSaves()
{
    // The GUI thread goes on (the machine cycle) while the saver ends.
    QEventLoop loop;
    bool done = false;
    params::afterSaves(this, [&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

bool WizardParaWidget::switchAwaitsRestart()
{
    if (!params::GroupSwitch::pending(QStringLiteral(".")))
        return false;
    qWarning() << "settings: refused, a parameter group switch waits for the next start";
    warn(LanText(1816));
    return true;
}

bool WizardParaWidget::askForSelectedGroup(int question, int* row, QString* name)
{
    *row = groupCombo->currentIndex();
    *name = groupCombo->currentText();
    return *row >= 0 && validGroupName(*name) && gpWPara && ask(LanText(question));
}

void WizardParaWidget::SlotParaGroupRestore()
{
    // The restore waits for the saver with the events running: a second
    // tap meanwhile is the same restore.
    static bool running = false;
    if (running)
        return;
    running = true;
    const std::unique_ptr<bool, void (*)(bool*)> done(&running, [](bool* r) { *r = false; });
    int row = -1;
    QString name;
    if (!askForSelectedGroup(285, &row, &name))
        return;
    const QDir group(QDir(WizardPara::groupRoot()).filePath(name));
    if (!QFileInfo(group.filePath(QStringLiteral("PARAM.db"))).isFile()) {
        warn(LanText(1341));
        return;
    }
    // A damaged group is refused before anything is prepared: its restore
    // would run the next start on defaults.
    const params::DbCheck check = params::checkGroupFolder(group.path());
    if (!check.good) {
        qWarning().noquote() << "parameter group" << name << "not restored: it is damaged:" << check.why;
        warn(LanText(1646).arg(name, QStringLiteral("PARAM.db")));
        return;
    }
    // The group's entries, the current index and the removal of the
    // template folders in use that the group lacks are prepared beside the
    // live files, then switched in by renames: a failure or a crash before
    // the switch leaves the running set-up whole, one during it is finished
    // by the next start. The record is written once the switch took effect.
    const int index = groupCombo->itemData(row).toInt();
    const QStringList entries = params::GroupSwitch::groupEntries(group.path());
    QStringList sources;
    for (const QString& e : entries)
        sources << group.filePath(e);
    const QString noRoom = noRoomFor(sources, 1649, 1731);
    if (!noRoom.isEmpty()) {
        warn(noRoom);
        return;
    }
    // The saves handed to the parameter saver before (a Confirm's, the
    // region editor's) reach PARAM.db and its good copy first; none is
    // taken from here on, so that nothing writes the files being switched.
    params::holdSaves(true);
    holdingSaves_ = true;
    waitForParameterSaves();
    params::GroupSwitch change(QStringLiteral("."), QStringLiteral("restore"), name);
    bool prepared = change.begin();
    for (const QString& e : entries)
        prepared = prepared && change.replaceWithCopy(e, group.filePath(e));
    for (const QString& t : templateFolders())
        if (!entries.contains(t) && QFileInfo::exists(t))
            prepared = prepared && change.remove(t);
    prepared = prepared && change.replaceWithText(QStringLiteral("sysadd.txt"), QByteArray::number(index) + '\n');
    // The restored parameters are the last good ones from now on, switched
    // in together with them.
    prepared = prepared
               && change.replaceWithCopy(QFileInfo(params::goodCopyPath()).fileName(),
                                         group.filePath(QStringLiteral("PARAM.db")));
    // A whole group chosen by the operator sets the parameters: factory
    // values put in for a damaged PARAM.db hold the clamp no longer once
    // the group is in place.
    const QString unset = QFileInfo(params::unsetMarkerPath()).fileName();
    if (filecopy::present(unset))
        prepared = prepared && change.remove(unset);
    change.setRecord(LanText(286).arg(name), QStringLiteral("operate"));
    // The parameter database is switched under the program: nothing may be
    // written to it through the open connection any more.
    params::paramDatabase().close();
    // The record is stored before the switch drops its marker (a crash
    // after it finds the record or the marker): it waits for the records'
    // writer.
    const auto record = [this](const QString& text, const QString& type) {
        if (!win_)
            return;
        win_->InsertRecord(text, type);
        if (win_->records())
            win_->records()->waitWritten(kSwitchRecordWaitMs);
    };
    const params::GroupSwitch::Result result = prepared ? change.commit(record)
        : change.stopped()                            ? params::GroupSwitch::Result::Stopped
                                                      : params::GroupSwitch::Result::Failed;
    if (result == params::GroupSwitch::Result::Stopped)
        return; // stopped at a step by the test hook, as by a crash
    if (result == params::GroupSwitch::Result::Unfinished) {
        // The disk failed half way: the next start finishes the restore.
        // The program runs on the parameters it holds until the operator
        // restarts it; nothing restarts on its own over a failing disk.
        // PARAM.db stays closed and the saver held: opening it where the
        // switch moved it away would make an empty one, which the next
        // start would take for a damaged file instead of finishing the
        // restore; a save would write the old set into the restored file.
        qWarning().noquote() << "parameter group" << name << "is restored only in part:" << change.error();
        warn(LanText(1506).arg(name));
        return;
    }
    if (result != params::GroupSwitch::Result::Switched) {
        qWarning().noquote() << "parameter group" << name << "was not restored:" << change.error();
        // The old files are back in place (or nothing moved): open again.
        params::paramDatabase().open();
        params::holdSaves(false);
        holdingSaves_ = false;
        warn(failedBox(sources, 1649, 1731, 1503));
        return;
    }
    gpWPara->groupIndex = index;
    gpWPara->updateGroupName();
    platform::CommandRunner::system(QStringLiteral("sync"));
    if (win_)
        win_->FLushAll();
    endWith(QStringLiteral("reboot"));
}

void WizardParaWidget::SlotParaGroupDelete()
{
    int row = -1;
    QString name;
    if (!askForSelectedGroup(287, &row, &name))
        return;
    // sysadd.txt may be one of the entries a switch left half done.
    if (switchAwaitsRestart())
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
