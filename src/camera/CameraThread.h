#pragma once
// A thread object tied to one camera view. Its work loop is empty: frames
// are grabbed by the machine cycle in the GUI thread.

#include <QThread>

class QWidget;

class CameraThread : public QThread {
    Q_OBJECT
public:
    // view: the camera view; it becomes the thread object's parent.
    explicit CameraThread(QWidget* view);

    QWidget* cameraView() const { return cameraView_; }

protected:
    void run() override;

private:
    QWidget* cameraView_;
};
