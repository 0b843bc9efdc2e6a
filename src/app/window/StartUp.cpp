#include "app/window/StartUp.h"

#include "app/io/PanelControl.h"
#include "app/window/AppGlobals.h"
#include "lang/LanguageTable.h"
#include "platform/CommandRunner.h"
#include "platform/DamagedFiles.h"
#include "platform/FileCopy.h"
#include "toolkit/SplashFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonObject>

bool writeVersionToJson() { return writeVersionToJson(QStringLiteral("./cnt_net/config.json"), numCamera); }

bool writeVersionToJson(const QString& path, int cameraCount)
{
    QJsonObject object;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray text = in.readAll();
        in.close();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            object = doc.object();
        } else {
            // The integrator's keys that still parse are kept (the device
            // name, the interface switches); the damaged file is kept aside.
            object = startup::salvageJsonObject(text);
            const QString aside = damaged::keepAside(path, damaged::stamp());
            // "1 setting", not "1 settings".
            const int kept = object.size() == 1 ? 1746 : 1723;
            damaged::tell(LanText(1722), LanText(kept).arg(object.size()).arg(startup::asideNote(aside)));
        }
    }
    object.insert(QStringLiteral("version"), QString::fromLatin1(kMoldVersion));
    object.insert(QStringLiteral("camcount"), cameraCount);

    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file stays whole when this fails (a full disk at start): it
    // holds the network settings besides the two keys.
    return filecopy::writeDurably(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

namespace startup {

QString asideNote(const QString& aside)
{
    return aside.isEmpty() ? LanText(1729) : LanText(1728).arg(aside);
}

namespace {

// The end of a JSON string starting at text[from] ('"'): the index after
// its closing quote, or -1.
int stringEnd(const QByteArray& text, int from)
{
    for (int i = from + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
        else if (text[i] == '\n')
            return -1;
    }
    return -1;
}

// The end of a JSON value starting at text[from]: the first ',', '}' or
// line end outside strings and brackets (or the text's end).
int valueEnd(const QByteArray& text, int from)
{
    int depth = 0;
    for (int i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const int end = stringEnd(text, i);
            if (end < 0)
                return i;
            i = end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == '}' || c == '\n')) {
            return i;
        }
    }
    return int(text.size());
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

QJsonObject salvageJsonObject(const QByteArray& text)
{
    QJsonObject object;
    int at = text.indexOf('{');
    if (at < 0)
        return object;
    ++at;
    while (at < text.size()) {
        while (at < text.size() && (space(text[at]) || text[at] == ','))
            ++at;
        if (at >= text.size() || text[at] == '}')
            break;
        // One member, "key": value, taken when it parses on its own.
        const int keyEnd = text[at] == '"' ? stringEnd(text, at) : -1;
        int colon = keyEnd;
        while (colon > 0 && colon < text.size() && space(text[colon]))
            ++colon;
        if (colon > 0 && colon < text.size() && text[colon] == ':') {
            const int end = valueEnd(text, colon + 1);
            const QJsonDocument member = QJsonDocument::fromJson('{' + text.mid(at, end - at) + '}');
            if (member.isObject() && member.object().size() == 1) {
                const QString key = member.object().begin().key();
                if (!object.contains(key))
                    object.insert(key, member.object().begin().value());
                at = end;
                continue;
            }
        }
        // Damaged: on from the next line or comma.
        const int line = text.indexOf('\n', at + 1);
        const int comma = text.indexOf(',', at + 1);
        const int next = line < 0 ? comma : (comma < 0 ? line : qMin(line, comma));
        if (next < 0)
            break;
        at = next;
    }
    return object;
}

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
                                  const QString& root, const std::function<void(const QString&)>& showBox)
{
    const bool restore = recovery.action != QLatin1String("save");
    if (recovery.outcome == params::SwitchRecovery::Outcome::RolledBack) {
        if (insertRecord)
            insertRecord(LanText(restore ? 1500 : 1501).arg(recovery.group), QStringLiteral("info"));
        // The operator restarted for the restored group and runs on the
        // old one: a record alone would go unseen.
        if (restore && showBox)
            showBox(LanText(1505).arg(recovery.group));
    }
    if (recovery.outcome == params::SwitchRecovery::Outcome::Failed) {
        if (insertRecord)
            insertRecord(LanText(1504), QStringLiteral("info"));
        if (showBox)
            showBox(LanText(1504));
    }
    // A switch this start found marked and completed: the operator's last
    // word on it may be "contact the supplier" (a start that could neither
    // finish nor undo it) or "completed at the next start". Which one
    // cannot be known: a start that failed on a read-only disk kept no
    // note of what it told. So every such start says it is done.
    if (recovery.outcome == params::SwitchRecovery::Outcome::Finished) {
        const QString done = LanText(restore ? 1965 : 1966).arg(recovery.group);
        if (insertRecord)
            insertRecord(done, QStringLiteral("info"));
        if (showBox)
            showBox(done);
    }
    params::completeGroupSwitchRecovery(root, recovery, insertRecord);
}

} // namespace startup
