#include "settings/network/NetworkManager.h"

#include "settings/network/NetworkSettingDialog.h"

#include "platform/CommandRunner.h"
#include "platform/FileCopy.h"
#include "toolkit/WaitDialog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace netscreen {

const char* const kSetupScript = "python3 ./cnt_net/zelnet_upnetcard.py";

NetPaths NetPaths::forEtc(const QString& etcDir)
{
    NetPaths p;
    p.wiredFile = etcDir + "/netplan/netplan_prejson.txt";
    p.wifiFile = etcDir + "/netplan/wifi_prejson.txt";
    p.reportFile = etcDir + "/network/pyreport.txt";
    p.procNetDev = "/proc/net/dev";
    p.sysClassNet = "/sys/class/net";
    p.injected = QDir::cleanPath(QDir(etcDir).absolutePath()) != "/etc";
    return p;
}

NetPaths NetPaths::fromEnvironment()
{
    const QString etc = qEnvironmentVariable("MOLD_NET_ETC");
    return forEtc(etc.isEmpty() ? QStringLiteral("/etc") : etc);
}

bool writeFileWhole(const QString& path, const QByteArray& bytes, bool privateFile)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (platform::CommandRunner::recording()
        && (absolute == "/etc" || absolute.startsWith("/etc/"))) {
        qWarning() << "recording mode: not writing" << absolute;
        return false;
    }
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    return filecopy::writeDurably(absolute, bytes, nullptr,
                                  privateFile ? filecopy::Access::Private : filecopy::Access::Shared);
}

QString textUntilNul(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

void takeText(const QJsonObject& obj, const char* key, QString& field)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

void takeFlag(const QJsonObject& obj, const char* key, bool& field)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

const char* const kIconButtonSheet =
    "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
    "QPushButton:pressed{color:#ffffff;background:#f1c232;}";

QStringList interfacesOf(const QString& procNetDev)
{
    static const QRegularExpression pattern(QStringLiteral("\\s+(\\S+):\\s+"));
    QStringList names;
    auto it = pattern.globalMatch(procNetDev);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name != QLatin1String("lo"))
            names << name;
    }
    return names;
}

} // namespace netscreen

namespace {

// A whole file as text up to the first NUL byte ("" when unreadable).
QString readText(const QString& path, bool* opened = nullptr)
{
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    if (opened)
        *opened = ok;
    return ok ? netscreen::textUntilNul(f.readAll()) : QString();
}

const char* const kNoCards = "无法找到网卡信息 请联系开发人员!!";

bool safeInterfaceName(const QString& name)
{
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9_.:@-]+$"));
    return ok.match(name).hasMatch() && !name.startsWith('-');
}

} // namespace

NetworkManager* NetworkManager::instance = nullptr;

NetworkManager* NetworkManager::getInstance()
{
    if (!instance)
        instance = new NetworkManager();
    return instance;
}

NetworkManager::NetworkManager()
    : paths_(netscreen::NetPaths::fromEnvironment())
{
    connect(&query_, &QFutureWatcher<QByteArray>::finished, this, &NetworkManager::ifconfigDone);
    initnetcard(false);
}

void NetworkManager::runWaiting(std::function<void()> task)
{
    CComp_DiaWait wait(std::move(task), nullptr);
    wait.exec();
}

void NetworkManager::run_upnetcard()
{
    if (setupScriptSeam) {
        setupScriptSeam();
        return;
    }
    platform::CommandRunner::run(QString::fromLatin1(netscreen::kSetupScript));
}

bool NetworkManager::initnetcard(bool forceScript)
{
    errorText.clear();
    if (forceScript || !QFile::exists(paths_.wiredFile)) {
        runWaiting([this] { run_upnetcard(); });
        if (!QFile::exists(paths_.wiredFile)) {
            errorText = QString::fromUtf8(kNoCards);
            return false;
        }
    }
    const QByteArray wired = readText(paths_.wiredFile).toUtf8();
    QStringList names = netscreen::interfacesOf(readText(paths_.procNetDev));

    netcardInfo = QJsonArray();
    const QJsonValue wiredCards = QJsonDocument::fromJson(wired).object().value("netcard_info");
    for (const QJsonValue& card : wiredCards.toArray()) {
        const QString name = card.toObject().value("name").toString();
        if (names.removeOne(name))
            netcardInfo.append(card);
        else
            errorText = QStringLiteral("Warning: Number of nics Changed");
    }
    if (netcardInfo.isEmpty()) {
        QFile::remove(paths_.reportFile);
        errorText = QString::fromUtf8(kNoCards);
        return false;
    }

    QJsonParseError error;
    const QJsonDocument wifi =
        QJsonDocument::fromJson(readText(paths_.wifiFile).toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        for (const QJsonValue& card : wifi.object().value("netcard_info").toArray()) {
            const QJsonObject obj = card.toObject();
            if (names.removeOne(obj.value("name").toString()))
                netcardInfo.append(obj);
        }
    }
    return true;
}

QMap<QString, stu_netinfo> NetworkManager::readNetInfo() const
{
    QMap<QString, stu_netinfo> cards;
    for (const QJsonValue& card : netcardInfo) {
        const stu_netinfo info = json2stu(card.toObject());
        cards.insert(info.name, info);
    }
    return cards;
}

stu_netinfo NetworkManager::json2stu(const QJsonObject& obj)
{
    stu_netinfo info;
    auto text = [&obj](const char* key, QString& field) { netscreen::takeText(obj, key, field); };
    auto flag = [&obj](const char* key, bool& field) { netscreen::takeFlag(obj, key, field); };
    flag("isdhcp", info.isdhcp);
    flag("iswifi", info.iswifi);
    flag("ispriority", info.ispriority);
    text("name", info.name);
    text("address", info.address);
    text("netmask", info.netmask);
    text("gateway", info.gateway);
    text("mac", info.mac);
    text("dns", info.dns);
    text("status", info.status);
    text("describe", info.describe);
    const QJsonValue extra = obj.value("describe_netplan");
    if (extra.isString())
        info.describe += "(" + extra.toString() + ")";
    if (info.iswifi) {
        flag("use", info.use);
        text("hotname", info.hotname);
        text("passwd", info.passwd);
    }
    return info;
}

QJsonObject NetworkManager::stu2json(const stu_netinfo& info)
{
    const QString priority = instance ? instance->priorityCard : QString();
    QJsonObject obj;
    obj.insert("name", info.name);
    obj.insert("dns", info.dns);
    obj.insert("gateway", info.gateway);
    obj.insert("netmask", info.netmask);
    obj.insert("address", info.address);
    obj.insert("mac", info.mac);
    obj.insert("isdhcp", info.isdhcp);
    obj.insert("describe", info.describe);
    obj.insert("status", info.status);
    obj.insert("iswifi", info.iswifi);
    obj.insert("ispriority", info.ispriority && info.name == priority);
    if (info.iswifi) {
        obj.insert("use", info.use);
        obj.insert("hotname", info.hotname);
        obj.insert("passwd", info.passwd);
    }
    return obj;
}

bool NetworkManager::writeCardFiles(const QList<stu_netinfo>& cards)
{
    if (platform::CommandRunner::recording() && !paths_.injected) {
        qWarning() << "recording mode: the card files below /etc are not written";
        return false;
    }
    QJsonArray wired;
    QJsonArray wifi;
    for (const stu_netinfo& card : cards)
        (card.iswifi ? wifi : wired).append(stu2json(card));
    auto document = [](const QJsonArray& array) {
        return QJsonDocument(QJsonObject{{"netcard_info", array}}).toJson(QJsonDocument::Indented);
    };
    const bool wiredOk = netscreen::writeFileWhole(paths_.wiredFile, document(wired), true);
    const bool wifiOk = netscreen::writeFileWhole(paths_.wifiFile, document(wifi), true);
    return wiredOk && wifiOk;
}

// ---- link state and receive rate ----

QString NetworkManager::formatRate(float rate)
{
    if (int(rate / 1048576.0f) > 0)
        return QString::number(rate / 1048576.0f, 'f', 2) + "mb/s";
    if (int(rate / 1024.0f) < 1)
        return QString::number(rate, 'f', 2) + "b/s";
    return QString::number(rate / 1024.0f, 'f', 2) + "kb/s";
}

void NetworkManager::NDSpeed_Touch(bool start, int intervalMs)
{
    if (start && gpNetDialog && gpNetDialog->isHidden())
        return;
    speedTick = 0;
    baselined_.clear();
    if (speedTimer) {
        speedTimer->stop();
        speedTimer->deleteLater();
        speedTimer = nullptr;
    }
    if (!start)
        return;
    speedTimer = new QTimer(this);
    speedTimer->setInterval(intervalMs);
    connect(speedTimer, &QTimer::timeout, this, &NetworkManager::tick);
    speedTimer->start();
}

void NetworkManager::tick()
{
    // One query at a time; the GUI thread never waits for "ifconfig".
    if (query_.isRunning())
        return;
    query_.setFuture(QtConcurrent::run([] {
        return platform::CommandRunner::run(QStringLiteral("ifconfig"), 200).output;
    }));
}

void NetworkManager::ifconfigDone()
{
    // A result that arrives after sampling was stopped is dropped.
    if (!speedTimer)
        return;
    handleIfconfig(netscreen::textUntilNul(query_.result()));
    emit sampled();
}

void NetworkManager::handleIfconfig(const QString& text)
{
    static const QRegularExpression up(
        QStringLiteral("^(\\S+):\\s+flags=\\S+<UP,BROADCAST,\\S+>\\s+.*"));
    for (const QString& piece : text.split(QStringLiteral("\n\n"))) {
        const QRegularExpressionMatch m = up.match(piece);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        stu_speedinfo entry = speedMap.value(name);
        if (!piece.contains(QLatin1String("RUNNING")))
            entry.isrun = false;
        speedMap.insert(name, entry);
    }
    const int before = speedTick++;
    if (before % 5 == 0)
        sampleBytes();
}

void NetworkManager::sampleBytes()
{
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+):\\s+(\\d+)\\s+./*"));
    bool opened = false;
    const QString text = readText(paths_.procNetDev, &opened);
    if (!opened)
        return;
    for (const QString& l : text.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        if (name == QLatin1String("lo") || !speedMap.contains(name))
            continue;
        stu_speedinfo entry = speedMap.value(name);
        const quint64 bytes = m.captured(2).toULongLong();
        // The first sample after a start, and a counter that went back (the
        // card was reset), only set the baseline.
        if (baselined_.contains(name) && bytes >= entry.lastbytes) {
            const float rate = float(bytes - entry.lastbytes) / 2.5f;
            entry.isrun = rate != 0;
            entry.speedtext = formatRate(rate);
        }
        baselined_.insert(name);
        entry.lastbytes = entry.curbytes = bytes;
        speedMap.insert(name, entry);
    }
}

// ---- wireless scan ----

QStringList NetworkManager::getHotPoints(const QString& card)
{
    hotPoints.clear();
    if (!card.isEmpty() && !safeInterfaceName(card)) {
        qWarning() << "wireless scan: not an interface name:" << card;
        return hotPoints;
    }
    const QString command = QString("ifconfig %1 down \n iwconfig %1 mode managed \n ifconfig %1 up")
                                .arg(card);
    platform::CommandRunner::run(QString::fromLatin1(command.toLatin1()));
    wifiCard = card;
    if (!card.isEmpty())
        runWaiting([this] { run_wireless(); });
    return hotPoints;
}

void NetworkManager::run_wireless()
{
    static const QRegularExpression essid(QStringLiteral("\\s+ESSID:\"(.*)\""));
    const platform::CommandResult r = platform::CommandRunner::run(
        QString("iwlist %1 scan | grep ESSID").arg(wifiCard), 30000);
    for (const QString& l : netscreen::textUntilNul(r.output).split('\n')) {
        const QRegularExpressionMatch m = essid.match(l);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        if (!name.isEmpty() && !hotPoints.contains(name))
            hotPoints << name;
    }
}

// ---- helpers offered to callers ----

QMap<QString, QString> NetworkManager::NetInfoChk() const
{
    QMap<QString, QString> groups;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.name() == QLatin1String("lo") || iface.addressEntries().isEmpty())
            continue;
        const QStringList parts = iface.addressEntries().first().ip().toString().split(
            '.', Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        const QString key = parts.mid(0, 3).join('.');
        groups[key] += iface.name() + ";";
    }
    return groups;
}

bool NetworkManager::isWifi(const QString& name)
{
    if (name.isEmpty())
        return false;
    const netscreen::NetPaths paths = instance ? instance->paths() : netscreen::NetPaths::fromEnvironment();
    if (!netscreen::interfacesOf(readText(paths.procNetDev)).contains(name))
        return false;
    return QFileInfo(QString("%1/%2/wireless").arg(paths.sysClassNet, name)).isDir();
}

bool NetworkManager::getProcessAlive(const QString& name)
{
    const platform::CommandResult r = platform::CommandRunner::run(
        "ps -aux | grep " + platform::CommandRunner::quote(name), 30000);
    for (const QString& l : QString::fromLocal8Bit(r.output).split('\n', Qt::SkipEmptyParts)) {
        if (!l.split(' ', Qt::SkipEmptyParts).contains(QLatin1String("grep")))
            return true;
    }
    return false;
}

bool NetworkManager::chkIPformat(const QString& text)
{
    if (text.isEmpty())
        return false;
    QHostAddress address;
    return address.setAddress(text);
}
