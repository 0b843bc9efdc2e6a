#include "storage/statistics/screens/CameraStatisticsWidget.h"

#include "lang/LanguageTable.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/screens/Histogram.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const int kShiftTitles[3] = {545, 546, 587};
// The charts' width: the page's less a column of labels on either side.
constexpr int kChartWidth = 1390;

QList<int> defaultMorningHours()
{
    QList<int> hours;
    for (int h = 8; h <= 19; ++h)
        hours << h;
    return hours;
}

QList<int> defaultNightHours()
{
    QList<int> hours;
    for (int h = 20; h < 32; ++h)
        hours << h % 24;
    return hours;
}

} // namespace

CameraStatisticsWidget::CameraStatisticsWidget(int camera, int detect, QWidget* parent)
    : QWidget(parent), detect_(detect), camera_(camera)
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    QFont font(QStringLiteral("wqy-microhei"));
    // The longer English and Japanese names take a smaller size, as the
    // program's buttons do.
    font.setPixelSize(gLan == 0 || gLan == 2 ? 27 : 22);

    // One column of labels per shift: title, then total, OK and pass rate,
    // each name above its value.
    auto column = [&](int shift) {
        auto* column = new QVBoxLayout();
        column->setSpacing(3);
        auto* title = new QLabel(LanText(kShiftTitles[shift]), this);
        title->setFont(font);
        title->setMinimumWidth(150);
        title->setFixedHeight(50);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title, 0, Qt::AlignHCenter);
        const int names[3] = {547, 542, 588};
        for (int row = 0; row < 3; ++row) {
            auto* name = new QLabel(LanText(names[row]), this);
            auto* value = new QLabel(this);
            for (QLabel* l : {name, value}) {
                l->setFont(font);
                // At least 120 wide; a longer name takes what it needs.
                l->setMinimumWidth(120);
                l->setFixedHeight(35);
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                column->addWidget(l);
            }
            value->setStyleSheet(QStringLiteral("color:green;"));
            values_[shift * 3 + row] = value;
        }
        column->addStretch();
        return column;
    };

    morning_ = new Histogram(this, defaultMorningHours(), model->getRes(MorningShift, true, camera, detect),
                             model->getRes(MorningShift, false, camera, detect));
    night_ = new Histogram(this, defaultNightHours(), model->getRes(NightShift, true, camera, detect),
                           model->getRes(NightShift, false, camera, detect));
    // Each shift's labels stand beside its own chart, the whole day's (no
    // chart) to the right of the morning chart; the charts give up the width
    // of that column.
    for (Histogram* chart : {morning_, night_})
        chart->setFixedSize(kChartWidth, 420);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(5);
    layout->setVerticalSpacing(5);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(column(MorningShift), 0, 0);
    layout->addWidget(morning_, 0, 1);
    layout->addLayout(column(AllDay), 0, 2);
    layout->addLayout(column(NightShift), 1, 0);
    layout->addWidget(night_, 1, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(3, 1);

    setValues(model);
}

QString CameraStatisticsWidget::passRate(int ok, int total)
{
    if (total <= 0)
        return QStringLiteral("-");
    return QString::number(double(ok) * 100.0 / total, 'g', 4) + QLatin1Char('%');
}

void CameraStatisticsWidget::setValues(ResStatisticsParam* model)
{
    for (int shift = 0; shift < 3; ++shift) {
        const auto type = ShiftType(shift);
        const int ok = model->getCount(type, true, camera_, detect_);
        const int ng = model->getCount(type, false, camera_, detect_);
        const int total = ok + ng;
        values_[shift * 3]->setText(QString::number(total));
        values_[shift * 3 + 1]->setText(QString::number(ok));
        values_[shift * 3 + 2]->setText(passRate(ok, total));
    }
}

void CameraStatisticsWidget::updateData()
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    setValues(model);
    morning_->modifyDataAxisY(model->getRes(MorningShift, true, camera_, detect_),
                              model->getRes(MorningShift, false, camera_, detect_));
    morning_->modifyDataAxisX(model->getShiftTimeList(MorningShift));
    night_->modifyDataAxisY(model->getRes(NightShift, true, camera_, detect_),
                            model->getRes(NightShift, false, camera_, detect_));
    night_->modifyDataAxisX(model->getShiftTimeList(NightShift));
    update();
}

void CameraStatisticsWidget::showEvent(QShowEvent* event)
{
    updateData();
    QWidget::showEvent(event);
}

CamereaTabWidget::CamereaTabWidget(int camera, QStringList names, QWidget* parent) : QTabWidget(parent)
{
    const int n = std::min(names.size(), 9);
    for (int i = 1; i <= n; ++i) {
        pages_[i - 1] = new CameraStatisticsWidget(camera, (i + 7) % 9, this);
        addTab(pages_[i - 1], names.at(i - 1));
    }
}

void CamereaTabWidget::updateData()
{
    const int i = currentIndex();
    if (i >= 0 && i < 9 && pages_[i])
        pages_[i]->updateData();
}
