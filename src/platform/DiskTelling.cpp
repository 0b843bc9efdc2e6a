#include "platform/DiskTelling.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

DiskNews::Kind kindOf(DiskTelling::Wide wide)
{
    switch (wide) {
    case DiskTelling::Wide::Full:
        return DiskNews::Kind::Full;
    case DiskTelling::Wide::Unstored:
        return DiskNews::Kind::Unstored;
    case DiskTelling::Wide::ReadOnly:
        return DiskNews::Kind::ReadOnly;
    case DiskTelling::Wide::None:
        break;
    }
    return DiskNews::Kind::None;
}

} // namespace

void DiskTelling::setRetellInterval(int ms)
{
    retellMs_ = ms < 0 ? 0 : ms;
    for (Subject& s : subjects_)
        if (s.counted > 0)
            s.dueMs = s.toldMs + retellMs_;
    if (full_.counted > 0)
        full_.dueMs = full_.toldMs + retellMs_;
}

void DiskTelling::push(DiskNews::Kind kind, const QStringList& names, int count)
{
    DiskNews n;
    n.kind = kind;
    n.names = names;
    n.count = count;
    news_.append(n);
}

bool DiskTelling::anyOpen() const
{
    return std::any_of(subjects_.cbegin(), subjects_.cend(), [](const Subject& s) { return s.open; });
}

// The subjects whose fault is open and told, in the order they began.
QStringList DiskTelling::toldOpen() const
{
    QVector<std::pair<quint64, QString>> open;
    for (auto it = subjects_.cbegin(); it != subjects_.cend(); ++it)
        if (it->open && it->told)
            open.append({it->order, it.key()});
    std::sort(open.begin(), open.end());
    QStringList names;
    for (const auto& o : open)
        names << o.second;
    return names;
}

void DiskTelling::markTold(Subject& s, qint64 nowMs)
{
    s.told = true;
    // This opening is told now: it is no longer among the counted ones.
    if (s.countedNow) {
        s.countedNow = false;
        if (--s.counted <= 0) {
            s.counted = 0;
            s.dueMs = -1;
        }
    }
    s.toldMs = nowMs;
}

// An opening soon after the last telling: counted, told with the others
// once the retell interval since that telling has passed.
void DiskTelling::count(Subject& s)
{
    ++s.counted;
    s.countedNow = true;
    if (s.dueMs < 0)
        s.dueMs = s.toldMs + retellMs_;
}

// Tells every open subject and every one gathered: one record names them
// all, the live box what is still open.
void DiskTelling::tellFaults(qint64 nowMs)
{
    QVector<std::pair<quint64, QString>> named;
    for (auto it = subjects_.begin(); it != subjects_.end(); ++it) {
        Subject& s = it.value();
        if (!s.open && !s.gathered)
            continue;
        named.append({s.order, it.key()});
        s.gathered = false;
        markTold(s, nowMs);
        s.told = s.open; // one over already is in the record, not in the box
    }
    gatherDueMs_ = -1;
    std::sort(named.begin(), named.end());
    QStringList names;
    for (const auto& n : named)
        names << n.second;
    push(DiskNews::Kind::WriteFaults, names);
    live_ = DiskNews::Kind::WriteFaults;
    returnOwed_ = true;
    const QStringList left = toldOpen();
    if (left.isEmpty()) {
        push(DiskNews::Kind::LiveOver);
        live_ = DiskNews::Kind::None;
        returnIfDue();
    } else if (left != names) {
        push(DiskNews::Kind::FaultsLeft, left);
    }
}

// Tells the file system's state now; a full one counts as told then.
void DiskTelling::tellWide(qint64 nowMs)
{
    const DiskNews::Kind kind = kindOf(wide_);
    push(kind);
    live_ = kind;
    if (wide_ == Wide::ReadOnly) {
        returnOwed_ = true;
        return;
    }
    if (!full_.open) {
        full_.open = true;
        full_.openedMs = nowMs;
    }
    markTold(full_, nowMs);
}

void DiskTelling::setWide(Wide wide, qint64 nowMs)
{
    if (wide == wide_)
        return;
    const Wide before = wide_;
    wide_ = wide;
    const bool wasFull = before == Wide::Full || before == Wide::Unstored;
    if (wide != Wide::None) {
        if (before == Wide::None) {
            // The writers' faults are kept while the state lasts: those
            // still open are told when it ends.
            gatherDueMs_ = -1;
            for (Subject& s : subjects_)
                s.gathered = false;
        }
        if (wide == Wide::ReadOnly) {
            full_.open = false;
            full_.told = false;
        } else if (before == Wide::None && wide == Wide::Full) {
            full_.open = true;
            full_.openedMs = nowMs;
            full_.told = false;
            full_.countedNow = false;
            // Full again soon after a full disk was told: counted (told
            // when it lasts, or with the count once the interval has
            // passed).
            if (full_.toldMs >= 0 && nowMs - full_.toldMs < retellMs_) {
                count(full_);
                return;
            }
        }
        // Told at once: a beginning not folded, or a change of kind.
        tellWide(nowMs);
        return;
    }
    // The file system takes writes again.
    const bool fullTold = wasFull && full_.told;
    full_.open = false;
    full_.told = false;
    full_.countedNow = false;
    // Writers' faults still open are news now (kept, untold, while the
    // state lasted).
    if (anyOpen()) {
        tellFaults(nowMs);
        return;
    }
    if (wasFull && !fullTold)
        return; // a full disk that was counted ends untold
    push(DiskNews::Kind::LiveOver);
    live_ = DiskNews::Kind::None;
    if (wasFull) {
        push(DiskNews::Kind::SpaceBack);
        returnOwed_ = false;
        QStringList still;
        for (const QString& name : qAsConst(heldSince_))
            if (heldNow_.contains(name))
                still << name;
        heldSince_ = still;
        return;
    }
    returnIfDue();
}

bool DiskTelling::failed(const QString& subject, qint64 nowMs)
{
    Subject& s = subjects_[subject];
    // Already open: its telling (or its count) stands. How long it lasts,
    // not how often its writer tries, makes it lasting.
    if (s.open)
        return false;
    s.open = true;
    s.openedMs = nowMs;
    s.told = false;
    s.countedNow = false;
    s.order = ++opened_;
    if (wide_ != Wide::None)
        return false; // told when the file system's state ends
    if (s.gathered)
        return false; // over and again within the gathering: told with it
    if (s.toldMs < 0 || nowMs - s.toldMs >= retellMs_) {
        // A new cause: told with every other that begins meanwhile.
        s.gathered = true;
        if (gatherDueMs_ < 0)
            gatherDueMs_ = nowMs + kGatherMs;
        return true;
    }
    // Again soon after it was told: counted (told when it lasts, or with
    // the count once the interval has passed).
    count(s);
    return false;
}

bool DiskTelling::over(const QString& subject, qint64 nowMs)
{
    Q_UNUSED(nowMs);
    auto it = subjects_.find(subject);
    if (it == subjects_.end() || !it->open)
        return false;
    const bool wasTold = it->told;
    it->open = false;
    it->told = false;
    it->countedNow = false;
    if (wasTold && live_ == DiskNews::Kind::WriteFaults) {
        const QStringList left = toldOpen();
        if (left.isEmpty()) {
            push(DiskNews::Kind::LiveOver);
            live_ = DiskNews::Kind::None;
        } else {
            push(DiskNews::Kind::FaultsLeft, left);
        }
    }
    returnIfDue();
    return wasTold;
}

void DiskTelling::held(const QString& name)
{
    heldNow_.insert(name);
    if (!heldSince_.contains(name))
        heldSince_ << name;
}

void DiskTelling::written(const QString& name)
{
    if (!heldNow_.remove(name))
        return;
    if (returnOwed_)
        returnIfDue();
    else if (heldNow_.isEmpty())
        heldSince_.clear(); // held and written with nothing told: nothing to say
}

// The return, once no fault is open and what was held is written.
void DiskTelling::returnIfDue()
{
    if (!returnOwed_ || wide_ != Wide::None || anyOpen() || gatherDueMs_ >= 0)
        return;
    if (!heldNow_.isEmpty())
        return; // told once the held bookkeeping is written
    push(heldSince_.isEmpty() ? DiskNews::Kind::WritesBack : DiskNews::Kind::HeldWritten, heldSince_);
    returnOwed_ = false;
    heldSince_.clear();
}

void DiskTelling::poll(qint64 nowMs)
{
    if (wide_ == Wide::None) {
        // The gathering's end, or faults open for kLastingMs untold.
        const bool gathered = gatherDueMs_ >= 0 && nowMs >= gatherDueMs_;
        const bool lasting = std::any_of(subjects_.cbegin(), subjects_.cend(), [&](const Subject& s) {
            return s.open && !s.told && nowMs - s.openedMs >= kLastingMs;
        });
        if (gathered || lasting)
            tellFaults(nowMs);
    } else if (wide_ == Wide::Full && full_.open && !full_.told && nowMs - full_.openedMs >= kLastingMs) {
        tellWide(nowMs);
    }
    // Counted faults whose interval has passed: told together.
    QVector<std::pair<quint64, QString>> due;
    int times = 0;
    for (auto it = subjects_.begin(); it != subjects_.end(); ++it) {
        Subject& s = it.value();
        if (s.counted <= 0 || s.dueMs < 0 || s.dueMs > nowMs)
            continue;
        due.append({s.order, it.key()});
        times += s.counted;
        s.counted = 0;
        s.countedNow = false;
        s.dueMs = -1;
        s.toldMs = nowMs;
    }
    if (!due.isEmpty()) {
        std::sort(due.begin(), due.end());
        QStringList names;
        for (const auto& d : due)
            names << d.second;
        push(DiskNews::Kind::Repeats, names, times);
    }
    if (full_.counted > 0 && full_.dueMs >= 0 && full_.dueMs <= nowMs) {
        push(DiskNews::Kind::FullAgain, {}, full_.counted);
        full_.counted = 0;
        full_.countedNow = false;
        full_.dueMs = -1;
        full_.toldMs = nowMs;
    }
}

qint64 DiskTelling::nextDueMs() const
{
    qint64 next = -1;
    const auto consider = [&next](qint64 t) {
        if (next < 0 || t < next)
            next = t;
    };
    if (wide_ == Wide::None && gatherDueMs_ >= 0)
        consider(gatherDueMs_);
    for (const Subject& s : subjects_) {
        if (s.open && !s.told && wide_ == Wide::None)
            consider(s.openedMs + kLastingMs);
        if (s.counted > 0 && s.dueMs >= 0)
            consider(s.dueMs);
    }
    if (wide_ == Wide::Full && full_.open && !full_.told)
        consider(full_.openedMs + kLastingMs);
    if (full_.counted > 0 && full_.dueMs >= 0)
        consider(full_.dueMs);
    return next;
}

QVector<DiskNews> DiskTelling::take()
{
    QVector<DiskNews> out;
    out.swap(news_);
    return out;
}

void DiskTelling::reset() { *this = DiskTelling(); }

} // namespace platform
