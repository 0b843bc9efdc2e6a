#pragma once
// Making room on a full stick: what may go for a new picture, in which order,
// and how much room the picture is owed. The mirror's copy loop owns one and
// asks it before every picture; nothing else touches it (no lock).
//
// Room owed: the picture's bytes and slack(), a few clusters of the stick's
// file system (the picture's last cluster, the folders of a new day, a
// folder that grows), never a share of the stick. Pictures go until the
// stick has that much free, and not one more.
//
// Order, one rule for every day up to today (a day folder named after
// today's date, e.g. from a clock set back, is never touched):
//   1. OK pictures: the oldest day first, in a day the oldest first;
//   2. then NG pictures, in the same order (an earlier day's NG pictures
//      before today's).
// An NG picture may take the room of any of them; an OK picture only that
// of OK pictures: NG pictures (the stick may hold their only copy) go only
// for NG pictures, whatever their day. An OK picture that would need an NG
// picture to go is not written (Outcome::heldForNg).
// The picture being written is never chosen. An earlier day's folder goes
// once its last picture went.
//
// Making room ends early on a removal that gave the stick no room (a second
// name of a file kept, a file system that does not count it), on a picture
// that cannot be removed, and when the free room cannot be read (a
// read-only stick included).
//
// Between pictures the room keeps one listing per kind: of the oldest day
// that still has pictures of that kind, taken from the front. The mirror
// says what it wrote (written()): such pictures are newer than every listed
// one, and a used-up listing is made again when some were written since.

#include <QString>
#include <QStringList>
#include <QVector>

namespace storage {

class StickRoom {
public:
    struct Picture {
        QString path;
        qint64 modified = 0; // ms since the epoch
        qint64 bytes = 0;
    };

    // The stick as the room sees it.
    class Stick {
    public:
        virtual ~Stick() = default;
        // The day folders (yyyyMMdd), sorted by name.
        virtual QStringList days() = 0;
        // The pictures of one kind in a day folder, in any order.
        virtual QVector<Picture> pictures(const QString& day, bool ng) = 0;
        // Free bytes and the file system's cluster; false when unknown or
        // when nothing can be removed (read-only).
        virtual bool room(qint64* free, qint64* cluster) = 0;
        enum class Removal {
            Removed,
            Skipped, // gone or changed since it was listed: not removed
            Failed,  // it stays
        };
        virtual Removal remove(const Picture& picture) = 0;
        // An earlier day's listings are used up: its folder goes when no
        // picture is left in it.
        virtual void dayPassed(const QString& day) = 0;
    };

    struct Outcome {
        int ok = 0;              // OK pictures removed
        int ng = 0;              // NG pictures removed
        bool enough = false;     // the stick has the room owed
        bool heldForNg = false;  // an OK picture: only NG pictures could have given room
        bool gaveNoRoom = false; // a removal gave the stick no room
    };

    // Beyond a picture's bytes: 8 clusters, at least 64 KiB, at most 1 MiB.
    static qint64 slack(qint64 cluster);

    // Makes room for the picture at `current` (of day `today`, NG or OK) of
    // `bytes` bytes: pictures go until the stick has bytes + slack() free.
    Outcome makeRoom(Stick& stick, const QString& today, const QString& current, bool ng, qint64 bytes);
    // The write failed for lack of room all the same: one more picture that
    // gives room goes (as makeRoom allows).
    Outcome oneMore(Stick& stick, const QString& today, const QString& current, bool ng);
    // A picture the mirror wrote.
    void written(bool ng);
    // Another stick: every listing goes.
    void forget();

private:
    struct Listing {
        bool made = false;
        QString day;
        QVector<Picture> pictures; // oldest first
        int next = 0;
        quint64 writtenBefore = 0;
    };
    Outcome make(Stick& stick, const QString& today, const QString& current, bool ng, qint64 owed, bool oneMore);
    // The next picture of the kind that may go (listings made as needed);
    // nullptr when none.
    const Picture* front(Stick& stick, const QString& today, const QString& current, bool ng);

    Listing listings_[2]; // OK, NG
    quint64 written_[2] = {0, 0};
};

} // namespace storage
