#include "app/io/Rises.h"

#include "app/io/IOThread.h"

#include <algorithm>

namespace {

constexpr int kOutMask = 0x1FF; // outputs 0..8
constexpr int kSpare = 3;       // the input that may stand in for another

bool channel(int ch) { return ch >= 0 && ch < RiseCycle::kChannels; }

} // namespace

namespace riserule {

RiseFate fate(const RiseCycle& cycle, int ch)
{
    if (!channel(ch))
        return RiseFate::Drop;
    if (!cycle.busy)
        return RiseFate::Take;
    return (cycle.waited >> ch & 1) ? RiseFate::Keep : RiseFate::Drop;
}

int cut(const RiseCycle& cycle, int ch)
{
    if (!channel(ch) || cycle.filtered || !cycle.scanRuns || (cycle.shielded >> ch & 1))
        return 0;
    if (fate(cycle, ch) == RiseFate::Drop)
        return 0;
    return cycle.cuts[size_t(ch)];
}

} // namespace riserule

void RiseLedger::take(int rose, const quint64 counts[kInputs], int spareFor)
{
    for (int k = 0; k < kInputs; ++k) {
        if (!(rose >> k & 1))
            continue;
        takenInputs_[k] |= 1 << k;
        takenCount_[k][0] = std::max(takenCount_[k][0], counts[k]);
        if (k == kSpare && spareFor >= 0 && spareFor < kInputs && spareFor != kSpare) {
            takenInputs_[spareFor] |= 1 << kSpare;
            takenCount_[spareFor][1] = std::max(takenCount_[spareFor][1], counts[kSpare]);
        }
    }
}

void RiseLedger::look(int ch)
{
    if (ch < 0 || ch >= kInputs)
        return;
    const int inputs = takenInputs_[ch];
    if (inputs >> ch & 1)
        looked_[ch] = std::max(looked_[ch], takenCount_[ch][0]);
    if (ch != kSpare && (inputs >> kSpare & 1))
        looked_[kSpare] = std::max(looked_[kSpare], takenCount_[ch][1]);
    // Kept, these inputs hold until the kept rise is released.
    if (keptInputs_[ch] != 0)
        keptInputs_[ch] |= inputs;
    lastLooked_[ch] = inputs;
    takenInputs_[ch] = 0;
    takenCount_[ch][0] = takenCount_[ch][1] = 0;
}

void RiseLedger::keep(int ch)
{
    if (ch < 0 || ch >= kInputs)
        return;
    // A rise seen by its level alone holds its own input's cut.
    keptInputs_[ch] |= lastLooked_[ch] | (1 << ch);
}

void RiseLedger::release(int ch)
{
    if (ch >= 0 && ch < kInputs)
        keptInputs_[ch] = 0;
}

void RiseLedger::clear()
{
    std::fill(std::begin(takenInputs_), std::end(takenInputs_), 0);
    std::fill(std::begin(keptInputs_), std::end(keptInputs_), 0);
    std::fill(std::begin(lastLooked_), std::end(lastLooked_), 0);
    for (auto& c : takenCount_)
        c[0] = c[1] = 0;
}

bool RiseLedger::answer(quint64 answered[kInputs])
{
    int held = 0;
    for (int ch = 0; ch < kInputs; ++ch)
        held |= keptInputs_[ch];
    bool more = false;
    for (int k = 0; k < kInputs; ++k) {
        if ((held >> k & 1) || answered[k] >= looked_[k])
            continue;
        answered[k] = looked_[k];
        more = true;
    }
    return more;
}

bool EdgeHolds::hold(int rose)
{
    bool any = false;
    for (int k = 0; k < kInputs; ++k) {
        const int mask = gEdgeCut.mask[k] & kOutMask;
        if (!(rose >> k & 1) || mask == 0)
            continue;
        mask_[k] = mask;
        level_[k] = gEdgeCut.level[k] & mask;
        upTo_[k] = ++gEdgeCuts[k];
        any = true;
    }
    return any;
}

int EdgeHolds::apply(int word)
{
    for (int k = 0; k < kInputs; ++k) {
        if (mask_[k] == 0)
            continue;
        // Answered: the GUI thread's word says what the cycle made of it.
        if (gEdgeAnswered[k] >= upTo_[k]) {
            mask_[k] = level_[k] = 0;
            continue;
        }
        word = (word & ~mask_[k]) | level_[k];
    }
    return word;
}

void EdgeHolds::drop()
{
    for (int k = 0; k < kInputs; ++k)
        mask_[k] = level_[k] = 0;
}
