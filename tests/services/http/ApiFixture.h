#pragma once
// The HTTP interface end to end in-process: the real main window with the
// simulated cameras and IO board (the cycle fixture), the hub registered in
// the service hooks as the program does it, the server on port 10100, and
// curl and the python subscriber tool as peers, run as child processes while
// this thread (the GUI thread, which the handlers call into) keeps its event loop
// going.

#include "../../app/cycle/CycleFixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class KXN_NETMN;

namespace apitest {

struct Reply {
    int status = 0;
    QString startLine;
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
    double seconds = -1; // curl's time from start to the end of the reply
    QJsonObject json() const;
    bool ok() const { return status != 0; }
};

class ApiTest : public cycletest::CycleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes cnt_net/config.json (device "M1", the API switch as given) and
    // makes the window with its hub running.
    void startMonitor(bool api = true);
    void setApi(bool on);
    KXN_NETMN* hub() const;

    // A curl run started now; wait() keeps the event loop running.
    class Curl {
    public:
        // delay: seconds curl waits before it connects.
        Curl(ApiTest* test, const QString& route, const QByteArray& body, const QString& host, double delay = 0);
        Reply wait(int ms = 10000);
        bool finished() const { return process_->state() == QProcess::NotRunning; }

    private:
        ApiTest* test_;
        std::unique_ptr<QProcess> process_;
    };
    // POST of a JSON body (none when empty; "@file" sends a file) to a route
    // under /v18/http/.
    Reply post(const QString& route, const QByteArray& body = QByteArray(),
               const QString& host = QStringLiteral("127.0.0.1"));
    // Started now; connects after `delay` seconds.
    std::unique_ptr<Curl> postLater(const QString& route, const QByteArray& body = QByteArray(), double delay = 0);

    // The python subscriber tool on a free port, storing into `folder`
    // (options: the tool's own, e.g. how it answers).
    int startSubscriber(const QString& folder, const QStringList& options = {});
    // Pushes stored so far by the subscriber (in arrival order).
    QList<QJsonObject> pushes(const QString& folder) const;
    QByteArray pushedPicture(const QString& folder, int n) const;

    // One board-driven standard cycle (product and mold detection OK);
    // returns when the hub closed its record.
    void runCycle();
    // Rows "remarks|type" of RECORD.db read with the sqlite3 command.
    QStringList recordRows(const QString& where = QString());
    // Runs a command line (sqlite3, ...) and returns its output.
    QByteArray runTool(const QString& program, const QStringList& args, const QByteArray& input = QByteArray());

    QList<std::shared_ptr<QProcess>> children_;
};

QByteArray compact(const QJsonObject& o);
// A result picture asked for that the writer has not taken yet.
bool saveRequestsPending();

} // namespace apitest
