// The camera helpers nothing in the running system calls yet.
#include "camera/CameraThread.h"
#include "camera/FrameTools.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

TEST(FindMagicNo, FindsTheFirstMarker)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int len;       // -1: whole buffer
        int expected;
    };
    const Case cases[] = {
        {"at the start", {0x73, 0x77, 0x82, 0x70, 0x00}, -1, 0},
        {"at the end", {0x01, 0x02, 0x73, 0x77, 0x82, 0x70}, -1, 2},
        {"first of two", {0x73, 0x77, 0x82, 0x70, 0x73, 0x77, 0x82, 0x70}, -1, 0},
        {"after a broken start", {0x73, 0x77, 0x73, 0x77, 0x82, 0x70}, -1, 2},
        {"right after a repeated first byte", {0x73, 0x73, 0x77, 0x82, 0x70}, -1, 1},
        {"absent", {0x73, 0x77, 0x82, 0x71, 0x70}, -1, -1},
        {"cut off by len", {0x00, 0x73, 0x77, 0x82, 0x70}, 4, -1},
        {"empty", {}, -1, -1},
    };
    for (const Case& c : cases) {
        const int len = c.len < 0 ? int(c.bytes.size()) : c.len;
        EXPECT_EQ(FindMagicNo(reinterpret_cast<const char*>(c.bytes.data()), len), c.expected) << c.name;
    }
    EXPECT_EQ(FindMagicNo(nullptr, 10), -1);
}

TEST(TimeFilter, WeightsTheFirstFiveFrames)
{
    QList<cv::Mat> frames;
    const int values[6] = {100, 200, 50, 200, 100, 255};
    for (int v : values)
        frames.append(cv::Mat(2, 3, CV_8UC1, cv::Scalar(v)));
    cv::Mat out;
    ASSERT_TRUE(TimeFilter(frames, out));
    ASSERT_EQ(out.type(), CV_8UC1);
    ASSERT_EQ(out.size(), cv::Size(3, 2));
    // 0.065*100 + 0.135*200 + 0.6*50 + 0.135*200 + 0.065*100 = 97; the sixth frame is ignored
    EXPECT_EQ(out.at<uchar>(1, 2), 97);

    frames.removeLast();
    frames.removeLast();
    EXPECT_FALSE(TimeFilter(frames, out));
    EXPECT_TRUE(out.empty());

    frames.append(cv::Mat(3, 3, CV_8UC1, cv::Scalar(1)));
    EXPECT_FALSE(TimeFilter(frames, out));
}

TEST(CameraThread, BelongsToItsViewAndReturnsAtOnce)
{
    QWidget view;
    auto* thread = new CameraThread(&view);
    EXPECT_EQ(thread->parent(), &view);
    EXPECT_EQ(thread->cameraView(), &view);
    thread->start();
    EXPECT_TRUE(thread->wait(5000));
    EXPECT_TRUE(thread->isFinished());
}
