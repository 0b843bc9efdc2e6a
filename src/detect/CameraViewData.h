#pragma once
// The data of one camera that the detection engine works on: frame buffers,
// templates, ignore masks, region masks and the results of the last check.
// The camera view owns one and shows what the engine leaves in it; the
// engine never touches widgets.
//
// Buffers hold packed rows (no padding): one byte per pixel on grey cameras,
// four bytes (R, G, B, x) on colour cameras. They are allocated once by
// allocate() and keep their addresses for the life of the object, so the
// holder can be neither copied nor moved. The object is large (the box
// table alone is 1.3 MB): make it with new / std::make_unique.

#include "Static/zeropages.h"

#include <opencv2/core.hpp>

#include <QtGlobal>

#include <functional>
#include <vector>

class CammerSingleton;

class CameraViewData {
public:
    static constexpr int kDetections = 8;
    static constexpr int kMaxRois = 100;
    static constexpr int kMaxBoxes = 100;  // box record 0 holds the count

    CameraViewData() = default;
    CameraViewData(const CameraViewData&) = delete;
    CameraViewData& operator=(const CameraViewData&) = delete;

    // Allocates every buffer for frames of width x height (zero-filled):
    // colour: 4 bytes a pixel and the one-channel planeFrame; detections:
    // how many detections get template slots (0..8); templateSlots: slots per
    // detection. False (nothing allocated) on a size below 1.
    bool allocate(int width, int height, bool colour, int detections, int templateSlots);
    bool isAllocated() const { return rawFrame != nullptr; }
    bool isColour() const { return colour_; }

    // Frame buffers as images (headers over the buffers, no copies): 8-bit
    // one-channel, or 8-bit four-channel on colour cameras.
    cv::Mat frameMat(uchar* buffer) const;
    cv::Mat greyMat(uchar* buffer) const;  // always one channel, pixelCount bytes

    // Sets every region of every detection to OK and the camera verdict to OK
    // (what the main window does when detection starts).
    void resetResults();

    // Identity and geometry.
    int cameraNo = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int pixelCount = 0;
    int frameBytes = 0;

    // Frames: newest grab -> aligned to the template -> shifted by the
    // positioning (the frame the regions are checked on).
    uchar* rawFrame = nullptr;
    uchar* alignedFrame = nullptr;
    uchar* checkFrame = nullptr;
    uchar* planeFrame = nullptr;   // colour cameras: grey or hue plane, pixelCount
    uchar* resultMask = nullptr;   // 255 = defect pixel, pixelCount

    // Templates per detection: gTempNum slots of frameBytes each.
    std::vector<uchar*> templates[kDetections];
    std::vector<int> templateUsed[kDetections];   // 1 = slot holds a template
    int templateCount[kDetections] = {};          // slots in use
    // Slot 0 holds the default reference pattern because no template file
    // was found: counted above for the engine, but nothing the operator
    // sampled (the editor shows the live picture and asks to sample first).
    bool templateStandIn[kDetections] = {};
    int shownTemplate = 0;                        // slot the editor shows

    // Hand-painted ignore points per detection (pixelCount, 255 = ignore).
    uchar* ignoreMasks[kDetections] = {};

    // Region masks over each region's image box (255 inside the shape), of
    // the live model and of the editor's copy.
    cv::Mat roiMasks[kDetections][kMaxRois];
    cv::Mat editRoiMasks[kDetections][kMaxRois];
    CammerSingleton* editModel = nullptr;

    // Results of the last check.
    bool roiOk[kDetections][kMaxRois] = {};
    bool cameraOk = true;
    int ngArea[kDetections][kMaxRois] = {};
    // Per region: record 0's first int = box count (0..99); records 1..99 =
    // x1, y1, x2, y2 in frame pixels, x2 and y2 exclusive.
    int defectBoxes[kDetections][kMaxRois][kMaxBoxes][4] = {};
    bool previewShown = false;

    // Asked to repaint the view (preview); may stay empty.
    std::function<void()> repaint;

private:
    uchar* take(size_t bytes);

    bool colour_ = false;
    std::vector<ZeroBuffer> storage_;  // untouched zero pages until written
};
