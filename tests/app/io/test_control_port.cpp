// The digital IO object without a board: output image and contact types,
// publishing, input edges, spare synchronisation and the safety door.

#include "IoTestSupport.h"

#include <QSignalSpy>

#include <vector>

using iotest::IoTest;

namespace {

class ControlPortTest : public IoTest {
protected:
    ControlPort& makePort()
    {
        port_ = std::make_unique<ControlPort>();
        return *port_;
    }
};

TEST_F(ControlPortTest, ConstructionPublishesAllOffUnderContactTypes)
{
    para_->outContact[1] = 1;
    para_->outContact[8] = 1;
    ControlPort& p = makePort();
    EXPECT_EQ(gIOID, 1);
    EXPECT_EQ(p.outImage, 0x102);
    EXPECT_EQ(dataOut(), 0x102);
    EXPECT_EQ(p.ioThread, nullptr);
}

TEST_F(ControlPortTest, ContactTypeInvertsEveryOutput)
{
    for (int k = 0; k < kIOOutCount; ++k) {
        SCOPED_TRACE(k);
        for (int& c : para_->outContact)
            c = 0;
        para_->outContact[k] = 1;
        ControlPort& p = makePort();
        EXPECT_EQ(p.IOState(1, k), 1) << "off is physically on";
        p.IOSetOut(k, 1);
        EXPECT_EQ(p.IOState(1, k), 0);
        EXPECT_EQ(p.outImage, 0);
        p.IOSetOut(k, 7); // any non-zero value is on
        EXPECT_EQ(p.IOState(1, k), 0);
        port_.reset();
        ControlPort::resetSharedState();
    }
}

TEST_F(ControlPortTest, SpareOutputFollowsItsOutput)
{
    para_->spareOutSync = 2; // output 3 follows output 1
    ControlPort& p = makePort();
    p.IOSetOut(OutThimble, 1);
    EXPECT_EQ(p.outImage, 0x00A);
    p.IOSetOut(OutReserve, 0);
    EXPECT_EQ(p.outImage, 0x002) << "output 3 alone can still be cleared";
    p.IOSetOut(OutThimble, 1);
    EXPECT_EQ(p.outImage, 0x00A);
    p.IOSetOut(OutClamp, 1);
    EXPECT_EQ(p.outImage, 0x00B);
    p.IOSetOut(OutThimble, 0);
    EXPECT_EQ(p.outImage, 0x001);

    // The spare output takes the physical level, contact type included.
    port_.reset();
    ControlPort::resetSharedState();
    para_->spareOutSync = 3;
    para_->outContact[2] = 1;
    ControlPort& q = makePort();
    EXPECT_EQ(q.outImage, 0x004) << "resetting output 3 after output 2 clears it again";
    q.IOSetOut(OutAlarm, 0);
    EXPECT_EQ(q.outImage, 0x00C);
    q.IOSetOut(OutAlarm, 1);
    EXPECT_EQ(q.outImage, 0x000);
}

TEST_F(ControlPortTest, FlashOutSignalsOnlyChanges)
{
    ControlPort& p = makePort();
    QSignalSpy spy(&p, &ControlPort::sigIOChange);
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    p.IOSetOut(OutClamp, 1);
    p.IOFlashOut();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(dataOut(), 0x001);
    p.IOSetOut(OutClamp, 0);
    EXPECT_EQ(dataOut(), 0x001) << "nothing is published before IOFlashOut";
    p.IOFlashOut();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(dataOut(), 0);
}

TEST_F(ControlPortTest, ChannelsOutOfRangeAreRefused)
{
    ControlPort& p = makePort();
    setInputs(0x3FF);
    for (int ch : {-1, 9, 100})
        p.IOSetOut(ch, 1);
    EXPECT_EQ(p.outImage, 0);
    EXPECT_EQ(p.IOState(1, 9), 0);
    EXPECT_EQ(p.IOState(1, -1), 0);
    EXPECT_EQ(p.IOInTrigger(10), 0);
    EXPECT_EQ(p.IOInTrigger(-1), 0);
    EXPECT_EQ(p.IOState(0, 10), 0);
    EXPECT_EQ(p.IOInTrigger(9), 1) << "input 9 is a real input";
    EXPECT_EQ(p.IOState(0, 9), 1);
}

TEST_F(ControlPortTest, TriggerReportsRisingEdgesOncePerInput)
{
    ControlPort& p = makePort();
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
    setInputs(0x005);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0) << "staying active is not a new edge";
    EXPECT_EQ(p.IOInTrigger(InThimbleBack), 1) << "each input keeps its own level";
    EXPECT_EQ(p.IOState(0, InThimbleBack), 1);
    EXPECT_EQ(p.IOState(0, InSafetyDoor), 0);
    setInputs(0x004);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
    EXPECT_EQ(p.IOState(0, InMoldOpen), 0);
    setInputs(0x005);
    EXPECT_EQ(p.IOInTrigger(InMoldOpen), 1);
}

// Reports the poller did not look at in between: every rise counts once,
// even when the input is back where it was at the last look.
TEST_F(ControlPortTest, EdgesBetweenTwoLooksAreNotLost)
{
    struct Case {
        const char* what;
        int before;               // inputs at the first look
        std::vector<int> reports; // board reports before the second look
        int edge;                 // IOInTrigger(InMoldOpen) at the second look
        bool doorOpened;
    };
    const Case cases[] = {
        {"a mold-open pulse", 0x002, {0x003, 0x002}, 1, false},
        {"mold open dropped and raised again", 0x003, {0x002, 0x003}, 1, false},
        {"several pulses are one start", 0x002, {0x003, 0x002, 0x003, 0x002}, 1, false},
        {"no change", 0x003, {0x003}, 0, false},
        {"door opened and closed", 0x002, {0x000, 0x002}, 0, true},
        {"door open", 0x002, {0x000}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlPort& p = makePort();
        p.IOSetOut(OutAlarm, 1);
        p.IOFlashOut();
        setInputs(c.before);
        for (int ch = 0; ch < 8; ++ch)
            p.IOInTrigger(ch);
        for (int bits : c.reports)
            setInputs(bits);
        EXPECT_EQ(p.IOInTrigger(InMoldOpen), c.edge);
        EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0) << "taken once";
        EXPECT_EQ(gisSafeDoorOpen, c.doorOpened);
        EXPECT_EQ(p.requestedOn(OutAlarm), !c.doorOpened);
        port_.reset();
        ControlPort::resetSharedState();
    }
}

TEST_F(ControlPortTest, SpareInputStandsInForItsInput)
{
    struct Case {
        int sync;
        int risingInput; // -1: none of inputs 0..2 rises
    };
    const Case cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, -1}, {-1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sync);
        para_->spareInSync = c.sync;
        para_->sysFun = SysFunTwoColor; // keep the door action out of it
        ControlPort& p = makePort();
        setInputs(1 << InSpare);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(p.IOInTrigger(ch), ch == c.risingInput ? 1 : 0) << ch;
        EXPECT_EQ(p.IOInTrigger(InSpare), 1);
        port_.reset();
        ControlPort::resetSharedState();
    }
}

// The door opening turns a raised alarm off on normal and inverted alarm
// contacts alike (on an inverted contact the raised alarm is a clear bit).
TEST_F(ControlPortTest, SafetyDoorOpeningClearsAlarmInStandardAndMultiDetect)
{
    struct Case {
        int sysFun;
        int alarmContact;
        bool acts;
        int raisedWord; // clamp cut, alarm raised
        int afterWord;  // after the door opened
    };
    const Case cases[] = {
        {SysFunStandard, 0, true, 0x005, 0x001},   {SysFunTwoColor, 0, false, 0x005, 0x005},
        {SysFunTurntable, 0, false, 0x005, 0x005}, {SysFunMultiDetect, 0, true, 0x005, 0x001},
        {SysFunStandard, 1, true, 0x001, 0x005},   {SysFunTwoColor, 1, false, 0x001, 0x001},
        {SysFunTurntable, 1, false, 0x001, 0x001}, {SysFunMultiDetect, 1, true, 0x001, 0x005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.sysFun << ", alarm contact " << c.alarmContact);
        para_->sysFun = c.sysFun;
        para_->outContact[OutAlarm] = c.alarmContact;
        ControlPort& p = makePort();
        p.IOSetOut(OutAlarm, 1);
        p.IOSetOut(OutClamp, 1);
        p.IOFlashOut();
        EXPECT_EQ(dataOut(), c.raisedWord);
        QSignalSpy spy(&p, &ControlPort::sigIOChange);
        setInputs(1 << InSafetyDoor);
        p.IOInTrigger(InMoldOpen);
        p.IOInTrigger(InSafetyDoor); // the door is closed
        EXPECT_FALSE(gisSafeDoorOpen);
        setInputs(0);
        // One poller pass: the action runs at input 0 and again at input 1.
        for (int ch = 0; ch < 8; ++ch)
            p.IOInTrigger(ch);
        EXPECT_EQ(gisSafeDoorOpen, c.acts);
        EXPECT_EQ(p.requestedOn(OutAlarm), !c.acts);
        EXPECT_EQ(p.IOState(1, OutClamp), 1);
        EXPECT_EQ(dataOut(), c.afterWord);
        EXPECT_EQ(spy.count(), c.acts ? 1 : 0);
        // A second pass with the door still open changes nothing.
        for (int ch = 0; ch < 8; ++ch)
            p.IOInTrigger(ch);
        EXPECT_EQ(spy.count(), c.acts ? 1 : 0);
        EXPECT_EQ(dataOut(), c.afterWord);
        port_.reset();
        ControlPort::resetSharedState();
    }
}

// With the alarm not raised the door leaves it off (on either contact) and
// still publishes what was requested meanwhile.
TEST_F(ControlPortTest, DoorOpeningWithAlarmClearStillPublishes)
{
    for (int contact : {0, 1}) {
        SCOPED_TRACE(contact);
        para_->outContact[OutAlarm] = contact;
        ControlPort& p = makePort();
        const int alarmOff = contact ? 0x004 : 0x000;
        setInputs(1 << InSafetyDoor);
        p.IOInTrigger(InSafetyDoor);
        p.IOSetOut(OutClamp, 1); // requested, not yet published
        EXPECT_EQ(dataOut(), alarmOff);
        setInputs(0);
        EXPECT_EQ(p.IOInTrigger(InMoldOpen), 0);
        EXPECT_TRUE(gisSafeDoorOpen);
        EXPECT_FALSE(p.requestedOn(OutAlarm));
        EXPECT_EQ(dataOut(), alarmOff | 0x001) << "the pending image was published";
        port_.reset();
        ControlPort::resetSharedState();
    }
}

TEST_F(ControlPortTest, SpareInputFallingOpensTheDoorToo)
{
    para_->spareInSync = 2;
    ControlPort& p = makePort();
    setInputs(1 << InSpare);
    p.IOInTrigger(InSafetyDoor);
    setInputs(0);
    p.IOInTrigger(InMoldOpen);
    EXPECT_TRUE(gisSafeDoorOpen);
}

TEST_F(ControlPortTest, ComDevicePathComesFromComPortUnlessOverridden)
{
    EXPECT_EQ(ComDevicePath(), path("no-such-tty"));
    qunsetenv("MOLD_SERIAL_DEVICE");
    gisCOM = 3;
    EXPECT_EQ(ComDevicePath(), QString("/dev/ttyS3"));
    qputenv("MOLD_SERIAL_DEVICE", "");
    EXPECT_EQ(ComDevicePath(), QString("/dev/ttyS3"));
    gisCOM = 0;
}

TEST(CalcLRC, IsThePlainByteSum)
{
    struct Case {
        std::vector<unsigned char> bytes;
        unsigned char sum;
    };
    const Case cases[] = {
        {{}, 0x00},
        {{0x5F, 0x02, 0x00, 0x00}, 0x61},
        {{0x5F, 0x01, 0xFF, 0x01}, 0x60},
        {{0xFF, 0xFF, 0xFF}, 0xFD},
        {{0x5F, 0x02, 0x03, 0x01, 0x05, 0x00}, 0x6A},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> b = c.bytes;
        EXPECT_EQ(calcLRC(b.data(), static_cast<unsigned short>(b.size())), c.sum);
    }
}

} // namespace
