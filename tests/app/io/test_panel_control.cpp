// Backlight, LEDs and exit. Recording mode is on: /dev/led requests land in
// the device log, the sysfs backlight command in the command runner's log.

#include "IoTestSupport.h"

#include "app/io/PanelControl.h"
#include "platform/CommandRunner.h"
#include "platform/DeviceFile.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

class PanelControlTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        LEDResetByte();
        linux_kernel_proc_version.clear();
        gpScreenOff = &screenOff_;
    }
    void TearDown() override
    {
        if (gfLED >= 0)
            platform::DeviceFile::close(gfLED);
        gfLED = -1;
        gpScreenOff = nullptr;
        linux_kernel_proc_version.clear();
        TempInstallTest::TearDown();
    }

    // The requests issued on /dev/led, as "ioctl /dev/led 0x...".
    static QStringList ledRequests()
    {
        QStringList out;
        for (const QString& l : platform::DeviceFile::loggedRequests()) {
            const int at = l.indexOf("RECORDED ioctl ");
            if (at >= 0)
                out << l.mid(at + 9);
        }
        return out;
    }
    static QStringList backlightCommands()
    {
        QStringList out;
        for (const QString& l : platform::CommandRunner::loggedCommands())
            if (l.contains("bl_power"))
                out << l.mid(l.indexOf("RECORDED ") + 9);
        return out;
    }

    int screenOff_ = -1;
};

TEST_F(PanelControlTest, KernelVersionChoosesTheBacklightSwitch)
{
    gfLED = platform::DeviceFile::open("/dev/led");
    ASSERT_GE(gfLED, 0);
    struct Case {
        const char* version;
        bool sysfs;
    };
    const Case cases[] = {
        {"Linux version 6.5.0-35-generic (buildd@lcy02) (gcc 12) #35~22.04.1-Ubuntu", true},
        {"Linux version 6.8.0-101-generic #1 SMP", true},
        {"Linux version 5.10.0-8-amd64 (debian-kernel@lists.debian.org)", false},
        {"Linux version 6.1.0-13-amd64 (debian-kernel@lists.debian.org)", false},
        {" Linux version 6.5.0-35-generic", false}, // anchored at the start
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        QFile::remove(platform::DeviceFile::logPath());
        QFile::remove(platform::CommandRunner::logPath());
        linux_kernel_proc_version = c.version;
        {
            iotest::MessageCapture log;
            LCDOnOff(0);
            EXPECT_EQ(log.lines(), QStringList(QString("LCDOnOff isOn 0 ")
                                                       + (c.sysfs ? "true" : "false")));
        }
        EXPECT_EQ(screenOff_, 1);
        LCDOnOff(1);
        EXPECT_EQ(screenOff_, 0);
        if (c.sysfs) {
            EXPECT_EQ(backlightCommands(),
                      QStringList({"echo 1 > /sys/class/backlight/intel_backlight/bl_power",
                                   "echo 0 > /sys/class/backlight/intel_backlight/bl_power"}));
            EXPECT_TRUE(ledRequests().isEmpty());
        } else {
            EXPECT_TRUE(backlightCommands().isEmpty());
            EXPECT_EQ(ledRequests(),
                      QStringList({"ioctl /dev/led 0x5A018A00", "ioctl /dev/led 0x5A018B00"}));
        }
    }
}

TEST_F(PanelControlTest, LedByteKeepsEveryLedAndSendsThemAll)
{
    gfLED = platform::DeviceFile::open("/dev/led");
    LEDOnOff(5, 1);
    EXPECT_EQ(LEDByte(), 0xFF) << "every LED starts on";
    LEDOnOff(5, 0);
    LEDOnOff(6, 2); // only the lowest bit counts
    LEDOnOff(4, 3);
    LEDOnOff(8, 0); // refused
    LEDOnOff(-1, 0);
    EXPECT_EQ(LEDByte(), 0x9F);
    EXPECT_EQ(ledRequests(), QStringList({"ioctl /dev/led 0x5A0180FF", "ioctl /dev/led 0x5A0180DF",
                                          "ioctl /dev/led 0x5A01809F",
                                          "ioctl /dev/led 0x5A01809F"}));
}

TEST_F(PanelControlTest, WithoutTheDeviceStateIsStillKept)
{
    gfLED = -1;
    LCDOnOff(0);
    EXPECT_EQ(screenOff_, 1);
    LEDOnOff(7, 0);
    EXPECT_EQ(LEDByte(), 0x7F);
    EXPECT_TRUE(platform::DeviceFile::loggedRequests().isEmpty());

    // A descriptor the device layer never handed out reaches nothing.
    gfLED = 2;
    EXPECT_EQ(platform::DeviceFile::ioctl(gfLED, kLedReqLeds), -1);
    LEDOnOff(7, 1);
    EXPECT_TRUE(platform::DeviceFile::loggedRequests().isEmpty());
    gfLED = -1;
}

TEST_F(PanelControlTest, DescriptorZeroIsAValidDevice)
{
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    gfLED = platform::DeviceFile::open("/dev/led");
    const int fd = gfLED;
    LEDOnOff(0, 0);
    LCDOnOff(1);
    platform::DeviceFile::close(gfLED);
    gfLED = -1;
    dup2(savedStdin, 0);
    ::close(savedStdin);
    ASSERT_EQ(fd, 0);
    EXPECT_EQ(ledRequests(),
              QStringList({"ioctl /dev/led 0x5A0180FE", "ioctl /dev/led 0x5A018B00"}));
}

TEST_F(PanelControlTest, RecordingNeverOpensTheRealDevice)
{
    gfLED = platform::DeviceFile::open("/dev/led");
    ASSERT_GE(gfLED, 0);
    const QString target = QFile::symLinkTarget(QString("/proc/self/fd/%1").arg(gfLED));
    EXPECT_EQ(target, QString("/dev/null"));
    EXPECT_TRUE(platform::DeviceFile::loggedRequests().first().endsWith("RECORDED open /dev/led"));
}

TEST_F(PanelControlTest, ExitWaitsASecondAndEndsWithTheStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
            {
                static QElapsedTimer timer;
                timer.start();
                std::atexit([] {
                    std::fprintf(stderr, "waited %lld ms\n",
                                 static_cast<long long>(timer.elapsed()));
                });
                Exit(3);
            },
            ::testing::ExitedWithCode(3), "waited (9[5-9][0-9]|[1-9][0-9]{3}) ms");
}

TEST(PanelControlHelpers, FunctionNumberText)
{
    EXPECT_EQ(funcNumberToQString(1, 2), QString("D1_T2"));
    EXPECT_EQ(funcNumberToQString(12, 0), QString("D12_T0"));
}

} // namespace
