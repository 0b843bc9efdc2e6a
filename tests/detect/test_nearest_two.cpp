// The exact two-way neighbour search against an exhaustive search, for set
// sizes around the block sizes and in each form the processor runs.

#include "detect/NearestTwo.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Whole numbers 0..255, as SIFT writes its descriptors.
cv::Mat descriptors(int rows, unsigned seed)
{
    cv::Mat d(rows, 128, CV_32F);
    cv::RNG rng(seed);
    for (int i = 0; i < rows; ++i)
        for (int k = 0; k < 128; ++k)
            d.at<float>(i, k) = static_cast<float>(rng.uniform(0, 256) >> (k % 3));  // uneven spread
    return d;
}

// Compares one side's results with an exhaustive k = 2 search of query
// against train.
void expectSameAsExhaustive(const std::vector<NearestTwo::Best>& got, const cv::Mat& query, const cv::Mat& train)
{
    ASSERT_EQ(got.size(), static_cast<size_t>(query.rows));
    cv::BFMatcher bf(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> knn;
    bf.knnMatch(query, train, knn, 2);
    for (int i = 0; i < query.rows; ++i) {
        SCOPED_TRACE(i);
        const NearestTwo::Best& b = got[static_cast<size_t>(i)];
        const std::vector<cv::DMatch>& m = knn[static_cast<size_t>(i)];
        ASSERT_FALSE(m.empty());
        EXPECT_FLOAT_EQ(std::sqrt(b.d0), m[0].distance);
        // A tie may name either index; the named one is then as near.
        if (b.idx != m[0].trainIdx) {
            EXPECT_FLOAT_EQ(static_cast<float>(cv::norm(query.row(i), train.row(b.idx))), m[0].distance);
        }
        if (m.size() > 1) {
            EXPECT_FLOAT_EQ(std::sqrt(b.d1), m[1].distance);
        } else {
            EXPECT_EQ(b.d1, FLT_MAX);
        }
    }
}

class NearestTwoForms : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { NearestTwo::limitLanes(GetParam()); }
    void TearDown() override { NearestTwo::limitLanes(0); }
};

TEST_P(NearestTwoForms, BothWaysAsExhaustiveSearch)
{
    // Sizes below, at and around the 4- or 8-row and 32-column blocks.
    const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 15}, {4, 16}, {5, 33}, {9, 31}, {37, 32}, {130, 70}};
    unsigned seed = 1;
    for (const auto& sz : sizes) {
        SCOPED_TRACE(testing::Message() << sz[0] << " x " << sz[1]);
        const cv::Mat query = descriptors(sz[0], seed++);
        const cv::Mat train = descriptors(sz[1], seed++);
        NearestTwo nt;
        nt.setTrain(train);
        ASSERT_TRUE(nt.search(query));
        expectSameAsExhaustive(nt.queryBest(), query, train);
        expectSameAsExhaustive(nt.trainBest(), train, query);
        // The kept set serves the next query the same way.
        const cv::Mat other = descriptors(sz[0] + 3, seed++);
        ASSERT_TRUE(nt.search(other));
        expectSameAsExhaustive(nt.trainBest(), train, other);
    }
}

TEST_P(NearestTwoForms, DuplicatesAreNearestAtZero)
{
    const cv::Mat train = descriptors(20, 9);
    cv::Mat query;
    cv::vconcat(train.row(7), train.row(7), query);
    NearestTwo nt;
    nt.setTrain(train);
    ASSERT_TRUE(nt.search(query));
    EXPECT_EQ(nt.queryBest()[0].idx, 7);
    EXPECT_EQ(nt.queryBest()[0].d0, 0.f);
    EXPECT_GT(nt.queryBest()[0].d1, 0.f);
    // Descriptor 7 has two frame rows at distance 0.
    EXPECT_EQ(nt.trainBest()[7].d0, 0.f);
    EXPECT_EQ(nt.trainBest()[7].d1, 0.f);
}

INSTANTIATE_TEST_SUITE_P(Forms, NearestTwoForms, ::testing::Values(16, 8, 4),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Lanes"; });

TEST(NearestTwo, RefusesWhatItCannotSearch)
{
    NearestTwo nt;
    EXPECT_FALSE(nt.search(descriptors(3, 1)));  // nothing kept
    nt.setTrain(descriptors(5, 2));
    EXPECT_EQ(nt.trainCount(), 5);
    EXPECT_FALSE(nt.search(cv::Mat()));
    EXPECT_FALSE(nt.search(cv::Mat(3, 64, CV_32F, cv::Scalar(1))));   // other width
    EXPECT_FALSE(nt.search(cv::Mat(3, 128, CV_8U, cv::Scalar(1))));  // other type
    EXPECT_TRUE(nt.queryBest().empty());
    nt.setTrain(cv::Mat(4, 128, CV_8U, cv::Scalar(1)));
    EXPECT_EQ(nt.trainCount(), 0);
}

} // namespace
