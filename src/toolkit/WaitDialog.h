#pragma once
// CComp_DiaWait runs a slow job on the global thread pool behind a small
// modal wait image and closes itself when the job is done. TextShowWidget is
// a text popup with a close button.

#include <QDialog>
#include <QFuture>
#include <QWidget>

#include <atomic>
#include <functional>

class QPushButton;
class QTextBrowser;

class CComp_DiaWait : public QDialog {
    Q_OBJECT
public:
    // Starts the task at once: after 100 ms it runs on a worker of the global
    // thread pool; when it has returned the dialog is finished in the GUI
    // thread, so exec() returns QDialog::Accepted. An empty task only waits.
    // The task must not touch widgets.
    CComp_DiaWait(std::function<void()> task, QWidget* parent);
    // Waits until the worker has left the run, then releases the task.
    ~CComp_DiaWait() override;

public slots:
    void finish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> task_;
    QFuture<void> future_;
    // The task has ended before exec() showed the dialog.
    bool finished_ = false;
};

class TextShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextShowWidget(QWidget* parent);

    // The text area; the owner clears it and appends lines.
    QTextBrowser* textBrowser = nullptr;
    QPushButton* closeButton() const { return closeButton_; }

signals:
    // Emitted by the close button just before the popup hides itself.
    void sigHideWidget();

private:
    QPushButton* closeButton_ = nullptr;
};
