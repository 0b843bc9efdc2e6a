// Wait dialog and text popup.
#include "toolkit/WaitDialog.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Ends a dialog's exec() with a distinct code if it has not ended by itself,
// so a fault shows as a failure instead of a hang.
void guardAgainstHang(QDialog* dialog, int ms = 10000)
{
    QTimer::singleShot(ms, dialog, [dialog] { dialog->done(-7); });
}

TEST(WaitDialog, RunsTheTaskOnAWorkerAndEndsExecAccepted)
{
    QThread* gui = QThread::currentThread();
    std::atomic<QThread*> ranOn{nullptr};
    QElapsedTimer clock;
    clock.start();
    CComp_DiaWait dialog([&] { ranOn = QThread::currentThread(); }, nullptr);
    EXPECT_EQ(dialog.size(), QSize(64, 64));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    guardAgainstHang(&dialog);
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
    EXPECT_GE(clock.elapsed(), 95);
    ASSERT_NE(ranOn.load(), nullptr);
    EXPECT_NE(ranOn.load(), gui);
}

TEST(WaitDialog, EmptyTaskOnlyWaits)
{
    CComp_DiaWait dialog(std::function<void()>(), nullptr);
    guardAgainstHang(&dialog);
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
}

TEST(WaitDialog, TaskEndingBeforeExecStillEndsExec)
{
    CComp_DiaWait dialog([] {}, nullptr);
    // Events are processed before exec(): the end of the task arrives while
    // the dialog is not shown yet.
    QTest::qWait(400);
    guardAgainstHang(&dialog);
    EXPECT_EQ(dialog.exec(), int(QDialog::Accepted));
}

TEST(WaitDialog, DestructorWaitsForTheRunningTaskAndThenReleasesIt)
{
    auto token = std::make_shared<int>(0);
    std::atomic<bool> done{false};
    {
        CComp_DiaWait dialog(
            [token, &done] {
                QThread::msleep(300);
                *token = 1;
                done = true;
            },
            nullptr);
        EXPECT_GE(token.use_count(), 2);
    }
    EXPECT_TRUE(done.load());
    EXPECT_EQ(*token, 1);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(WaitDialog, DestroyingRightAfterExecIsSafe)
{
    auto token = std::make_shared<int>(0);
    for (int i = 0; i < 5; ++i) {
        auto dialog = std::make_unique<CComp_DiaWait>([token] { ++*token; }, nullptr);
        guardAgainstHang(dialog.get());
        EXPECT_EQ(dialog->exec(), int(QDialog::Accepted));
        dialog.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(*token, 5);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(TextShowWidget, CloseButtonSignalsOnceHidesAndKeepsText)
{
    TextShowWidget popup(nullptr);
    EXPECT_EQ(popup.size(), QSize(560, 300));
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(popup.textBrowser->geometry(), QRect(0, 0, 560, 300));
    EXPECT_EQ(popup.closeButton()->geometry(), QRect(500, 0, 60, 60));
    EXPECT_EQ(popup.closeButton()->iconSize(), QSize(40, 40));
    EXPECT_TRUE(popup.closeButton()->text().isEmpty());

    popup.show();
    popup.textBrowser->append("64 bytes from 127.0.0.1");
    QSignalSpy hidden(&popup, &TextShowWidget::sigHideWidget);
    bool visibleWhenSignalled = false;
    QObject::connect(&popup, &TextShowWidget::sigHideWidget,
                     [&] { visibleWhenSignalled = popup.isVisible(); });
    QTest::mouseClick(popup.closeButton(), Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_TRUE(visibleWhenSignalled);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(popup.textBrowser->toPlainText().contains("64 bytes from 127.0.0.1"));
}

} // namespace
