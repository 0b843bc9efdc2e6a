#pragma once
// A camera's data, region model, parameter set and engine for one test, with
// helpers to place regions and frames. Operation records are collected in
// `records` instead of RECORD.db.

#include "TempInstall.h"

#include "detect/CameraViewData.h"
#include "detect/CammerRecong.h"
#include "params/WizardPara.h"
#include "regions/CammerSingleton.h"

#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <memory>

class EngineTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Allocates the camera's buffers (grey unless colour) with `slots`
    // template slots per detection, and sets the camera-wide globals.
    void makeCamera(int w, int h, bool colour = false, int templateSlots = 5);
    // Template slot k of detection g (grey picture of the frame size, or a
    // four-byte colour picture on colour cameras); marks it used and counts it.
    void setTemplate(int g, int k, const cv::Mat& img);
    // Copies a picture into a frame buffer.
    void setFrame(uchar* buffer, const cv::Mat& img);
    cv::Mat frame(uchar* buffer) const;

    // Appends a rectangle region with an all-255 mask; returns its index.
    int addRect(int g, int func, cv::Rect box, int A = 25, int B = 100, int C = 3);
    // Appends a ring region (mask: ring of the given radii inside its box).
    int addRing(int g, int func, cv::Point centre, int radius, int inner, int A = 25, int B = 100, int C = 3);

    // A new engine on the model and data (trains the enabled detections).
    void makeEngine();
    // Runs the three stages for detection g.
    void check(int g);

    WizardPara para;
    std::unique_ptr<CameraViewData> data;
    std::unique_ptr<CammerSingleton> model;
    std::unique_ptr<CammerRecong> engine;
    QStringList records;
};
