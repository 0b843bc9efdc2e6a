#include "app/io/OutputJudge.h"

OutputJudge::Verdict OutputJudge::judge(int echo, int wanted, qint64 nowMs)
{
    const int before = refusing_;
    // An output of a counted episode refused again, or kept a refused level
    // from a level held long: the episode lasts.
    bool lasting = false;
    for (int k = 0; k < kOutputs; ++k) {
        const int bit = 1 << k;
        const int level = (wanted & bit) ? 1 : 0;
        const bool shows = ((echo ^ wanted) & bit) == 0;
        Line& l = lines_[k];
        if (level != l.asked) {
            l.asked = level;
            l.askAt = -1;
            l.ask = Ask::Open;
            l.differAt = -1;
        }
        if (l.askAt < 0) {
            l.askAt = nowMs;
            l.askEchoes = 0;
        }
        ++l.askEchoes;
        if (shows) {
            l.differAt = -1;
        } else {
            if (l.differAt < 0) {
                l.differAt = nowMs;
                l.differEchoes = 0;
            }
            ++l.differEchoes;
        }
        // Not shown for the whole answer time, since the ask or since it
        // left the level asked.
        const bool notShown = !shows && nowMs - l.differAt >= timing_.answerMs
                              && l.differEchoes >= timing_.answerEchoes;

        if (!(refusing_ & bit)) {
            if (shows) {
                if (l.ask == Ask::Open)
                    l.ask = Ask::Shown;
                continue;
            }
            if (!notShown)
                continue;
            refusing_ |= bit;
            kept_ = (kept_ & ~bit) | (echo & bit);
            l.ask = Ask::Refused;
            differedMs_ = nowMs - l.differAt;
            continue;
        }

        if (!shows) {
            // What it shows on its own while it refuses.
            kept_ = (kept_ & ~bit) | (echo & bit);
            if (l.ask == Ask::Open && notShown) {
                l.ask = Ask::Refused;
                lasting = true;
            } else if (l.ask == Ask::Refused && nowMs - l.differAt >= timing_.heldMs) {
                lasting = true;
            }
            continue;
        }
        // Shown in one of the first echoes that answer polls sent after the
        // word: a board that applies what it is sent shows it in the first.
        const bool prompt = l.ask == Ask::Open && l.askEchoes <= timing_.answerEchoes;
        if (l.ask == Ask::Open)
            l.ask = Ask::Shown;
        // Agreeing on the level it keeps proves nothing.
        if (((echo ^ kept_) & bit) == 0)
            continue;
        if (prompt || nowMs - l.askAt >= timing_.heldMs)
            refusing_ &= ~bit;
    }

    if (refusing_ == before && !lasting)
        return Verdict::None;
    if (before == 0) {
        if (toldAt_ >= 0 && nowMs - toldAt_ < timing_.foldMs) {
            told_ = false;
            ++untold_;
            return Verdict::Counted;
        }
        told_ = true;
        toldAt_ = nowMs;
        return Verdict::Refused;
    }
    if (refusing_ == 0) {
        const bool wasTold = told_;
        told_ = false;
        return wasTold ? Verdict::Applied : Verdict::Lapsed;
    }
    if (lasting && !told_) {
        // Counted at its begin; told now instead.
        told_ = true;
        toldAt_ = nowMs;
        if (untold_ > 0)
            --untold_;
        return Verdict::Refused;
    }
    return refusing_ == before ? Verdict::None : Verdict::Changed;
}

int OutputJudge::repeatsDue(qint64 nowMs)
{
    if (untold_ == 0 || toldAt_ < 0 || nowMs - toldAt_ < timing_.foldMs)
        return 0;
    const int n = untold_;
    untold_ = 0;
    toldAt_ = nowMs;
    // An episode open now is told by this: its end is told.
    if (refusing_ != 0)
        told_ = true;
    return n;
}

void OutputJudge::forget()
{
    for (Line& l : lines_)
        l = Line();
    refusing_ = 0;
    kept_ = 0;
    differedMs_ = 0;
    told_ = false;
    toldAt_ = -1;
    untold_ = 0;
}

void OutputJudge::restartTiming()
{
    for (Line& l : lines_) {
        l.askAt = -1;
        l.differAt = -1;
    }
}
