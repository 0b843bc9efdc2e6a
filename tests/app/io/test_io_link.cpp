// The real IO thread against the simulated board over a pseudo-terminal:
// request bytes, cadence, the temperature passes, the output resend rule,
// input change signals, framing recovery and the heartbeat.

#include "IoLinkFixture.h"

#include "iosim/SimBoard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "Wait.h"

using iosim::SimBoard;
using iotest::IoLinkTest;
using iotest::IoTest;
using iotest::MessageCapture;
using Bytes = std::vector<uint8_t>;

namespace {

const char kStaleLine[] = "controlport_thread - main_thread > 10s will timeout exit";

TEST_F(IoLinkTest, PollsEveryPassAndAsksTemperaturesAtPasses200And210)
{
    board_.setTemperatureReplies(12); // more than a group's 8 slots
    for (int s = 0; s < 16; ++s)
        board_.setTemperature(s, 0x11223300u + uint32_t(s));
    startLink();
    ASSERT_TRUE(waitRequests(640, 30000));
    const auto req = board_.requests();
    const Bytes raw = board_.rawReceived();

    // Byte image of the requests.
    const Bytes poll = {0x5F, 0x02, 0x00, 0x00, 0x61, 0xF5};
    const Bytes temp1 = {0x5F, 0x03, 0x00, 0x00, 0x62, 0xF5};
    const Bytes temp2 = {0x5F, 0x04, 0x00, 0x00, 0x63, 0xF5};
    ASSERT_GE(raw.size(), 425u * 6);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 6), poll);
    EXPECT_EQ(Bytes(raw.begin() + 199 * 6, raw.begin() + 200 * 6), temp1);
    EXPECT_EQ(Bytes(raw.begin() + 209 * 6, raw.begin() + 210 * 6), temp2);

    // Passes 1..199 poll, 200 asks group 1, 201..209 poll, 210 group 2, and
    // again: nothing else while inputs and outputs agree.
    for (size_t i = 0; i < 425; ++i) {
        const size_t pass = i % 210 + 1;
        const int want = pass == 200 ? 3 : pass == 210 ? 4 : 2;
        ASSERT_EQ(req[i].cmd, want) << "request " << i;
        ASSERT_EQ(req[i].value, 0);
    }

    // One request per pass, each pass at least 5 ms. The board stamps a
    // request when it reads it, which on a busy machine can be late and
    // bunch requests together; the least delayed start among the windows of
    // 400 passes shows the thread's own cadence (a thread polling too fast
    // makes every window short).
    double seconds = 0;
    for (size_t i = 0; i + 400 < req.size(); ++i)
        seconds = std::max(seconds, double(req[i + 400].ns - req[i].ns) / 1e9);
    EXPECT_GE(seconds, 400 * 0.005 * 0.95) << "400 passes took at most " << seconds << " s";

    port_.reset(); // thread stopped: gFTemp is ours to read
    for (int s = 0; s < kTempSlots; ++s)
        EXPECT_EQ(gFTemp[s], 0x11223300u + uint32_t(s)) << "slot " << s;
}

TEST_F(IoLinkTest, OutputsAreResentOnlyAfterADifferingEcho)
{
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(20));
    EXPECT_EQ(countCmd(1), 0u) << "board and system agree on all-off";

    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x001; }, 2000));
    passes(20);
    auto words = board_.outputWords();
    ASSERT_EQ(words.size(), 1u) << "the board's echo agrees after one request";
    EXPECT_EQ(words[0].word, 0x001);
    const Bytes setClamp = {0x5F, 0x01, 0x01, 0x00, 0x61, 0xF5};
    const Bytes raw = board_.rawReceived();
    EXPECT_NE(std::search(raw.begin(), raw.end(), setClamp.begin(), setClamp.end()), raw.end());

    // A board that does not take the outputs is asked again after every
    // status reply.
    board_.setApplyOutputs(false);
    p.IOSetOut(OutAlarm, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputWords().size() >= 6; }, 2000));
    words = board_.outputWords();
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_EQ(words[i].word, 0x005);
    board_.setApplyOutputs(true);
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x005; }, 2000));
    passes(5);
    const size_t settled = board_.outputWords().size();
    passes(20);
    EXPECT_EQ(board_.outputWords().size(), settled);
}

// A reply that comes late, after the outputs went out, answers a poll sent
// before them: its echo of the old outputs is no refusal, and the outputs
// are not sent again for it.
TEST_F(IoLinkTest, LateReplyToAnEarlierPollIsNoReasonToResend)
{
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(20));
    // A slow line: every poll is answered by the reply to the poll before.
    board_.setReplyLag(true);
    const size_t asked = countCmd(2);
    ASSERT_TRUE(waitFor([&] { return countCmd(2) >= asked + 3; }, 5000));

    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputWords().size() >= 1; }, 5000));
    // The next reply answers a poll sent before the outputs (echo 0); the
    // ones after it show them.
    const size_t sent = countCmd(2);
    ASSERT_TRUE(waitFor([&] { return countCmd(2) >= sent + 10; }, 5000));
    const auto words = board_.outputWords();
    ASSERT_EQ(words.size(), 1u) << "sent once; the late echo of the old outputs asks for nothing";
    EXPECT_EQ(words[0].word, 0x001);
    EXPECT_EQ(board_.outputs(), 0x001);
}

// The echo is compared on the output word's bits 0..8: a board that also
// reports bit 9 is not sent the outputs again and again.
// The link runs ahead of the rest of the panel's load where that is allowed.
TEST_F(IoLinkTest, TheLinkRunsAboveTheRestOfTheLoad)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raising a thread's priority needs root";
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    startLink();
    int nice = 0;
    bool found = false;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "IOThread") {
                errno = 0;
                nice = getpriority(PRIO_PROCESS, id_t(task.toInt()));
                found = errno == 0;
            }
        }
        return found && nice == IOThread::kRaisedNice;
    }, 30000)) << "IO thread found: " << found << ", nice " << nice;
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ownNice) << "only the link's thread is raised";
}

TEST_F(IoLinkTest, EchoBitNineIsNotADifference)
{
    board_.setEchoExtraBits(0x200);
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(20));
    EXPECT_EQ(countCmd(1), 0u) << "all-off agrees whatever bit 9 says";
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x001; }, 2000));
    passes(20);
    const auto words = board_.outputWords();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, 0x001);
}

TEST_F(IoLinkTest, SilentBoardNeverGetsOutputs)
{
    board_.setSilent(true);
    ControlPort& p = startLink();
    p.IOSetOut(OutClamp, 1);
    p.IOSetOut(OutThimble, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitRequests(30));
    EXPECT_EQ(countCmd(1), 0u);
    EXPECT_EQ(dataIn(), 0);
}

TEST_F(IoLinkTest, InputChangesAreStoredAndSignalledOncePerChange)
{
    startLink();
    ASSERT_TRUE(waitRequests(5));
    EXPECT_EQ(changes(), 0);
    board_.setInput(0, true);
    ASSERT_TRUE(waitDataIn(0x001));
    passes(15); // many more status replies with the same inputs
    EXPECT_EQ(changes(), 1);
    board_.setInputs(0x201); // input 9 comes in bit 1 of byte 3
    ASSERT_TRUE(waitDataIn(0x201));
    board_.setInputs(0x000);
    ASSERT_TRUE(waitDataIn(0x000));
    passes(5);
    EXPECT_EQ(changes(), 3);
}

// The poller may be kept from looking for longer than a pulse lasts (a busy
// machine): what the board reported in between still reaches it once.
TEST_F(IoLinkTest, APulseTheGuiThreadDidNotLookAtStillCountsOnce)
{
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(5));
    board_.setInput(InSafetyDoor, true);
    ASSERT_TRUE(waitDataIn(0x002));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
    EXPECT_EQ(p.IOInTrigger(InSafetyDoor), 1);
    EXPECT_FALSE(gisSafeDoorOpen);

    board_.setInput(InMoldOpen, true);
    ASSERT_TRUE(waitDataIn(0x003));
    board_.setInput(InMoldOpen, false);
    board_.setInput(InSafetyDoor, false);
    ASSERT_TRUE(waitDataIn(0x000));
    board_.setInput(InSafetyDoor, true);
    ASSERT_TRUE(waitDataIn(0x002));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
    EXPECT_TRUE(gisSafeDoorOpen) << "the door opened and closed in between";
}

TEST_F(IoLinkTest, SplitGarbledAndPackedFramesAreResynchronised)
{
    board_.setSilent(true); // only the bytes below reach the system
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(3));
    auto status = [](int in, int echo) { return SimBoard::statusFrame(in, echo); };

    // Two replies in one read: each change signals, in order.
    board_.sendRaw(join({status(0x001, 0), status(0x002, 0)}));
    ASSERT_TRUE(waitDataIn(0x002));
    passes(3);
    EXPECT_EQ(changes(), 2);

    // Noise, a stray head byte and a cut frame before a good one.
    board_.sendRaw(join({{0x00, 0x5F, 0x5F, 0x02, 0xFF, 0x13}, status(0x004, 0)}));
    ASSERT_TRUE(waitDataIn(0x004));

    // Right check byte but no 0xF5 at the end: not a frame.
    Bytes noTail = status(0x010, 0);
    noTail[7] = 0xF4;
    board_.sendRaw(join({noTail, status(0x008, 0)}));
    ASSERT_TRUE(waitDataIn(0x008));

    // A reply split over two reads waits for its rest.
    const Bytes split = status(0x020, 0);
    board_.sendRaw(Bytes(split.begin(), split.begin() + 3));
    passes(6);
    EXPECT_EQ(dataIn(), 0x008);
    board_.sendRaw(Bytes(split.begin() + 3, split.end()));
    ASSERT_TRUE(waitDataIn(0x020));

    // Bits 2..7 of bytes 3 and 5 are not inputs or outputs.
    board_.sendRaw(SimBoard::replyFrame(2, 0x020u | (0xFCu << 8) | (0xFCu << 24)));
    passes(6);
    EXPECT_EQ(dataIn(), 0x020);
    EXPECT_EQ(changes(), 5);
    EXPECT_EQ(countCmd(1), 0u) << "every echo so far matched the all-off outputs";

    // Other reply types are framed and passed over.
    board_.sendRaw(join({SimBoard::replyFrame(7, 0x3FF), status(0x040, 0)}));
    ASSERT_TRUE(waitDataIn(0x040));
    // The change is signalled after the inputs are stored.
    EXPECT_TRUE(waitFor([&] { return changes() >= 6; }, moldtest::kWaitMs));
    EXPECT_EQ(changes(), 6);

    // Two differing echoes in one read give a single set-outputs request.
    // First a few unanswered polls: the injected replies above no longer
    // count as the board's answer, so publishing sends nothing by itself.
    ASSERT_TRUE(waitRequests(board_.requestCount() + 3));
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    passes(3);
    ASSERT_EQ(countCmd(1), 0u);
    board_.sendRaw(join({status(0x040, 0), status(0x040, 0)}));
    ASSERT_TRUE(waitFor([&] { return countCmd(1) >= 1; }, 2000));
    passes(10);
    EXPECT_EQ(countCmd(1), 1u);
    EXPECT_EQ(board_.outputs(), 0x001);
}

// With passes stretched to 300 ms and replies awaited up to 100 ms, "in this
// pass" and "one pass later" lie far apart, whatever the machine's load.
class IoLinkStretchedTest : public IoLinkTest {
protected:
    static constexpr int kPassMs = 300;
    void SetUp() override
    {
        IoLinkTest::SetUp();
        IOThread::setTiming(kPassMs, 100);
    }
    // Polls and temperature requests received in [fromNs, toNs].
    size_t passRequestsBetween(int64_t fromNs, int64_t toNs) const
    {
        size_t n = 0;
        for (const iosim::Request& q : board_.requests())
            n += q.cmd != 1 && q.ns >= fromNs && q.ns <= toNs ? 1 : 0;
        return n;
    }
};

TEST_F(IoLinkStretchedTest, PublishedOutputsGoOutAtOnceWithoutExtraPolls)
{
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(2));
    ASSERT_EQ(countCmd(1), 0u);

    // Publish right after a poll: the next pass is a whole period away.
    const size_t seen = board_.requestCount();
    ASSERT_TRUE(waitRequests(seen + 1));
    const int64_t start = SimBoard::nowNs();
    const int steps[] = {0x001, 0x005, 0x004, 0x104};
    for (int word : steps) {
        for (int ch = 0; ch < kIOOutCount; ++ch)
            p.IOSetOut(ch, (word >> ch) & 1);
        p.IOFlashOut();
        ASSERT_TRUE(waitFor([&] { return board_.outputs() == word; }, 2000)) << std::hex << word;
    }
    const int64_t end = SimBoard::nowNs();

    const auto words = board_.outputWords();
    ASSERT_EQ(words.size(), 4u) << "one request per published change";
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].word, steps[i]);
        EXPECT_LT(words[i].ns - (i ? words[i - 1].ns : start), int64_t(kPassMs / 2) * 1000000)
                << "word " << i << " waited for a later pass";
    }
    // The wakes sent outputs only: polls kept their period.
    const double periods = double(end - start) / (kPassMs * 1e6);
    EXPECT_LE(passRequestsBetween(start, end), size_t(periods) + 1);

    // Quiet again: the board's answers agree, nothing more is sent.
    passes(kPassMs * 3 / 6);
    EXPECT_EQ(board_.outputWords().size(), 4u);
}

TEST_F(IoLinkStretchedTest, InputChangeIsSignalledInThePassThatPolledIt)
{
    // Emission times, taken in the IO thread.
    std::vector<int64_t> emitted;
    QMutex m;
    ControlPort& p = startLink();
    QObject::connect(p.ioThread, &IOThread::sigIOChange, p.ioThread, [&] {
        QMutexLocker lock(&m);
        emitted.push_back(SimBoard::nowNs());
    }, Qt::DirectConnection);
    ASSERT_TRUE(waitRequests(2));

    auto emissions = [&] {
        QMutexLocker lock(&m);
        return emitted.size();
    };
    size_t expected = 0;
    for (int bits : {0x001, 0x000}) {
        const size_t seen = board_.requestCount();
        ASSERT_TRUE(waitRequests(seen + 1)); // just after a poll
        board_.setInputs(bits);
        ++expected;
        ASSERT_TRUE(waitFor([&] { return emissions() >= expected; }, 3000));
        EXPECT_EQ(dataIn(), bits);
        int64_t at;
        {
            QMutexLocker lock(&m);
            at = emitted.back();
        }
        // The poll whose answer carried the change is the last one the
        // board received before the signal.
        int64_t polled = 0;
        for (const iosim::Request& q : board_.requests())
            if (q.cmd == 2 && q.ns <= at)
                polled = q.ns;
        ASSERT_GT(polled, 0);
        EXPECT_LT(at - polled, int64_t(kPassMs / 2) * 1000000)
                << "signalled " << (at - polled) / 1000000 << " ms after its poll";
    }
    EXPECT_TRUE(waitFor([&] { return changes() == 2; }, 2000));
    passes(kPassMs * 2 / 6);
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(emissions(), 2u);
}

TEST_F(IoLinkStretchedTest, UnansweredPollsAndStallsKeepOutputsBack)
{
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(2));

    // The board stops answering: its outputs are no longer known, so a
    // change published afterwards is held back.
    board_.setSilent(true);
    ASSERT_TRUE(waitRequests(board_.requestCount() + 2, 3000));
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    passes(kPassMs / 6);
    EXPECT_EQ(countCmd(1), 0u);

    // It answers again: the next answer's echo brings the resend.
    board_.setSilent(false);
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x001; }, 3000));
    EXPECT_EQ(countCmd(1), 1u);

    // A stale heartbeat also forgets the board's outputs.
    MessageCapture log;
    p.ioThread->heartbeat = IOThread::heartbeatNow() - 20;
    ASSERT_TRUE(waitFor([&] { return log.count(kStaleLine) >= 1; }, 3000));
    p.IOSetOut(OutAlarm, 1);
    p.IOFlashOut();
    passes(100 / 6);
    EXPECT_EQ(countCmd(1), 1u) << "nothing sent while polling is stopped";
    p.updateThreadProtectTiming();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x005; }, 4000));
    EXPECT_EQ(countCmd(1), 2u);
}

TEST_F(IoLinkTest, StaleHeartbeatStopsPollingUntilRenewed)
{
    EXPECT_FALSE(IOThread::heartbeatStale(110, 100)) << "10 s still polls";
    EXPECT_TRUE(IOThread::heartbeatStale(111, 100)) << "11 s stops";

    MessageCapture log;
    ControlPort& p = startLink();
    ASSERT_TRUE(waitRequests(5));
    EXPECT_EQ(log.count(kStaleLine), 0);

    p.ioThread->heartbeat = IOThread::heartbeatNow() - 20;
    ASSERT_TRUE(waitFor([&] { return log.count(kStaleLine) >= 1; }, 2000));
    QThread::msleep(100); // requests already on the line arrive
    const size_t stopped = board_.requestCount();
    QThread::msleep(1300);
    EXPECT_EQ(board_.requestCount(), stopped) << "no polling while stale";
    EXPECT_GE(log.count(kStaleLine), 2) << "the warning repeats once a second";
    EXPECT_LE(log.count(kStaleLine), 3);

    p.updateThreadProtectTiming();
    ASSERT_TRUE(waitRequests(stopped + 20, 3000)) << "polling resumes after a renewal";
    const int warnings = log.count(kStaleLine);
    passes(20);
    EXPECT_EQ(log.count(kStaleLine), warnings);
}

TEST_F(IoLinkTest, ContactTypesAndSpareSyncReachTheBoard)
{
    para_->outContact[OutThimble] = 1;
    para_->spareOutSync = 1; // output 3 follows the clamp output
    para_->spareInSync = 1;  // input 3 stands in for mold open
    ControlPort& p = startLink();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x002; }, 2000))
            << "all off, the ejector output inverted";
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x00B; }, 2000));
    p.IOSetOut(OutThimble, 1);
    p.IOFlashOut();
    ASSERT_TRUE(waitFor([&] { return board_.outputs() == 0x009; }, 2000));
    std::vector<int> words;
    for (const auto& w : board_.outputWords())
        words.push_back(w.word);
    EXPECT_EQ(words, (std::vector<int>{0x002, 0x00B, 0x009}));

    board_.setInput(InSpare, true);
    ASSERT_TRUE(waitDataIn(0x008));
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
    EXPECT_EQ(p.IOState(0, InMoldOpen), 1);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
}

TEST_F(IoLinkTest, PortThatDoesNotOpenIsLoggedOnceAndNothingIsSent)
{
    const QString missing = path("no-such-tty");
    qputenv("MOLD_SERIAL_DEVICE", missing.toLocal8Bit());
    MessageCapture log;
    ControlPort& p = startLink();
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    passes(20);
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.lines().first().contains(missing));
    EXPECT_TRUE(log.lines().first().contains("does not open"));
    EXPECT_EQ(dataIn(), 0);
    EXPECT_EQ(board_.requestCount(), 0u);
    EXPECT_TRUE(p.ioThread->isRunning()) << "the system keeps running without inputs";
}

} // namespace

