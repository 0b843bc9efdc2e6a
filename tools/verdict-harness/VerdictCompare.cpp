#include "VerdictHarness.h"

#include "regions/CammerSingleton.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace verdict {

const char* funcName(int f)
{
    switch (f) {
    case FuncDefect:
        return "defect";
    case FuncSpot:
        return "spot";
    case FuncIgnore:
        return "ignore";
    case FuncLocate:
        return "locate";
    case FuncBlackArea:
        return "black area";
    case FuncWhiteArea:
        return "white area";
    case FuncSimilarity:
        return "similarity";
    case FuncWhiteCount:
        return "white count";
    case FuncBlackCount:
        return "black count";
    case FuncColorSpot:
        return "colour spot";
    case FuncAngle:
        return "angle";
    }
    return "unknown";
}

// Mean absolute difference over the middle of two pictures (the part of the
// picture that alignment never leaves empty).
double middleMeanDiff(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return std::numeric_limits<double>::infinity();
    if (a.empty())
        return 0.0;
    const cv::Rect mid(a.cols * 3 / 16, a.rows * 3 / 16, a.cols * 10 / 16, a.rows * 10 / 16);
    cv::Mat d;
    cv::absdiff(a(mid), b(mid), d);
    const cv::Scalar s = cv::mean(d);
    double sum = 0.0;
    for (int c = 0; c < a.channels(); ++c)
        sum += s[c];
    return sum / a.channels();
}

namespace {

bool areaFunction(int f) { return f != FuncSimilarity && f != FuncWhiteCount && f != FuncBlackCount; }

// How far a value of function f may lie beyond the range of the before
// draws (larger: the largest magnitude among the values).
int allowedFor(int f, double larger, const Tolerance& tol)
{
    if (f == FuncSimilarity)
        return tol.similarity;
    if (!areaFunction(f))
        return 0;
    return std::max(tol.area, static_cast<int>(std::ceil(tol.areaShare * larger)));
}

// The figures' entry for the values of function f.
ValueRange& kindOf(int f, Figures& fig)
{
    if (f == FuncSimilarity)
        return fig.similarity;
    return areaFunction(f) ? fig.area : fig.count;
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// The values one thing took over the before draws.
struct Span {
    double lo = 0.0;
    double hi = 0.0;

    template <typename Draws, typename Get>
    static Span of(const Draws& draws, Get get)
    {
        Span s;
        s.lo = s.hi = get(*draws.front());
        for (const auto* d : draws) {
            s.lo = std::min(s.lo, static_cast<double>(get(*d)));
            s.hi = std::max(s.hi, static_cast<double>(get(*d)));
        }
        return s;
    }
    double beyond(double x) const { return std::max({0.0, lo - x, x - hi}); }
    double larger(double x) const { return std::max({std::abs(lo), std::abs(hi), std::abs(x)}); }
    std::string text() const { return lo == hi ? number(lo) : number(lo) + " .. " + number(hi); }
};

std::string regionName(int cam, int r, int func)
{
    std::ostringstream s;
    s << "camera " << cam + 1 << " region " << r << " (" << funcName(func) << ")";
    return s.str();
}

bool samePicture(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

class Differ {
public:
    Differ(const std::string& where, std::vector<std::string>& out)
        : where_(where)
        , out_(out)
    {
    }
    template <typename T>
    void add(const std::string& what, const T& before, const T& after, const std::string& note = {})
    {
        std::ostringstream s;
        s << where_ << ", " << what << ": before " << before << ", after " << after;
        if (!note.empty())
            s << " (" << note << ")";
        out_.push_back(s.str());
    }
    void text(const std::string& what) { out_.push_back(where_ + ", " + what); }
    const std::string& where() const { return where_; }

    // After's value x against the span of the draws: noted in the figures,
    // a difference when it lies beyond by more than allowed.
    void value(const std::string& what, const Span& s, double x, double allowed, ValueRange& fig)
    {
        fig.own = std::max(fig.own, s.hi - s.lo);
        const double out = s.beyond(x);
        fig.beyond = std::max(fig.beyond, out);
        if (out > allowed)
            add(what, s.text(), number(x), "allowed " + number(allowed));
    }

private:
    std::string where_;
    std::vector<std::string>& out_;
};

// A verdict of two outcomes that differs: what, and the two.
struct Item {
    std::string what;
    std::string x;
    std::string y;
};

const char* okText(bool ok) { return ok ? "OK" : "NG"; }

// Where two outcomes of a camera (with the same regions) differ in what
// they decide.
std::vector<Item> verdictItems(int c, const CameraOutcome& x, const CameraOutcome& y)
{
    const std::string cam = "camera " + std::to_string(c + 1);
    std::vector<Item> items;
    if (x.ok != y.ok)
        items.push_back({cam + " verdict", okText(x.ok), okText(y.ok)});
    if (x.aligned != y.aligned)
        items.push_back({cam + " aligned", number(x.aligned), number(y.aligned)});
    if (x.located != y.located)
        items.push_back({cam + " located", number(x.located), number(y.located)});
    for (size_t r = 0; r < x.regionOk.size() && r < y.regionOk.size(); ++r)
        if (x.regionOk[r] != y.regionOk[r])
            items.push_back({regionName(c, static_cast<int>(r), x.funcs[r]) + " verdict", okText(x.regionOk[r] != 0),
                             okText(y.regionOk[r] != 0)});
    return items;
}

std::string listed(const std::vector<Item>& items)
{
    std::string s;
    for (const Item& i : items)
        s += (s.empty() ? "" : "; ") + i.what + " " + i.x + " / " + i.y;
    return s;
}

// Where the draws disagree among themselves on what `items` of two outcomes
// tells: one line a draw, into the figures' ties. True when any did.
template <typename Outcome, typename Items>
bool noteTies(const std::vector<const Outcome*>& draws, const std::string& where, Items items, Figures& fig)
{
    bool tie = false;
    for (size_t k = 1; k < draws.size(); ++k) {
        const std::string found = items(*draws.front(), *draws[k]);
        if (found.empty())
            continue;
        tie = true;
        fig.ties.push_back(where + ", draw " + std::to_string(k + 1) + " against draw 1: " + found);
    }
    return tie;
}

// A picture of after against the draws': no farther from any draw's than
// the draws' pictures lie from each other at the most, widened by the
// tolerance.
void comparePictures(const std::string& what, const std::vector<const CameraOutcome*>& draws, const CameraOutcome& a,
                     cv::Mat CameraOutcome::*picture, const Tolerance& tol, ValueRange& fig, double& nearestFig,
                     Differ& diff)
{
    double own = 0.0;
    for (size_t i = 0; i < draws.size(); ++i)
        for (size_t j = i + 1; j < draws.size(); ++j)
            own = std::max(own, middleMeanDiff(draws[i]->*picture, draws[j]->*picture));
    double farthest = 0.0;
    double nearest = -1.0;
    for (const CameraOutcome* b : draws) {
        const double m = middleMeanDiff(b->*picture, a.*picture);
        farthest = std::max(farthest, m);
        nearest = nearest < 0.0 ? m : std::min(nearest, m);
    }
    fig.own = std::max(fig.own, own);
    fig.beyond = std::max(fig.beyond, farthest - own);
    nearestFig = std::max(nearestFig, nearest);
    if (farthest > own + tol.meanDiff)
        diff.add(what + ", mean difference", "up to " + number(own) + " among the draws",
                 number(farthest) + " from a draw (nearest " + number(nearest) + ")");
}

const char* const kNoDraw = "those of none of the before draws, which disagree among themselves";

void compareCamera(int c, const std::vector<const CameraOutcome*>& draws, const CameraOutcome& a,
                   const Tolerance& tol, Figures& fig, Differ& diff)
{
    const std::string cam = "camera " + std::to_string(c + 1);
    const CameraOutcome& first = *draws.front();
    for (const CameraOutcome* b : draws)
        if (b->funcs != a.funcs) {
            diff.text(cam + ": not the same regions");
            return;
        }

    // Verdicts: those of every draw, or where the draws disagree, those of
    // one of them.
    const bool tie = noteTies(draws, diff.where() + ", " + cam,
                              [c](const CameraOutcome& x, const CameraOutcome& y) {
                                  return listed(verdictItems(c, x, y));
                              },
                              fig);
    if (std::none_of(draws.begin(), draws.end(),
                     [&](const CameraOutcome* b) { return verdictItems(c, *b, a).empty(); })) {
        if (tie)
            diff.text(cam + ": verdicts " + kNoDraw);
        for (const Item& i : verdictItems(c, first, a))
            diff.add(i.what, i.x, i.y);
    }

    // Values: within the range of the draws, widened by the tolerance.
    auto span = [&draws](auto get) { return Span::of(draws, get); };
    const Span dx = span([](const CameraOutcome& o) { return o.dx; });
    const Span dy = span([](const CameraOutcome& o) { return o.dy; });
    diff.value(cam + " shift x", dx, a.dx, tol.position, fig.position);
    diff.value(cam + " shift y", dy, a.dy, tol.position, fig.position);
    diff.value(cam + " angle", span([](const CameraOutcome& o) { return o.angle; }), a.angle, tol.angle, fig.angle);
    diff.value(cam + " positioning score", span([](const CameraOutcome& o) { return o.score; }), a.score, tol.score,
               fig.score);
    for (size_t r = 0; r < a.funcs.size(); ++r) {
        const int f = a.funcs[r];
        const std::string name = regionName(c, static_cast<int>(r), f);
        const Span v = span([r](const CameraOutcome& o) { return o.values[r]; });
        diff.value(name + " value", v, a.values[r], allowedFor(f, v.larger(a.values[r]), tol), kindOf(f, fig));
        if (tol.boxes && std::none_of(draws.begin(), draws.end(),
                                      [&](const CameraOutcome* b) { return b->boxes[r] == a.boxes[r]; }))
            diff.add(name + " boxes", first.boxes[r].size(), a.boxes[r].size(), "count; or a box moved");
    }

    if (tol.meanDiff > 0.0) {
        comparePictures(cam + " checked picture", draws, a, &CameraOutcome::check, tol, fig.picture,
                        fig.pictureNearest, diff);
        if (a.aligned)
            comparePictures(cam + " aligned picture", draws, a, &CameraOutcome::alignedImage, tol, fig.alignedPicture,
                            fig.alignedNearest, diff);
    } else {
        if (std::none_of(draws.begin(), draws.end(),
                         [&](const CameraOutcome* b) { return samePicture(b->check, a.check); }))
            diff.text(cam + ": checked pictures differ");
        if (std::none_of(draws.begin(), draws.end(),
                         [&](const CameraOutcome* b) { return samePicture(b->result, a.result); }))
            diff.text(cam + ": result masks differ");
    }
}

using RegionRecords = QMap<QString, param_roi>;

// Where two sets of region-result records differ in anything but the
// values.
std::string recordItems(const RegionRecords& x, const RegionRecords& y)
{
    if (x.keys() != y.keys())
        return "keys " + x.keys().join(' ').toStdString() + " / " + y.keys().join(' ').toStdString();
    std::string s;
    for (auto it = x.cbegin(); it != x.cend(); ++it) {
        const param_roi& p = it.value();
        const param_roi& q = y.value(it.key());
        if (p.camera != q.camera || p.detect != q.detect || p.roi != q.roi || p.func != q.func || p.slotA != q.slotA
            || p.slotB != q.slotB || p.slotC != q.slotC || p.ok != q.ok)
            s += (s.empty() ? "" : "; ") + it.key().toStdString() + " ok " + number(p.ok) + " / " + number(q.ok);
    }
    return s;
}

void compareRegionRecords(const std::vector<const RegionRecords*>& draws, const RegionRecords& a,
                          const Tolerance& tol, Figures& fig, Differ& diff)
{
    const bool tie = noteTies(draws, diff.where() + ", region records", recordItems, fig);
    if (std::none_of(draws.begin(), draws.end(), [&a](const RegionRecords* b) { return recordItems(*b, a).empty(); }))
        diff.text(std::string("region records") + (tie ? std::string(" ") + kNoDraw : std::string())
                  + ", before / after: " + recordItems(*draws.front(), a));
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        std::vector<const param_roi*> values;
        for (const RegionRecords* b : draws)
            if (b->contains(it.key()))
                values.push_back(&(*b->find(it.key())));
        if (values.empty())
            continue;
        const param_roi& y = it.value();
        const Span v = Span::of(values, [](const param_roi& p) { return p.value; });
        diff.value("region record " + it.key().toStdString() + " value", v, y.value,
                   allowedFor(y.func, v.larger(y.value), tol), kindOf(y.func, fig));
    }
}

} // namespace

Tolerance exactly() { return Tolerance(); }

Tolerance alignmentTolerance(double fineStep)
{
    Tolerance t;
    t.area = 8;
    t.areaShare = 0.005;
    t.boxes = false;
    t.similarity = 2;
    t.position = 1;
    t.angle = fineStep;
    t.score = 0.02;
    t.meanDiff = 1.0;
    return t;
}

void compareMoment(const std::vector<MomentOutcome>& before, const MomentOutcome& after, const Tolerance& tolerance,
                   const std::string& where, Figures& figures, std::vector<std::string>& differences)
{
    Differ diff(where, differences);
    ++figures.moments;
    figures.records += after.records.size();
    if (before.empty()) {
        diff.text("nothing to compare with");
        return;
    }
    std::vector<const QStringList*> records;
    std::vector<const RegionRecords*> regionRecords;
    for (const MomentOutcome& b : before) {
        records.push_back(&b.records);
        regionRecords.push_back(&b.regionRecords);
    }
    auto recordsText = [](const QStringList& r) { return ("[" + r.join(" | ") + "]").toStdString(); };
    const bool tie = noteTies(records, where + ", records",
                              [&](const QStringList& x, const QStringList& y) {
                                  return x == y ? std::string() : recordsText(x) + " / " + recordsText(y);
                              },
                              figures);
    if (std::none_of(records.begin(), records.end(), [&](const QStringList* b) { return *b == after.records; }))
        diff.add(std::string("records") + (tie ? std::string(" ") + kNoDraw : std::string()),
                 recordsText(before.front().records), recordsText(after.records));
    compareRegionRecords(regionRecords, after.regionRecords, tolerance, figures, diff);
    for (const MomentOutcome& b : before)
        if (b.cameras.size() != after.cameras.size()) {
            diff.add("cameras", b.cameras.size(), after.cameras.size());
            return;
        }
    for (size_t c = 0; c < after.cameras.size(); ++c) {
        const CameraOutcome& a = after.cameras[c];
        ++figures.cameraChecks;
        figures.ngCameras += a.ok ? 0 : 1;
        figures.aligned += a.aligned ? 1 : 0;
        figures.located += a.located ? 1 : 0;
        for (size_t r = 0; r < a.funcs.size(); ++r) {
            if (a.funcs[r] == FuncIgnore || a.funcs[r] == FuncLocate || a.funcs[r] == FuncAngle)
                continue;
            ++figures.regionChecks;
            figures.ngRegions += a.regionOk[r] ? 0 : 1;
        }
        std::vector<const CameraOutcome*> draws;
        for (const MomentOutcome& b : before)
            draws.push_back(&b.cameras[c]);
        compareCamera(static_cast<int>(c), draws, a, tolerance, figures, diff);
    }
}

} // namespace verdict
