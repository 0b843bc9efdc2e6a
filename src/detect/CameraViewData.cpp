#include "detect/CameraViewData.h"

#include <algorithm>
#include <new>
#include <utility>

uchar* CameraViewData::take(size_t bytes)
{
    ZeroBuffer buffer(bytes);
    if (!buffer.data())
        throw std::bad_alloc();
    storage_.push_back(std::move(buffer));
    return storage_.back().data();
}

bool CameraViewData::allocate(int width, int height, bool colour, int detections, int templateSlots)
{
    if (isAllocated() || width < 1 || height < 1)
        return false;
    colour_ = colour;
    imageWidth = width;
    imageHeight = height;
    pixelCount = width * height;
    frameBytes = colour ? pixelCount * 4 : pixelCount;
    const size_t frame = static_cast<size_t>(frameBytes);
    const size_t plane = static_cast<size_t>(pixelCount);
    rawFrame = take(frame);
    alignedFrame = take(frame);
    checkFrame = take(frame);
    planeFrame = colour ? take(plane) : nullptr;
    resultMask = take(plane);
    const int n = std::clamp(detections, 0, kDetections);
    const int slotCount = std::max(templateSlots, 0);
    for (int d = 0; d < kDetections; ++d) {
        ignoreMasks[d] = take(plane);
        templates[d].clear();
        templateUsed[d].clear();
        templateCount[d] = 0;
        templateStandIn[d] = false;
        if (d >= n)
            continue;
        for (int k = 0; k < slotCount; ++k) {
            templates[d].push_back(take(frame));
            templateUsed[d].push_back(0);
        }
    }
    return true;
}

cv::Mat CameraViewData::frameMat(uchar* buffer) const
{
    if (!buffer)
        return cv::Mat();
    return cv::Mat(imageHeight, imageWidth, colour_ ? CV_8UC4 : CV_8UC1, buffer);
}

cv::Mat CameraViewData::greyMat(uchar* buffer) const
{
    if (!buffer)
        return cv::Mat();
    return cv::Mat(imageHeight, imageWidth, CV_8UC1, buffer);
}

void CameraViewData::resetResults()
{
    cameraOk = true;
    for (auto& row : roiOk)
        std::fill(std::begin(row), std::end(row), true);
}
