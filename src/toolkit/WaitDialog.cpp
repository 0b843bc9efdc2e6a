#include "toolkit/WaitDialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

// ---------------------------------------------------------- CComp_DiaWait

CComp_DiaWait::CComp_DiaWait(std::function<void()> task, QWidget* parent)
    : QDialog(parent), task_(std::move(task))
{
    setFixedSize(64, 64);

    auto* image = new QLabel(this);
    image->setPixmap(QPixmap(QStringLiteral("./images/wait.png")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image);

    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    future_ = QtConcurrent::run(QThreadPool::globalInstance(), [this] {
        QThread::msleep(100);
        if (task_)
            task_();
        // Widgets belong to the GUI thread: hand the end back as a queued call.
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    });
}

CComp_DiaWait::~CComp_DiaWait()
{
    future_.waitForFinished();
}

void CComp_DiaWait::finish()
{
    finished_ = true;
    if (isVisible())
        accept();
}

void CComp_DiaWait::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The task ended while the caller had not reached exec() yet: close as
    // soon as the dialog's own event loop runs.
    if (finished_)
        QTimer::singleShot(0, this, &QDialog::accept);
}

// --------------------------------------------------------- TextShowWidget

TextShowWidget::TextShowWidget(QWidget* parent) : QWidget(parent)
{
    textBrowser = new QTextBrowser(this);
    textBrowser->move(0, 0);
    textBrowser->setFixedSize(560, 300);
    textBrowser->setStyleSheet(QStringLiteral("font-size:15px;"));

    closeButton_ = new QPushButton(this);
    closeButton_->setIcon(QIcon(QStringLiteral("./images/error.png")));
    closeButton_->setStyleSheet(
        QStringLiteral("outline:0px;border:none;background-color:rgba(110,110,110,0)"));
    closeButton_->move(500, 0);
    closeButton_->setFixedSize(60, 60);
    closeButton_->setIconSize(QSize(40, 40));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        emit sigHideWidget();
        hide();
    });

    setFixedSize(560, 300);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("outline:0px; border:2px solid #00BCD4"));
}
