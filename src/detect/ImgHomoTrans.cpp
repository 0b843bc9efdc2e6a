#include "detect/ImgHomoTrans.h"

#include <malloc.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace {

// The per-frame temporaries of large frames (several MB) would otherwise be
// mapped and unmapped on every frame and faulted in again page by page: they
// stay in the heap up to 32 MB each, and up to 64 MB of freed heap is kept.
void keepFrameTemporaries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

cv::Ptr<cv::DescriptorMatcher> makeIndex(const cv::Mat& descriptors)
{
    auto index = cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(),
                                                    cv::makePtr<cv::flann::SearchParams>());
    index->add(descriptors);
    index->train();
    return index;
}

} // namespace

ImgHomoTrans::ImgHomoTrans()
    : features(2)
{
    keepFrameTemporaries();
}

void ImgHomoTrans::findFeature(const cv::Mat& img, cv::detail::ImageFeatures& out, int imgIdx)
{
    if (img.empty())
        return;
    if (!detector_)
        detector_ = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
    cv::Mat grey = img;
    if (img.channels() == 3) {
        cv::cvtColor(img, grey_, cv::COLOR_BGR2GRAY);
        grey = grey_;
    }
    cv::resize(grey, scaled_, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    if (!mask.empty() && mask.type() == CV_8UC1 && mask.size() == scaled_.size())
        cv::detail::computeImageFeatures(detector_, scaled_, out, mask);
    else
        cv::detail::computeImageFeatures(detector_, scaled_, out);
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
        templateIndex_.release();
        findFeature(templ, features[1], 1);
        const cv::Mat descriptors = features[1].descriptors.getMat(cv::ACCESS_READ).clone();
        if (!descriptors.empty())
            templateIndex_ = makeIndex(descriptors);
    } catch (const std::exception&) {
        templateIndex_.release();
        return false;
    }
    return static_cast<int>(features[1].keypoints.size()) >= minKeypoints;
}

void ImgHomoTrans::ratioMatches(cv::DescriptorMatcher& index, const cv::Mat& query, float matchConf)
{
    ratio_.clear();
    knn_.clear();
    index.knnMatch(query, knn_, 2);
    for (const std::vector<cv::DMatch>& m : knn_) {
        if (m.size() < 2)
            continue;
        if (m[0].distance < (1.f - matchConf) * m[1].distance)
            ratio_.push_back(m[0]);
    }
}

bool ImgHomoTrans::transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf)
{
    lastPairs_ = 0;
    if (frame.empty() || !templateIndex_)
        return false;
    try {
        findFeature(frame, features[0], 0);
        const cv::Mat frameDesc = features[0].descriptors.getMat(cv::ACCESS_READ);
        const cv::Mat templDesc = features[1].descriptors.getMat(cv::ACCESS_READ);
        if (frameDesc.empty() || frameDesc.type() != templDesc.type())
            return false;
        const int nFrame = static_cast<int>(features[0].keypoints.size());
        const int nTempl = static_cast<int>(features[1].keypoints.size());

        framePts_.clear();
        templPts_.clear();
        auto addPair = [&](int f, int t) {
            if (f < 0 || t < 0 || f >= nFrame || t >= nTempl)
                return;
            framePts_.push_back(features[0].keypoints[static_cast<size_t>(f)].pt / scale);
            templPts_.push_back(features[1].keypoints[static_cast<size_t>(t)].pt / scale);
        };
        // Frame -> template on the index built at training.
        std::set<std::pair<int, int>> found;
        ratioMatches(*templateIndex_, frameDesc, matchConf);
        for (const cv::DMatch& m : ratio_) {
            addPair(m.queryIdx, m.trainIdx);
            found.insert(std::make_pair(m.queryIdx, m.trainIdx));
        }
        // Template -> frame: the index over this frame's features.
        const cv::Ptr<cv::DescriptorMatcher> frameIndex = makeIndex(frameDesc);
        ratioMatches(*frameIndex, templDesc, matchConf);
        for (const cv::DMatch& m : ratio_)
            if (found.find(std::make_pair(m.trainIdx, m.queryIdx)) == found.end())
                addPair(m.trainIdx, m.queryIdx);

        lastPairs_ = static_cast<int>(framePts_.size());
        if (framePts_.size() < 4)
            return false;

        const cv::Mat H = cv::findHomography(framePts_, templPts_, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.995);
        if (H.empty())
            return false;
        cv::warpPerspective(frame, out, H, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
