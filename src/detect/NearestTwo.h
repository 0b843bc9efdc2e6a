#pragma once
// Exact nearest and second-nearest neighbours, both ways, between a kept set
// of descriptors (the template's) and a per-frame set (the frame's), read
// from one pass over the full distance table: for every frame descriptor its
// two closest template descriptors, and for every template descriptor its two
// closest frame descriptors.
//
// Distances are squared Euclidean, |a|^2 + |b|^2 - 2 a.b in single
// precision. SIFT descriptors hold whole numbers from 0 to 255, so every sum
// stays a whole number below 2^24 and the distances are exact; the result is
// what an exhaustive search gives. Ties keep either index.
//
// The table is never stored: it is computed in blocks of 4 or 8 frame rows
// by 32 template columns, a part of it at a time held in registers. On
// x86-64 processors with AVX-512 the 16-lane form runs, with AVX2 and FMA
// the 8-lane form, elsewhere the 4-lane form.

#include <opencv2/core.hpp>

#include <vector>

class NearestTwo {
public:
    struct Best {
        float d0;  // squared distance of the nearest
        float d1;  // of the second nearest
        int idx;   // index of the nearest (-1 when there is none)
    };

    // Keeps a copy of the descriptors (one CV_32F row each) in the layout the
    // search reads. An empty matrix (or another type) clears the set.
    void setTrain(const cv::Mat& descriptors);
    int trainCount() const { return trainCount_; }

    // Searches query (CV_32F, same width as the kept set) against the kept
    // set. Afterwards queryBest()[i] is row i's nearest two among the kept
    // descriptors and trainBest()[j] is kept descriptor j's nearest two among
    // the query rows. Distances are FLT_MAX where there is no such neighbour.
    // False (results emptied) for an empty query, a width or type mismatch or
    // an empty kept set.
    bool search(const cv::Mat& query);
    const std::vector<Best>& queryBest() const { return queryBest_; }
    const std::vector<Best>& trainBest() const { return trainBest_; }

    // Whether searching `queries` descriptors against `kept` ones here is
    // expected to be quicker than a k-d tree over the queries built for the
    // occasion plus a two-nearest look-up each way. The search grows with
    // the product of the counts, the tree with their sum: a few thousand
    // features a side are searched here, tens of thousands are not.
    static bool quickerThanTree(int queries, int kept);

    // Runs no form wider than lanes (4, 8 or 16; 0 = the widest the
    // processor runs). All forms give the same results; tests check each.
    static void limitLanes(int lanes);

    static constexpr int kColumnBlock = 32;

private:
    int trainCount_ = 0;
    int dims_ = 0;
    int paddedCount_ = 0;
    std::vector<float> blocked_;    // per block of 32 kept descriptors: dims x 32, dimension-major
    std::vector<float> trainNorm_;  // |b|^2, padding = huge
    std::vector<float> queryNorm_;
    std::vector<float> colD0_;
    std::vector<float> colD1_;
    std::vector<int> colIdx_;
    std::vector<Best> queryBest_;
    std::vector<Best> trainBest_;
};
