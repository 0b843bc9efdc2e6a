#include "SyntheticImages.h"

#include <opencv2/imgproc.hpp>

namespace synth {

cv::Mat texturedPart(int w, int h, unsigned seed)
{
    cv::Mat img(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at<uchar>(y, x) = static_cast<uchar>(40 + (x + y) * 10 / (w + h));
    cv::RNG rng(seed);
    const cv::Rect part(w / 8, h / 8, w * 3 / 4, h * 3 / 4);
    cv::rectangle(img, part, cv::Scalar(90), cv::FILLED);
    const int n = (w * h) / 2500 + 20;
    for (int i = 0; i < n; ++i) {
        const cv::Point p(part.x + rng.uniform(0, part.width), part.y + rng.uniform(0, part.height));
        const int v = rng.uniform(0, 256);
        const int s = rng.uniform(4, std::max(8, std::min(w, h) / 12));
        switch (rng.uniform(0, 3)) {
        case 0:
            cv::rectangle(img, cv::Rect(p.x, p.y, s, s * 2 / 3 + 2) & part, cv::Scalar(v), cv::FILLED);
            break;
        case 1:
            cv::circle(img, p, s / 2 + 2, cv::Scalar(v), 2);
            break;
        default:
            cv::line(img, p, p + cv::Point(rng.uniform(-s, s), rng.uniform(-s, s)), cv::Scalar(v), 2);
            break;
        }
    }
    cv::GaussianBlur(img, img, cv::Size(3, 3), 0.8);
    return img;
}

cv::Mat shifted(const cv::Mat& src, int dx, int dy)
{
    cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(src, out, m, src.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

cv::Mat rotated(const cv::Mat& src, cv::Point2f centre, double angle)
{
    cv::Mat out;
    cv::warpAffine(src, out, cv::getRotationMatrix2D(centre, angle, 1.0), src.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

cv::Mat warped(const cv::Mat& src, const cv::Mat& H)
{
    cv::Mat out;
    cv::warpPerspective(src, out, H, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

cv::Mat perspectiveFor(int w, int h)
{
    const std::vector<cv::Point2f> from{{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}};
    const std::vector<cv::Point2f> to{{w * 0.03f, h * 0.02f},
                                      {w * 0.98f, h * 0.04f},
                                      {w * 1.0f, h * 0.97f},
                                      {w * 0.01f, h * 1.0f}};
    return cv::getPerspectiveTransform(from, to);
}

cv::Mat withBlob(const cv::Mat& src, cv::Rect blob, int v)
{
    cv::Mat out = src.clone();
    cv::rectangle(out, blob, cv::Scalar(v), cv::FILLED);
    return out;
}

cv::Mat brighter(const cv::Mat& src, double factor)
{
    cv::Mat out;
    src.convertTo(out, -1, factor, 0);
    return out;
}

double meanDiff(const cv::Mat& a, const cv::Mat& b, cv::Rect box)
{
    cv::Mat d;
    cv::absdiff(a(box), b(box), d);
    return cv::mean(d)[0];
}

} // namespace synth
