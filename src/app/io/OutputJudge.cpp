#include "app/io/OutputJudge.h"

OutputJudge::Verdict OutputJudge::judge(int echo, int wanted, qint64 nowMs, int refuseAfterMs)
{
    const int before = refusing_;
    qint64 longest = 0;
    for (int k = 0; k < kOutputs; ++k) {
        const int bit = 1 << k;
        if ((echo ^ wanted) & bit) {
            if (refusing_ & bit) {
                // What it shows on its own while it refuses.
                kept_ = (kept_ & ~bit) | (echo & bit);
                continue;
            }
            if (since_[k] < 0) {
                since_[k] = nowMs;
                continue;
            }
            if (nowMs - since_[k] >= refuseAfterMs) {
                refusing_ |= bit;
                kept_ = (kept_ & ~bit) | (echo & bit);
                if (nowMs - since_[k] > longest)
                    longest = nowMs - since_[k];
            }
            continue;
        }
        since_[k] = -1;
        // Agreeing on a level it did not keep: seen to follow.
        if ((refusing_ & bit) && ((echo ^ kept_) & bit))
            refusing_ &= ~bit;
    }
    if (refusing_ == before)
        return Verdict::None;
    if (before == 0) {
        differedMs_ = longest;
        return Verdict::Refused;
    }
    if (refusing_ == 0) {
        differedMs_ = 0;
        return Verdict::Applied;
    }
    return Verdict::Changed;
}

void OutputJudge::forget()
{
    restartTiming();
    refusing_ = 0;
    kept_ = 0;
    differedMs_ = 0;
}

void OutputJudge::restartTiming()
{
    for (qint64& s : since_)
        s = -1;
}
