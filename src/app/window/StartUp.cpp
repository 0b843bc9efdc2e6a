#include "app/window/StartUp.h"

#include "app/io/PanelControl.h"
#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "platform/CommandRunner.h"
#include "platform/FileCopy.h"
#include "toolkit/SplashFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>

bool writeVersionToJson() { return writeVersionToJson(QStringLiteral("./cnt_net/config.json"), numCamera); }

bool writeVersionToJson(const QString& path, int cameraCount)
{
    QJsonObject object;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
        if (doc.isObject())
            object = doc.object();
        in.close();
    }
    object.insert(QStringLiteral("version"), QString::fromLatin1(kMoldVersion));
    object.insert(QStringLiteral("camcount"), cameraCount);

    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file stays whole when this fails (a full disk at start): it
    // holds the network settings besides the two keys.
    return filecopy::writeDurably(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

namespace startup {

void splash(int step, const QString& text)
{
    if (g_splashframe)
        g_splashframe->flushstep(step, text);
}

void readKernelVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    linux_kernel_proc_version = QString::fromUtf8(data);
}

void registerFontSubstitutions()
{
    QFont::insertSubstitutions(QStringLiteral("wqy-microhei"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")});
    QFont::insertSubstitutions(QStringLiteral("wenquanyi"),
                               {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei")});
}

QString noticeCommand() { return QStringLiteral("notify-send \"监视器已开启\""); }

bool showDesktopNotice()
{
    if (!platform::CommandRunner::hasProgram(QStringLiteral("notify-send")))
        return false;
    return platform::CommandRunner::startDetached(noticeCommand());
}

params::SwitchRecovery recoverParameterGroups(const QString& root) { return params::recoverGroupSwitch(root); }

void finishParameterGroupRecovery(const params::SwitchRecovery& recovery,
                                  const std::function<void(const QString&, const QString&)>& insertRecord,
                                  const QString& root)
{
    if (recovery.outcome == params::SwitchRecovery::Outcome::RolledBack && insertRecord) {
        const int entry = recovery.action == QLatin1String("save") ? 1501 : 1500;
        insertRecord(LanText(entry).arg(recovery.group), QStringLiteral("info"));
    }
    if (recovery.outcome == params::SwitchRecovery::Outcome::Failed && insertRecord)
        insertRecord(LanText(1504), QStringLiteral("info"));
    params::completeGroupSwitchRecovery(root, recovery, insertRecord);
}

} // namespace startup
