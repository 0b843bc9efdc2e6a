// Frames cut from received bytes, the replies to whole frames and the
// register values, as tables of bytes.

#include "services/modbus/ModbusFrame.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace modbus;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

const uint8_t* bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

Registers regs(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    Registers r;
    r.value[0] = a;
    r.value[1] = b;
    r.value[2] = c;
    r.value[3] = d;
    return r;
}

} // namespace

TEST(ModbusFrame, CutsFramesByHeaderAndLength)
{
    struct Case {
        const char* name;
        const char* data;
        CutKind kind;
        int size;
    };
    const Case cases[] = {
        {"nothing yet", "", CutKind::Incomplete, 0},
        {"part of the header", "00 01 00", CutKind::Incomplete, 0},
        {"protocol 1 is refused before the length arrives", "00 01 00 01", CutKind::Invalid, 0},
        {"protocol 0x0100", "00 01 01 00 00 06", CutKind::Invalid, 0},
        {"length 0", "00 01 00 00 00 00 01 03", CutKind::Invalid, 0},
        {"length 1", "00 01 00 00 00 01 01", CutKind::Invalid, 0},
        {"length 255", "00 01 00 00 00 ff 01 03", CutKind::Invalid, 0},
        {"length 300", "00 01 00 00 01 2c 01 03", CutKind::Invalid, 0},
        {"header only", "00 01 00 00 00 06 01", CutKind::Incomplete, 0},
        {"9 bytes of a 12-byte request", "00 01 00 00 00 06 01 03 00", CutKind::Incomplete, 0},
        {"shortest frame", "00 01 00 00 00 02 01 07", CutKind::Frame, 8},
        {"a request and the start of the next", "00 01 00 00 00 06 01 03 00 00 00 04 00 02 00", CutKind::Frame, 12},
    };
    for (const Case& c : cases) {
        const QByteArray data = hex(c.data);
        const Cut cut = cutFrame(bytes(data), data.size());
        EXPECT_EQ(cut.kind, c.kind) << c.name;
        EXPECT_EQ(cut.size, c.size) << c.name;
    }
    // The longest frame: length 254, 260 bytes.
    QByteArray longest = hex("00 01 00 00 00 fe 01 2b") + QByteArray(252, '\0');
    EXPECT_EQ(cutFrame(bytes(longest), longest.size() - 1).kind, CutKind::Incomplete);
    EXPECT_EQ(cutFrame(bytes(longest), longest.size()).size, 260);
}

TEST(ModbusFrame, AnswersReadsWritesAndErrors)
{
    const Registers r = regs(1, 2, 4464, 0x1234);
    struct Case {
        const char* name;
        const char* request;
        const char* reply;
        Action action;
    };
    const Case cases[] = {
        {"read 0-3", "00 01 00 00 00 06 01 03 00 00 00 04",
         "00 01 00 00 00 0b 01 03 08 00 01 00 02 11 70 12 34", Action::Reply},
        {"read 2-5: registers above 3 read 0", "00 07 00 00 00 06 01 03 00 02 00 04",
         "00 07 00 00 00 0b 01 03 08 11 70 12 34 00 00 00 00", Action::Reply},
        {"read of the clear register", "00 08 00 00 00 06 01 03 00 04 00 01", "00 08 00 00 00 05 01 03 02 00 00",
         Action::Reply},
        {"any unit id, echoed", "ab cd 00 00 00 06 ff 03 00 03 00 01", "ab cd 00 00 00 05 ff 03 02 12 34",
         Action::Reply},
        {"last register", "00 01 00 00 00 06 01 03 ff ff 00 01", "00 01 00 00 00 05 01 03 02 00 00", Action::Reply},
        {"read past register 65535", "00 01 00 00 00 06 01 03 ff ff 00 02", "00 01 00 00 00 03 01 83 02",
         Action::Reply},
        {"read quantity 0", "00 01 00 00 00 06 01 03 00 00 00 00", "00 01 00 00 00 03 01 83 03", Action::Reply},
        {"read quantity 126", "00 01 00 00 00 06 01 03 00 00 00 7e", "00 01 00 00 00 03 01 83 03", Action::Reply},
        {"read frame too long", "00 01 00 00 00 07 01 03 00 00 00 01 00", "00 01 00 00 00 03 01 83 03",
         Action::Reply},
        {"read frame too short", "00 01 00 00 00 05 01 03 00 00 00", "00 01 00 00 00 03 01 83 03", Action::Reply},
        {"clear", "00 02 00 00 00 09 01 10 00 04 00 01 02 00 01", "00 02 00 00 00 06 01 10 00 04 00 01",
         Action::Clear},
        {"clear by the second of two values", "00 02 00 00 00 0b 01 10 00 03 00 02 04 00 07 00 01",
         "00 02 00 00 00 06 01 10 00 03 00 02", Action::Clear},
        {"writing 0 to the clear register", "00 02 00 00 00 09 01 10 00 04 00 01 02 00 00",
         "00 02 00 00 00 06 01 10 00 04 00 01", Action::Reply},
        {"a write that stops before the clear register", "00 02 00 00 00 0b 01 10 00 02 00 02 04 00 01 00 01",
         "00 02 00 00 00 06 01 10 00 02 00 02", Action::Reply},
        {"writing 2 to the clear register", "00 02 00 00 00 09 01 10 00 04 00 01 02 00 02",
         "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"writing 0x0100 to the clear register", "00 02 00 00 00 09 01 10 00 04 00 01 02 01 00",
         "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"write from register 5", "00 02 00 00 00 09 01 10 00 05 00 01 02 00 01", "00 02 00 00 00 03 01 90 02",
         Action::Reply},
        {"byte count not twice the quantity", "00 02 00 00 00 09 01 10 00 04 00 01 03 00 01",
         "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"write quantity 0", "00 02 00 00 00 07 01 10 00 04 00 00 00", "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"write quantity 124", "00 02 00 00 00 07 01 10 00 00 00 7c f8", "00 02 00 00 00 03 01 90 03",
         Action::Reply},
        {"write ends before its values", "00 02 00 00 00 08 01 10 00 04 00 01 02 00",
         "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"write with a byte after its values", "00 02 00 00 00 0a 01 10 00 04 00 01 02 00 01 00",
         "00 02 00 00 00 03 01 90 03", Action::Reply},
        {"write without byte count", "00 02 00 00 00 06 01 10 00 04 00 01", "00 02 00 00 00 03 01 90 03",
         Action::Reply},
        {"write single register", "00 03 00 00 00 06 01 06 00 04 00 01", "00 03 00 00 00 03 01 86 01",
         Action::Reply},
        {"device identification", "00 04 00 00 00 05 01 2b 0e 01 00", "00 04 00 00 00 03 01 ab 01", Action::Reply},
        {"function only", "00 05 00 00 00 02 09 03", "00 05 00 00 00 03 09 83 03", Action::Reply},
    };
    for (const Case& c : cases) {
        const QByteArray request = hex(c.request);
        ASSERT_EQ(cutFrame(bytes(request), request.size()).size, request.size()) << c.name;
        const Answer a = answer(bytes(request), request.size(), r);
        EXPECT_EQ(a.reply.toHex(' '), hex(c.reply).toHex(' ')) << c.name;
        EXPECT_EQ(int(a.action), int(c.action)) << c.name;
    }
    // A clear that fails answers "device failure".
    const QByteArray clear = hex("00 02 00 00 00 09 01 10 00 04 00 01 02 00 01");
    EXPECT_EQ(exceptionReply(bytes(clear), kDeviceFailure).toHex(' '), QByteArray("00 02 00 00 00 03 01 90 04"));
}

TEST(ModbusFrame, AnswersTheLargestReadWithinOneFrame)
{
    const QByteArray request = hex("00 09 00 00 00 06 01 03 00 00 00 7d");
    const Answer a = answer(bytes(request), request.size(), regs(1, 0, 5, 6));
    ASSERT_EQ(a.reply.size(), 9 + 250);
    EXPECT_EQ(a.reply.mid(4, 5).toHex(' '), QByteArray("00 fd 01 03 fa"));
    EXPECT_EQ(cutFrame(bytes(a.reply), a.reply.size()).size, a.reply.size());
}

TEST(ModbusFrame, RegistersFromRunStateAlarmAndCounters)
{
    struct Case {
        const char* name;
        int runState, uiState, runDetect;
        int allNum[8];
        int syncNG;
        Registers expected;
    };
    const Case cases[] = {
        {"detecting, nothing shown", 1, 0, 0, {3, 9, 4, 0, 0, 0, 0, 0}, 2, regs(1, 0, 9, 2)},
        {"stopped", 3, 0, 1, {0}, 0, regs(0, 0, 0, 0)},
        {"result shown is no alarm", 1, 1, 1, {0}, 0, regs(1, 0, 0, 0)},
        {"alarm of detection 0", 1, 2, 0, {0}, 0, regs(1, 1, 0, 0)},
        {"alarm of detection 1", 1, 2, 1, {0}, 0, regs(1, 2, 0, 0)},
        {"alarm of detection 5", 3, 2, 5, {0}, 0, regs(0, 2, 0, 0)},
        {"region editing", 1, 3, 0, {0}, 0, regs(1, 0, 0, 0)},
        {"largest count of the eight, low 16 bits", 1, 0, 0, {5, 70000, 60000, 0, 0, 0, 0, 1}, 65537,
         regs(1, 0, 4464, 1)},
        {"the last camera's count counts too", 1, 0, 0, {1, 0, 0, 0, 0, 0, 0, 77}, 0, regs(1, 0, 77, 0)},
    };
    for (const Case& c : cases) {
        const Registers r = registersOf(c.runState, c.uiState, c.runDetect, c.allNum, c.syncNG);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.value[i], c.expected.value[i]) << c.name << " register " << i;
        EXPECT_TRUE(unpack(pack(r)) == r) << c.name;
    }
}
