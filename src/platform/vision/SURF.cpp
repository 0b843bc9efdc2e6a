#include "platform/vision/SURF.h"

#include "platform/vision/MatchMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// A norm below this counts as a flat picture.
constexpr double kFlat = 1e-6;

} // namespace

using vision::isGreyOfSize;

void SURF::Clear()
{
    width_ = height_ = 0;
    mask_.release();
    maskF_.release();
    counted_ = 0;
    examples_.clear();
    threshold_ = 50;
    valid_ = false;
}

bool SURF::Create(int width, int height, const cv::Mat& mask)
{
    Clear();
    if (width < 1 || height < 1)
        return false;
    try {
        if (!vision::buildMatchMask(mask, width, height, mask_))
            return false;
        mask_.convertTo(maskF_, CV_32F, 1.0 / 255.0);
        counted_ = cv::countNonZero(mask_);
    } catch (const std::exception&) {
        Clear();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void SURF::prepare(const cv::Mat& grey, cv::Mat& centred, double& mean, double& norm) const
{
    grey.convertTo(centred, CV_32F);
    mean = counted_ > 0 ? cv::mean(grey, mask_)[0] : 0.0;
    cv::subtract(centred, cv::Scalar(mean), centred);
    cv::multiply(centred, maskF_, centred);
    norm = std::sqrt(centred.dot(centred));
}

double SURF::scoreAgainst(const Example& e, const cv::Mat& centred, double mean, double norm) const
{
    const bool flatA = e.norm < kFlat;
    const bool flatB = norm < kFlat;
    if (flatA && flatB)
        return 1.0 - std::abs(e.mean - mean) / 255.0;
    if (flatA || flatB)
        return 0.0;
    return e.centred.dot(centred) / (e.norm * norm);
}

bool SURF::AddTemp(const cv::Mat& crop, int, int greyThreshold, int)
{
    if (width_ < 1 || !isGreyOfSize(crop, width_, height_))
        return false;
    try {
        Example e;
        e.grey = crop.clone();
        prepare(e.grey, e.centred, e.mean, e.norm);
        examples_.push_back(e);
    } catch (const std::exception&) {
        return false;
    }
    threshold_ = std::clamp(greyThreshold, 0, 255);
    valid_ = false;
    return true;
}

bool SURF::Train(int, int, int, int)
{
    valid_ = !examples_.empty();
    return valid_;
}

float SURF::Match(const cv::Mat& crop, cv::Mat& out) const
{
    try {
        vision::clearMatchOutput(crop, out);
        if (!valid_ || !isGreyOfSize(crop, width_, height_))
            return 0.0f;
        if (counted_ <= 0)
            return 100.0f;

        cv::Mat centred;
        double mean = 0;
        double norm = 0;
        prepare(crop, centred, mean, norm);
        double best = -2.0;
        size_t bestIndex = 0;
        for (size_t i = 0; i < examples_.size(); ++i) {
            const double s = scoreAgainst(examples_[i], centred, mean, norm);
            if (s > best) {
                best = s;
                bestIndex = i;
            }
        }
        cv::Mat diff;
        cv::absdiff(crop, examples_[bestIndex].grey, diff);
        cv::Mat marked;
        cv::threshold(diff, marked, threshold_, 255, cv::THRESH_BINARY);
        cv::bitwise_and(marked, mask_, out);
        // Rounded to a thousandth so that rounding noise of the correlation
        // cannot turn an identical crop into 99.999 (callers truncate).
        const double score = std::round(best * 100000.0) / 1000.0;
        return static_cast<float>(std::clamp(score, 0.0, 100.0));
    } catch (const std::exception&) {
        if (!out.empty())
            out.setTo(cv::Scalar(0));
        return 0.0f;
    }
}
