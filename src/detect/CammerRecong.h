#pragma once
// Detection engine of one camera.
//
// Per detection (0..7) it holds what checking a frame needs, built from the
// templates, ignore points and regions (training): the detection mask, a
// defect model and a similarity model per region, the positioning shape
// model with its search box, the homography aligner and the template
// brightness norm.
//
// Checking a frame runs three stages on the camera's buffers:
//   HomoTransShape(g): rawFrame -> alignedFrame (homography to the template
//                      when angle correction is on, else a copy);
//   ShapeMatch():      alignedFrame -> checkFrame (shifted, and rotated when
//                      a rotation range is set, by the positioning model);
//   Run(g):            every region of detection g checked by its function;
//                      per-region verdicts, values and boxes, the camera
//                      verdict, the result mask and one record per region in
//                      the region-result cache.
// RunTest(g, r) previews one region of the editor's copy on the shown
// template.
//
// Malformed region data (a box outside the frame, a mask of another size
// than its box, an empty mask, an opening kernel below 1) never throws: the
// check reports the error codes -1 (mask) or -3 (box or kernel) with the
// record "REG RUN ERROR = camera, detection, code" and the camera NG; training
// and preview skip such regions. No OpenCV exception leaves any call.
//
// One engine is used by one thread at a time; engines of different cameras
// may run side by side (detect/EngineRuns.h). Only the region-result cache is
// shared between them (its lock is held while a record is inserted); records
// are held back and written by the caller in camera order.

#include "detect/CameraViewData.h"
#include "detect/ImgHomoTrans.h"
#include "platform/vision/FindShape.h"
#include "platform/vision/GrayMatch.h"
#include "platform/vision/SURF.h"

#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <utility>
#include <vector>

class CammerSingleton;
class WizardPara;

class CammerRecong {
public:
    static constexpr int kDetections = 8;
    static constexpr int kMaxRois = 100;

    // The engine is large (1,600 region models): make it with new.
    // Keeps both pointers, then trains every detection enabled in the live
    // parameter set: CreateHomoShape, CreateShape, VarTrain.
    CammerRecong(CammerSingleton* model, CameraViewData* view);
    ~CammerRecong();
    CammerRecong(const CammerRecong&) = delete;
    CammerRecong& operator=(const CammerRecong&) = delete;

    // ---- Training ----
    // Detection mask (ignore points and ignore regions left out) and every
    // defect and similarity model of the detection.
    void VarTrain(int detection);
    // Positioning model and search box (grey cameras, positioning on).
    void CreateShape(int detection);
    // Homography template (grey cameras, angle correction on).
    void CreateHomoShape(int detection);
    void AreaGen() {}

    // ---- Checking ----
    bool HomoTransShape(int detection);
    // Positions the detection that the cycle runs (see setRunDetectSource).
    void ShapeMatch();
    void ShapeMatch(int detection);
    void Run(int detection);
    void RunTest(int detection, int region);

    // dst = 255 exactly where lo <= src <= hi (all 0 when lo > hi).
    static void ThresholdFUNC(cv::Mat src, cv::Mat& dst, int lo, int hi);

    // The detection ShapeMatch() works on (the main window's runDetect).
    // Unset: detection 0.
    static void setRunDetectSource(std::function<int()> source);
    // Where operation records go. Unset: InsertRecord(text, type).
    static void setRecordSink(std::function<void(const QString&, const QString&)> sink);
    // Records held back on one thread (an engine run in the worker pool):
    // while holdRecords(list) is in force on a thread, the records written
    // there are appended to list instead of going to the sink; nullptr ends
    // it. writeRecords hands a held list to the sink in order and empties it.
    using HeldRecords = std::vector<std::pair<QString, QString>>;
    static void holdRecords(HeldRecords* list);
    static void writeRecords(HeldRecords& list);

    // What the last stages did, for the harness and diagnostics.
    struct Trace {
        bool alignTried = false;
        bool aligned = false;
        int alignPairs = 0;
        bool locateTried = false;
        bool located = false;
        int dx = 0;
        int dy = 0;
        double angle = 0.0;
        double score = 0.0;
        double alignMs = 0.0;
        double locateMs = 0.0;
        double checkMs = 0.0;
    };
    const Trace& lastTrace() const { return trace_; }

    // Region rectangle of (g, r) of a model: the image box of the shape in
    // use (corners inclusive) as x, y, width, height.
    static cv::Rect regionRect(const CammerSingleton& model, int g, int r);

    CammerSingleton* model;
    CameraViewData* view;
    cv::Mat detectMask[kDetections];
    GrayMatch grayMatch[kDetections][kMaxRois];
    SURF surf[kDetections][kMaxRois];
    ImgHomoTrans homoTrans[kDetections];
    double templateNorm[kDetections];
    FindShape findShape[kDetections];
    int shapeCentreX[kDetections];
    int shapeCentreY[kDetections];
    cv::Rect searchRect[kDetections];

private:
    // Error code of region (g, r) of a model against a mask table (0 = usable).
    int regionError(const CammerSingleton& m, const cv::Mat& roiMask, int g, int r, cv::Rect& R) const;
    bool usableRegion(const CammerSingleton& m, const cv::Mat& roiMask, int g, int r, cv::Rect& R) const;
    // Calls use(r, box) for each usable region of function func of detection
    // g, in order, passing over malformed ones. True when the last region of
    // that function has an empty box (the caller then takes the quarter box).
    bool forEachUsableRegion(int g, int func, const std::function<void(int r, const cv::Rect& box)>& use) const;
    bool colour() const;                 // colour camera (setting and buffers agree)
    cv::Mat templateGrey(int g, int k);  // slot k of detection g as 8-bit frame
    // A colour frame's grey or hue plane (gisGrayHue) in planeFrame.
    cv::Mat analysisPlane(uchar* colourFrame);
    void runImpl(int g);
    void runTestImpl(int g, int r);
    void reportError(int g, int code);
    static void record(const QString& text, const QString& type);

    Trace trace_;
};
