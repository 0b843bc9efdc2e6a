#pragma once
// Homography alignment of one detection: keeps SIFT features of the
// template, finds features of each frame, matches the two sets, estimates a
// homography with RANSAC and warps the frame into the template's geometry.
//
// Feature detection and matching run on images scaled to about 500,000
// pixels (scale = min(1, sqrt(500000 / template pixels))); only the matched
// point coordinates are scaled back, and the warp runs at full resolution
// straight into the caller's buffer. No call throws; every failure is a
// false result.
//
// Matching is the two-way ratio test of a FLANN k-d tree matcher (a frame
// feature's best template match counts when its distance is below
// (1 - matchConf) times the second best's, then the template features' best
// frame matches not yet found). The template side is built once, at
// setTemplate: its features, descriptors and the matcher index over them.
// The working buffers are kept between frames.

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching/detail/matchers.hpp>

#include <vector>

class ImgHomoTrans {
public:
    ImgHomoTrans();

    // Stores the template's features and its mask (8-bit, template size,
    // 255 where features count; empty = everywhere). The working scale is
    // set from the template size first. False for an empty template, a mask
    // of another type or size (the former mask and features stay), or fewer
    // than minKeypoints features (they are kept all the same).
    bool setTemplate(const cv::Mat& templ, const cv::Mat& mask, int minKeypoints);
    // Warps frame into the template's geometry, writing out. When out
    // already has the frame's size and type the warp writes into its buffer.
    // False (out untouched) when the frame is empty, fewer than 4 point
    // pairs match or no homography is found.
    bool transImageHomo(cv::Mat frame, cv::Mat& out, float matchConf);
    // Features of img (3-channel images are turned grey first) at the
    // working scale, with the stored mask when it fits the scaled image.
    void findFeature(const cv::Mat& img, cv::detail::ImageFeatures& features, int imgIdx);

    // Point pairs of the last transImageHomo (for diagnostics).
    int lastPairCount() const { return lastPairs_; }

    cv::Mat mask;  // template mask at the working scale; empty = none
    std::vector<cv::detail::ImageFeatures> features;  // [0] last frame, [1] template
    float scale = 1.0f;

private:
    // Ratio-test matches of query against the index (k = 2).
    void ratioMatches(cv::DescriptorMatcher& index, const cv::Mat& query, float matchConf);

    int lastPairs_ = 0;
    cv::Ptr<cv::Feature2D> detector_;               // made on first use, then kept
    cv::Ptr<cv::DescriptorMatcher> templateIndex_;  // over the template's descriptors
    cv::Mat grey_;
    cv::Mat scaled_;
    std::vector<std::vector<cv::DMatch>> knn_;
    std::vector<cv::DMatch> ratio_;
    std::vector<cv::Point2f> framePts_;
    std::vector<cv::Point2f> templPts_;
};
