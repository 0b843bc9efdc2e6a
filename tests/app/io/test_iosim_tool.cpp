// The simulated board's command-line tool as the demo and scripts use it,
// talked to through our own serial-port layer.

#include "TempInstall.h"

#include "iosim/SimBoard.h"
#include "platform/Posix_QextSerialPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>

#include <functional>
#include "Wait.h"

namespace {

using Bytes = QByteArray;

Bytes request(int cmd, int value)
{
    Bytes f(6, 0);
    f[0] = char(0x5F);
    f[1] = char(cmd);
    f[2] = char(value & 0xFF);
    f[3] = char((value >> 8) & 0xFF);
    f[4] = char((0x5F + cmd + (value & 0xFF) + ((value >> 8) & 0xFF)) & 0xFF);
    f[5] = char(0xF5);
    return f;
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    return moldtest::waitFor(condition, ms);
}

class IoSimToolTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        tool_ = qEnvironmentVariable("MOLD_BUILD_DIR") + "/tools/iosim/mold_iosim";
        ASSERT_TRUE(QFileInfo(tool_).isExecutable()) << tool_.toStdString();
    }
    void TearDown() override
    {
        port_.reset();
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
        TempInstallTest::TearDown();
    }

    // Sends one request and collects `count` replies of 8 bytes.
    Bytes exchange(int cmd, int value, int count = 1)
    {
        port_->write(request(cmd, value));
        Bytes got;
        waitUntil(
                [&] {
                    const qint64 n = port_->bytesAvailable();
                    if (n > 0)
                        got += port_->read(n);
                    return got.size() >= count * 8;
                },
                2000);
        return got;
    }
    int inputsOf(const Bytes& reply) const
    {
        return reply.size() >= 8 ? (uchar(reply[2]) | ((uchar(reply[3]) & 3) << 8)) : -1;
    }

    void command(const char* lines)
    {
        proc_.write(lines);
        proc_.waitForBytesWritten(2000);
    }

    QString tool_;
    QProcess proc_;
    std::unique_ptr<Posix_QextSerialPort> port_;
};

TEST_F(IoSimToolTest, RunsOnALinkedPtyDrivenByStdinAndACommandFile)
{
    const QString link = path("ttyIO");
    const QString log = path("iosim-outputs.log");
    const QString cmds = path("cmds.txt");
    writeFile("cmds.txt", "# inputs for the test\n");
    proc_.start(tool_, {"--link", link, "--log", log, "--commands", cmds});
    ASSERT_TRUE(proc_.waitForStarted(5000));
    ASSERT_TRUE(waitUntil(
            [&] {
                proc_.waitForReadyRead(10);
                return proc_.canReadLine();
            },
            5000));
    const QString pty = QString::fromUtf8(proc_.readLine()).trimmed();
    EXPECT_TRUE(pty.startsWith("/dev/pts/")) << pty.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), pty);

    port_ = std::make_unique<Posix_QextSerialPort>(link, QextSerialBase::Polling);
    ASSERT_TRUE(port_->open(QIODevice::ReadWrite)) << port_->errorString().toStdString();
    port_->setBaudRate(BAUD115200);
    port_->setDataBits(DATA_8);
    port_->setParity(PAR_NONE);
    port_->setStopBits(STOP_1);
    port_->setFlowControl(FLOW_OFF);
    port_->setTimeout(1);

    // Idle line: nothing waiting, a read returns at once with nothing.
    EXPECT_EQ(port_->bytesAvailable(), 0);
    char dummy[8];
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(port_->read(dummy, sizeof dummy), 0);
    EXPECT_LT(t.elapsed(), 100);

    Bytes reply = exchange(2, 0);
    EXPECT_EQ(reply.toHex(' '), Bytes("5f 02 00 00 00 00 61 f5"));

    // Inputs from the command file, appended while the board runs.
    {
        QFile f(cmds);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("set 0 1\nset 9 1\n");
    }
    ASSERT_TRUE(waitUntil([&] { return inputsOf(exchange(2, 0)) == 0x201; }, 3000));

    // Inputs from standard input.
    command("in 0x3\n");
    ASSERT_TRUE(waitUntil([&] { return inputsOf(exchange(2, 0)) == 0x003; }, 3000));
    command("pulse 2 100\n");
    ASSERT_TRUE(waitUntil([&] { return inputsOf(exchange(2, 0)) == 0x007; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return inputsOf(exchange(2, 0)) == 0x003; }, 3000));

    // Outputs are applied, echoed and logged with time stamps.
    port_->write(request(1, 0x105));
    reply = exchange(2, 0);
    EXPECT_EQ(uchar(reply[4]) | ((uchar(reply[5]) & 3) << 8), 0x105);

    // Temperature groups: eight replies each.
    // The command is taken once the group's replies carry it.
    command("temp 9 0x01020304\n");
    EXPECT_TRUE(waitUntil(
            [&] {
                reply = exchange(4, 0, 8);
                return reply.size() == 64 && reply.mid(8, 8).toHex(' ') == Bytes("5f 04 04 03 02 01 6d f5");
            },
            moldtest::kWaitMs));
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply.mid(8, 8).toHex(' '), Bytes("5f 04 04 03 02 01 6d f5"));

    // Malformed commands are reported and change nothing.
    command("set 12 1\nbogus\n");
    QByteArray errors;
    ASSERT_TRUE(waitUntil(
            [&] {
                proc_.waitForReadyRead(10);
                errors += proc_.readAllStandardError();
                return errors.contains("bogus");
            },
            3000));
    EXPECT_TRUE(errors.contains("set 12 1")) << errors.toStdString();
    EXPECT_EQ(inputsOf(exchange(2, 0)), 0x003);

    proc_.terminate();
    ASSERT_TRUE(proc_.waitForFinished(5000));
    EXPECT_EQ(proc_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc_.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link goes with the board";

    const QStringList lines = QString::fromUtf8(readFile("iosim-outputs.log")).split('\n');
    const QRegularExpression outLine("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\d+\\.\\d{6} out 0x105$");
    EXPECT_EQ(lines.filter(outLine).size(), 1) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression(" in 0x201$")).size(), 1);
    // One per temperature request above, which is asked again until the
    // command file's value has arrived.
    EXPECT_GE(lines.filter(QRegularExpression(" temp 4$")).size(), 1);
}

TEST_F(IoSimToolTest, RefusesToReplaceAFileThatIsNotALink)
{
    writeFile("ttyIO", "keep me");
    proc_.start(tool_, {"--link", path("ttyIO")});
    ASSERT_TRUE(proc_.waitForFinished(5000));
    EXPECT_NE(proc_.exitCode(), 0);
    EXPECT_EQ(readFile("ttyIO"), Bytes("keep me"));
}

TEST(SimBoardPulses, OnlyTheLatestRequestForAnInputEndsIt)
{
    iosim::SimBoard board;
    ASSERT_TRUE(board.start()) << board.error();
    // Input 2: a pulse, then all inputs set at once. Input 0: a pulse, then
    // set on for good. Input 1: a short pulse renewed by a longer one.
    // Input 3: a plain pulse, which ends.
    board.pulseInput(2, 100);
    board.setInputs(0x004);
    board.pulseInput(0, 100);
    board.setInput(0, true);
    board.pulseInput(1, 100);
    board.pulseInput(1, 900);
    board.pulseInput(3, 100);
    EXPECT_EQ(board.inputs(), 0x00F);
    EXPECT_TRUE(iosim::SimBoard::waitFor([&] { return (board.inputs() & 0x008) == 0; }, 3000));
    QThread::msleep(200);
    EXPECT_EQ(board.inputs(), 0x007) << "earlier pulse ends no longer apply";
    EXPECT_TRUE(iosim::SimBoard::waitFor([&] { return board.inputs() == 0x005; }, 5000))
            << "the renewed pulse ends at its own time";
    board.stop();
}

// A sequence of input words, each at its time: every word reaches the
// inputs in order (a contact that bounces), the last one stays, and a new
// command takes over from a sequence still running. Bad arguments are
// refused; "polls" logs the requests received.
TEST(SimBoardSequence, InputWordsComeInOrderAndTheLastStays)
{
    iosim::SimBoard board;
    ASSERT_TRUE(board.start()) << board.error();
    std::vector<int> seen;
    EXPECT_FALSE(board.command("seq 1 10"));
    EXPECT_FALSE(board.command("seq 0x400"));
    EXPECT_FALSE(board.command("seq 1 -5 0"));
    EXPECT_FALSE(board.command("polls 3"));
    ASSERT_TRUE(board.command("seq 1 30 0 30 0x9"));
    ASSERT_TRUE(iosim::SimBoard::waitFor(
        [&] {
            const int now = board.inputs();
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
            return now == 0x9;
        },
        5000));
    EXPECT_EQ(seen.front(), 0x1);
    EXPECT_EQ(board.inputs(), 0x9);
    ASSERT_TRUE(board.command("seq 2 2000 0"));
    board.setInput(5, true);
    EXPECT_EQ(board.inputs(), 0x22) << "a command takes over from the sequence";
    EXPECT_TRUE(board.command("polls"));
    board.stop();
}

// A slow output driver: the lagging output takes each level the words ask
// its lag late, the others at once; a stuck output stays stuck; "lag 1 0"
// makes it follow at once with the level asked last.
TEST(SimBoardLag, ALaggingOutputTakesEachLevelItsLagLate)
{
    iosim::SimBoard board;
    ASSERT_TRUE(board.start()) << board.error();
    Posix_QextSerialPort port(QString::fromStdString(board.devicePath()), QextSerialBase::Polling);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    ASSERT_TRUE(board.command("lag 1 300"));
    EXPECT_FALSE(board.command("lag 1 -5"));
    EXPECT_FALSE(board.command("lag 10 5"));
    struct Step {
        int word;
        int atOnce;   // what it shows right after the word
        int later;    // and once the lag has passed
    };
    for (const Step& s : {Step{0x003, 0x001, 0x003}, Step{0x001, 0x003, 0x001}, Step{0x002, 0x000, 0x002}}) {
        SCOPED_TRACE(s.word);
        const size_t before = board.requestCount();
        QElapsedTimer t;
        t.start();
        port.write(request(1, s.word));
        ASSERT_TRUE(waitUntil([&] { return board.requestCount() > before; }, 2000));
        const int first = board.outputs();
        const qint64 firstAt = t.elapsed();
        ASSERT_TRUE(waitUntil([&] { return board.outputs() == s.later; }, 5000));
        // Only when the word was seen well inside the lag is its first look
        // at the outputs "at once".
        if (firstAt < 200) {
            EXPECT_EQ(first, s.atOnce);
        }
        EXPECT_GE(t.elapsed(), 300) << "not before its lag";
    }
    // The poll echoes the same.
    port.readAll();
    port.write(request(2, 0));
    ASSERT_TRUE(waitUntil([&] { return port.bytesAvailable() >= 8; }, 2000));
    EXPECT_EQ(port.read(8).toHex(' '), Bytes("5f 02 00 00 02 00 63 f5"));

    // Stuck wins over the lag; freed of its lag, it follows at once.
    board.setStuck(1, 0);
    port.write(request(1, 0x003));
    ASSERT_TRUE(waitUntil([&] { return board.outputs() == 0x001; }, 2000));
    board.setStuck(1, -1);
    ASSERT_TRUE(board.command("lag 1 0"));
    const size_t before = board.requestCount();
    port.write(request(1, 0x002));
    ASSERT_TRUE(waitUntil([&] { return board.requestCount() > before; }, 2000));
    EXPECT_EQ(board.outputs(), 0x002);
    board.stop();
}

TEST(PosixSerialPort, WaitForReadyReadIsBoundedAndEndsOnArrival)
{
    iosim::SimBoard board;
    ASSERT_TRUE(board.start()) << board.error();
    Posix_QextSerialPort port(QString::fromStdString(board.devicePath()), QextSerialBase::Polling);
    EXPECT_FALSE(port.waitForReadyRead(50)) << "not open";
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();

    // Nothing comes: false after the time-out, not before and not much later.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(port.waitForReadyRead(60));
    EXPECT_GE(t.elapsed(), 55);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(port.waitForReadyRead(0));

    // A reply ends the wait when it arrives, long before the time-out.
    port.write(request(2, 0));
    t.restart();
    EXPECT_TRUE(port.waitForReadyRead(5000));
    EXPECT_LT(t.elapsed(), 2500);
    ASSERT_TRUE(waitUntil([&] { return port.bytesAvailable() >= 8; }, 2000));
    EXPECT_TRUE(port.waitForReadyRead(0)) << "bytes already waiting";
    EXPECT_EQ(port.read(8).toHex(' '), Bytes("5f 02 00 00 00 00 61 f5"));

    // The board's side goes away: the wait ends instead of reporting a
    // hang-up as data or sleeping out its time.
    board.stop();
    t.restart();
    EXPECT_FALSE(port.waitForReadyRead(3000));
    EXPECT_LT(t.elapsed(), 2500);
}

TEST(PosixSerialPort, OpensOnlyTerminalDevices)
{
    Posix_QextSerialPort missing("/nonexistent/ttyS9", QextSerialBase::Polling);
    EXPECT_FALSE(missing.open(QIODevice::ReadWrite));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.bytesAvailable(), 0);

    QTemporaryFile plain;
    ASSERT_TRUE(plain.open());
    Posix_QextSerialPort file(plain.fileName(), QextSerialBase::Polling);
    EXPECT_FALSE(file.open(QIODevice::ReadWrite));
    EXPECT_FALSE(file.errorString().isEmpty());
}

} // namespace
