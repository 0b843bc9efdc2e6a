// Export of the installation folder and the raw frames to a USB disk (on a
// worker thread while the window keeps running), and the program update from
// a package on a USB disk.

#include "settings/window/WizardParaWidget.h"

#include "platform/FileCopy.h"

#include "app/io/PanelControl.h"
#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "app/window/ZaZoDadada.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "platform/CommandRunner.h"
#include "platform/InstallRoot.h"
#include "platform/StorageSpace.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"
#include "toolkit/ToolkitGlobals.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The notice that the export has begun: it ends with the export.
constexpr char kExportNotice[] = "data export";

using Chooser = std::function<QString(QWidget*, const QStringList&)>;

Chooser& chooser()
{
    static Chooser choose;
    return choose;
}

QString chooseWithDialog(QWidget* parent, const QStringList& mounts)
{
    QFileDialog dialog(parent, QStringLiteral("选择投影数据文件目录"), QStringLiteral("../../ProjectData/"));
    QList<QUrl> side;
    for (const QString& m : mounts)
        side << QUrl::fromLocalFile(m);
    dialog.setSidebarUrls(side);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.resize(gShowW - 50, gShowH - 100);
    dialog.setNameFilter(QStringLiteral("更新包(*.[r,t]ar* *.zip)"));
    dialog.setDirectory(mounts.value(0));
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(gShowW < 801 ? 20 : 30);
    dialog.setFont(font);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

bool run(const QString& command)
{
    const int status = platform::CommandRunner::system(command);
    if (status != 0)
        qWarning().noquote() << "export:" << command << "ended with status" << status;
    return status == 0;
}

} // namespace

void WizardParaWidget::setUpdateFileChooser(Chooser choose)
{
    chooser() = std::move(choose);
}

QStringList WizardParaWidget::waitForDisk()
{
    const auto& mounts = services::hooks().diskMountPaths;
    if (!mounts)
        services::notAvailable("USB disk watcher");
    for (;;) {
        QStringList paths = mounts ? mounts() : QStringList();
        paths.removeAll(QString());
        if (!paths.isEmpty())
            return paths;
        if (!ask(LanText(320)))
            return {};
    }
}

bool WizardParaWidget::exportTo(const QString& mount, const QString& stamp, int cameras, int detections)
{
    using platform::CommandRunner;
    const QString target = mount + QLatin1Char('/') + stamp;
    if (!run(QStringLiteral("mkdir %1").arg(CommandRunner::quote(target))))
        return false;
    // The copy lands in <target>/<installation folder's name>/; the disk's
    // reserve (blocks kept free for the bookkeeping) stays behind.
    const QString root = platform::installRoot();
    const QString copy = target + QLatin1Char('/') + QFileInfo(root).fileName();
    if (!run(QStringLiteral("mkdir %1").arg(CommandRunner::quote(copy))))
        return false;
    if (!run(QStringLiteral("find %1 -mindepth 1 -maxdepth 1 ! -name %2 -exec cp -rf -t %3 {} +")
                 .arg(CommandRunner::quote(root), CommandRunner::quote(platform::StorageSpace::reserveName()),
                      CommandRunner::quote(copy))))
        return false;
    if (!run(QStringLiteral("sync")))
        return false;
    // The raw frames are on the disk now.
    bool ok = true;
    for (int i = 1; i <= cameras; ++i)
        for (int j = 1; j <= detections; ++j)
            ok = run(QStringLiteral("rm -rf ./originalimage/cammer%1%2/*").arg(i).arg(j)) && ok;
    return run(QStringLiteral("sync")) && ok;
}

void WizardParaWidget::SlotExportData()
{
    // Text-table entries: an export runs already; the export started, its
    // state shown on the main window.
    constexpr int kExportRunningText = 654;
    constexpr int kExportStartedText = 1952;
    if (exportRunning_) {
        warn(LanText(kExportRunningText));
        return;
    }
    if (!ask(LanText(324)))
        return;
    const QStringList mounts = waitForDisk();
    if (mounts.isEmpty())
        return;
    const QString target = mounts.first();
    toolkit::Notices::show(LanText(kExportStartedText), kExportNotice);
    exportRunning_ = true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    const int cameras = qMin(numCamera, 8);
    const int detections = gDNum;
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(&WizardParaWidget::exportTo, target, stamp, cameras, detections));
    emit sigExportDataStart();
    if (!watcher.isFinished())
        loop.exec();
    const bool ok = watcher.result();
    exportRunning_ = false;
    emit sigExportDataFinish();
    // The notice of the start ends with the export.
    toolkit::Notices::withdraw(kExportNotice);
    warn(ok ? LanText(147) : LanText(1240));
}

QString WizardParaWidget::updatePackageName(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString file = parts.isEmpty() ? QString() : parts.last();
    const char* const kinds[][2] = {
        {".tar.gz", "newupdate.tar.gz"}, {".tar.xz", "newupdate.tar.xz"}, {".rar", "newupdate.rar"}, {".zip", "newupdate.zip"}};
    for (const auto& k : kinds)
        if (file.contains(QLatin1String(k[0])))
            return QLatin1String(k[1]);
    return QString();
}

void WizardParaWidget::SlotUpdateApp()
{
    const QStringList mounts = waitForDisk();
    if (mounts.isEmpty())
        return;
    warn(LanText(668));
    const QString path = chooser() ? chooser()(this, mounts) : chooseWithDialog(this, mounts);
    if (path.size() <= 2 || !ask(LanText(323)))
        return;
    const QString package = updatePackageName(path);
    if (package.isEmpty())
        return;
    // Copied aside under a name that is no package name ("newupdate.*"),
    // checked, then renamed into place: the start-up step that unpacks it
    // never sees half a package.
    const QString root = platform::installRoot();
    const QString partial = root + QStringLiteral("/update-copy.partial");
    if (!QFileInfo(path).isFile() || !filecopy::copyTree(path, partial) || !filecopy::replace(partial, root + QLatin1Char('/') + package)) {
        filecopy::removeTree(partial);
        warn(LanText(1342));
        return;
    }
    StopWTD();
    if (win_)
        win_->FLushAll();
    // The console login and the password file that come with the program.
    const QString bin = QStringLiteral("/root/bin-AOI");
    const QString getty = bin + QStringLiteral("/getty") + QLatin1Char('@') + QStringLiteral("tty1.service");
    QFile passwd(bin + QStringLiteral("/passwd"));
    if (QFileInfo(getty).isFile() && passwd.open(QIODevice::ReadOnly)) {
        const QByteArray text = passwd.readAll();
        if (text.startsWith("root:") || text.contains("\nroot:")) {
            platform::CommandRunner::system(QStringLiteral("cp -f %1 /etc/systemd/system/getty.target.wants/").arg(getty));
            platform::CommandRunner::system(QStringLiteral("cp -f %1 /etc/passwd").arg(passwd.fileName()));
        }
    }
    platform::CommandRunner::system(QStringLiteral("sync"));
    endWith(QStringLiteral("reboot"));
}
