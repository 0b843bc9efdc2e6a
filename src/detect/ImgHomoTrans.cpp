#include "detect/ImgHomoTrans.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

ImgHomoTrans::ImgHomoTrans()
    : features(2)
{
}

void ImgHomoTrans::findFeature(const cv::Mat& img, cv::detail::ImageFeatures& out, int imgIdx)
{
    if (img.empty())
        return;
    if (!detector_)
        detector_ = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    cv::Mat grey;
    if (img.channels() == 3)
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    else
        grey = img;
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    if (!mask.empty() && mask.type() == CV_8UC1 && mask.size() == scaled.size())
        cv::detail::computeImageFeatures(detector_, scaled, out, mask);
    else
        cv::detail::computeImageFeatures(detector_, scaled, out);
    out.img_idx = imgIdx;
}

bool ImgHomoTrans::setTemplate(const cv::Mat& templ, const cv::Mat& templMask, int minKeypoints)
{
    if (features.size() != 2) {
        features.clear();
        features.resize(2);
    }
    const double n = double(templ.rows) * double(templ.cols);
    if (n <= 0 || templ.empty())
        return false;
    scale = std::min(1.0f, std::sqrt(500000.0f / static_cast<float>(n)));
    try {
        if (!templMask.empty()) {
            if (templMask.type() != CV_8UC1 || templMask.size() != templ.size())
                return false;
            cv::Mat scaled;
            cv::resize(templMask, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
            mask = scaled;
        } else {
            mask = templMask;
        }
        findFeature(templ, features[1], 1);
    } catch (const std::exception&) {
        return false;
    }
    return static_cast<int>(features[1].keypoints.size()) >= minKeypoints;
}

bool ImgHomoTrans::transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf)
{
    lastPairs_ = 0;
    if (frame.empty())
        return false;
    try {
        findFeature(frame, features[0], 0);

        std::vector<cv::detail::MatchesInfo> pairwise;
        {
            // No GPU, both match-count thresholds 6; the confidence
            // threshold 3.0 is the matcher's own, fixed in this OpenCV.
            cv::detail::BestOf2NearestMatcher matcher(false, matchConf, 6, 6);
            matcher(features, pairwise);
            matcher.collectGarbage();
        }
        if (pairwise.size() < 2)
            return false;

        std::vector<cv::Point2f> framePts;
        std::vector<cv::Point2f> templPts;
        for (size_t i = 0; i < 2; ++i) {
            const cv::detail::MatchesInfo& info = pairwise[i];
            for (const cv::DMatch& m : info.matches) {
                if (m.queryIdx < 0 || m.trainIdx < 0
                    || m.queryIdx >= static_cast<int>(features[0].keypoints.size())
                    || m.trainIdx >= static_cast<int>(features[1].keypoints.size()))
                    continue;
                framePts.push_back(features[0].keypoints[static_cast<size_t>(m.queryIdx)].pt / scale);
                templPts.push_back(features[1].keypoints[static_cast<size_t>(m.trainIdx)].pt / scale);
            }
        }
        lastPairs_ = static_cast<int>(framePts.size());
        if (framePts.size() < 4)
            return false;

        const cv::Mat H = cv::findHomography(framePts, templPts, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
        if (H.empty())
            return false;
        cv::warpPerspective(frame, out, H, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
