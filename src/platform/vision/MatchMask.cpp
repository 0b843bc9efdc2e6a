#include "platform/vision/MatchMask.h"

namespace vision {

bool isGreyOfSize(const cv::Mat& m, int w, int h)
{
    return !m.empty() && m.type() == CV_8UC1 && m.cols == w && m.rows == h;
}

bool buildMatchMask(const cv::Mat& mask, int w, int h, cv::Mat& out)
{
    if (mask.empty()) {
        out = cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
        return true;
    }
    if (!isGreyOfSize(mask, w, h))
        return false;
    cv::compare(mask, 0, out, cv::CMP_NE); // a copy, 255 / 0
    return true;
}

void clearMatchOutput(const cv::Mat& crop, cv::Mat& out)
{
    const cv::Size size = crop.empty() ? cv::Size(0, 0) : crop.size();
    if (out.size() != size || out.type() != CV_8UC1)
        out.create(size, CV_8UC1);
    if (size.area() > 0)
        out.setTo(cv::Scalar(0));
}

} // namespace vision
