#include "storage/images/StickRoom.h"

#include <algorithm>

namespace storage {

qint64 StickRoom::slack(qint64 cluster)
{
    constexpr qint64 kKiB = 1024;
    return qBound(64 * kKiB, 8 * cluster, 1024 * kKiB);
}

StickRoom::Outcome StickRoom::makeRoom(Stick& stick, const QString& today, const QString& current, bool ng,
                                       qint64 bytes)
{
    return make(stick, today, current, ng, bytes, false);
}

StickRoom::Outcome StickRoom::oneMore(Stick& stick, const QString& today, const QString& current, bool ng)
{
    return make(stick, today, current, ng, 0, true);
}

void StickRoom::written(bool ng)
{
    ++written_[ng ? 1 : 0];
}

void StickRoom::forget()
{
    listings_[0] = Listing();
    listings_[1] = Listing();
}

StickRoom::Outcome StickRoom::make(Stick& stick, const QString& today, const QString& current, bool ng, qint64 bytes,
                                   bool oneMore)
{
    Outcome out;
    qint64 owed = -1;
    qint64 before = -1; // free bytes before a removal that should have given room
    for (;;) {
        qint64 free = 0, cluster = 0;
        if (!stick.room(&free, &cluster))
            return out;
        if (owed < 0)
            owed = oneMore ? free + 1 : bytes + slack(cluster);
        if (before >= 0 && free <= before) {
            out.gaveNoRoom = true;
            return out;
        }
        before = -1;
        if (free >= owed) {
            out.enough = true;
            return out;
        }
        bool fromNg = false;
        const Picture* next = front(stick, today, current, false);
        if (!next) {
            fromNg = true;
            next = front(stick, today, current, true);
            if (!next)
                return out;
            if (!ng) {
                out.heldForNg = true;
                return out;
            }
        }
        const Picture picture = *next;
        Listing& listing = listings_[fromNg ? 1 : 0];
        ++listing.next;
        switch (stick.remove(picture)) {
        case Stick::Removal::Removed:
            ++(fromNg ? out.ng : out.ok);
            // An empty file gives no room and does not end the making of room.
            if (picture.bytes > 0)
                before = free;
            // An earlier day's folder goes with its last picture.
            if (listing.next >= listing.pictures.size() && listing.day < today)
                stick.dayPassed(listing.day);
            break;
        case Stick::Removal::Skipped:
            break;
        case Stick::Removal::Failed:
            // A picture that cannot go: nothing younger goes instead.
            return out;
        }
    }
}

const StickRoom::Picture* StickRoom::front(Stick& stick, const QString& today, const QString& current, bool ng)
{
    const int kind = ng ? 1 : 0;
    Listing& listing = listings_[kind];
    const QString part = current + QStringLiteral(".part");
    // A listing of a day after today (the clock was set back) starts over.
    if (listing.made && listing.day > today)
        listing = Listing();
    QString day = listing.day;
    bool again = false; // the same day listed again
    for (;;) {
        if (listing.made) {
            while (listing.next < listing.pictures.size()) {
                const Picture& picture = listing.pictures.at(listing.next);
                if (picture.path != current && picture.path != part)
                    return &picture;
                ++listing.next;
            }
            // Used up. Pictures of this kind written since may lie in it:
            // the day is listed again, once.
            again = listing.writtenBefore != written_[kind];
            if (!again) {
                if (listing.day < today)
                    stick.dayPassed(listing.day);
                // The next day up to today.
                const QStringList days = stick.days();
                const auto later = std::find_if(days.cbegin(), days.cend(), [&](const QString& d) {
                    return d > listing.day && d <= today;
                });
                if (later == days.cend())
                    return nullptr;
                day = *later;
            }
        } else {
            const QStringList days = stick.days();
            if (days.isEmpty() || days.first() > today)
                return nullptr;
            day = days.first();
        }
        listing = Listing();
        listing.made = true;
        listing.day = day;
        listing.writtenBefore = written_[kind];
        listing.pictures = stick.pictures(day, ng);
        std::sort(listing.pictures.begin(), listing.pictures.end(), [](const Picture& a, const Picture& b) {
            return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
        });
    }
}

} // namespace storage
