#include "camera/CameraThread.h"

#include <QWidget>

CameraThread::CameraThread(QWidget* view)
    : QThread(view)
    , cameraView_(view)
{
}

void CameraThread::run()
{
}
