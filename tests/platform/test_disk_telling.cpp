// What the operator is told of the disk's faults, and when (DiskTelling),
// on a clock the test moves: writers failing together are told in one box
// and one record; a fault that comes and goes is folded and told later with
// its count, in the singular for one, and a full disk coming and going the
// same way; a fault lasts by its time, not by its writer's retries; a
// fault that lasts, a new writer, read-only and a full disk with no room
// for the bookkeeping are told whatever was told before; the live box goes
// only when what it tells is over, the box of past faults never; the
// return names what was held and written.

#include "platform/DiskTelling.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using platform::DiskNews;
using platform::DiskTelling;
using Kind = DiskNews::Kind;
using Wide = DiskTelling::Wide;

constexpr qint64 kRetell = DiskTelling::kRetellMs;
constexpr qint64 kGather = DiskTelling::kGatherMs;

enum class Op { Fail, Over, Wide, Held, Written, Poll };

// One step: at `t` ms, `op` on `arg` (a subject, a held name, or a Wide
// kind), and the news it must give (nothing when empty).
struct Step {
    qint64 t;
    Op op;
    QString arg;
    Wide wide = Wide::None;
    std::vector<DiskNews> news;
};

DiskNews news(Kind kind, QStringList names = {}, int count = 0)
{
    DiskNews n;
    n.kind = kind;
    n.names = std::move(names);
    n.count = count;
    return n;
}

Step fail(qint64 t, const char* subject, std::vector<DiskNews> out = {})
{
    return {t, Op::Fail, subject, Wide::None, std::move(out)};
}
Step over(qint64 t, const char* subject, std::vector<DiskNews> out = {})
{
    return {t, Op::Over, subject, Wide::None, std::move(out)};
}
Step wide(qint64 t, Wide w, std::vector<DiskNews> out = {}) { return {t, Op::Wide, QString(), w, std::move(out)}; }
Step held(qint64 t, const char* name) { return {t, Op::Held, name, Wide::None, {}}; }
Step written(qint64 t, const char* name, std::vector<DiskNews> out = {})
{
    return {t, Op::Written, name, Wide::None, std::move(out)};
}
Step poll(qint64 t, std::vector<DiskNews> out = {}) { return {t, Op::Poll, QString(), Wide::None, std::move(out)}; }

std::string describe(const std::vector<DiskNews>& list)
{
    static const char* const kNames[] = {"None",      "Full",       "Unstored",    "ReadOnly",
                                         "WriteFaults", "FaultsLeft", "LiveOver",  "Repeats",
                                         "SpaceBack", "WritesBack", "HeldWritten", "FullAgain"};
    std::string out;
    for (const DiskNews& n : list) {
        out += kNames[int(n.kind)];
        if (!n.names.isEmpty())
            out += "{" + n.names.join(',').toStdString() + "}";
        if (n.count)
            out += "x" + std::to_string(n.count);
        out += " ";
    }
    return out.empty() ? "(nothing)" : out;
}

// A writer's fault told (at the gathering's end), then over: the first part
// of several cases.
std::vector<Step> toldThenOver(const char* subject, qint64 at)
{
    return {fail(at, subject), poll(at + kGather, {news(Kind::WriteFaults, {subject})}),
            over(at + 2000, subject, {news(Kind::LiveOver), news(Kind::WritesBack)})};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DiskTelling, WhatIsToldAndWhen)
{
    const char* const ng2 = "result picture camera2/NG";
    const std::vector<Case> cases = {
        {"a first fault is told once the others failing with it are gathered; its end ends the box and records "
         "the return",
         {fail(0, "count.ini"), poll(kGather - 1),
          poll(kGather, {news(Kind::WriteFaults, {"count.ini"})}),
          over(2000, "count.ini", {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"writers failing one after the other in the same second: one box and one record naming them all",
         {fail(0, "count.ini"), fail(300, "statistics"), fail(600, "record"), fail(900, ng2),
          poll(kGather, {news(Kind::WriteFaults, {"count.ini", "statistics", "record", ng2})})}},
        {"a writer over again within the gathering: in the record, the box names what is left",
         {fail(0, "count.ini"), fail(200, "statistics"), over(500, "count.ini"),
          poll(kGather, {news(Kind::WriteFaults, {"count.ini", "statistics"}), news(Kind::FaultsLeft, {"statistics"})}),
          over(2000, "statistics", {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"a first fault over within the gathering is still recorded, with its return",
         {fail(0, "record"), over(300, "record"),
          poll(kGather, {news(Kind::WriteFaults, {"record"}), news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"a fault coming and going is counted, told once the interval has passed",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{fail(5000, "count.ini"), over(6000, "count.ini"), fail(9000, "count.ini"),
                                 over(10000, "count.ini"), poll(kGather + kRetell - 1),
                                 poll(kGather + kRetell, {news(Kind::Repeats, {"count.ini"}, 2)}),
                                 // Told: the next one within the interval is counted again.
                                 fail(kRetell + 5000, "count.ini"), over(kRetell + 6000, "count.ini"),
                                 poll(kGather + 2 * kRetell, {news(Kind::Repeats, {"count.ini"}, 1)})}},
        {"flaps shorter than the lasting time are folded however often their writer retries",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{fail(10000, "count.ini"), fail(10500, "count.ini"), fail(11000, "count.ini"),
                                 fail(12000, "count.ini"), over(13500, "count.ini"), fail(22000, "count.ini"),
                                 fail(23000, "count.ini"), fail(24000, "count.ini"), over(25500, "count.ini"),
                                 poll(kGather + kRetell, {news(Kind::Repeats, {"count.ini"}, 2)})}},
        {"a fault again 25 s after it was told, failing for good: told once it has lasted, not at its writer's "
         "third try",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{fail(25000, "count.ini"), fail(27000, "count.ini"), fail(29000, "count.ini"),
                                 fail(31000, "count.ini"), poll(34999),
                                 poll(35000, {news(Kind::WriteFaults, {"count.ini"})}),
                                 // It was told: nothing is left to count.
                                 poll(kRetell + 40000)}},
        {"a fault again soon that stays open 10 s is told while it lasts",
         toldThenOver("record", 0)
             + std::vector<Step>{fail(25000, "record"), poll(34999),
                                 poll(35000, {news(Kind::WriteFaults, {"record"})}),
                                 over(36000, "record", {news(Kind::LiveOver), news(Kind::WritesBack)}),
                                 poll(kRetell + 40000)}},
        {"another writer joining later is a new cause: told with a record of its own; the box follows the faults "
         "left",
         {fail(0, "count.ini"), poll(kGather, {news(Kind::WriteFaults, {"count.ini"})}), fail(5000, "statistics"),
          fail(5500, "statistics"), poll(5000 + kGather, {news(Kind::WriteFaults, {"count.ini", "statistics"})}),
          over(7000, "count.ini", {news(Kind::FaultsLeft, {"statistics"})}),
          over(8000, "statistics", {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"another writer within the interval of the first one's telling is told",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{fail(3000, ng2), poll(3000 + kGather, {news(Kind::WriteFaults, {ng2})})}},
        {"read-only 24 s after a told fault: told at once; its end records the return",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{wide(24000, Wide::ReadOnly, {news(Kind::ReadOnly)}),
                                 wide(40000, Wide::None, {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"a read-only start with nothing held does not say held counts were written",
         {wide(0, Wide::ReadOnly, {news(Kind::ReadOnly)}),
          wide(8000, Wide::None, {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"read-only with counts and statistics held: the return waits until both are written and names both",
         {wide(0, Wide::ReadOnly, {news(Kind::ReadOnly)}), held(100, "count.ini"), held(200, "statistics"),
          wide(8000, Wide::None, {news(Kind::LiveOver)}), written(8100, "count.ini"),
          written(8200, "statistics", {news(Kind::HeldWritten, {"count.ini", "statistics"})})}},
        {"counts held during a fault of count.ini: the return names the counts alone",
         {fail(0, "count.ini"), held(0, "count.ini"), poll(kGather, {news(Kind::WriteFaults, {"count.ini"})}),
          written(3000, "count.ini"),
          over(3000, "count.ini", {news(Kind::LiveOver), news(Kind::HeldWritten, {"count.ini"})})}},
        {"the statistics held during their fault: the return names the statistics alone",
         {fail(0, "statistics"), held(0, "statistics"), poll(kGather, {news(Kind::WriteFaults, {"statistics"})}),
          written(3000, "statistics"),
          over(3000, "statistics", {news(Kind::LiveOver), news(Kind::HeldWritten, {"statistics"})})}},
        {"a full disk and its kinds are told at once; its end is room again",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{wide(3000, Wide::Full, {news(Kind::Full)}),
                                 wide(4000, Wide::Unstored, {news(Kind::Unstored)}),
                                 wide(5000, Wide::Full, {news(Kind::Full)}),
                                 wide(9000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)})}},
        {"a full disk again soon after one was told is counted, told with its count once the interval has passed",
         {wide(0, Wide::Full, {news(Kind::Full)}), wide(2000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)}),
          wide(5000, Wide::Full), wide(8500, Wide::None), wide(14000, Wide::Full), wide(17500, Wide::None),
          poll(kRetell - 1), poll(kRetell, {news(Kind::FullAgain, {}, 2)}),
          // Told then: the next one after it is counted again.
          wide(kRetell + 1000, Wide::Full), wide(kRetell + 2000, Wide::None),
          poll(2 * kRetell, {news(Kind::FullAgain, {}, 1)})}},
        {"a full disk again soon that lasts is told while it lasts",
         {wide(0, Wide::Full, {news(Kind::Full)}), wide(2000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)}),
          wide(5000, Wide::Full), poll(14999), poll(15000, {news(Kind::Full)}),
          wide(20000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)}), poll(kRetell + 20000)}},
        {"no room even for the bookkeeping and read-only are never folded",
         {wide(0, Wide::Full, {news(Kind::Full)}), wide(2000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)}),
          wide(5000, Wide::Full), wide(6000, Wide::Unstored, {news(Kind::Unstored)}),
          wide(7000, Wide::None, {news(Kind::LiveOver), news(Kind::SpaceBack)}),
          wide(8000, Wide::ReadOnly, {news(Kind::ReadOnly)}),
          wide(9000, Wide::None, {news(Kind::LiveOver), news(Kind::WritesBack)}),
          wide(10000, Wide::ReadOnly, {news(Kind::ReadOnly)})}},
        {"a writer failing while the file system is read-only is told when that ends",
         {wide(0, Wide::ReadOnly, {news(Kind::ReadOnly)}), fail(100, "count.ini"), fail(200, "count.ini"),
          fail(300, "count.ini"), poll(20000),
          wide(30000, Wide::None, {news(Kind::WriteFaults, {"count.ini"})}),
          over(31000, "count.ini", {news(Kind::LiveOver), news(Kind::WritesBack)})}},
        {"writers gathered when the file system turns read-only are told when that ends, if still open",
         {fail(0, "count.ini"), fail(100, "record"), over(200, "record"), wide(500, Wide::ReadOnly, {news(Kind::ReadOnly)}),
          poll(kGather),
          wide(5000, Wide::None, {news(Kind::WriteFaults, {"count.ini"})})}},
        {"the box of past faults is never ended: a flap after it ends nothing",
         toldThenOver("count.ini", 0)
             + std::vector<Step>{fail(5000, "count.ini"), over(6000, "count.ini"),
                                 poll(kGather + kRetell, {news(Kind::Repeats, {"count.ini"}, 1)}),
                                 fail(kRetell + 2000, "count.ini"), over(kRetell + 3000, "count.ini"),
                                 poll(kRetell + 13000)}},
        {"counts of several writers due together are told together",
         {fail(0, "count.ini"), fail(0, "statistics"),
          poll(kGather, {news(Kind::WriteFaults, {"count.ini", "statistics"})}),
          over(1500, "count.ini", {news(Kind::FaultsLeft, {"statistics"})}),
          over(1500, "statistics", {news(Kind::LiveOver), news(Kind::WritesBack)}), fail(2000, "statistics"),
          over(2500, "statistics"), fail(3000, "count.ini"), over(3500, "count.ini"), fail(4000, "count.ini"),
          over(4500, "count.ini"),
          poll(kGather + kRetell, {news(Kind::Repeats, {"statistics", "count.ini"}, 3)})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskTelling telling;
        int index = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++) + " at " + std::to_string(s.t) + " ms");
            switch (s.op) {
            case Op::Fail:
                telling.failed(s.arg, s.t);
                break;
            case Op::Over:
                telling.over(s.arg, s.t);
                break;
            case Op::Wide:
                telling.setWide(s.wide, s.t);
                break;
            case Op::Held:
                telling.held(s.arg);
                break;
            case Op::Written:
                telling.written(s.arg);
                break;
            case Op::Poll:
                telling.poll(s.t);
                break;
            }
            const QVector<DiskNews> got = telling.take();
            const std::vector<DiskNews> have(got.begin(), got.end());
            EXPECT_EQ(describe(have), describe(s.news));
        }
    }
}

// The clock the telling asks for: the gathering's end, the next lasting
// check or count due.
TEST(DiskTelling, AsksForTheClockOnlyWhileSomethingWaitsOnIt)
{
    DiskTelling telling;
    EXPECT_EQ(telling.nextDueMs(), -1);
    telling.failed("count.ini", 0);
    EXPECT_EQ(telling.nextDueMs(), kGather) << "gathered: told at the gathering's end";
    telling.poll(kGather);
    EXPECT_EQ(telling.nextDueMs(), -1) << "told: nothing waits";
    telling.over("count.ini", 2000);
    telling.failed("count.ini", 3000);
    EXPECT_EQ(telling.nextDueMs(), 3000 + DiskTelling::kLastingMs) << "counted and open: its lasting check";
    telling.over("count.ini", 4000);
    EXPECT_EQ(telling.nextDueMs(), kGather + kRetell) << "counted: told when the interval since its telling has passed";
    telling.setWide(DiskTelling::Wide::Full, 5000);
    telling.setWide(DiskTelling::Wide::None, 6000);
    telling.setWide(DiskTelling::Wide::Full, 7000);
    EXPECT_EQ(telling.nextDueMs(), 7000 + DiskTelling::kLastingMs) << "a full disk counted: its lasting check";
    telling.setWide(DiskTelling::Wide::None, 8000);
    EXPECT_EQ(telling.nextDueMs(), kGather + kRetell);
    telling.take();
    telling.poll(kGather + kRetell);
    EXPECT_EQ(telling.take().size(), 1);
    EXPECT_EQ(telling.nextDueMs(), 5000 + kRetell) << "the full disk's count";
    telling.poll(5000 + kRetell);
    EXPECT_EQ(telling.take().size(), 1);
    EXPECT_EQ(telling.nextDueMs(), -1);
}

} // namespace
