#pragma once
// The alignment as first written: a new SIFT detector for every feature step
// and a new two-image matcher (with its own index over the template's
// descriptors) for every frame. The yardstick of ImgHomoTrans for speed
// (tools/engine-bench) and for results (tests/detect).

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

class LiteralAlign {
public:
    // mask: 8-bit, the template's size, 255 where features count; empty =
    // everywhere.
    void setTemplate(const cv::Mat& templ, const cv::Mat& mask = cv::Mat())
    {
        scale_ = std::min(1.0f, std::sqrt(500000.0f / static_cast<float>(templ.total())));
        mask_.release();
        if (!mask.empty())
            cv::resize(mask, mask_, cv::Size(), scale_, scale_, cv::INTER_LINEAR_EXACT);
        features_.resize(2);
        find(templ, features_[1], 1);
    }
    bool align(const cv::Mat& frame, cv::Mat& out)
    {
        find(frame, features_[0], 0);
        std::vector<cv::detail::MatchesInfo> pairwise;
        cv::detail::BestOf2NearestMatcher matcher(false, 0.4f, 6, 6);
        matcher(features_, pairwise);
        matcher.collectGarbage();
        std::vector<cv::Point2f> a;
        std::vector<cv::Point2f> b;
        for (size_t i = 0; i < 2; ++i)
            for (const cv::DMatch& m : pairwise[i].matches) {
                a.push_back(features_[0].keypoints[static_cast<size_t>(m.queryIdx)].pt / scale_);
                b.push_back(features_[1].keypoints[static_cast<size_t>(m.trainIdx)].pt / scale_);
            }
        if (a.size() < 4)
            return false;
        const cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
        if (H.empty())
            return false;
        cv::warpPerspective(frame, out, H, frame.size());
        return true;
    }

private:
    void find(const cv::Mat& img, cv::detail::ImageFeatures& f, int idx)
    {
        cv::Ptr<cv::Feature2D> detector = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
        cv::Mat scaled;
        cv::resize(img, scaled, cv::Size(), scale_, scale_, cv::INTER_LINEAR_EXACT);
        if (!mask_.empty() && mask_.size() == scaled.size())
            cv::detail::computeImageFeatures(detector, scaled, f, mask_);
        else
            cv::detail::computeImageFeatures(detector, scaled, f);
        f.img_idx = idx;
    }
    float scale_ = 1.0f;
    cv::Mat mask_;
    std::vector<cv::detail::ImageFeatures> features_;
};

