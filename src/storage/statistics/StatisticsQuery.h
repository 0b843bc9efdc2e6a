#pragma once
// Hour-by-hour series of the production-count query and the preparation of
// one walked day.

#include <QDateTime>
#include <QJsonObject>

#include <vector>

using HourSeries = std::vector<int>;
using CameraSeries = std::vector<HourSeries>;  // index = camera

// One object of "every_detect".
struct DetectSeries {
    HourSeries all;           // "detect_index_all"
    HourSeries ng;            // "detect_index_ng"
    CameraSeries allDetail;   // "detect_index_all_detail"
    CameraSeries ngDetail;    // "detect_index_ng_detail"
    int detectIndex = 0;      // "detect_index" when > 0 (added by a zero-filled day)
};

// The reply's five series.
struct CountSeries {
    HourSeries all;           // "detect_all"
    HourSeries ng;            // "detect_ng"
    CameraSeries allDetail;   // "detect_all_detail"
    CameraSeries ngDetail;    // "detect_ng_detail"
    std::vector<DetectSeries> every;  // "every_detect"

    // Writes the five keys into result (other keys stay).
    void writeTo(QJsonObject& result) const;
};

// The slots lo..hi-1 of the day of `day` starting at morningStart:00 that
// fall between start and finish (the hours holding them, both included), by
// the hours of the local clock (statistics::slotOf). False when none does.
bool slotWindow(const QDate& day, int morningStart, const QDateTime& start, const QDateTime& finish, int& lo,
                int& hi);

// Prepares the series for one day with data of a group (cameras, detections
// and morning start of the group): pads whatever the group does not fill with
// zeros. False, changing nothing, when the day has no slot in range.
bool completeData(const QDate& day, const QDateTime& start, const QDateTime& finish, CountSeries& series,
                  int cameraCount, int detectCount, int& lo, int& hi, int morningStart);

// Zero-fills the in-range slots of a day without data; detection objects
// added here carry their position counted from 1.
void completeDataForErrorData(const QDate& day, const QDateTime& start, const QDateTime& finish,
                              CountSeries& series, int cameraCount, int detectCount, int morningStart);

// An object shaped like the template, every number 0 and without index.
DetectSeries creatorEveryDetectIndex(const DetectSeries& shape);
