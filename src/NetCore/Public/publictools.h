#pragma once
// Shared time, text and network helpers of the network core, the remote
// services and the auxiliary transports. None of them keeps state between
// calls; all may run in any thread.

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>
#include <string>

// ---- Clocks ---------------------------------------------------------------

// Milliseconds since 1970-01-01 UTC (system clock).
qint64 gettimeofday_ms();
// Microseconds since 1970-01-01 UTC, from one gettimeofday reading.
qint64 gettimeofday_us();
// The 10 ms tick: milliseconds since the epoch / 10, modulo 1,000,000,000
// (0 .. 999,999,999; wraps every 10,000,000 s).
int curtime_qint64_2_int();
// The same tick for a given millisecond count.
int curtime_qint64_2_int(qint64 msSinceEpoch);

// ---- Addresses and sockets ------------------------------------------------

// IPv4 text of an address held in network byte order.
std::string nint2string(unsigned int addr);
// Address in network byte order as inet_addr parses the text; a text that is
// not an address gives all ones (same value as 255.255.255.255).
unsigned int string2nint(const std::string& text);
// "00:1a:2b:3c:4d:5e" from the six bytes at mac.
std::string ethaddr2string(unsigned char* mac);
// Parses six ":"-separated hexadecimal pieces into the six-byte buffer; with
// any other number of pieces the buffer is left untouched. Always 0.
int string2ethaddr(const QString& text, unsigned char* mac);
// Adds O_NONBLOCK to the descriptor's status flags: 0, or -1 on failure.
int set_socket_nonblock(int fd);
// A random port in 10001..65535, never one of 10410..10419.
unsigned short RandPort();

// Queries an interface: MAC, IPv4 address, netmask and the default gateway.
// Buffers: addr, mask and gateway at least 16 bytes, mac at least 18 bytes.
// Returns 0, or -1 no socket, -2 no hardware address (also for a name longer
// than 15 characters), -4 no address, -5 no netmask, -6 /proc/net/route
// unreadable, -7 the route command could not be run, -8 route change
// refused. When the routing table has no default route at all, the default
// route is replaced by one through the interface's own address, which then
// is the gateway text ("route del default", "route add default gw <addr>",
// run through platform::CommandRunner, so a recording runner only logs them).
int GetIfAddr(char* ifname, char* addr, char* mask, char* gateway, char* mac);
// The same without touching the routes: with no default route the gateway
// text is "0.0.0.0".
int GetIfAddrNoRouteChange(const char* ifname, char* addr, char* mask, char* gateway, char* mac,
                           const char* routeFile = "/proc/net/route");
// The same with the routing table read from another file (tests).
int GetIfAddrWithRouteFile(const char* ifname, char* addr, char* mask, char* gateway,
                           char* mac, const char* routeFile);

// Replaces the last of four "."-separated pieces by value; false (text
// unchanged) when the text has not exactly four pieces.
bool setIPLast(QString& ip, int value);
// Network address of ip under mask ("192.168.1.0"), or "" when either text is
// not four decimal pieces.
QString getSubNet(const QString& ip, const QString& mask);
// True when an interface other than "lo" that is up has a usable IPv4 address
// (not empty, not link-local 169.254.x.x).
bool FirstFoundBaseIP();

// ---- Text encodings -------------------------------------------------------

// Eight "0"/"1" characters, bit 0 first, of the low eight bits of value.
QString ChgIO_Int2ASCII(int value);
// Inverse of ChgIO_Int2ASCII over the whole text: digit d at position i adds
// d << (i % 32); characters that are not digits add nothing.
int ChgIO_ASCII2Int(const QString& text);
// "3;-1;12;" for the list 3, -1, 12; "" for the empty list.
QString listint_2_string(QList<int> list);
// Pieces between ";" that read as decimal integers, in order.
QList<int> string_2_listint(QString text);
// A new device tag "SC_#<8 hex digits>_#<yyyyMMdd_hhmmsszzz>".
QString new_uuid();

// ---- Files ----------------------------------------------------------------

// Appends every file below folder (any depth): first the folder's own files
// in case-insensitive name order, then each subfolder's list in that order.
// Hidden entries are skipped; links to folders are followed once.
void FoundAllFile(QList<QFileInfo>& list, QString folder);
// Sorts by last-modification time, oldest first; equal times keep their order.
void SortFileByTime(QList<QFileInfo>& list);

// ---- Device identity ------------------------------------------------------

// Runs a command text and returns its merged output (injectable for tests).
using CommandOutputFn = std::function<QByteArray(const QString& command, int timeoutMs)>;

// The file system that holds a folder, as a mount table in the form of
// /proc/self/mountinfo tells it: its device number ("8:2"), its source
// ("/dev/sda2", or an alias such as "/dev/root") and where it is mounted.
// All empty when no entry holds the folder.
struct MountedFileSystem {
    QString device;
    QString source;
    QString mountPoint;
};
MountedFileSystem mount_holding(const QByteArray& mountTable, const QString& folder);

// The device number ("major:minor") of a block device file, "" for anything
// else (injectable for tests).
using DeviceNumberFn = std::function<QString(const QString& devicePath)>;

// Where the device identity's disk comes from: the mount table, the folder
// whose file system counts (the installation folder) and the device numbers
// of blkid's devices.
struct SystemDisk {
    QByteArray mountTable;
    QString folder;
    DeviceNumberFn deviceNumber;
};
// The running system's: /proc/self/mountinfo, the installation folder (or
// "/" when it cannot be resolved) and stat() of the device files.
SystemDisk systemDisk();

// The device identity: the last "Serial : <value>" of /proc/cpuinfo, else the
// UUID of the system disk's own ext4 file system (the one holding the
// installation folder; never another disk's, so that a USB stick or any
// other ext4 device that comes and goes does not change it), else
// /etc/machine-id (so that a machine without either keeps one identity
// from start to start), else the current milliseconds; then ";" removed and
// only the text after the last "-" kept.
QString getlocal_deviceid();
// The same rules with other sources: the cpuinfo file, the blkid runner, the
// machine id file and the system disk.
QString getlocal_deviceid(const QString& cpuinfoPath, const CommandOutputFn& runCommand,
                          const QString& machineIdPath, const SystemDisk& disk);

// UUID of the system disk's ext4 file system as "blkid" lists it, or "".
QString found_diskuuid_by_blkid();
QString found_diskuuid_by_blkid(const CommandOutputFn& runCommand, const SystemDisk& disk);
// The UUID on the blkid line of the file system `fs` (the line of its
// source, or of a device with its device number), when that line tells an
// ext4 file system (a single TYPE="...ext4..."); "" otherwise. The other
// lines do not count, wherever they stand.
QString parse_blkid_ext4_uuid(const QByteArray& output, const MountedFileSystem& fs,
                              const DeviceNumberFn& deviceNumber);

// The content of /etc/assign_uuid without "\n", else the last ext4 UUID named
// in /etc/fstab, else "".
QString found_diskuuid_by_etc_fstab();
QString found_diskuuid_by_etc_fstab(const QString& assignUuidPath, const QString& fstabPath);
