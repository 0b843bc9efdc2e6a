// What goes from a full stick for a new picture, in which order, and how
// much: a stick of a table (days, pictures of each kind with their times and
// sizes) stands in for the disk.

#include "storage/images/StickRoom.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <algorithm>

namespace {

using storage::StickRoom;

constexpr qint64 kKiB = 1024;

struct FakePicture {
    QString day;
    bool ng;
    QString name;
    qint64 modified;
    qint64 bytes;
    bool linked = false; // a second name of a file kept: its removal gives no room
    bool stuck = false;  // cannot be removed
};

class FakeStick : public StickRoom::Stick {
public:
    FakeStick(QVector<FakePicture> pictures, qint64 free) : files_(std::move(pictures))
    {
        capacity_ = free + used();
    }
    static QString pathOf(const FakePicture& p)
    {
        return QStringLiteral("/stick/%1/camera1/detect1/%2/%3.jpg").arg(p.day, p.ng ? "NG" : "OK", p.name);
    }
    static QString label(const FakePicture& p) { return p.day.right(4) + (p.ng ? "/NG/" : "/OK/") + p.name; }
    void add(const FakePicture& picture) { files_.append(picture), capacity_ += picture.bytes; }
    // A new picture takes room without being counted in the capacity.
    void take(qint64 bytes) { capacity_ -= bytes; }
    qint64 free() const { return capacity_ - used(); }

    QStringList days() override
    {
        QStringList all;
        for (const FakePicture& p : files_)
            if (!all.contains(p.day))
                all << p.day;
        for (const QString& day : emptyDays)
            if (!all.contains(day))
                all << day;
        std::sort(all.begin(), all.end());
        return all;
    }
    QVector<StickRoom::Picture> pictures(const QString& day, bool ng) override
    {
        QVector<StickRoom::Picture> found;
        for (const FakePicture& p : files_)
            if (p.day == day && p.ng == ng)
                found.append({pathOf(p), p.modified, p.bytes});
        return found;
    }
    bool room(qint64* free, qint64* cluster) override
    {
        *free = this->free();
        *cluster = 4 * kKiB;
        return true;
    }
    Removal remove(const StickRoom::Picture& picture) override
    {
        const auto it = std::find_if(files_.begin(), files_.end(),
                                     [&](const FakePicture& p) { return pathOf(p) == picture.path; });
        if (it == files_.end())
            return Removal::Skipped;
        if (it->stuck)
            return Removal::Failed;
        removed << label(*it);
        if (it->linked)
            capacity_ -= it->bytes; // its bytes stay taken
        files_.erase(it);
        return Removal::Removed;
    }
    void dayPassed(const QString& day) override
    {
        if (std::none_of(files_.cbegin(), files_.cend(), [&](const FakePicture& p) { return p.day == day; }) &&
            !daysGone.contains(day)) {
            daysGone << day;
            emptyDays.removeAll(day);
        }
    }

    QStringList removed;
    QStringList daysGone;
    QStringList emptyDays;

private:
    qint64 used() const
    {
        qint64 sum = 0;
        for (const FakePicture& p : files_)
            sum += p.bytes;
        return sum;
    }
    QVector<FakePicture> files_;
    qint64 capacity_ = 0;
};

FakePicture ok(const QString& day, const QString& name, qint64 modified, qint64 bytes = 100 * kKiB)
{
    return {day, false, name, modified, bytes};
}
FakePicture ng(const QString& day, const QString& name, qint64 modified, qint64 bytes = 100 * kKiB)
{
    return {day, true, name, modified, bytes};
}

TEST(StickRoomTest, OkPicturesGoFirstTheOldestDayFirstAndOnlyTheRoomTheNewPictureNeeds)
{
    const QString d2 = "20240302", d3 = "20240303", d4 = "20240304", d5 = "20240305", d6 = "20240306";
    FakePicture linked = ok(d4, "l", 1);
    linked.linked = true;
    FakePicture stuck = ok(d4, "s", 1);
    stuck.stuck = true;
    struct Case {
        const char* what;
        QVector<FakePicture> pictures;
        qint64 free;
        bool newNg;
        qint64 bytes; // of the new picture (of day d5)
        QStringList removed;
        bool enough;
        bool heldForNg;
        QStringList daysGone;
    };
    // The slack on a file system of 4 KiB clusters: 64 KiB.
    const std::vector<Case> cases = {
        {"a new day's first OK picture: the earlier day's oldest OK pictures, about one picture's room",
         {ng(d4, "x", 0), ok(d4, "a", 1), ng(d4, "y", 2), ok(d4, "b", 3), ok(d4, "c", 5)}, 0, false, 100 * kKiB,
         {"0304/OK/a", "0304/OK/b"}, true, false, {}},
        {"a new day's first NG picture: the same, OK before NG",
         {ng(d4, "x", 0), ok(d4, "a", 1), ng(d4, "y", 2), ok(d4, "b", 3), ok(d4, "c", 5)}, 0, true, 100 * kKiB,
         {"0304/OK/a", "0304/OK/b"}, true, false, {}},
        {"an NG picture: every OK picture, today's too, before the oldest NG one",
         {ng(d4, "x", 0), ok(d4, "a", 1, 50 * kKiB), ok(d5, "c", 10, 50 * kKiB), ng(d5, "z", 11)}, 0, true,
         150 * kKiB, {"0304/OK/a", "0305/OK/c", "0304/NG/x", "0305/NG/z"}, true, false, {d4}},
        {"an OK picture never takes an NG picture's room, whatever its day",
         {ng(d4, "x", 0), ok(d4, "a", 1, 50 * kKiB), ok(d5, "c", 10), ng(d5, "z", 11)}, 0, false, 100 * kKiB,
         {"0304/OK/a", "0305/OK/c"}, false, true, {}},
        {"an OK picture on a stick of NG pictures only: nothing goes",
         {ng(d3, "w", 0), ng(d4, "x", 1), ng(d5, "z", 2)}, 0, false, 100 * kKiB, {}, false, true, {}},
        {"the oldest day first, then the oldest of the day, whatever the names",
         {ok(d2, "z", 5), ok(d2, "a", 6), ok(d3, "m", 1)}, 0, false, 150 * kKiB,
         {"0302/OK/z", "0302/OK/a", "0303/OK/m"}, true, false, {d2, d3}},
        {"room enough: nothing goes", {ok(d4, "a", 1)}, 164 * kKiB, false, 100 * kKiB, {}, true, false, {}},
        {"the slack is owed too", {ok(d4, "a", 1)}, 150 * kKiB, false, 100 * kKiB, {"0304/OK/a"}, true, false, {d4}},
        {"a day after today (the clock set back) is never touched", {ok(d6, "a", 1), ok(d5, "b", 2)}, 0, false,
         100 * kKiB, {"0305/OK/b"}, false, false, {}},
        {"the picture being written is not chosen", {ok(d5, "current", 1), ok(d5, "d", 2)}, 0, false, 100 * kKiB,
         {"0305/OK/d"}, false, false, {}},
        {"an empty picture gives no room and does not end it",
         {ok(d4, "e", 0, 0), ok(d4, "a", 1), ok(d4, "b", 2)}, 0, false, 100 * kKiB,
         {"0304/OK/e", "0304/OK/a", "0304/OK/b"}, true, false, {d4}},
        {"a removal that gives no room ends it", {linked, ok(d4, "b", 2)}, 0, false, 100 * kKiB, {"0304/OK/l"},
         false, false, {}},
        {"a picture that cannot go: nothing younger goes instead", {stuck, ok(d4, "b", 2)}, 0, false, 100 * kKiB, {},
         false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStick stick(c.pictures, c.free);
        StickRoom room;
        const QString current = "/stick/" + d5 + "/camera1/detect1/OK/current.jpg";
        const StickRoom::Outcome made = room.makeRoom(stick, d5, current, c.newNg, c.bytes);
        EXPECT_EQ(stick.removed, c.removed) << stick.removed.join(" ").toStdString();
        EXPECT_EQ(made.enough, c.enough);
        EXPECT_EQ(made.heldForNg, c.heldForNg);
        EXPECT_EQ(stick.daysGone, c.daysGone) << stick.daysGone.join(" ").toStdString();
        EXPECT_EQ(made.ok + made.ng, c.removed.size());
        EXPECT_EQ(made.ng, c.removed.filter("/NG/").size());
        if (made.enough) {
            // Only the room owed, give or take the last picture that went.
            EXPECT_GE(stick.free(), c.bytes + StickRoom::slack(4 * kKiB));
            EXPECT_LT(stick.free(), c.bytes + StickRoom::slack(4 * kKiB) + 100 * kKiB);
        }
    }
}

// Over a run of pictures: the listing taken once goes on from where it was,
// and pictures written since go after the listed ones of their kind.
TEST(StickRoomTest, PicturesWrittenSinceTheListingGoAfterTheListedOnes)
{
    const QString d4 = "20240304", d5 = "20240305";
    FakeStick stick({ng(d4, "x", 0), ok(d4, "a", 1), ok(d5, "b", 10)}, 0);
    StickRoom room;
    const auto picture = [&](const QString& name, bool isNg, qint64 modified) {
        const QString current = FakeStick::pathOf({d5, isNg, name, modified, 100 * kKiB});
        const StickRoom::Outcome made = room.makeRoom(stick, d5, current, isNg, 100 * kKiB);
        if (made.enough) {
            stick.add({d5, isNg, name, modified, 100 * kKiB});
            stick.take(100 * kKiB);
            room.written(isNg);
        }
        return made;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(picture(QString("n%1").arg(i), false, 20 + i).enough) << i;
    EXPECT_EQ(stick.removed, (QStringList{"0304/OK/a", "0305/OK/b", "0305/OK/n0", "0305/OK/n1"}));
    // Today's newest OK picture and the NG pictures are left: an NG picture
    // takes the OK one's room first, then the earlier day's NG one's.
    EXPECT_TRUE(picture("g0", true, 30).enough);
    EXPECT_EQ(stick.removed.mid(4), QStringList{"0305/OK/n2"});
    EXPECT_TRUE(picture("g1", true, 31).enough);
    EXPECT_EQ(stick.removed.mid(5), QStringList{"0304/NG/x"});
    EXPECT_EQ(stick.daysGone, QStringList{d4});
    // An OK picture now finds only NG pictures.
    EXPECT_TRUE(picture("n3", false, 32).heldForNg);
    EXPECT_EQ(stick.removed.size(), 6);
}

// The write failed for lack of room all the same: one picture that gives room
// goes, not more.
TEST(StickRoomTest, OneMoreTakesOnePictureThatGivesRoom)
{
    const QString d4 = "20240304", d5 = "20240305";
    FakeStick stick({ok(d4, "e", 0, 0), ok(d4, "a", 1), ok(d4, "b", 2)}, 500 * kKiB);
    StickRoom room;
    const StickRoom::Outcome made = room.oneMore(stick, d5, "/stick/new.jpg", false);
    EXPECT_TRUE(made.enough);
    EXPECT_EQ(stick.removed, (QStringList{"0304/OK/e", "0304/OK/a"}));
}

} // namespace
