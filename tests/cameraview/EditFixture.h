#pragma once
// Fixture of the region-editing tests: one 960 x 540 grey camera (grey 100)
// shown full screen (1920 x 1080, two screen pixels per image pixel) on the
// template page, the double-tap clock under the test's control, the
// message boxes answered at once (their texts kept), and the edit copy's
// stored rows.

#include "ViewFixture.h"

#include "regions/CammerSingleton.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QStringList>

class QTimer;

namespace viewtest {

class EditFixture : public ViewFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Touches at view positions; each press comes 1000 ms after the last
    // one unless the clock is set in between.
    void press(QPoint p);
    void move(QPoint p);
    void release(QPoint p);
    void tap(QPoint p);
    void drag(QPoint from, QPoint to);

    // Rows "ROI<g>-<r>" -> value the edit copy would store.
    QMap<QString, QString> rows();
    // Puts rectangle r of detection g (screen coordinates) into the edit copy
    // with its image box and mask.
    void addRect(int g, int r, QRect screen, int func = FuncDefect, int A = 25, int B = 100, int C = 3);
    // Selects region r as a touch would (and shows the panel).
    void select(int r);

    CammerWidget* view = nullptr;
    CammerSingleton* edit = nullptr;
    qint64 now = 100000;
    QStringList boxTexts;  // texts of the notices and questions shown
    int answer = 1;        // the questions' answer: 1 YES, 0 NO

private:
    QTimer* boxTimer_ = nullptr;
};

} // namespace viewtest
