#pragma once
// The region-result cache of the remote services: one record per region
// checked since the cache was last emptied, keyed "camera;detection;region"
// (decimal). The detection engine inserts (replacing a record with the same
// key); the remote services empty it at the start of a cycle and when
// detection stops, and copy it when a cycle record closes; the result-image
// writer thread may empty it too. Every access holds cacheMutex.

#include <QMap>
#include <QMutex>
#include <QString>

// One region's result: nine ints in this order.
struct param_roi {
    int camera = 0;
    int detect = 0;
    int roi = 0;
    int func = 0;    // RoiFunc
    int value = 0;   // measured value
    int slotA = 0;
    int slotB = 0;
    int slotC = 0;
    int ok = 0;      // 1 = the region passed
};

class DetectedRoiCache {
public:
    // The process-wide cache (made on first use, never destroyed).
    static DetectedRoiCache& instance();

    // "%1;%2;%3" with camera, detection and region.
    static QString key(int camera, int detection, int region);

    // Inserts under the record's key, replacing an existing record.
    void insert(const param_roi& record);
    void clear();
    // A copy of the whole table.
    QMap<QString, param_roi> snapshot() const;
    int size() const;

    QMap<QString, param_roi> cacheDetectedRoiInfos;
    mutable QMutex cacheMutex;
};
