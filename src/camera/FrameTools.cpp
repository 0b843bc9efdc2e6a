#include "camera/FrameTools.h"

#include <QDebug>

#include <cstring>

int FindMagicNo(const char* buf, int len)
{
    if (!buf) {
        qWarning("FindMagicNo input buf is NULL");
        return -1;
    }
    static const unsigned char marker[4] = {0x73, 0x77, 0x82, 0x70};
    for (int i = 0; i + 4 <= len; ++i) {
        if (std::memcmp(buf + i, marker, 4) == 0)
            return i;
    }
    return -1;
}

bool TimeFilter(QList<cv::Mat> frames, cv::Mat& out)
{
    static const double weights[5] = {0.065, 0.135, 0.6, 0.135, 0.065};
    out.release();
    if (frames.size() < 5 || frames[0].empty())
        return false;
    const cv::Mat& first = frames[0];
    for (int i = 1; i < 5; ++i) {
        if (frames[i].size() != first.size() || frames[i].type() != first.type())
            return false;
    }
    cv::Mat sum = cv::Mat::zeros(first.size(), CV_MAKETYPE(CV_64F, first.channels()));
    cv::Mat wide;
    for (int i = 0; i < 5; ++i) {
        frames[i].convertTo(wide, sum.type());
        cv::scaleAdd(wide, weights[i], sum, sum);
    }
    sum.convertTo(out, first.type());
    return true;
}
