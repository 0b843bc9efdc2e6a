#pragma once
// UDP core of the GVCP endpoints: the table of this computer's network
// interfaces, one background loop that listens on any number of UDP sockets
// and hands each datagram to a virtual analysis slot, and sends that either
// fire and forget or wait a bounded time for a reply. Every send goes through
// a short-lived broadcast socket bound to a chosen source address and a
// random source port.
//
// Constructing a UDP_Core queries the interfaces (and may install a default
// route when there is none); its subclasses broadcast on every interface.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <string>

#include <netinet/in.h>

// One send: where to, from which local address, and whether to wait.
struct Udpsend_Cond {
    std::string dst_ip = "255.255.255.255";  // destination IPv4 address, dotted text
    int port = 10411;                         // destination UDP port
    std::string src_ip = "0.0.0.0";          // local address the sending socket binds to
    int timeout_ms = 100;                     // 0: send once; above 0: wait at most this (max 1000)
    int resend_ms = 0;                        // waiting mode: repeat interval; 0 sends once
};

// One network interface as read at construction.
struct DeviceNetInfo_Detail {
    QString name;
    QString ip;
    QString netmask;
    QString extra;
    QString mac;  // "00:1a:2b:3c:4d:5e"
    QString gateway;
};

// Result codes of UDP_Core::addListen and UDP_Core::send_core.
enum DXU_INTER_ERROR {
    DXU_SUCCESS = 0,
    DXU_ERR_BROADCAST = 2,   // SO_BROADCAST could not be set on the listening socket
    DXU_ERR_BIND = 4,        // the listening socket could not be bound
    DXU_ERR_NONBLOCK = 8,    // the listening socket could not be made non-blocking
    DXU_ERR_TIMEOUT = 16,    // no reply arrived within the wait
    DXU_ERR_NEGATIVE = 32,   // timeout_ms or resend_ms is negative
    DXU_ERR_SEND = 64,       // no sending socket could be bound, or the datagram was not sent
};

// A broadcast-capable UDP socket bound to cond.src_ip and a random port
// (10001..65535, never 10410..10419), sending to cond.dst_ip:cond.port.
class DXU_BroadcastSocket {
public:
    explicit DXU_BroadcastSocket(Udpsend_Cond cond);
    ~DXU_BroadcastSocket();
    DXU_BroadcastSocket(const DXU_BroadcastSocket&) = delete;
    DXU_BroadcastSocket& operator=(const DXU_BroadcastSocket&) = delete;

    // One sendto of all of data: the byte count, or -1 (also with no socket).
    int send(std::string data);
    int send(void const* data, int len);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The bound local address (address and port in network order); zero when
    // no socket is open.
    sockaddr_in localAddress() const;

private:
    Udpsend_Cond cond_;
    int fd_ = -1;
    sockaddr_in dst_{};
};

class UDP_Core : public QObject {
    Q_OBJECT
public:
    explicit UDP_Core(QObject* parent = nullptr);
    ~UDP_Core() override;

    // Opens one more listening socket on ip:port and makes sure the listen
    // loop runs.
    DXU_INTER_ERROR addListen(std::string ip, int port);
    // Ends the listen loop (at most about 200 ms) and waits for it. The
    // sockets stay open.
    void stopListen();
    // Sends msg as cond describes. In the waiting mode (timeout_ms > 0) the
    // datagram goes out at once and then every resend_ms (when above 0) until
    // a reply arrives or the wait (at most 1000 ms) ends; reply then holds the
    // reply text. The waiting mode must be called from another thread than the
    // object's own, whose event loop delivers the reply.
    DXU_INTER_ERROR send_core(Udpsend_Cond cond, std::string msg, std::string& reply);

    // First interface (in MAC-text order) whose address is ip; all texts empty
    // when there is none.
    DeviceNetInfo_Detail foundNetBaseByIP(QString const& ip);
    // Address of the interface whose subnet holds ip (the last one in MAC-text
    // order when several do); empty when none does.
    QString getSameUseNet(QString ip);

    // The same two look-ups on a given interface table.
    static DeviceNetInfo_Detail foundNetBaseByIP(const QMap<QString, DeviceNetInfo_Detail>& table,
                                                 QString const& ip);
    static QString getSameUseNet(const QMap<QString, DeviceNetInfo_Detail>& table,
                                 const QString& ip);

    QMap<QString, DeviceNetInfo_Detail> interfaces() const { return m_netInfo; }
    QString deviceTag() const { return m_deviceTag; }
    QString lastError() const { return m_lastError; }
    bool isListening() const { return m_listening.load(); }
    // Received datagrams waiting for the object's thread to analyse them
    // (at most 1024; beyond, they wait in their sockets).
    int queuedAnalyses() const { return m_queuedAnalyses.load(); }

    // Log form of a datagram: the bytes up to the first zero byte as UTF-8.
    static QString datagramText(const QByteArray& bytes);

    virtual void PrintRecvMsg(QString result, QString line);

signals:
    void sig_sync_send_core(QString const& recv);

public slots:
    // The listen loop; runs on a worker of the global thread pool.
    void Slot_StartListen();
    // Analyses one received datagram (its true length, at most 2048 bytes).
    // The base emits sig_sync_send_core with its text and returns "success".
    virtual QString AnalysisRecvMessage(sockaddr_in saclient, QByteArray const& recvbuf);

protected:
    // Sends msg once from src_ip to dst_ip:port without waiting (subclasses).
    DXU_INTER_ERROR sendOnce(const QString& src_ip, const QString& dst_ip, int port,
                             const std::string& msg);

    // Reads the named interface into rec; returns GetIfAddr's result (0, or a
    // negative error) and fills rec only on 0. The routing table is only
    // read: without a default route the gateway text is "0.0.0.0".
    static int readInterface(const QString& name, DeviceNetInfo_Detail& rec);

    // Name of the interface the datagram being analysed arrived on; empty
    // when it is not known (not received by the listen loop).
    QString arrivalInterface() const { return m_arrivalInterface; }

    QMap<QString, DeviceNetInfo_Detail> m_netInfo;  // keyed by MAC text
    QString m_deviceTag;
    QString m_lastError;
    QString m_arrivalInterface;

private:
    // Analyses one datagram with its arrival interface known to the analysis.
    QString analyse(const sockaddr_in& from, const QByteArray& data, const QString& arrival);
    DXU_INTER_ERROR sendWaiting(Udpsend_Cond cond, const std::string& msg, std::string& reply);
    void logSend(DXU_BroadcastSocket& sock, const Udpsend_Cond& cond, const std::string& msg);

    QFuture<void> m_listenFuture;
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_queuedAnalyses{0};  // handed to the object's thread, not analysed yet
    QList<int> m_sockets;
    QMutex m_socketMutex;
    bool m_loopActive = false;  // guarded by m_socketMutex
};
