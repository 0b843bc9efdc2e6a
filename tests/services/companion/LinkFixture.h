#pragma once
// A hub with its companion link in a temporary installation folder, and a
// fake companion on a loopback port of its own that records every message
// and answers heartbeats as told (or not at all).

#include "TempInstall.h"

#include "services/companion/ViewWatch2KSQ.h"
#include "services/hub/KXN_NETMN.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace linktest {

bool spinUntil(const std::function<bool()>& done, int ms = 3000);
void spinFor(int ms);

struct Message {
    QString url;
    QString agent;
    QByteArray body;
    QString status; // start line of a reply that came back to the fake
};

class FakeCompanion : public QObject {
public:
    FakeCompanion();
    quint16 port() const { return server.serverPort(); }
    // Messages sent by the link with this URL, bodies as given.
    QList<QByteArray> bodies(const QString& url) const;
    int count(const QString& url) const;
    // Writes bytes on the link's connection (a request of the companion).
    void sendToLink(const QByteArray& bytes);
    void dropConnections();

    QTcpServer server;
    QList<QTcpSocket*> sockets;
    QList<Message> received; // requests from the link
    QList<Message> replies;  // replies of the link to our requests
    // Body of the heartbeat reply; empty: no reply at all.
    QByteArray heartbeatReply = R"({"code":0,"msg":"OK","result":{"cntserver":true,"register":true,"needokimg":false}})";

private:
    void read(QTcpSocket* s);
    QMap<QTcpSocket*, QByteArray> buffers;
};

class LinkTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // init with the timers stopped again (the test ticks itself), once its
    // connection attempt is decided.
    void start();
    // Switches on, start, ticks up to the first heartbeat: ready.
    void bringUp(bool video = false);
    // The same with a companion that is not registered: the link stays at -4.
    void bringUpUnregistered(bool video);
    void tick(int n = 1);
    // Removes the segments and semaphores still answering to the test's
    // share keys (TearDown does it); returns how many.
    int removeLeftShares();

    std::unique_ptr<FakeCompanion> fake;
    std::unique_ptr<KXN_NETMN> hub;
    ViewWatch2KSQ* link = nullptr;
    ViewWatch2KSQ::WindowFacts facts;
    qint64 clock = 1700000000000; // 2023-11-14 22:13:20 UTC
};

} // namespace linktest
