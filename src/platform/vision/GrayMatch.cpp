#include "platform/vision/GrayMatch.h"

#include "platform/vision/MatchMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

void smooth(const cv::Mat& src, cv::Mat& dst)
{
    cv::blur(src, dst, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

} // namespace

using vision::isGreyOfSize;

int GrayMatch::toleranceFor(int sensitivity)
{
    const int a = std::clamp(sensitivity, 0, 100);
    return 3 + (100 - a) * 57 / 100;
}

double GrayMatch::amplificationFor(int diffAmplify)
{
    return 1.0 + 0.5 * std::clamp(diffAmplify, 0, 4);
}

void GrayMatch::Clear()
{
    width_ = height_ = 0;
    mask_.release();
    temps_.clear();
    lo_.release();
    hi_.release();
    valid_ = false;
}

bool GrayMatch::Create(int width, int height, const cv::Mat& mask, int)
{
    Clear();
    if (width < 1 || height < 1)
        return false;
    try {
        if (!vision::buildMatchMask(mask, width, height, mask_))
            return false;
    } catch (const std::exception&) {
        Clear();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

bool GrayMatch::AddTemp(const cv::Mat& crop)
{
    if (width_ < 1 || !isGreyOfSize(crop, width_, height_))
        return false;
    try {
        cv::Mat s;
        smooth(crop, s);  // writes a new image: the caller's buffer is not kept
        temps_.push_back(s);
    } catch (const std::exception&) {
        return false;
    }
    valid_ = false;
    return true;
}

bool GrayMatch::Train(int sensitivity, int diffAmplify, int, int)
{
    valid_ = false;
    if (temps_.empty())
        return false;
    try {
        cv::Mat lo = temps_.front().clone();
        cv::Mat hi = temps_.front().clone();
        for (size_t i = 1; i < temps_.size(); ++i) {
            cv::min(lo, temps_[i], lo);
            cv::max(hi, temps_[i], hi);
        }
        const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        cv::erode(lo, lo_, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(hi, hi_, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    } catch (const std::exception&) {
        return false;
    }
    tolerance_ = toleranceFor(sensitivity);
    gain_ = amplificationFor(diffAmplify);
    valid_ = true;
    return true;
}

bool GrayMatch::Match(const cv::Mat& crop, cv::Mat& out) const
{
    try {
        vision::clearMatchOutput(crop, out);
        if (!valid_ || !isGreyOfSize(crop, width_, height_))
            return false;

        cv::Mat s;
        smooth(crop, s);
        cv::Mat above;
        cv::Mat below;
        cv::subtract(s, hi_, above);  // saturates at 0 inside the envelope
        cv::subtract(lo_, s, below);
        cv::max(above, below, above);
        // amplified excess > tolerance  <=>  excess > tolerance / gain
        cv::Mat marked;
        cv::threshold(above, marked, tolerance_ / gain_, 255, cv::THRESH_BINARY);
        cv::bitwise_and(marked, mask_, out);
    } catch (const std::exception&) {
        if (!out.empty())
            out.setTo(cv::Scalar(0));
        return false;
    }
    return true;
}
