// The shared full masks: one picture per size, every pixel 255, let go when
// nobody holds it.

#include "platform/vision/FullMask.h"

#include <gtest/gtest.h>

TEST(FullMask, OnePicturePerSizeWithEveryPixelOn)
{
    const cv::Mat a = vision::fullMask(cv::Size(33, 17));
    const cv::Mat b = vision::fullMask(cv::Size(33, 17));
    const cv::Mat c = vision::fullMask(cv::Size(17, 33));
    ASSERT_EQ(a.type(), CV_8UC1);
    EXPECT_EQ(a.size(), cv::Size(33, 17));
    EXPECT_EQ(cv::countNonZero(a == 255), 33 * 17);
    EXPECT_EQ(a.data, b.data) << "the same size is shared";
    EXPECT_NE(a.data, c.data);
    EXPECT_EQ(c.size(), cv::Size(17, 33));
    EXPECT_TRUE(vision::fullMask(cv::Size(0, 5)).empty());
    EXPECT_TRUE(vision::fullMask(cv::Size(5, -1)).empty());
}

TEST(FullMask, IsFullMask)
{
    cv::Mat m(4, 6, CV_8UC1, cv::Scalar(1));
    EXPECT_TRUE(vision::isFullMask(m));
    m.at<uchar>(3, 5) = 0;
    EXPECT_FALSE(vision::isFullMask(m));
    EXPECT_FALSE(vision::isFullMask(cv::Mat()));
    EXPECT_FALSE(vision::isFullMask(cv::Mat(4, 6, CV_8UC3, cv::Scalar(255, 255, 255))));
}

TEST(FullMask, ASizeNobodyHoldsIsMadeAnew)
{
    const uchar* before = nullptr;
    {
        const cv::Mat held = vision::fullMask(cv::Size(41, 9));
        before = held.data;
        vision::fullMask(cv::Size(3, 3));  // a call that tidies up while it is held
        EXPECT_EQ(vision::fullMask(cv::Size(41, 9)).data, before);
    }
    // Let go: the next call for another size drops it, the picture made for
    // the size later is whole again.
    vision::fullMask(cv::Size(2, 2));
    const cv::Mat again = vision::fullMask(cv::Size(41, 9));
    EXPECT_EQ(cv::countNonZero(again == 255), 41 * 9);
}
