#include "VerdictScene.h"

#include "SimPattern.h"

#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QImage>
#include <QString>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace verdict {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The part as the simulated camera draws it (centred, dx = dy = 0).
struct Part {
    double cx, cy, pw, ph, left, top, right, m;
    double holeR;   // hole radius
    double bossR;   // boss radius
    cv::Point2d boss;
    cv::Point2d holes[4];  // top left, top right (closed on a short shot), bottom left, bottom right
    cv::Point2d spot;      // the dark spot of a short shot
};

Part partOf(int w, int h)
{
    Part p;
    p.cx = w / 2.0;
    p.cy = h / 2.0;
    p.pw = w * 0.6;
    p.ph = h * 0.55;
    p.left = p.cx - p.pw / 2;
    p.top = p.cy - p.ph / 2;
    p.right = p.left + p.pw;
    p.m = std::min(p.pw, p.ph);
    p.holeR = p.m * 0.05;
    p.bossR = p.m * 0.22;
    p.boss = {p.left + p.pw * 0.68, p.cy};
    const double bottom = p.top + p.ph;
    p.holes[0] = {p.left + p.pw * 0.08, p.top + p.ph * 0.1};
    p.holes[1] = {p.right - p.pw * 0.08, p.top + p.ph * 0.1};
    p.holes[2] = {p.left + p.pw * 0.08, bottom - p.ph * 0.1};
    p.holes[3] = {p.right - p.pw * 0.08, bottom - p.ph * 0.1};
    p.spot = {p.left + p.pw * 0.45, p.top + p.ph * 0.3};
    return p;
}

cv::Rect around(cv::Point2d c, double halfW, double halfH)
{
    const int x0 = static_cast<int>(std::lround(c.x - halfW));
    const int y0 = static_cast<int>(std::lround(c.y - halfH));
    const int x1 = static_cast<int>(std::lround(c.x + halfW));
    const int y1 = static_cast<int>(std::lround(c.y + halfH));
    return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

cv::Rect span(double x0, double y0, double x1, double y1)
{
    const int a = static_cast<int>(std::lround(x0));
    const int b = static_cast<int>(std::lround(y0));
    return cv::Rect(a, b, static_cast<int>(std::lround(x1)) - a, static_cast<int>(std::lround(y1)) - b);
}

int area(double pixels) { return static_cast<int>(std::lround(pixels)); }

cv::Mat picture(int no, int w, int h, bool colour, bool shortShot)
{
    simcam::PatternOptions o;
    o.width = w;
    o.height = h;
    o.color = colour;
    o.seed = simcam::seedOf(QStringLiteral("SIM-%1").arg(no));
    o.defect = shortShot;
    const QImage drawn = simcam::makePattern(o);
    const QImage image = drawn.convertToFormat(colour ? QImage::Format_RGBX8888 : QImage::Format_Grayscale8);
    const cv::Mat view(image.height(), image.width(), colour ? CV_8UC4 : CV_8UC1, const_cast<uchar*>(image.bits()),
                       static_cast<size_t>(image.bytesPerLine()));
    return view.clone();
}

// The camera moved: the whole picture turned by `degrees` about its centre
// and moved by (dx, dy); 0 where nothing came in.
cv::Mat moved(const cv::Mat& src, double degrees, double dx, double dy)
{
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(src.cols / 2.0f, src.rows / 2.0f), degrees, 1.0);
    m.at<double>(0, 2) += dx;
    m.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

cv::Mat lit(const cv::Mat& src, double factor)
{
    cv::Mat out;
    src.convertTo(out, -1, factor, 0);
    return out;
}

} // namespace

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Aligned:
        return "grey aligned";
    case Mode::Positioned:
        return "grey positioned";
    case Mode::Colour:
        return "colour";
    }
    return "?";
}

const char* kindName(FrameKind kind)
{
    static const char* const names[kFrameKinds] = {"same",       "shifted",           "turned",     "turned back, shifted",
                                                   "short shot", "short shot, turned", "brighter",  "darker, shifted"};
    return names[static_cast<int>(kind)];
}

ScenePictures::ScenePictures(int no, int width, int height, bool colour)
    : good_(picture(no, width, height, colour, false))
    , shortShot_(picture(no, width, height, colour, true))
{
}

cv::Mat ScenePictures::frame(FrameKind kind) const
{
    const double sx = good_.cols / 100.0;  // shifts in per cent of the size
    const double sy = good_.rows / 100.0;
    switch (kind) {
    case FrameKind::Same:
        return good_.clone();
    case FrameKind::Shifted:
        return moved(good_, 0.0, 1.2 * sx, -0.8 * sy);
    case FrameKind::Turned:
        return moved(good_, 4.0, 0.0, 0.0);
    case FrameKind::TurnedBackShifted:
        return moved(good_, -3.0, -0.6 * sx, 0.7 * sy);
    case FrameKind::ShortShot:
        return shortShot_.clone();
    case FrameKind::ShortShotTurned:
        return moved(shortShot_, 2.0, 0.5 * sx, 0.4 * sy);
    case FrameKind::Brighter:
        return lit(good_, 1.15);
    case FrameKind::DarkerShifted:
        return lit(moved(good_, 0.0, -0.9 * sx, -0.5 * sy), 0.85);
    }
    return good_.clone();
}

std::vector<RegionSpec> sceneRegions(int no, int w, int h, bool colour)
{
    const Part p = partOf(w, h);
    const double hr = p.holeR;
    const double br = p.bossR;
    const double holeArea = kPi * hr * hr;
    const double spotArea = kPi * 0.9 * hr * 0.6 * hr;
    const double ringArea = kPi * br * br * (0.55 * 0.55 - 0.2 * 0.2);
    std::vector<RegionSpec> list;
    auto add = [&](int func, cv::Rect box, int A, int B, int C) { list.push_back({func, box, A, B, C, false}); };

    // Alignment on the plate, positioning on the plate's top left corner with
    // its hole and first ribs (the round boss would not tell the angle, the
    // ribs alone repeat).
    const double grow = w * 0.02;
    add(FuncAngle, span(p.left - grow, p.top - grow, p.right + grow, p.top + p.ph + grow) & cv::Rect(0, 0, w, h), 0,
        0, 0);
    add(FuncLocate, span(p.left - p.pw * 0.04, p.top - p.ph * 0.04, p.left + p.pw * 0.26, p.top + p.ph * 0.6), 0, 0,
        0);
    // Defects: where the short shot's spot appears, and the ribs.
    const cv::Rect spotBox = span(p.left + p.pw * 0.395, p.spot.y - 2 * hr, p.left + p.pw * 0.52, p.spot.y + 2 * hr);
    add(FuncDefect, spotBox, 50, area(0.4 * spotArea), 3);
    add(FuncDefect, span(p.left + p.pw * 0.05, p.top + p.ph * 0.2, p.left + p.pw * 0.39, p.top + p.ph * 0.8), 50,
        area(2 * hr * hr), 3);
    // Similarity of the hole that a short shot closes, and of the boss.
    const cv::Rect holeBox = around(p.holes[1], 1.5 * hr, 1.5 * hr);
    add(FuncSimilarity, holeBox, 85, 0, 0);
    add(FuncSimilarity, around(p.boss, br, br), 85, 0, 0);
    // That hole's dark area (grey 0..40) between half and 1.6 times its size.
    add(FuncSpot, holeBox, area(0.5 * holeArea), area(1.6 * holeArea), 40 << 8);
    // Black (0..40) on the plate at most half the spot; the boss's bright
    // ring (170..255) at most 1.5 times its size.
    add(FuncBlackArea, spotBox, 40, area(0.5 * spotArea), 0);
    add(FuncWhiteArea, around(p.boss, br, br), 170, area(1.5 * ringArea), 0);
    // Two dark holes along the top edge, one bright ring on the boss.
    add(FuncBlackCount,
        span(p.holes[0].x - 1.3 * hr, p.holes[0].y - 1.3 * hr, p.holes[1].x + 1.3 * hr, p.holes[1].y + 1.3 * hr), 40,
        2 | (2 << 16), 1);
    add(FuncWhiteCount, around(p.boss, br, br), 170, 1 | (1 << 16), 1);
    // A patch of the ribs left out of every check.
    add(FuncIgnore, span(p.left + p.pw * 0.1, p.top + p.ph * 0.4, p.left + p.pw * 0.15, p.top + p.ph * 0.5), 0, 0, 0);
    if (colour)  // the boss's red: blue 20..100 (A), green 30..110 (B), red 170..255 (C)
        add(FuncColorSpot, around(p.boss, br, br), 20 | (100 << 16), 30 | (110 << 16), 170 | (255 << 16));
    // Malformed regions, each checked as an error with a record: cameras 2,
    // 5, 8 one reaching outside the frame, cameras 3, 6 one whose mask does
    // not fit its box.
    if (no % 3 == 2)
        add(FuncDefect, cv::Rect(w - 10, h - 10, 50, 50), 50, 100, 3);
    if (no % 3 == 0) {
        add(FuncSpot, around(p.holes[2], 1.5 * hr, 1.5 * hr), area(0.5 * holeArea), area(1.6 * holeArea), 40 << 8);
        list.back().maskMisfits = true;
    }
    return list;
}

void sceneParameters(WizardPara& p, int w, int h, Mode mode)
{
    const Part part = partOf(w, h);
    const double redArea = kPi * part.bossR * part.bossR;  // the outline's area: the red disc
    p = WizardPara();
    for (int& e : p.detectEnable)
        e = 0;
    p.detectEnable[0] = 1;
    for (int& e : p.templateIsNg)
        e = 0;
    p.isAngleCorrect = mode == Mode::Aligned ? 1 : 0;
    p.motionCorrect = mode == Mode::Colour ? -1 : 0;
    p.rotateAngle = 10;
    p.maxOffset = std::max(8, w / 20);
    p.pyramidLayers = 4;
    p.locateAccuracy = 5;
    p.isShowAllPara = 1;
    p.isMatchBrightness = 1;
    p.filterSize = 3;
    p.alarmArea = 100;
    p.minSpot = 3;
    p.diffAmplify = 0;
    p.sysFun = SysFunStandard;
    p.colorMinArea = area(0.7 * redArea);
    p.colorMaxArea = area(1.3 * redArea);
}

} // namespace verdict
