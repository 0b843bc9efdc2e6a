#include "platform/vision/FullMask.h"

#include <mutex>
#include <vector>

namespace vision {

namespace {

std::mutex cacheMutex;
std::vector<cv::Mat> cache;  // guarded by cacheMutex

// True while some holder besides the cache refers to m's data.
bool inUse(const cv::Mat& m) { return m.u && CV_XADD(&m.u->refcount, 0) > 1; }

} // namespace

cv::Mat fullMask(cv::Size size)
{
    if (size.width <= 0 || size.height <= 0)
        return cv::Mat();
    std::lock_guard<std::mutex> lock(cacheMutex);
    cv::Mat found;
    // Masks nobody holds any more are dropped, so sizes that come and go
    // (regions being edited) do not pile up.
    std::vector<cv::Mat> kept;
    kept.reserve(cache.size() + 1);
    for (cv::Mat& m : cache) {
        if (found.empty() && m.size() == size)
            found = m;
        else if (inUse(m))
            kept.push_back(m);
    }
    if (found.empty())
        found = cv::Mat(size, CV_8UC1, cv::Scalar(255));
    kept.push_back(found);
    cache.swap(kept);
    return found;
}

bool isFullMask(const cv::Mat& m)
{
    return !m.empty() && m.type() == CV_8UC1 && cv::countNonZero(m) == static_cast<int>(m.total());
}

} // namespace vision
