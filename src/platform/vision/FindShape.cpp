#include "platform/vision/FindShape.h"
#include "platform/vision/FullMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace {

constexpr double kEps = 1e-6;
constexpr int kMinTemplateSide = 16;
// Shorter template side below which the angle is settled at full resolution.
constexpr int kMinPolishSide = 64;
constexpr double kPi = 3.14159265358979323846;
// Pixels converted to float beyond the scored windows (see floatWindow).
constexpr int kFloatMargin = 8;

bool isGrey(const cv::Mat& m) { return !m.empty() && m.type() == CV_8UC1; }

// Offset of the vertex of the parabola through (-1, a), (0, b), (1, c),
// limited to half a step; 0 when b is not a peak.
double parabolaPeak(double a, double b, double c)
{
    const double d = a - 2.0 * b + c;
    if (d >= -kEps || b < a || b < c)
        return 0.0;
    return std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
}

} // namespace

void FindShape::Clear()
{
    levels_.clear();
    turned_.clear();
    turnedBytes_ = 0;
    angleRange_ = 0;
    fineStep_ = 1.0;
    refX_ = refY_ = centreX_ = centreY_ = 0;
    valid_ = false;
}

void FindShape::prepare(const cv::Mat& templ, const cv::Mat& mask, bool full, Prepared& p)
{
    p.full = full;
    templ.convertTo(p.t0, CV_32F);
    if (full) {
        p.mf.release();
        p.count = templ.total();
        const double mean = cv::mean(templ)[0];
        cv::subtract(p.t0, cv::Scalar(mean), p.t0);
    } else {
        mask.convertTo(p.mf, CV_32F, 1.0 / 255.0);
        p.count = cv::countNonZero(mask);
        const double mean = p.count > 0 ? cv::mean(templ, mask)[0] : 0.0;
        cv::subtract(p.t0, cv::Scalar(mean), p.t0);
        cv::multiply(p.t0, p.mf, p.t0);
    }
    p.norm = std::sqrt(p.t0.dot(p.t0));
}

bool FindShape::CreateShape(const cv::Mat& templ, double, int, int angleRange, int refX, int refY, bool, int,
                            const cv::Mat& mask, int locateAccuracy, int pyramidLayers)
{
    Clear();
    if (!isGrey(templ))
        return false;
    if (!mask.empty() && (!isGrey(mask) || mask.size() != templ.size()))
        return false;
    try {
        Level base;
        base.templ = templ.clone();
        // A mask that takes in every pixel is the shared full mask of its
        // size on every level, not a copy per model.
        base.full = mask.empty() || vision::isFullMask(mask);
        if (base.full)
            base.mask = vision::fullMask(templ.size());
        else
            cv::compare(mask, 0, base.mask, cv::CMP_NE);
        centreX_ = templ.cols / 2;
        centreY_ = templ.rows / 2;
        base.centre = cv::Point2f(float(centreX_), float(centreY_));
        prepare(base.templ, base.mask, base.full, base.upright);
        if (base.upright.count < 1 || base.upright.norm < kEps)
            return false;  // nothing to correlate with
        levels_.push_back(base);

        const int wanted = std::clamp(pyramidLayers, 1, 10);
        for (int l = 1; l < wanted; ++l) {
            const Level& prev = levels_.back();
            Level next;
            cv::pyrDown(prev.templ, next.templ);
            if (std::min(next.templ.cols, next.templ.rows) < kMinTemplateSide)
                break;
            if (prev.full) {
                next.mask = vision::fullMask(next.templ.size());
                next.full = true;
            } else {
                cv::resize(prev.mask, next.mask, next.templ.size(), 0, 0, cv::INTER_NEAREST);
                next.full = false;
            }
            next.centre = prev.centre * 0.5f;
            prepare(next.templ, next.mask, next.full, next.upright);
            if (next.upright.count < 1 || next.upright.norm < kEps)
                break;
            levels_.push_back(next);
        }
        shareLevels(levels_);
    } catch (const std::exception&) {
        Clear();
        return false;
    }
    angleRange_ = std::clamp(angleRange, 0, 180);
    fineStep_ = 2.0 / (1.0 + std::clamp(locateAccuracy, 0, 10));
    refX_ = refX;
    refY_ = refY;
    valid_ = true;
    return true;
}

void FindShape::shareLevels(std::vector<Level>& levels)
{
    static std::mutex registryMutex;
    static std::vector<std::vector<Level>> registry;  // guarded by registryMutex
    if (levels.empty())
        return;
    auto samePicture = [](const cv::Mat& a, const cv::Mat& b) {
        if (a.data == b.data)
            return true;
        if (a.size() != b.size() || a.type() != b.type())
            return false;
        for (int y = 0; y < a.rows; ++y)
            if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
                return false;
        return true;
    };
    const Level& mine = levels.front();
    std::lock_guard<std::mutex> lock(registryMutex);
    std::vector<std::vector<Level>> kept;
    kept.reserve(registry.size() + 1);
    const std::vector<Level>* found = nullptr;
    for (std::vector<Level>& other : registry) {
        // Models no longer held outside the registry are dropped.
        const cv::Mat& t = other.front().templ;
        if (!t.u || CV_XADD(&t.u->refcount, 0) <= 1)
            continue;
        kept.push_back(other);
        const Level& first = other.front();
        if (!found && other.size() == levels.size() && first.full == mine.full && samePicture(first.templ, mine.templ)
            && (mine.full || samePicture(first.mask, mine.mask)))
            found = &kept.back();
    }
    if (found) {
        levels = *found;
    } else {
        kept.push_back(levels);
    }
    registry.swap(kept);
}

void FindShape::rotated(int level, double angle, Prepared* p, cv::Mat* templ8, cv::Mat* mask8) const
{
    const Level& L = levels_[static_cast<size_t>(level)];
    if (angle == 0.0) {
        if (p)
            *p = L.upright;
        if (templ8)
            *templ8 = L.templ;
        if (mask8)
            *mask8 = L.mask;
        return;
    }
    const auto key = std::make_pair(level, angle);
    auto it = turned_.find(key);
    Turned local;
    Turned* e = it != turned_.end() ? &it->second : &local;
    if (it == turned_.end()) {
        const cv::Mat rot = cv::getRotationMatrix2D(L.centre, angle, 1.0);
        cv::warpAffine(L.templ, local.templ, rot, L.templ.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::warpAffine(L.mask, local.mask, rot, L.mask.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        // Pixels next to the rotated canvas edge were blended with the border.
        cv::erode(local.mask, local.mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1),
                  1, cv::BORDER_CONSTANT, cv::Scalar(0));
        // 8-bit template and mask, two float planes once prepared.
        const size_t bytes = L.templ.total() * 10;
        if (turnedBytes_ + bytes <= kTurnedBytes) {
            turnedBytes_ += bytes;
            e = &turned_.emplace(key, std::move(local)).first->second;
        }
    }
    if (p) {
        if (!e->hasPrepared) {
            prepare(e->templ, e->mask, false, e->prepared);
            e->hasPrepared = true;
        }
        *p = e->prepared;
    }
    if (templ8)
        *templ8 = e->templ;
    if (mask8)
        *mask8 = e->mask;
}

double FindShape::nccAt(const cv::Mat& searchF, cv::Point pos, const Prepared& p)
{
    // Scratch for masked windows, reused between calls of this thread.
    thread_local cv::Mat im;
    const cv::Mat I = searchF(cv::Rect(pos, p.t0.size()));
    const double cross = I.dot(p.t0);
    double sumI = 0;
    double sumI2 = 0;
    if (p.full) {
        sumI = cv::sum(I)[0];
        sumI2 = I.dot(I);
    } else {
        cv::multiply(I, p.mf, im);
        sumI = cv::sum(im)[0];
        sumI2 = im.dot(I);
    }
    if (p.count < 1)
        return 0.0;
    const double var = sumI2 - sumI * sumI / p.count;
    if (var <= kEps || p.norm <= kEps)
        return 0.0;
    return cross / (p.norm * std::sqrt(var));
}

bool FindShape::Find(const cv::Mat& search, int, int* x, int* y, double* score, double* angle) const
{
    try {
        return findImpl(search, x, y, score, angle);
    } catch (const std::exception&) {
        return false;
    }
}

bool FindShape::findImpl(const cv::Mat& search, int* x, int* y, double* score, double* angle) const
{
    if (!valid_ || !isGrey(search))
        return false;
    if (search.cols < levels_[0].templ.cols || search.rows < levels_[0].templ.rows)
        return false;

    // Search pyramid, no deeper than the template pyramid and no smaller
    // than the template on any level.
    std::vector<cv::Mat> pyr;
    pyr.push_back(search);
    for (size_t l = 1; l < levels_.size(); ++l) {
        cv::Mat next;
        cv::pyrDown(pyr.back(), next);
        if (next.cols < levels_[l].templ.cols || next.rows < levels_[l].templ.rows)
            break;
        pyr.push_back(next);
    }
    // Float copies of the search levels for scoring, converted only around
    // the places scored. The copy reaches kFloatMargin beyond them on every
    // side (up to the level's edge), so a window spans whole rows of the copy
    // only when it spans whole rows of the level, and the sums over it run
    // exactly as over the whole level.
    struct FloatArea {
        cv::Rect area;
        cv::Mat f;
    };
    std::vector<FloatArea> pyrF(pyr.size());
    auto floatWindow = [&](int l, const cv::Rect& need) {
        FloatArea& fa = pyrF[static_cast<size_t>(l)];
        if (fa.f.empty() || (fa.area & need) != need) {
            const cv::Mat& level = pyr[static_cast<size_t>(l)];
            const cv::Rect want = fa.f.empty() ? need : (fa.area | need);
            fa.area = cv::Rect(want.x - kFloatMargin, want.y - kFloatMargin, want.width + 2 * kFloatMargin,
                               want.height + 2 * kFloatMargin)
                      & cv::Rect(0, 0, level.cols, level.rows);
            level(fa.area).convertTo(fa.f, CV_32F);
        }
        return fa.f(need - fa.area.tl());
    };
    auto maxPos = [&](int l) {
        const cv::Mat& level = pyr[static_cast<size_t>(l)];
        const cv::Mat& t = levels_[static_cast<size_t>(l)].templ;
        return cv::Point(level.cols - t.cols, level.rows - t.rows);
    };

    const int top = static_cast<int>(pyr.size()) - 1;
    const Level& T = levels_[static_cast<size_t>(top)];

    // Exhaustive search on the top level.
    double step = 0.0;
    std::vector<double> angles{0.0};
    if (angleRange_ > 0) {
        const double radius = 0.5 * std::hypot(double(T.templ.cols), double(T.templ.rows));
        step = std::max(fineStep_, std::atan(1.0 / std::max(radius, 1.0)) * 180.0 / kPi);
        const int n = static_cast<int>(std::ceil(2.0 * angleRange_ / step));
        angles.clear();
        for (int i = 0; i <= n; ++i)
            angles.push_back(-angleRange_ + 2.0 * angleRange_ * i / std::max(n, 1));
    }
    double best = -2.0;
    double bestAngle = 0.0;
    cv::Point pos(0, 0);
    for (const double a : angles) {
        cv::Mat t8;
        cv::Mat m8;
        bool full = T.full;
        if (a == 0.0) {
            t8 = T.templ;
            m8 = T.mask;
        } else {
            rotated(top, a, nullptr, &t8, &m8);
            full = false;
        }
        cv::Mat res;
        if (full)
            cv::matchTemplate(pyr[static_cast<size_t>(top)], t8, res, cv::TM_CCOEFF_NORMED);
        else
            cv::matchTemplate(pyr[static_cast<size_t>(top)], t8, res, cv::TM_CCOEFF_NORMED, m8);
        cv::patchNaNs(res, -1.0);
        // A window without grey variation can blow the masked score up.
        cv::threshold(res, res, 1.0001, 0.0, cv::THRESH_TOZERO_INV);
        double mx = 0;
        cv::Point loc;
        cv::minMaxLoc(res, nullptr, &mx, nullptr, &loc);
        if (mx > best) {
            best = mx;
            bestAngle = a;
            pos = loc;
        }
    }

    // Scores already taken in this search, by level, angle and position: the
    // descent and the angle walk come back to the same places (the position
    // windows of neighbouring rounds overlap), and on the large levels one
    // score costs a pass over the whole template.
    std::map<std::tuple<int, double, int, int>, double> scored;
    auto scoreAt = [&](int l, double a, cv::Point q, const Prepared& p) {
        const auto key = std::make_tuple(l, a, q.x, q.y);
        const auto it = scored.find(key);
        if (it != scored.end())
            return it->second;
        const double v = nccAt(floatWindow(l, cv::Rect(q, p.t0.size())), cv::Point(0, 0), p);
        scored.emplace(key, v);
        return v;
    };

    // Descent: +-2 pixels per level, +-1 on the full-resolution level,
    // angle +-step with the step halving down to the fine step.
    Prepared bestPrep;
    bool havePrep = false;
    auto refine = [&](int l, int radius) {
        const int maxX = maxPos(l).x;
        const int maxY = maxPos(l).y;
        std::vector<double> cand{bestAngle};
        if (angleRange_ > 0 && step > 0) {
            for (const double a : {bestAngle - step, bestAngle + step})
                if (a >= -angleRange_ - kEps && a <= angleRange_ + kEps)
                    cand.push_back(a);
        }
        double levelBest = -2.0;
        double levelAngle = bestAngle;
        cv::Point levelPos = pos;
        Prepared levelPrep;
        for (const double a : cand) {
            Prepared p;
            rotated(l, a, &p);
            cv::Point c(std::clamp(pos.x, 0, maxX), std::clamp(pos.y, 0, maxY));
            double aBest = -2.0;
            cv::Point aPos = c;
            for (int round = 0; round < 4; ++round) {
                for (int dy = -radius; dy <= radius; ++dy) {
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const cv::Point q(c.x + dx, c.y + dy);
                        if (q.x < 0 || q.y < 0 || q.x > maxX || q.y > maxY)
                            continue;
                        const double s = scoreAt(l, a, q, p);
                        if (s > aBest) {
                            aBest = s;
                            aPos = q;
                        }
                    }
                }
                if (std::abs(aPos.x - c.x) < radius && std::abs(aPos.y - c.y) < radius)
                    break;
                c = aPos;  // the peak lies on the window border: follow it
            }
            if (aBest > levelBest) {
                levelBest = aBest;
                levelAngle = a;
                levelPos = aPos;
                levelPrep = p;
            }
        }
        best = levelBest;
        bestAngle = levelAngle;
        pos = levelPos;
        if (l == 0) {
            bestPrep = levelPrep;
            havePrep = true;
        }
    };

    // The angle is settled on the half-resolution level when that level
    // still shows the template large enough (it costs a quarter of the
    // full-resolution work per angle); the full-resolution level then only
    // places the part below one pixel at that angle.
    int polish = 0;
    if (angleRange_ > 0 && top >= 1
        && std::min(levels_[1].templ.cols, levels_[1].templ.rows) >= kMinPolishSide)
        polish = 1;

    for (int l = top - 1; l >= polish; --l) {
        pos *= 2;
        if (angleRange_ > 0)
            step = std::max(fineStep_, step / 2.0);
        refine(l, l > 0 ? 2 : 1);
    }
    while (angleRange_ > 0 && step > fineStep_ + kEps) {
        step = std::max(fineStep_, step / 2.0);
        refine(polish, polish > 0 ? 2 : 1);
    }
    if (best < kMinScore) {
        if (score)
            *score = best;
        return false;
    }

    // For an angle on a level: the best whole-pixel position (+-1, following
    // the peak) and the score at the sub-pixel peak of a parabola through the
    // neighbours. Comparing angles by their sub-pixel peaks keeps the
    // half-pixel position error from biasing the angle.
    struct Peak {
        double value = -2.0;
        cv::Point pos;
        double subX = 0;
        double subY = 0;
    };
    auto peakAt = [&](int l, double a, cv::Point start) {
        const int maxX = maxPos(l).x;
        const int maxY = maxPos(l).y;
        Prepared p;
        rotated(l, a, &p);
        Peak pk;
        cv::Point c(std::clamp(start.x, 0, maxX), std::clamp(start.y, 0, maxY));
        pk.pos = c;
        for (int round = 0; round < 4; ++round) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const cv::Point q(c.x + dx, c.y + dy);
                    if (q.x < 0 || q.y < 0 || q.x > maxX || q.y > maxY)
                        continue;
                    const double v = scoreAt(l, a, q, p);
                    if (v > pk.value) {
                        pk.value = v;
                        pk.pos = q;
                    }
                }
            }
            if (pk.pos == c)
                break;
            c = pk.pos;
        }
        const double b = pk.value;
        double gain = 0;
        if (pk.pos.x > 0 && pk.pos.x < maxX) {
            const double l1 = scoreAt(l, a, pk.pos - cv::Point(1, 0), p);
            const double r1 = scoreAt(l, a, pk.pos + cv::Point(1, 0), p);
            pk.subX = parabolaPeak(l1, b, r1);
            gain += 0.25 * (r1 - l1) * pk.subX;
        }
        if (pk.pos.y > 0 && pk.pos.y < maxY) {
            const double u1 = scoreAt(l, a, pk.pos - cv::Point(0, 1), p);
            const double d1 = scoreAt(l, a, pk.pos + cv::Point(0, 1), p);
            pk.subY = parabolaPeak(u1, b, d1);
            gain += 0.25 * (d1 - u1) * pk.subY;
        }
        pk.value = b + gain;
        return pk;
    };

    // The angle: walk on by fine steps while a neighbouring angle scores
    // better, then a parabola through the three angle scores.
    Peak centre = peakAt(polish, bestAngle, pos);
    double found = bestAngle;
    if (angleRange_ > 0) {
        const double f = fineStep_;
        auto inRange = [&](double a) { return a >= -angleRange_ - kEps && a <= angleRange_ + kEps; };
        Peak lo = inRange(found - f) ? peakAt(polish, found - f, centre.pos) : Peak();
        Peak hi = inRange(found + f) ? peakAt(polish, found + f, centre.pos) : Peak();
        for (int walk = 0; walk < 8; ++walk) {
            if (lo.value > centre.value && lo.value >= hi.value && inRange(found - 2 * f)) {
                found -= f;
                hi = centre;
                centre = lo;
                lo = peakAt(polish, found - f, centre.pos);
            } else if (hi.value > centre.value && inRange(found + 2 * f)) {
                found += f;
                lo = centre;
                centre = hi;
                hi = peakAt(polish, found + f, centre.pos);
            } else {
                break;
            }
        }
        if (lo.value > -2.0 && hi.value > -2.0)
            found += f * parabolaPeak(lo.value, centre.value, hi.value);
        // The part placed at the settled angle on the full-resolution level.
        cv::Point start = centre.pos;
        if (polish > 0)
            start = cv::Point(static_cast<int>(std::lround((centre.pos.x + centre.subX) * 2.0)),
                              static_cast<int>(std::lround((centre.pos.y + centre.subY) * 2.0)));
        centre = peakAt(0, found, start);
    }
    pos = centre.pos;
    const double subX = centre.subX;
    const double subY = centre.subY;
    best = std::min(1.0, std::max(best, centre.value));
    if (score)
        *score = best;

    const double px = pos.x + subX + centreX_;
    const double py = pos.y + subY + centreY_;
    if (x)
        *x = static_cast<int>(std::lround(refX_ - px));
    if (y)
        *y = static_cast<int>(std::lround(refY_ - py));
    if (angle)
        *angle = found == 0.0 ? 0.0 : -found;
    return true;
}
