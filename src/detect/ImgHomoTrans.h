#pragma once
// Homography alignment of one detection: keeps SIFT features of the
// template, finds features of each frame, matches the two sets, estimates a
// homography with RANSAC and warps the frame into the template's geometry.
//
// Feature detection and matching run on images scaled to about 500,000
// pixels (scale = min(1, sqrt(500000 / template pixels))); only the matched
// point coordinates are scaled back, and the warp runs at full resolution
// straight into the caller's buffer. With a mask, features are looked for in
// the mask's box and a margin around it. No call throws; every failure is a
// false result.
//
// Matching is the two-way ratio test (a frame feature's nearest template
// feature counts when its distance is below (1 - matchConf) times the second
// nearest's, then the template features' nearest frame features not yet
// found) on exact nearest neighbours; when both sides hold very many
// features, on the approximate ones of k-d trees, which grow more slowly.
// The template side is built once, at setTemplate: its features and
// descriptors in the layout the neighbour search reads (its k-d tree when
// first needed). The working buffers are kept between frames.

#include "detect/NearestTwo.h"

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
    // Whether the last transImageHomo matched by exact search (false: by
    // k-d trees, taken when both sides hold very many features).
    bool lastMatchExact() const { return lastExact_; }

    cv::Mat mask;  // template mask at the working scale; empty = none
    std::vector<cv::detail::ImageFeatures> features;  // [0] last frame, [1] template
    float scale = 1.0f;

private:
    template <class AddPair>
    void exactMatches(const cv::Mat& frameDesc, float matchConf, AddPair&& addPair);
    template <class AddPair>
    void treeMatches(const cv::Mat& frameDesc, float matchConf, AddPair&& addPair);

    int lastPairs_ = 0;
    bool lastExact_ = true;
    cv::Rect maskBox_;  // where the mask is not 0 (features are looked for around it only)
    cv::Ptr<cv::Feature2D> detector_;               // made on first use, then kept
    NearestTwo nearest_;                            // over the template's descriptors
    cv::Ptr<cv::DescriptorMatcher> templateTree_;   // the same, made when first needed
    cv::Mat grey_;
    cv::Mat scaled_;
    std::vector<int> matchedTo_;  // per frame feature: its template match of the first pass, or -1
    std::vector<std::vector<cv::DMatch>> knn_;
    std::vector<cv::DMatch> ratio_;
    std::vector<cv::Point2f> framePts_;
    std::vector<cv::Point2f> templPts_;
};
