#pragma once
// Region model of one camera: for each of the 8 detections up to 100
// regions of interest, each with three parameters, a check function, a
// shape and (per region index, shared by all detections) an alarm output.
// Persisted in PARAM.db, table "cammer<n>", one row per detection and one
// per region in use.
//
// The model is a value: copies are independent, and two models compare
// equal when they would store the same rows (selection, active handles,
// image coordinates and unused slots do not count).

#include "regions/Circle.h"
#include "regions/ClustomRect.h"
#include "regions/RePolygon.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>

enum RoiFunc {
    FuncDefect = 0,
    FuncSpot = 1,
    FuncIgnore = 2,
    FuncLocate = 3,
    FuncBlackArea = 4,
    FuncWhiteArea = 5,
    FuncSimilarity = 6,
    FuncWhiteCount = 7,
    FuncBlackCount = 8,
    FuncColorSpot = 9,
    FuncAngle = 10,
};

enum RoiShape {
    ShapeRect = 1,
    ShapePolygon = 2,
    ShapeCircle = 4,
};

// What loading needs of the camera view: its scale (screen pixels per image
// pixel) and its mask table, one mask per slot detection x 100 + region.
struct RegionView {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    cv::Mat* masks = nullptr;  // kDetections x kMaxRois entries, or null
};

class CammerSingleton {
public:
    static constexpr int kDetections = 8;
    static constexpr int kMaxRois = 100;
    static constexpr int kReserved = 8;
    // Shape code of a polygon drawn by gesture.
    static constexpr int kGestureCode = 258;

    explicit CammerSingleton(int n = 0);

    // Fills the model from table "cammer<n>" of the PARAM.db connection
    // (params::paramDatabase(), or the database given),
    // computes each shape's image values with the view's scale and stores
    // each region's mask in the view. False when the table could not be read
    // (the model is then empty).
    bool LoadDatafromFile(const RegionView& view);
    bool LoadDatafromFile(const RegionView& view, QSqlDatabase db);
    // Writes the whole model in one transaction, creating the table when it
    // is missing. False (nothing changed) when the database refused.
    // *error: the failing statement's error.
    bool SaveDatatoFile() const;
    bool SaveDatatoFile(QSqlDatabase db, class QSqlError* error = nullptr) const;

    // Parameter synchronisation of the region panel, on the detection the
    // editor shows (editDetect source) or on detection g.
    void setSelectRoi(int r);
    void setSelectRoi(int r, int g);
    void syncParam(int r);
    void syncParam(int r, int g);

    // Puts the default region into slot (g, r): defect check, A 25, B 100,
    // C 3, output 0, rectangle (50, 50)-(100, 100).
    void setDefaultRoi(int g, int r);
    // Table name "cammer<n>".
    QString tableName() const;

    // Compares what SaveDatatoFile would store.
    bool operator==(const CammerSingleton& o) const;
    bool operator!=(const CammerSingleton& o) const { return !(*this == o); }

    // Shown (modally, by the main window's message box) when a stored
    // region count is out of range. Unset: logged as a warning.
    using WarnHandler = std::function<void(const QString&)>;
    static void setWarnHandler(WarnHandler handler);
    // The detection the region editor shows. Unset: detection 0.
    using EditDetectSource = std::function<int()>;
    static void setEditDetectSource(EditDetectSource source);

    int cameraNo = 0;
    int roiCount[kDetections];
    int paramA[kDetections][kMaxRois];
    int paramB[kDetections][kMaxRois];
    int paramC[kDetections][kMaxRois];
    int roiFunc[kDetections][kMaxRois];
    ClustomRect rects[kDetections][kMaxRois];
    Circle circles[kDetections][kMaxRois];
    RePolygon polygons[kDetections][kMaxRois];
    int roiShape[kDetections][kMaxRois];
    int roiOutput[kMaxRois];
    int reserved[kDetections][kReserved];
    int selRoi = 0;
    int selFunc = 0;
    int selA = 0;
    int selB = 0;
    int selC = 0;

private:
    bool roiEqual(const CammerSingleton& o, int g, int r) const;
    QString roiValue(int g, int r) const;
};

// The camera view hands the live model to its camera in a QVariant.
Q_DECLARE_METATYPE(CammerSingleton*)
