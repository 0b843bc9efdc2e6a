#include "detect/DetectedRoiCache.h"

#include <QMutexLocker>

DetectedRoiCache& DetectedRoiCache::instance()
{
    static DetectedRoiCache* cache = new DetectedRoiCache;  // lives to the end
    return *cache;
}

QString DetectedRoiCache::key(int camera, int detection, int region)
{
    return QStringLiteral("%1;%2;%3").arg(camera).arg(detection).arg(region);
}

void DetectedRoiCache::insert(const param_roi& record)
{
    const QString k = key(record.camera, record.detect, record.roi);
    QMutexLocker lock(&cacheMutex);
    cacheDetectedRoiInfos.insert(k, record);
}

void DetectedRoiCache::clear()
{
    QMutexLocker lock(&cacheMutex);
    cacheDetectedRoiInfos.clear();
}

QMap<QString, param_roi> DetectedRoiCache::snapshot() const
{
    QMutexLocker lock(&cacheMutex);
    return cacheDetectedRoiInfos;
}

int DetectedRoiCache::size() const
{
    QMutexLocker lock(&cacheMutex);
    return cacheDetectedRoiInfos.size();
}
