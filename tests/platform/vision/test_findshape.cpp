// Shape search: shifts and rotations recovered in the engine's convention,
// parts at the search image's edges, no find on unrelated pictures, bad
// input.

#include "platform/vision/FindShape.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat scene(int w, int h, unsigned seed)
{
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(60));
    cv::RNG rng(seed);
    for (int i = 0; i < w * h / 300; ++i) {
        const cv::Point p(rng.uniform(0, w), rng.uniform(0, h));
        cv::rectangle(m, cv::Rect(p, cv::Size(rng.uniform(3, 20), rng.uniform(3, 20))),
                      cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
    }
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
    return m;
}

TEST(FindShape, ShiftIsReturnedRelativeToTheReferenceCentre)
{
    const cv::Mat frame = scene(400, 300, 1);
    const cv::Rect part(120, 90, 160, 120);  // centre (200, 150)
    FindShape f;
    cv::Mat crop = frame(part).clone();
    ASSERT_TRUE(f.CreateShape(crop, 0.0, 0, 0, 200, 150, false, 255, cv::Mat(), 5, 3));
    crop.setTo(0);  // the model keeps its own copy
    const cv::Rect search(100, 70, 200, 160);
    const cv::Point moves[] = {{0, 0}, {5, -3}, {-17, 12}, {19, 19}};
    for (const cv::Point mv : moves) {
        cv::Mat moved;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, mv.x, 0, 1, mv.y);
        cv::warpAffine(frame, moved, shift, frame.size());
        int x = 0;
        int y = 0;
        double score = 0;
        double angle = 1;
        ASSERT_TRUE(f.Find(moved(search).clone(), 0, &x, &y, &score, &angle)) << mv;
        EXPECT_EQ(x - search.x, -mv.x) << mv;
        EXPECT_EQ(y - search.y, -mv.y) << mv;
        EXPECT_EQ(angle, 0.0);
        EXPECT_GT(score, 0.95);
    }
}

TEST(FindShape, RotationIsUndoneInRotationMatrixConvention)
{
    const cv::Mat frame = scene(400, 300, 2);
    const cv::Rect part(130, 100, 140, 100);  // centre (200, 150)
    cv::Mat mask(part.size(), CV_8UC1, cv::Scalar(0));
    cv::ellipse(mask, cv::Point(70, 50), cv::Size(68, 48), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    FindShape f;
    ASSERT_TRUE(f.CreateShape(frame(part), 0.0, 0, 15, 200, 150, false, 255, mask, 8, 3));
    for (const double a : {-12.0, -2.5, 0.0, 4.0, 9.3}) {
        cv::Mat turned;
        cv::warpAffine(frame, turned, cv::getRotationMatrix2D(cv::Point2f(203, 148), a, 1.0), frame.size());
        int x = 0;
        int y = 0;
        double angle = 0;
        ASSERT_TRUE(f.Find(turned, 0, &x, &y, nullptr, &angle)) << a;
        EXPECT_NEAR(angle, -a, 0.15) << a;
        // The part's centre turned about (203, 148) with the rest.
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(203, 148), a, 1.0);
        const double cx = m.at<double>(0, 0) * 200 + m.at<double>(0, 1) * 150 + m.at<double>(0, 2);
        const double cy = m.at<double>(1, 0) * 200 + m.at<double>(1, 1) * 150 + m.at<double>(1, 2);
        EXPECT_NEAR(x, 200 - cx, 1.0) << a;
        EXPECT_NEAR(y, 150 - cy, 1.0) << a;
    }
}

TEST(FindShape, PartAtTheEdgesOfTheSearchImage)
{
    // The part flush with each side of the search image, and a search image
    // of the part's own size (one place only), with and without rotation.
    const cv::Mat frame = scene(400, 300, 6);
    const cv::Rect part(120, 90, 160, 120);  // centre (200, 150)
    const cv::Rect searches[] = {
        {120, 90, 230, 170},  // part at the top left corner
        {50, 20, 230, 190},   // part at the bottom right corner
        {120, 40, 160, 200},  // as wide as the part
        {60, 90, 280, 120},   // as high as the part
        part,                 // the part itself
    };
    for (const int range : {0, 10}) {
        FindShape f;
        ASSERT_TRUE(f.CreateShape(frame(part), 0.0, 0, range, 200, 150, false, 255, cv::Mat(), 5, 3));
        for (const cv::Rect& search : searches) {
            int x = 0;
            int y = 0;
            double score = 0;
            double angle = 1;
            ASSERT_TRUE(f.Find(frame(search).clone(), 0, &x, &y, &score, &angle)) << search << " range " << range;
            EXPECT_EQ(x, search.x) << search << " range " << range;
            EXPECT_EQ(y, search.y) << search << " range " << range;
            EXPECT_NEAR(angle, 0.0, 0.2) << search << " range " << range;
            EXPECT_GT(score, 0.95) << search << " range " << range;
        }
    }
}

TEST(FindShape, UnrelatedPictureIsNotFound)
{
    const cv::Mat frame = scene(300, 200, 3);
    FindShape f;
    ASSERT_TRUE(f.CreateShape(frame(cv::Rect(50, 50, 120, 80)), 0.0, 0, 5, 110, 90, false, 255, cv::Mat(), 5, 2));
    int x = 77;
    double score = 1;
    EXPECT_FALSE(f.Find(scene(300, 200, 4), 0, &x, nullptr, &score, nullptr));
    EXPECT_LT(score, FindShape::kMinScore);
    EXPECT_EQ(x, 77);
}

TEST(FindShape, BadInput)
{
    FindShape f;
    int x = 0;
    EXPECT_FALSE(f.IsValid());
    EXPECT_FALSE(f.Find(scene(100, 100, 1), 0, &x, &x, nullptr, nullptr));
    EXPECT_FALSE(f.CreateShape(cv::Mat(40, 40, CV_8UC1, cv::Scalar(9)), 0, 0, 0, 0, 0, false, 255, cv::Mat(), 5, 3));
    EXPECT_FALSE(f.CreateShape(cv::Mat(), 0, 0, 0, 0, 0, false, 255, cv::Mat(), 5, 3));
    const cv::Mat t = scene(60, 40, 5);
    EXPECT_FALSE(f.CreateShape(t, 0, 0, 0, 0, 0, false, 255, cv::Mat(10, 10, CV_8UC1), 5, 3));
    ASSERT_TRUE(f.CreateShape(t, 0, 0, 0, 30, 20, false, 255, cv::Mat(), 5, 10));
    EXPECT_EQ(f.levels(), 2);  // the template stays 16 pixels or more
    EXPECT_FALSE(f.Find(t(cv::Rect(0, 0, 59, 40)).clone(), 0, &x, &x, nullptr, nullptr));
    EXPECT_FALSE(f.Find(cv::Mat(100, 100, CV_8UC3), 0, &x, &x, nullptr, nullptr));
    EXPECT_TRUE(f.Find(t, 0, &x, &x, nullptr, nullptr));
}

} // namespace

namespace {

// Searches `frame` shifted by each move and checks that the model undoes it.
void expectFindsMoves(const FindShape& f, const cv::Mat& frame, const cv::Rect& search, const char* what)
{
    for (const cv::Point mv : {cv::Point(0, 0), cv::Point(6, -4), cv::Point(-11, 9)}) {
        cv::Mat moved;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, mv.x, 0, 1, mv.y);
        cv::warpAffine(frame, moved, shift, frame.size());
        int x = 0;
        int y = 0;
        ASSERT_TRUE(f.Find(moved(search).clone(), 0, &x, &y, nullptr, nullptr)) << what << " " << mv;
        EXPECT_EQ(x - search.x, -mv.x) << what << " " << mv;
        EXPECT_EQ(y - search.y, -mv.y) << what << " " << mv;
    }
}

} // namespace

TEST(FindShape, ModelsOfTheSameTemplateShareTheirLevels)
{
    const cv::Mat frame = scene(400, 300, 5);
    const cv::Rect part(120, 90, 160, 120);
    const cv::Rect search(100, 70, 200, 160);
    cv::Mat half(part.size(), CV_8UC1, cv::Scalar(0));
    half(cv::Rect(0, 0, 80, 120)).setTo(255);
    const cv::Mat allOn(part.size(), CV_8UC1, cv::Scalar(7));

    FindShape first;
    ASSERT_TRUE(first.CreateShape(frame(part).clone(), 0.0, 0, 0, 200, 150, false, 255, cv::Mat(), 5, 3));
    struct Case {
        const char* what;
        cv::Mat templ;
        cv::Mat mask;
        int layers;
        bool shared;
    };
    cv::Mat other = frame(part).clone();
    other.at<uchar>(60, 80) ^= 0x40;  // one pixel differs
    const Case cases[] = {
        {"same picture, another buffer", frame(part).clone(), cv::Mat(), 3, true},
        {"a mask with every pixel on", frame(part).clone(), allOn, 3, true},
        {"half masked", frame(part).clone(), half, 3, false},
        {"one pixel differs", other, cv::Mat(), 3, false},
        {"fewer levels", frame(part).clone(), cv::Mat(), 2, false},
    };
    for (const Case& c : cases) {
        FindShape f;
        ASSERT_TRUE(f.CreateShape(c.templ, 0.0, 0, 0, 200, 150, false, 255, c.mask, 5, c.layers)) << c.what;
        EXPECT_EQ(f.sharesLevelsWith(first), c.shared) << c.what;
        expectFindsMoves(f, frame, search, c.what);
    }

    // A shared model keeps working when the one it shares with is gone,
    // and a later identical model shares with it.
    FindShape second;
    ASSERT_TRUE(second.CreateShape(frame(part).clone(), 0.0, 0, 8, 200, 150, false, 255, cv::Mat(), 5, 3));
    ASSERT_TRUE(second.sharesLevelsWith(first));
    first.Clear();
    expectFindsMoves(second, frame, search, "after the first was cleared");
    FindShape third;
    ASSERT_TRUE(third.CreateShape(frame(part).clone(), 0.0, 0, 0, 200, 150, false, 255, cv::Mat(), 5, 3));
    EXPECT_TRUE(third.sharesLevelsWith(second));
    // Turned templates are the model's own: a search with rotation on one
    // leaves the shared pictures as they were for the other.
    expectFindsMoves(third, frame, search, "third, after the second searched with rotation");
    expectFindsMoves(second, frame, search, "second, with rotation");
}
