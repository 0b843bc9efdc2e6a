#pragma once
// Pages of the statistics screen: CamereaTabWidget holds one tab per
// detection of a camera (or of all cameras); each tab, a
// CameraStatisticsWidget, shows the morning, night and whole-day totals and
// pass rates and the hourly histograms of the two shifts.

#include "storage/statistics/StatisticsTypes.h"

#include <QStringList>
#include <QTabWidget>
#include <QWidget>

class Histogram;
class QLabel;
class ResStatisticsParam;

class CameraStatisticsWidget : public QWidget {
    Q_OBJECT
public:
    CameraStatisticsWidget(int camera, int detect, QWidget* parent);

    // Reloads the nine values and both histograms from the model.
    void updateData();

    // The pass rate as shown: at most 4 significant digits and "%", or "-"
    // for a shift without detections.
    static QString passRate(int ok, int total);

    int camera() const { return camera_; }
    int detect() const { return detect_; }
    Histogram* morningHistogram() const { return morning_; }
    Histogram* nightHistogram() const { return night_; }
    // Value label of a shift (0 morning, 1 night, 2 day): 0 total, 1 OK, 2 rate.
    QLabel* valueLabel(int shift, int row) const { return values_[shift * 3 + row]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setValues(ResStatisticsParam* model);

    Histogram* morning_ = nullptr;
    Histogram* night_ = nullptr;
    QLabel* values_[9] = {};
    int detect_;
    int camera_;
};

class CamereaTabWidget : public QTabWidget {
    Q_OBJECT
public:
    // One page per name, at most nine: tab 0 the whole cycle, tab k
    // detection k-1.
    CamereaTabWidget(int camera, QStringList names, QWidget* parent);

    // Refreshes the current tab's page only.
    void updateData();

    CameraStatisticsWidget* page(int i) const { return i >= 0 && i < 9 ? pages_[i] : nullptr; }

private:
    CameraStatisticsWidget* pages_[9] = {};
};
