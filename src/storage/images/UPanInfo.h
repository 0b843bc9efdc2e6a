#pragma once
// One removable disk partition as the disk watcher lists it.

#include <QMetaType>
#include <QString>
#include <QVector>

struct UPanInfo {
    QString uuid;      // file-system UUID: the key of a disk everywhere
    QString pathId;    // by-path link name (start-up scan only)
    QString label;     // file-system label, empty when none
    QString device;    // device node, e.g. /dev/sdb1
    QString fsType;    // file-system type (start-up scan only)
    QString bus;       // udev bus, e.g. usb
    QString mountPath; // where the watcher mounted it; empty while unmounted
};

inline bool operator==(const UPanInfo& a, const UPanInfo& b)
{
    return a.uuid == b.uuid && a.pathId == b.pathId && a.label == b.label && a.device == b.device
        && a.fsType == b.fsType && a.bus == b.bus && a.mountPath == b.mountPath;
}

Q_DECLARE_METATYPE(UPanInfo)
Q_DECLARE_METATYPE(QVector<UPanInfo>)
