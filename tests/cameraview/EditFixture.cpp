#include "EditFixture.h"

#include "cameraview/RegionShapes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include "toolkit/MessageBoxes.h"

namespace viewtest {

void EditFixture::SetUp()
{
    ViewFixture::SetUp();
    writePicture("pics/grey.png", QColor(100, 100, 100), 960, 540);
    setCameras({plainCamera("SIMEDT-0001", 960, 540, path("pics/grey.png"))});
    view = makeView(0);
    ASSERT_TRUE(view && view->isOpen);
    ASSERT_TRUE(view->UpdateImage());
    edit = view->editModel;
    host.window.show();
    view->setGeometry(0, 0, 1920, 1080);
    view->show();
    host.source = 0;
    host.ui = 3;
    host.cameras = 1;
    host.shownCamera = 0;
    live->isDefectDetect = 1;
    live->alarmArea = 30;
    live->filterSize = 3;
    CammerWidget::forgetTaps();
    CammerWidget::setTapClock([this] { return now; });

    gpWarnBox = new WarnBox(nullptr);
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    boxTimer_ = new QTimer();
    boxTimer_->setInterval(5);
    QObject::connect(boxTimer_, &QTimer::timeout, [this] {
        if (gpWarnBox->isVisible()) {
            boxTexts << gpWarnBox->text();
            gpWarnBox->done(0);
        }
        if (gpChooseBox->isVisible()) {
            boxTexts << gpChooseBox->text();
            gpChooseBox->done(answer);
        }
    });
    boxTimer_->start();
    QCoreApplication::processEvents();
}

void EditFixture::TearDown()
{
    delete boxTimer_;
    delete gpWarnBox;
    delete gpChooseBox;
    gpWarnBox = nullptr;
    gpChooseBox = nullptr;
    CammerWidget::setTapClock(nullptr);
    CammerWidget::forgetTaps();
    ViewFixture::TearDown();
}

void EditFixture::press(QPoint p)
{
    now += 1000;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
}

void EditFixture::move(QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
}

void EditFixture::release(QPoint p)
{
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
}

void EditFixture::tap(QPoint p)
{
    press(p);
    release(p);
}

void EditFixture::drag(QPoint from, QPoint to)
{
    press(from);
    move((from + to) / 2);
    move(to);
    release(to);
}

QMap<QString, QString> EditFixture::rows()
{
    QMap<QString, QString> out;
    const QString conn = QStringLiteral("edit-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path(QStringLiteral("rows.db")));
        if (db.open() && edit->SaveDatatoFile(db)) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select name, value from %1").arg(edit->tableName())))
                while (q.next())
                    out.insert(q.value(0).toString(), q.value(1).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return out;
}

void EditFixture::addRect(int g, int r, QRect screen, int func, int A, int B, int C)
{
    edit->roiShape[g][r] = ShapeRect;
    edit->roiFunc[g][r] = func;
    edit->paramA[g][r] = A;
    edit->paramB[g][r] = B;
    edit->paramC[g][r] = C;
    edit->rects[g][r].rect = screen;
    edit->rects[g][r].setShowA(view->fullScaleX, view->fullScaleY);
    edit->rects[g][r].setImageRect();
    view->editRoiMasks[g][r] = edit->rects[g][r].UpdateMask();
    edit->roiCount[g] = qMax(edit->roiCount[g], r + 1);
}

void EditFixture::select(int r)
{
    view->setCurRoi(r);
    regionshape::setSelected(*edit, host.edit, r, true);
    view->ShowHideROIPara();
}

} // namespace viewtest
