// The steps the main window's construction uses: camera views, result
// folders and slots, the record date, the statistics names.

#include "app/window/ZaZoDadada.h"

#include "app/window/AppGlobals.h"
#include "cameraview/CammerWidget.h"
#include "cameraview/ResultSlots.h"
#include "detect/DetectGlobals.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "records/OperationRecords.h"

#include <QDebug>
#include <QDir>

void ZaZoDadada::makeCameraViews(const QVector<_cameraInfo>& list, QVector<_cameraInfo>* opened)
{
    const int n = qMin(list.size(), 8);
    for (int i = 0; i < n && numCamera < 8; ++i) {
        auto* view = new CammerWidget(viewHost_.get(), numCamera, list.at(i));
        if (view->isOpen) {
            view->installEventFilter(this);
            cameraWidgets[numCamera] = view;
            if (opened)
                opened->append(list.at(i));
            ++numCamera;
        } else {
            delete view;
            cameraWidgets[numCamera] = nullptr;
        }
    }
}

void ZaZoDadada::makeResultFolders()
{
    for (int c = 1; c <= numCamera; ++c) {
        for (int d = 1; d <= 8; ++d) {
            camDetState[c - 1][d - 1] = 0;
            const QString ng = QStringLiteral("%1//camera%2//detect%3//NG").arg(QStringLiteral("./alarmimage")).arg(c).arg(d);
            const QString ok = QStringLiteral("%1//camera%2//detect%3//OK").arg(QStringLiteral("./alarmimage")).arg(c).arg(d);
            resultDirs[c - 1][d - 1][0] = QDir(ng);
            resultDirs[c - 1][d - 1][1] = QDir(ok);
            QDir().mkpath(ng);
            QDir().mkpath(ok);
            QDir().mkpath(QStringLiteral("./cammer%1%2").arg(c).arg(d));
            QDir().mkpath(QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(d));
        }
    }
}

void ZaZoDadada::makeResultSlots()
{
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = cameraWidgets[c];
        if (!view)
            continue;
        if (!AllocateResultSlots(c, view->pixelCount))
            qWarning() << "result pictures of camera" << c + 1 << "do not fit in memory";
    }
}

void ZaZoDadada::loadRecordDate()
{
    if (!records_)
        return;
    records_->loadRecordDate();
    recordDate = records_->recordDate();
}

QStringList ZaZoDadada::statisticsNames() const
{
    QStringList names{LanText(584)};
    int first = 263;
    if (gpWPara->sysFun == SysFunTwoColor || gpWPara->sysFun == SysFunTurntable)
        first = 372;
    else if (gpWPara->sysFun == SysFunMultiDetect)
        first = 477;
    for (int d = 0; d < gDNum; ++d)
        names << LanText(first + d);
    return names;
}
