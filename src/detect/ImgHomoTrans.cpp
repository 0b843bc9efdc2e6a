#include "detect/ImgHomoTrans.h"

#include <malloc.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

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

// SIFT looks at pixels around a feature, so where only the mask's box counts
// it runs on that box grown by a margin. The window's origin lies on a grid
// as coarse as the octaves that still find features subsample, so each
// octave samples the same pixels as over the whole image. The margin is wide
// enough that the features the alignment keeps come out as over the whole
// image: with 48 pixels, features of the coarser octaves near the window's
// edge came out otherwise, enough to move the homography and with it areas
// and similarities beyond what the alignment spans by itself.
constexpr int kWindowMargin = 160;
constexpr int kWindowGrid = 32;

cv::Rect searchWindow(const cv::Rect& box, const cv::Size& size)
{
    const cv::Rect whole(cv::Point(0, 0), size);
    if (box.area() <= 0)
        return whole;
    auto start = [](int v) { return v <= kWindowMargin ? 0 : (v - kWindowMargin) / kWindowGrid * kWindowGrid; };
    const int x0 = start(box.x);
    const int y0 = start(box.y);
    const int x1 = std::min(size.width, box.x + box.width + kWindowMargin);
    const int y1 = std::min(size.height, box.y + box.height + kWindowMargin);
    const cv::Rect window = cv::Rect(x0, y0, x1 - x0, y1 - y0) & whole;
    return window.area() > 0 ? window : whole;
}

// The ratio test: the nearest counts when its distance is below
// (1 - matchConf) times the second nearest's. Needs two neighbours.
bool distinct(const NearestTwo::Best& b, float matchConf)
{
    if (b.idx < 0 || b.d1 == FLT_MAX)
        return false;
    return std::sqrt(b.d0) < (1.f - matchConf) * std::sqrt(b.d1);
}

cv::Ptr<cv::DescriptorMatcher> makeTree(const cv::Mat& descriptors)
{
    auto tree = cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(),
                                                   cv::makePtr<cv::flann::SearchParams>());
    tree->add(descriptors);
    tree->train();
    return tree;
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
    if (!mask.empty() && mask.type() == CV_8UC1 && mask.size() == scaled_.size()) {
        const cv::Rect window = searchWindow(maskBox_, scaled_.size());
        cv::detail::computeImageFeatures(detector_, scaled_(window), out, mask(window));
        const cv::Point2f origin(static_cast<float>(window.x), static_cast<float>(window.y));
        for (cv::KeyPoint& k : out.keypoints)
            k.pt += origin;
        out.img_size = scaled_.size();
    } else {
        cv::detail::computeImageFeatures(detector_, scaled_, out);
    }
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
            maskBox_ = cv::boundingRect(mask);
        } else {
            mask = templMask;
            maskBox_ = cv::Rect();
        }
        nearest_.setTrain(cv::Mat());
        templateTree_.release();
        findFeature(templ, features[1], 1);
        nearest_.setTrain(features[1].descriptors.getMat(cv::ACCESS_READ));
    } catch (const std::exception&) {
        nearest_.setTrain(cv::Mat());
        return false;
    }
    return static_cast<int>(features[1].keypoints.size()) >= minKeypoints;
}

template <class AddPair>
void ImgHomoTrans::exactMatches(const cv::Mat& frameDesc, float matchConf, AddPair&& addPair)
{
    lastExact_ = true;
    if (!nearest_.search(frameDesc))
        return;
    const std::vector<NearestTwo::Best>& fromFrame = nearest_.queryBest();
    for (size_t f = 0; f < fromFrame.size(); ++f)
        if (distinct(fromFrame[f], matchConf)) {
            matchedTo_[f] = fromFrame[f].idx;
            addPair(static_cast<int>(f), fromFrame[f].idx);
        }
    const std::vector<NearestTwo::Best>& fromTempl = nearest_.trainBest();
    for (size_t t = 0; t < fromTempl.size(); ++t) {
        const NearestTwo::Best& b = fromTempl[t];
        if (distinct(b, matchConf) && matchedTo_[static_cast<size_t>(b.idx)] != static_cast<int>(t))
            addPair(b.idx, static_cast<int>(t));
    }
}

// Many features a side (a finely textured picture): k-d trees, the one over
// the template's descriptors kept until the template changes.
template <class AddPair>
void ImgHomoTrans::treeMatches(const cv::Mat& frameDesc, float matchConf, AddPair&& addPair)
{
    lastExact_ = false;
    const cv::Mat templDesc = features[1].descriptors.getMat(cv::ACCESS_READ);
    if (templDesc.type() != frameDesc.type())
        return;
    auto ratioPass = [&](cv::DescriptorMatcher& tree, const cv::Mat& query) {
        knn_.clear();
        tree.knnMatch(query, knn_, 2);
        ratio_.clear();
        for (const std::vector<cv::DMatch>& m : knn_)
            if (m.size() >= 2 && m[0].distance < (1.f - matchConf) * m[1].distance)
                ratio_.push_back(m[0]);
    };
    if (!templateTree_)
        templateTree_ = makeTree(templDesc.clone());
    ratioPass(*templateTree_, frameDesc);
    for (const cv::DMatch& m : ratio_) {
        matchedTo_[static_cast<size_t>(m.queryIdx)] = m.trainIdx;
        addPair(m.queryIdx, m.trainIdx);
    }
    ratioPass(*makeTree(frameDesc), templDesc);
    for (const cv::DMatch& m : ratio_)
        if (matchedTo_[static_cast<size_t>(m.trainIdx)] != m.queryIdx)
            addPair(m.trainIdx, m.queryIdx);
}

bool ImgHomoTrans::transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf)
{
    lastPairs_ = 0;
    if (frame.empty() || nearest_.trainCount() == 0)
        return false;
    try {
        findFeature(frame, features[0], 0);
        const cv::Mat frameDesc = features[0].descriptors.getMat(cv::ACCESS_READ);
        if (frameDesc.empty())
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
        // Frame -> template, then the template's matches in the frame not
        // yet found, each by the ratio test.
        matchedTo_.assign(static_cast<size_t>(frameDesc.rows), -1);
        if (NearestTwo::quickerThanTree(nFrame, nTempl))
            exactMatches(frameDesc, matchConf, addPair);
        else
            treeMatches(frameDesc, matchConf, addPair);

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
