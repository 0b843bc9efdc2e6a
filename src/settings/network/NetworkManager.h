#pragma once
// The network screen's model of the computer's network cards: the two card
// files the set-up script and the screen share, the kernel's interface list,
// the link state and receive rate of each card, and the wireless scan.

#include <QByteArray>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

// One network card as the card files hold it.
struct stu_netinfo {
    bool isdhcp = false;
    bool iswifi = false;
    bool ispriority = false;
    QString name;
    QString address;
    QString netmask;
    QString gateway;
    QString mac;
    QString dns;
    QString status;
    QString describe;
    bool use = true;
    QString hotname;
    QString passwd;
};

// The sampled state of one interface.
struct stu_speedinfo {
    bool isrun = false;
    quint64 lastbytes = 0;
    quint64 curbytes = 0;
    QString speedtext = QStringLiteral("0 kb/s");
};

namespace netscreen {

// Where the card files, the script's report and the kernel's lists are.
// The environment variable MOLD_NET_ETC=<dir> stands for /etc.
struct NetPaths {
    QString wiredFile;   // <etc>/netplan/netplan_prejson.txt
    QString wifiFile;    // <etc>/netplan/wifi_prejson.txt
    QString reportFile;  // <etc>/network/pyreport.txt
    QString procNetDev;  // /proc/net/dev
    QString sysClassNet; // /sys/class/net
    // True when the card files live in a folder given in place of /etc.
    bool injected = false;

    static NetPaths forEtc(const QString& etcDir);
    static NetPaths fromEnvironment();
};

// The set-up script as the shell runs it, from the installation folder.
extern const char* const kSetupScript;

// Replaces path whole through filecopy::writeDurably (a crash or a full disk
// never leaves half a file; false and logged on failure); mode 0600 when
// privateFile. In recording mode a write below the real /etc is refused
// (and logged).
bool writeFileWhole(const QString& path, const QByteArray& bytes, bool privateFile);

// A tool's output or a kernel file as text, up to the first NUL byte.
QString textUntilNul(QByteArray bytes);

// A key's value taken into field only when it has the field's JSON type.
void takeText(const QJsonObject& obj, const char* key, QString& field);
void takeFlag(const QJsonObject& obj, const char* key, bool& field);

// The style sheet of the icon buttons (a tile's modify, the refresh button).
extern const char* const kIconButtonSheet;

// The interface names of a /proc/net/dev text, in order, without "lo".
QStringList interfacesOf(const QString& procNetDev);

} // namespace netscreen

class NetworkManager : public QObject {
    Q_OBJECT
public:
    static NetworkManager* instance;
    static NetworkManager* getInstance();

    QJsonArray netcardInfo;
    QString errorText;
    QTimer* speedTimer = nullptr;
    QMap<QString, stu_speedinfo> speedMap;
    int speedTick = 0;
    QString wifiCard;
    QStringList hotPoints;
    QString priorityCard;

    bool initnetcard(bool forceScript);
    QMap<QString, stu_netinfo> readNetInfo() const;
    static stu_netinfo json2stu(const QJsonObject& obj);
    static QJsonObject stu2json(const stu_netinfo& info);
    void NDSpeed_Touch(bool start, int intervalMs);
    QStringList getHotPoints(const QString& card);
    void run_upnetcard();
    void run_wireless();
    QMap<QString, QString> NetInfoChk() const;
    static bool isWifi(const QString& name);
    static bool getProcessAlive(const QString& name);
    static bool chkIPformat(const QString& text);

    // The rate text of a tile for bytes per second.
    static QString formatRate(float bytesPerSecond);

    // Both card files from the records (wired ones and the others), each
    // {"netcard_info": [...]} in indented JSON; false when one was not written.
    bool writeCardFiles(const QList<stu_netinfo>& cards);

    const netscreen::NetPaths& paths() const { return paths_; }
    void setPaths(const netscreen::NetPaths& paths) { paths_ = paths; }

    // What run_upnetcard does; tests replace it (empty: the script).
    std::function<void()> setupScriptSeam;

    // One sampling tick's "ifconfig" output handled (the GUI thread).
    void handleIfconfig(const QString& text);
    // Reads the byte counts of /proc/net/dev into speedMap.
    void sampleBytes();
    // True while a tick's "ifconfig" runs on its worker.
    bool queryRunning() const { return query_.isRunning(); }

signals:
    // A sampling tick has been handled (tests wait for it).
    void sampled();

private:
    NetworkManager();
    void tick();
    void ifconfigDone();
    void runWaiting(std::function<void()> task);

    netscreen::NetPaths paths_;
    QFutureWatcher<QByteArray> query_;
    // Interfaces whose byte count has a baseline since the last start.
    QSet<QString> baselined_;
};
