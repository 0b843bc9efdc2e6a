#pragma once
// A small dialect of GVCP (GigE Vision Control Protocol) for finding and
// configuring devices on the local network: the host side (UDP_ACam_Client,
// port 10400) broadcasts discovery, force-IP, clock and reboot commands; the
// device side (UDP_ACam_Server, port 3956) answers discovery with one
// acknowledgement per network interface, takes a new address when a force-IP
// command names its device tag, sets the clock and reports reboot requests.
//
// Header words are big-endian; IPv4 addresses travel as four bytes in network
// order; the sub-command and the milliseconds of the 0x0082/0x0083 pair are
// little-endian; texts are fixed-width and zero-padded.

#include "NetCore/Core/udp_core.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstddef>
#include <string>

constexpr int GVCP_DEVICE_PORT = 3956;
constexpr int GVCP_HOST_PORT = 10400;

constexpr unsigned short GVCP_DISCOVERY_CMD = 0x0002;
constexpr unsigned short GVCP_DISCOVERY_ACK = 0x0003;
constexpr unsigned short GVCP_FORCEIP_CMD = 0x0004;
constexpr unsigned short GVCP_FORCEIP_ACK = 0x0005;
constexpr unsigned short GVCP_KXN_CMD = 0x0082;  // clock (sub-command 1) and reboot (2)
constexpr unsigned short GVCP_KXN_ACK = 0x0083;

// Payload of a discovery acknowledgement (216 bytes; datagram offset =
// payload offset + 8).
struct gvcp_discover_ack_payload {
    unsigned char mac[6];
    unsigned char pad[2];
    unsigned int requester_ip;  // network order
    unsigned int ip;
    unsigned int netmask;
    unsigned int gateway;
    char manufacturer_name[32];
    char model_name[32];
    char device_version[32];
    char manufacturer_info[48];
    char device_tag[32];
    unsigned char reserved[16];
};
static_assert(sizeof(gvcp_discover_ack_payload) == 216, "discovery payload layout");
static_assert(offsetof(gvcp_discover_ack_payload, requester_ip) == 8, "discovery payload layout");
static_assert(offsetof(gvcp_discover_ack_payload, manufacturer_name) == 24, "discovery payload layout");
static_assert(offsetof(gvcp_discover_ack_payload, manufacturer_info) == 120, "discovery payload layout");
static_assert(offsetof(gvcp_discover_ack_payload, device_tag) == 168, "discovery payload layout");

// Payload of a force-IP acknowledgement (56 bytes); its first 24 bytes have
// the layout of the discovery payload.
struct gvcp_forceip_ack_payload {
    unsigned char mac[6];
    unsigned char pad[2];
    unsigned int requester_ip;
    unsigned int ip;
    unsigned int netmask;
    unsigned int gateway;
    char device_tag[32];
};
static_assert(sizeof(gvcp_forceip_ack_payload) == 56, "force-IP payload layout");

// A fixed-width text field read up to its first zero byte or its end.
QString gvcp_field_text(const char* field, int width);

// One device the client moves into its host interface's subnet.
struct GvcpForceIpMove {
    QString host_ip;   // the host interface the command is sent from
    QString tag;       // the device's tag
    QString ip;        // its new address (also sent as its gateway)
    QString netmask;
};

// A received device-side command, checked and decoded.
struct GvcpDeviceCommand {
    enum Kind {
        Ignored,    // shorter than 8 bytes, not a command, or its length word
                    // claims more bytes than the datagram holds
        Discovery,
        ForceIp,
        Clock,
        Reboot,
        Other,      // any other command or sub-command
    };
    Kind kind = Ignored;
    unsigned short command = 0;
    unsigned short length = 0;
    unsigned int subcommand = 0;
    QString ip, netmask, gateway, tag;  // force-IP
    qint64 ms = 0;                      // clock
};

// Host side: discovers devices, moves them into the host's subnets, sets
// their clocks and restarts their daemon. Use it from the thread it lives in;
// its waits run local event loops.
class UDP_ACam_Client : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    // Broadcasts discovery on every interface, collects acknowledgements for
    // 500 ms and returns the devices by tag.
    QMap<QString, gvcp_discover_ack_payload> findCamera();
    // Sends force-IP commands to the discovered devices that are outside
    // their host interface's subnet or on an address already taken, then
    // collects the acknowledgements for 1000 ms.
    void ActForceIP();
    // Sends the clock command on every interface (then waits 200 ms).
    void ActUpdateTime();
    // Sends the reboot command towards the device with this tag.
    void ActRebootDaemon(QString const& tag);

    QMap<QString, gvcp_discover_ack_payload> devices() const { return m_devices; }

    static std::string gvcp_cmd_discover();
    static std::string gvcp_cmd_uptime();
    static std::string gvcp_cmd_uptime(qint64 msSinceEpoch);
    static std::string gvcp_cmd_rebootdaemon();
    static std::string gvcp_cmd_forceip(const char* ip, const char* netmask, const char* gateway,
                                        const char* tag);

    // The force-IP plan for these devices on this interface table.
    static QList<GvcpForceIpMove> planForceIP(const QMap<QString, gvcp_discover_ack_payload>& devices,
                                              const QMap<QString, DeviceNetInfo_Detail>& interfaces);
    // Applies one received acknowledgement to the device map; returns the
    // acknowledge word it used (3 or 5), or 0 when it used nothing.
    static unsigned short applyAck(QMap<QString, gvcp_discover_ack_payload>& devices,
                                   const QByteArray& datagram);

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf) override;

private:
    void wait(int ms);

    QMap<QString, gvcp_discover_ack_payload> m_devices;
};

// Device side: answers on port 3956.
class UDP_ACam_Server : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_ACam_Server(QObject* parent = nullptr);
    ~UDP_ACam_Server() override;

    static std::string gvcp_ack_discover(const char* tag, const char* requester_ip, const char* ip,
                                         const char* netmask, const char* gateway, const char* mac);
    static std::string gvcp_ack_forceip(const char* tag, const char* requester_ip, const char* ip,
                                        const char* netmask, const char* gateway, const char* mac);
    static std::string gvcp_ack_updatetime();
    static std::string gvcp_ack_rebootdaemon();

    static GvcpDeviceCommand decodeCommand(const QByteArray& datagram);
    // The shell command that sets the clock to msSinceEpoch (local time), or
    // "" when the time cannot be written as a date.
    static QString clockCommand(qint64 msSinceEpoch);

signals:
    void sig_updatetime();
    void sig_rebootdaemon();

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf) override;

private:
    void answerDiscovery(const QString& sender);
    void applyForceIp(const GvcpDeviceCommand& cmd, const QString& sender);
    void setClock(qint64 ms);
};
