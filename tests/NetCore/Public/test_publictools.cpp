// Time, text and network helpers: encoders and parsers, device identity from
// injected sources, file listing, and the interface query (on the loopback
// with fabricated routing tables; the route change itself is exercised in a
// private network namespace by test_publictools_netns).

#include "TempInstall.h"

#include "NetCore/Public/publictools.h"
#include "platform/CommandRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using platform::CommandRunner;

class PublicToolsTest : public moldtest::TempInstallTest {};

TEST(PublicToolsClock, TickWrapsEveryTenMillionSeconds)
{
    struct Case { qint64 ms; int tick; };
    const Case cases[] = {
        {0, 0},
        {9, 0},
        {10, 1},
        {9999999999LL, 999999999},
        {10000000000LL, 0},
        {10000000019LL, 1},
        {1765530000123LL, int((1765530000123LL / 10) % 1000000000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(curtime_qint64_2_int(c.ms), c.tick) << c.ms;

    const qint64 before = gettimeofday_ms();
    const qint64 us = gettimeofday_us();
    const qint64 after = gettimeofday_ms();
    EXPECT_GE(us / 1000, before - 1);
    EXPECT_LE(us / 1000, after + 1);
    const int tick = curtime_qint64_2_int();
    EXPECT_GE(tick, 0);
    EXPECT_LT(tick, 1000000000);
}

TEST(PublicToolsAddress, Ipv4TextRoundTrip)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        {"192.168.1.10", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
        {"10.0.0.1", true}, {"not-an-address", false}, {"300.1.1.1", false}, {"", false},
    };
    for (const Case& c : cases) {
        const unsigned int n = string2nint(c.text);
        if (c.valid) {
            EXPECT_EQ(n, inet_addr(c.text)) << c.text;
            EXPECT_EQ(nint2string(n), std::string(c.text)) << c.text;
        } else {
            EXPECT_EQ(n, 0xffffffffu) << c.text;
        }
    }
    // Network byte order: the first number is the first byte in memory.
    const unsigned int n = string2nint("192.168.1.10");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&n);
    EXPECT_EQ(b[0], 192);
    EXPECT_EQ(b[3], 10);
}

TEST(PublicToolsAddress, MacTextBothWays)
{
    unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(ethaddr2string(mac), "00:1a:2b:3c:4d:5e");
    unsigned char high[6] = {0xff, 0xfe, 0x80, 0x7f, 0x01, 0x00};
    EXPECT_EQ(ethaddr2string(high), "ff:fe:80:7f:01:00");

    struct Case {
        const char* text;
        bool written;
        unsigned char bytes[6];
    };
    const Case cases[] = {
        {"00:1A:2b:3c:4d:5e", true, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
        {"1ff:0:0:0:0:zz", true, {0xff, 0, 0, 0, 0, 0}},
        {"a:b:c:d:e:f", true, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
        {"::::5:", true, {0, 0, 0, 0, 5, 0}},
        {"00:1a:2b:3c:4d", false, {}},
        {"00:1a:2b:3c:4d:5e:6f", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        unsigned char buf[6] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
        EXPECT_EQ(string2ethaddr(c.text, buf), 0) << c.text;
        const unsigned char untouched[6] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
        EXPECT_EQ(std::memcmp(buf, c.written ? c.bytes : untouched, 6), 0) << c.text;
    }
}

TEST(PublicToolsAddress, SetIpLastAndSubnet)
{
    struct LastCase { const char* in; int value; const char* out; bool ok; };
    const LastCase last[] = {
        {"192.168.1.10", 20, "192.168.1.20", true},
        {"192.168.1", 20, "192.168.1", false},
        {"a.b.c.d", 7, "a.b.c.7", true},
        {"1.2.3.4.5", 7, "1.2.3.4.5", false},
        {"...", 300, "...300", true},
    };
    for (const LastCase& c : last) {
        QString ip = c.in;
        EXPECT_EQ(setIPLast(ip, c.value), c.ok) << c.in;
        EXPECT_EQ(ip, QString(c.out)) << c.in;
    }

    struct NetCase { const char* ip; const char* mask; const char* net; };
    const NetCase nets[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.0"},
        {"10.20.30.40", "255.255.0.0", "10.20.0.0"},
        {"172.16.5.77", "255.255.255.192", "172.16.5.64"},
        {"192.168.1.x", "255.255.255.0", ""},
        {"10.0.0.1", "255.0.0", ""},
        {"10.0.0.1", "", ""},
    };
    for (const NetCase& c : nets)
        EXPECT_EQ(getSubNet(c.ip, c.mask), QString(c.net)) << c.ip << " " << c.mask;
}

TEST(PublicToolsEncoding, IoDigitStrings)
{
    struct Case { int value; const char* text; };
    const Case toText[] = {
        {5, "10100000"}, {0, "00000000"}, {255, "11111111"}, {0x180, "00000001"}, {-1, "11111111"},
    };
    for (const Case& c : toText)
        EXPECT_EQ(ChgIO_Int2ASCII(c.value), QString(c.text)) << c.value;

    const Case toInt[] = {
        {5, "10100000"}, {8, "0001"}, {2, "2"}, {5, "1x1"}, {0, ""}, {1 << 9, "0000000001"},
    };
    for (const Case& c : toInt)
        EXPECT_EQ(ChgIO_ASCII2Int(c.text), c.value) << c.text;
    // Positions count over the whole text; the shift wraps at 32.
    EXPECT_EQ(ChgIO_ASCII2Int("1" + QString(30, '0') + "1"), int(1u << 31) | 1);
    EXPECT_EQ(ChgIO_ASCII2Int("01" + QString(30, '0') + "1"), 3);

    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(ChgIO_ASCII2Int(ChgIO_Int2ASCII(v)), v);
}

TEST(PublicToolsEncoding, IntegerLists)
{
    EXPECT_EQ(listint_2_string({3, -1, 12}), "3;-1;12;");
    EXPECT_EQ(listint_2_string({1, -2}), "1;-2;");
    EXPECT_EQ(listint_2_string({}), "");

    struct Case { const char* text; QList<int> list; };
    const Case cases[] = {
        {"1;;x;3", {1, 3}},
        {"", {}},
        {"3;-1;12;", {3, -1, 12}},
        {";;;", {}},
        {"7", {7}},
        {"1.5;2", {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_2_listint(c.text), c.list) << c.text;
}

TEST(PublicToolsEncoding, DeviceTagFormatAndUniqueness)
{
    const QRegularExpression re("^SC_#[0-9a-f]{8}_#(\\d{8}_\\d{9})$");
    const QString a = new_uuid();
    const QString b = new_uuid();
    EXPECT_EQ(a.size(), 32);
    const QRegularExpressionMatch m = re.match(a);
    ASSERT_TRUE(m.hasMatch()) << a.toStdString();
    EXPECT_TRUE(QDateTime::fromString(m.captured(1), "yyyyMMdd_hhmmsszzz").isValid());
    EXPECT_NE(a, b);
}

TEST(PublicToolsSocket, RandPortStaysOutsideReservedRange)
{
    srand(12345);
    for (int i = 0; i < 200000; ++i) {
        const unsigned short p = RandPort();
        ASSERT_GT(p, 10000);
        ASSERT_FALSE(p >= 10410 && p <= 10419) << p;
    }
}

TEST(PublicToolsSocket, NonBlockFlag)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(set_socket_nonblock(fd), 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    EXPECT_EQ(set_socket_nonblock(fd), -1);
}

// ---- Device identity -------------------------------------------------------

namespace {

struct FakeBlkid {
    QByteArray output;
    QStringList calls;
    CommandOutputFn fn()
    {
        return [this](const QString& command, int timeoutMs) {
            calls << QString("%1@%2").arg(command).arg(timeoutMs);
            return output;
        };
    }
};

const char* kBlkidExt4 =
        "/dev/sda: PTUUID=\"0c2f\" PTTYPE=\"gpt\"\n"
        "/dev/sda1: UUID=\"1A2B-3C4D\" BLOCK_SIZE=\"512\" TYPE=\"vfat\" PARTUUID=\"aa-01\"\n"
        "/dev/sda2: UUID=\"7c1d3e2a-55aa-4b1c-8e0f-9f1e2d3c4b5a\" BLOCK_SIZE=\"4096\" "
        "TYPE=\"ext4\" PARTUUID=\"aa-02\"\n";

// A USB stick with an ext4 file system, as blkid lists it.
const char* kBlkidStick = "/dev/sdb1: UUID=\"0d0e0f10-1112-4314-9516-171819202122\" TYPE=\"ext4\"\n";

// The system on /dev/sda2, the stick mounted under /media.
const char* kMounts = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
                      "25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw\n"
                      "40 22 8:17 / /media/usb\\040stick rw,relatime shared:30 - ext4 /dev/sdb1 rw\n";

SystemDisk fakeDisk(const QByteArray& mounts = kMounts, const QString& folder = "/opt/mold")
{
    return {mounts, folder, [](const QString& device) {
                // The kernel's name for the root device and its alias.
                if (device == "/dev/mmcblk0p2" || device == "/dev/root")
                    return QString("179:2");
                return QString();
            }};
}

} // namespace

TEST_F(PublicToolsTest, DeviceIdFromCpuSerialLastLineWins)
{
    writeFile("cpuinfo", "processor\t: 0\nSerial\t\t: ab-12\nHardware : x\n"
                         "Serial  : cd;34-56\n\n");
    FakeBlkid blkid;
    blkid.output = kBlkidExt4;
    EXPECT_EQ(getlocal_deviceid(path("cpuinfo"), blkid.fn(), path("no-machine-id"), fakeDisk()), "56");
    EXPECT_TRUE(blkid.calls.isEmpty()) << "blkid must not run when the CPU has a serial";

    writeFile("cpuinfo2", "Serial\t\t: 00000000a1b2c3d4\n");
    EXPECT_EQ(getlocal_deviceid(path("cpuinfo2"), blkid.fn(), path("no-machine-id"), fakeDisk()), "00000000a1b2c3d4");

    writeFile("cpuinfo3", "Serial\t\t: abc-\n");
    EXPECT_EQ(getlocal_deviceid(path("cpuinfo3"), blkid.fn(), path("no-machine-id"), fakeDisk()), "");
}

TEST_F(PublicToolsTest, DeviceIdFallsBackToBlkidThenMachineIdThenMilliseconds)
{
    // A serial written without a blank before the colon does not count.
    writeFile("cpuinfo", "model name\t: Intel\nSerial: 1234-5678\n");
    writeFile("machine-id", "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c\n");
    FakeBlkid blkid;
    blkid.output = kBlkidExt4;
    EXPECT_EQ(getlocal_deviceid(path("cpuinfo"), blkid.fn(), path("machine-id"), fakeDisk()), "9f1e2d3c4b5a");
    EXPECT_EQ(blkid.calls, QStringList{"blkid@1000"});

    // blkid finds no ext4 file system (a container, a user without the
    // rights): the machine id, the same at every start.
    blkid.output = "/dev/sda1: UUID=\"1A2B-3C4D\" TYPE=\"vfat\"\n";
    EXPECT_EQ(getlocal_deviceid(path("cpuinfo"), blkid.fn(), path("machine-id"), fakeDisk()),
              "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c");
    EXPECT_EQ(getlocal_deviceid(path("missing"), blkid.fn(), path("machine-id"), fakeDisk()),
              "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c");

    // Nor a machine id (missing, empty or not one word): the milliseconds.
    writeFile("empty-id", "\n");
    writeFile("odd-id", "a b\n");
    for (const char* machineId : {"no-machine-id", "empty-id", "odd-id"}) {
        const qint64 before = gettimeofday_ms();
        const QString id = getlocal_deviceid(path("cpuinfo"), blkid.fn(), path(machineId), fakeDisk());
        const qint64 after = gettimeofday_ms();
        bool ok = false;
        const qint64 ms = id.toLongLong(&ok);
        ASSERT_TRUE(ok) << machineId << ": " << id.toStdString();
        EXPECT_GE(ms, before) << machineId;
        EXPECT_LE(ms, after) << machineId;
    }

    // Without a cpuinfo file blkid is not asked.
    blkid.calls.clear();
    blkid.output = kBlkidExt4;
    const QString noCpu = getlocal_deviceid(path("missing"), blkid.fn(), path("no-machine-id"), fakeDisk());
    EXPECT_TRUE(QRegularExpression("^\\d{13}$").match(noCpu).hasMatch()) << noCpu.toStdString();
    EXPECT_TRUE(blkid.calls.isEmpty());
}

// The rules of a blkid line, on the system disk's own line (/dev/a1).
TEST(PublicToolsBlkid, Ext4UuidRules)
{
    struct Case { const char* name; QByteArray output; const char* uuid; };
    const Case cases[] = {
        {"ext4 partition", "/dev/a1: UUID=\"7c1d3e2a-55aa-4b1c-8e0f-9f1e2d3c4b5a\" TYPE=\"ext4\"\n",
         "7c1d3e2a-55aa-4b1c-8e0f-9f1e2d3c4b5a"},
        {"another disk's ext4 line after it does not count",
         "/dev/a1: UUID=\"first\" TYPE=\"ext4\"\n/dev/b1: UUID=\"second\" TYPE=\"ext4\"\n",
         "first"},
        {"nor one before it",
         "/dev/b1: UUID=\"second\" TYPE=\"ext4\"\n/dev/a1: UUID=\"first\" TYPE=\"ext4\"\n", "first"},
        {"a device whose name only starts the same",
         "/dev/a11: UUID=\"other\" TYPE=\"ext4\"\n", ""},
        {"type given twice",
         "/dev/a1: UUID=\"twice\" SEC_TYPE=\"ext2\" TYPE=\"ext4\"\n", ""},
        {"not ext4, another disk is", "/dev/a1: UUID=\"v\" TYPE=\"btrfs\"\n/dev/b1: UUID=\"s\" TYPE=\"ext4\"\n",
         ""},
        {"ext4 without uuid", "/dev/a1: LABEL=\"x\" TYPE=\"ext4\"\n", ""},
        {"partuuid only", "/dev/a1: TYPE=\"ext4\" PARTUUID=\"p-1\"\n", ""},
        {"text after NUL ignored",
         QByteArray("/dev/b1: UUID=\"other\" TYPE=\"ext4\"\n") + '\0'
                 + "/dev/a1: UUID=\"lost\" TYPE=\"ext4\"\n",
         ""},
        {"empty", "", ""},
    };
    const MountedFileSystem fs{"8:1", "/dev/a1", "/"};
    for (const Case& c : cases)
        EXPECT_EQ(parse_blkid_ext4_uuid(c.output, fs, DeviceNumberFn()), QString(c.uuid)) << c.name;

    EXPECT_EQ(found_diskuuid_by_blkid(CommandOutputFn(), fakeDisk()), "");
}

// The device identity of a machine without a CPU serial comes from the
// system disk's own file system: an ext4 stick that is there at one start
// and not at the next, listed after the system disk or before it, changes
// nothing; nor is a stick's UUID taken when the system disk gives none.
TEST_F(PublicToolsTest, DeviceIdStaysWhileExt4DevicesComeAndGo)
{
    writeFile("cpuinfo", "model name\t: Intel\n");
    writeFile("machine-id", "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c\n");
    const QByteArray withStick = QByteArray(kBlkidExt4) + kBlkidStick;
    const QByteArray stickFirst = QByteArray(kBlkidStick) + kBlkidExt4;
    const QByteArray onMmc = "/dev/mmcblk0p1: UUID=\"5F1A-0B2C\" TYPE=\"vfat\"\n"
                             "/dev/mmcblk0p2: UUID=\"aaaa-bbbb-cccc-0123456789ab\" TYPE=\"ext4\"\n";
    const QByteArray rootAlias = "29 1 179:2 / / rw - ext4 /dev/root rw\n"
                                 "41 29 8:17 / /mnt/usb rw - ext4 /dev/sdb1 rw\n";
    const QByteArray ownPartition = QByteArray(kMounts) + "30 22 8:3 / /opt rw - ext4 /dev/sda3 rw\n";
    const QByteArray onBtrfs = "22 1 0:31 /@ / rw - btrfs /dev/sda2 rw\n";
    struct Case {
        const char* name;
        QByteArray mounts;
        QString folder;
        QList<QByteArray> starts; // blkid's output at each start
        const char* id;
    };
    const Case cases[] = {
        {"stick listed last, then gone, then back", kMounts, "/opt/mold",
         {kBlkidExt4, withStick, kBlkidExt4, withStick}, "9f1e2d3c4b5a"},
        {"stick listed first", kMounts, "/opt/mold", {stickFirst, kBlkidExt4}, "9f1e2d3c4b5a"},
        {"a second ext4 device, not mounted at all", kMounts, "/opt/mold",
         {withStick + "/dev/sdc1: UUID=\"9999-8888\" TYPE=\"ext4\"\n"}, "9f1e2d3c4b5a"},
        {"root mounted as /dev/root", rootAlias, "/root/mold",
         {onMmc, onMmc + kBlkidStick}, "0123456789ab"},
        {"installation folder on a partition of its own", ownPartition, "/opt/mold",
         {kBlkidExt4 + QByteArray("/dev/sda3: UUID=\"1234-5678-cafe00000001\" TYPE=\"ext4\"\n") + kBlkidStick},
         "cafe00000001"},
        {"system disk not ext4: the machine id, never the stick", onBtrfs, "/opt/mold",
         {"/dev/sda2: UUID=\"b-1\" TYPE=\"btrfs\"\n", QByteArray("/dev/sda2: UUID=\"b-1\" TYPE=\"btrfs\"\n") + kBlkidStick},
         "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c"},
        {"no mount table", QByteArray(), "/opt/mold", {withStick}, "0f3a9c1e5b7d4e2f8a6c0b1d3e5f7a9c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QByteArray& output : c.starts) {
            FakeBlkid blkid;
            blkid.output = output;
            EXPECT_EQ(getlocal_deviceid(path("cpuinfo"), blkid.fn(), path("machine-id"),
                                        fakeDisk(c.mounts, c.folder)),
                      QString(c.id));
        }
    }
}

TEST(PublicToolsBlkid, MountHoldingTheFolder)
{
    const QByteArray mounts = QByteArray(kMounts) + "30 22 8:3 / /opt rw - ext4 /dev/sda3 rw\n"
                              "31 30 8:4 / /opt rw - ext4 /dev/sda4 rw\n";
    struct Case { const char* folder; const char* source; };
    const Case cases[] = {
        {"/opt/mold", "/dev/sda4"},   // the later of two mounts on /opt
        {"/opt", "/dev/sda4"},
        {"/optical", "/dev/sda2"},    // not under /opt
        {"/media/usb stick/x", "/dev/sdb1"}, // an escaped blank in the mount point
        {"/", "/dev/sda2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mount_holding(mounts, c.folder).source, QString(c.source)) << c.folder;
    EXPECT_EQ(mount_holding(mounts, "/opt").device, "8:4");
    EXPECT_EQ(mount_holding("garbage\n\n", "/").source, "");
}

TEST_F(PublicToolsTest, UuidFromSystemFiles)
{
    writeFile("fstab", "# comment\nUUID=aaaa-1111 / ext4 errors=remount-ro 0 1\n"
                       "UUID=bbbb / vfat defaults 0 0\n"
                       "UUID=cccc-2222 /data ext4 defaults 0 2\n"
                       "/dev/sdb1 /mnt ext4 defaults 0 0\n");
    EXPECT_EQ(found_diskuuid_by_etc_fstab(path("assign"), path("fstab")), "cccc-2222");
    writeFile("assign", "assigned-id\n\n");
    EXPECT_EQ(found_diskuuid_by_etc_fstab(path("assign"), path("fstab")), "assigned-id");
    EXPECT_EQ(found_diskuuid_by_etc_fstab(path("none1"), path("none2")), "");
}

// ---- Files -------------------------------------------------------------------

TEST_F(PublicToolsTest, FoundAllFileOrderAndLinkLoop)
{
    writeFile("top/c.txt", "c");
    writeFile("top/b.txt", "b");
    writeFile("top/A/z.txt", "z");
    writeFile("top/a/y.txt", "y");
    writeFile("top/.hidden", "h");
    ASSERT_TRUE(QFile::link(path("top"), path("top/A/loop")));  // a link back up

    QList<QFileInfo> list;
    list << QFileInfo(path("already"));
    FoundAllFile(list, path("top"));
    QStringList rel;
    for (const QFileInfo& fi : list)
        rel << QDir(path("")).relativeFilePath(fi.absoluteFilePath());
    // Case-insensitive name order: "A" and "a" sort together; their order
    // among themselves is Qt's.
    ASSERT_EQ(rel.size(), 5) << rel.join(",").toStdString();
    EXPECT_EQ(rel.mid(0, 3), (QStringList{"already", "top/b.txt", "top/c.txt"}));
    EXPECT_EQ(QSet<QString>(rel.begin() + 3, rel.end()),
              (QSet<QString>{"top/A/z.txt", "top/a/y.txt"}));

    QList<QFileInfo> none;
    FoundAllFile(none, path("missing"));
    QDir().mkpath(path("empty"));
    FoundAllFile(none, path("empty"));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(PublicToolsTest, SortFileByTimeIsStable)
{
    const QDateTime base = QDateTime::currentDateTime().addSecs(-1000);
    const struct { const char* name; int offset; } files[] = {
        {"late", 300}, {"same1", 100}, {"early", 0}, {"same2", 100},
    };
    QList<QFileInfo> list;
    for (const auto& f : files) {
        writeFile(f.name, "x");
        QFile file(path(f.name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(f.offset), QFileDevice::FileModificationTime));
        file.close();
        list << QFileInfo(path(f.name));
    }
    SortFileByTime(list);
    QStringList names;
    for (const QFileInfo& fi : list)
        names << fi.fileName();
    EXPECT_EQ(names, (QStringList{"early", "same1", "same2", "late"}));

    QList<QFileInfo> empty;
    SortFileByTime(empty);
    EXPECT_TRUE(empty.isEmpty());
}

// ---- Interface query on the loopback ------------------------------------------

namespace {

const char* kRouteHeader =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct IfResult {
    int rc;
    char addr[16];
    char mask[16];
    char gw[16];
    char mac[18];
};

IfResult query(const char* name, const QString& routeFile)
{
    IfResult r;
    std::memset(&r, 0, sizeof(r));
    std::strcpy(r.gw, "untouched");
    r.rc = GetIfAddrWithRouteFile(name, r.addr, r.mask, r.gw, r.mac,
                                  routeFile.toLocal8Bit().constData());
    return r;
}

} // namespace

TEST_F(PublicToolsTest, InterfaceQueryReadsTheDefaultRoute)
{
    ASSERT_TRUE(CommandRunner::recording());
    // The first default route of any interface counts.
    writeFile("route", QByteArray(kRouteHeader)
                               + "eth9\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                               + "eth9\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                               + "eth8\t00000000\t0201A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    IfResult r = query("lo", path("route"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.addr, "127.0.0.1");
    EXPECT_STREQ(r.mask, "255.0.0.0");
    EXPECT_STREQ(r.mac, "00:00:00:00:00:00");
    EXPECT_STREQ(r.gw, "192.168.1.1");

    writeFile("route0", QByteArray(kRouteHeader)
                                + "eth9\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    EXPECT_STREQ(query("lo", path("route0")).gw, "0.0.0.0");
    EXPECT_FALSE(QFile::exists(CommandRunner::logPath())) << "no route command expected";
}

TEST_F(PublicToolsTest, InterfaceQueryErrors)
{
    writeFile("route", kRouteHeader);
    EXPECT_EQ(query("nosuchif0", path("route")).rc, -2);
    // A name longer than an interface name must not be cut down to "lo".
    EXPECT_EQ(query("lo_and_a_very_long_name", path("route")).rc, -2);
    const IfResult r = query("lo", path("missing-route-file"));
    EXPECT_EQ(r.rc, -6);
    EXPECT_STREQ(r.addr, "127.0.0.1");
    EXPECT_STREQ(r.gw, "untouched");
}

TEST_F(PublicToolsTest, InterfaceQueryWithoutDefaultRouteAsksForOne)
{
    // With the recording runner the route commands are only logged.
    ASSERT_TRUE(CommandRunner::recording());
    writeFile("route", QByteArray(kRouteHeader)
                               + "eth9\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
    const IfResult r = query("lo", path("route"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.gw, "127.0.0.1");
    const QStringList log = CommandRunner::loggedCommands();
    ASSERT_EQ(log.size(), 2) << log.join("\n").toStdString();
    EXPECT_TRUE(log[0].endsWith("RECORDED route del default")) << log[0].toStdString();
    EXPECT_TRUE(log[1].endsWith("RECORDED route add default gw 127.0.0.1"))
            << log[1].toStdString();
}
