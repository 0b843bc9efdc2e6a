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

// Tells every open subject: the live box names them, a record says so.
void DiskTelling::tellFaults(qint64 nowMs)
{
    for (Subject& s : subjects_)
        if (s.open)
            markTold(s, nowMs);
    push(DiskNews::Kind::WriteFaults, toldOpen());
    live_ = DiskNews::Kind::WriteFaults;
    returnOwed_ = true;
}

void DiskTelling::setWide(Wide wide, qint64 nowMs)
{
    if (wide == wide_)
        return;
    const Wide before = wide_;
    wide_ = wide;
    if (wide != Wide::None) {
        // Told at once, whatever was told before.
        push(kindOf(wide));
        live_ = kindOf(wide);
        if (wide == Wide::ReadOnly)
            returnOwed_ = true;
        return;
    }
    // The file system takes writes again. Writers' faults still open are
    // news now (kept, untold, while the state was shown).
    if (anyOpen()) {
        tellFaults(nowMs);
        return;
    }
    push(DiskNews::Kind::LiveOver);
    live_ = DiskNews::Kind::None;
    if (before == Wide::Full || before == Wide::Unstored) {
        push(DiskNews::Kind::SpaceBack);
        returnOwed_ = false;
        heldEver_ = !heldNow_.isEmpty();
        return;
    }
    returnIfDue();
}

bool DiskTelling::failed(const QString& subject, qint64 nowMs)
{
    Subject& s = subjects_[subject];
    if (s.open) {
        ++s.failsInRow;
        // A fault that lasts is told while it lasts, folded or not.
        if (!s.told && wide_ == Wide::None && s.failsInRow >= kLastingWrites) {
            tellFaults(nowMs);
            return true;
        }
        return false;
    }
    s.open = true;
    s.openedMs = nowMs;
    s.failsInRow = 1;
    s.told = false;
    s.countedNow = false;
    s.order = ++opened_;
    if (wide_ != Wide::None)
        return false; // told when the file system's state ends
    if (s.toldMs < 0 || nowMs - s.toldMs >= retellMs_) {
        tellFaults(nowMs);
        return true;
    }
    // Again soon after it was told: counted (told when it lasts, or with
    // the count once the interval has passed).
    ++s.counted;
    s.countedNow = true;
    if (s.dueMs < 0)
        s.dueMs = s.toldMs + retellMs_;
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
    it->failsInRow = 0;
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
    heldEver_ = true;
}

void DiskTelling::written(const QString& name)
{
    if (!heldNow_.remove(name))
        return;
    if (returnOwed_)
        returnIfDue();
    else if (heldNow_.isEmpty())
        heldEver_ = false; // held and written with nothing told: nothing to say
}

// The return, once no fault is open and what was held is written.
void DiskTelling::returnIfDue()
{
    if (!returnOwed_ || wide_ != Wide::None || anyOpen())
        return;
    if (heldEver_ && !heldNow_.isEmpty())
        return; // told once the held bookkeeping is written
    push(heldEver_ ? DiskNews::Kind::HeldWritten : DiskNews::Kind::WritesBack);
    returnOwed_ = false;
    heldEver_ = false;
}

void DiskTelling::poll(qint64 nowMs)
{
    // Faults open for kLastingMs without being told.
    if (wide_ == Wide::None) {
        const bool lasting = std::any_of(subjects_.cbegin(), subjects_.cend(), [&](const Subject& s) {
            return s.open && !s.told && nowMs - s.openedMs >= kLastingMs;
        });
        if (lasting)
            tellFaults(nowMs);
    }
    // Counted faults whose interval has passed: told together.
    QVector<std::pair<quint64, QString>> due;
    int count = 0;
    for (auto it = subjects_.begin(); it != subjects_.end(); ++it) {
        Subject& s = it.value();
        if (s.counted <= 0 || s.dueMs < 0 || s.dueMs > nowMs)
            continue;
        due.append({s.order, it.key()});
        count += s.counted;
        s.counted = 0;
        s.countedNow = false;
        s.dueMs = -1;
        s.toldMs = nowMs;
    }
    if (due.isEmpty())
        return;
    std::sort(due.begin(), due.end());
    QStringList names;
    for (const auto& d : due)
        names << d.second;
    push(DiskNews::Kind::Repeats, names, count);
}

qint64 DiskTelling::nextDueMs() const
{
    qint64 next = -1;
    const auto consider = [&next](qint64 t) {
        if (next < 0 || t < next)
            next = t;
    };
    for (const Subject& s : subjects_) {
        if (s.open && !s.told && wide_ == Wide::None)
            consider(s.openedMs + kLastingMs);
        if (s.counted > 0 && s.dueMs >= 0)
            consider(s.dueMs);
    }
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
