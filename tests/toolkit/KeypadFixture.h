#pragma once
// Fixture of the touch-edit and keypad tests: a filled text table, a
// 1920 x 1080 screen, a fake main window, and a clean keypad state before and
// after every case (no keypads, no recorded field, no login box).

#include "FakeMainWindowHooks.h"
#include "ScreenSize.h"
#include "TempInstall.h"

#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/Keypads.h"
#include "toolkit/ToolkitGlobals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <memory>

namespace moldtest {

class KeypadTest : public TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        static const bool filled = FillLanguageTable();
        ASSERT_TRUE(filled);
        savedLan_ = gLan;
        gLan = 1;
        resetKeypads();
        hooks_ = std::make_unique<FakeMainWindowHooks>();
    }

    void TearDown() override
    {
        resetKeypads();
        hooks_.reset();
        gLan = savedLan_;
        TempInstallTest::TearDown();
    }

    static void resetKeypads()
    {
        delete gpNumPad;
        delete gpNumCharPad;
        gpNumPad = nullptr;
        gpNumCharPad = nullptr;
        toolkit::setFocusEdit(nullptr);
        toolkit::setPasswordBox(nullptr);
        toolkit::setNetDialog(nullptr);
    }

    // Shows a top-level window and waits until it is active, so that clicks
    // move the keyboard focus.
    static void showActive(QWidget* w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    // A touch on a widget: press and release in its middle.
    static void tap(QWidget* w, QPoint at = QPoint(-1, -1))
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
    }

    // Types digits on the numeric keypad by the labels of its keys.
    static void typeDigits(const QString& digits)
    {
        ASSERT_NE(gpNumPad, nullptr);
        for (const QChar c : digits) {
            bool found = false;
            for (int i = 0; i < NumberInput::kDigitKeys; ++i) {
                if (gpNumPad->key(i)->text() == QString(c)) {
                    QTest::mouseClick(gpNumPad->key(i), Qt::LeftButton);
                    found = true;
                    break;
                }
            }
            ASSERT_TRUE(found) << "no key " << QString(c).toStdString();
        }
    }

    static void sendMouse(QWidget* w, QEvent::Type type, QPoint pos)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease
            ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent e(type, QPointF(pos), w->mapToGlobal(pos), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    ScreenSize screen_; // 1920 x 1080 for each case, put back afterwards
    std::unique_ptr<FakeMainWindowHooks> hooks_;
    int savedLan_ = 0;
};

} // namespace moldtest
