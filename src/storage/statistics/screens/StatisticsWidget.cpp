#include "storage/statistics/screens/StatisticsWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/ServiceHooks.h"
#include "lang/LanguageTable.h"
#include "params/WizardPara.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/StatisticsFiles.h"
#include "storage/statistics/screens/CameraStatisticsWidget.h"
#include "storage/statistics/screens/DateSeletDialog.h"
#include "storage/statistics/screens/ExportResultWorker.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/MessageBoxes.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMetaType>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

StatisticsWidget* StatisticsWidget::instance = nullptr;

namespace {

// The text of a failed export (the settings export tells it alike).
constexpr int kExportFailedText = 1240;
// The shift rows ("morning shift: from", "night shift: from", "to") and the
// box telling that the export started and where its progress shows.
constexpr int kMorningFromText = 1900;
constexpr int kNightFromText = 1901;
constexpr int kToText = 1902;
constexpr int kExportStartedText = 1912;
// The export button: the statistics' export (the settings window's data
// export is another).
constexpr int kExportStatisticsText = 1954;

QFont screenFont()
{
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(33);
    return font;
}

} // namespace

StatisticsWidget* StatisticsWidget::getInstance()
{
    if (!instance)
        instance = new StatisticsWidget(nullptr);
    return instance;
}

StatisticsWidget::StatisticsWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(1920, 1080);
    setStyleSheet(QStringLiteral("StatisticsWidget{background-color: #FFFFFF;background: #FFFFFF;}"
                                 "QListWidget {font-size:22px;}QListWidget::item { height: 50px; }"));
    setAttribute(Qt::WA_StyledBackground, true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    hide();

    qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
    exportThread_ = new QThread();
    worker_ = new ExportResultWorker(nullptr);
    worker_->moveToThread(exportThread_);
    exportThread_->start(QThread::InheritPriority);

    connect(this, &StatisticsWidget::sigExportData, this,
            [] { ResStatisticsParam::getInstance()->setTimer(false); });
    connect(this, &StatisticsWidget::sigExportData, worker_, &ExportResultWorker::work);
    connect(worker_, &ExportResultWorker::exportProgress, this, &StatisticsWidget::sigExportProgress);
    connect(worker_, &ExportResultWorker::finish, this, &StatisticsWidget::onExportFinished);
}

void StatisticsWidget::stopExportThread()
{
    exportThread_->quit();
    exportThread_->wait();
}

StatisticsWidget::~StatisticsWidget()
{
    stopExportThread();
    delete worker_;
    delete exportThread_;
    if (instance == this)
        instance = nullptr;
}

void StatisticsWidget::createWidget(QStringList names)
{
    mainTabs_ = new QTabWidget(this);
    mainTabs_->setFixedSize((width() / 11) * 10 - 2, 980);
    mainTabs_->setStyleSheet(QStringLiteral("QTabBar::tab {   width: 200px;   height: 50px;   font-size: 25px;}"
                                            "QTabBar::tab:selected {    background: #ff9900;    color: white;}"));
    const int cameras = std::min(std::max(numCamera, 0), 8);
    for (int i = 0; i <= cameras; ++i) {
        auto* tab = new CamereaTabWidget((i + 8) % 9, names, mainTabs_);
        tab->setFixedSize(1738, 980);
        tab->setStyleSheet(QStringLiteral("QTabBar::tab{width: 230px; height: 50px; font-size: 25px;}"));
        cameraTabs_[i] = tab;
        mainTabs_->addTab(tab, i == 0 ? LanText(585) : LanText(586).arg(i));
    }
    connect(mainTabs_, &QTabWidget::currentChanged, this, [this] { refreshCurrentPage(); });

    dayList_ = new QListWidget(this);
    dayList_->setFixedHeight(980);
    connect(dayList_, &QListWidget::itemClicked, this, &StatisticsWidget::UpdateRecord);

    const QFont font = screenFont();
    groupBox_ = new ComboBox(this);
    groupBox_->setFixedSize(300, 50);
    groupBox_->setFont(font);
    groupBox_->listView()->setFont(font);
    groupBox_->setItemHeight(50);
    connect(groupBox_, &QComboBox::currentTextChanged, this, &StatisticsWidget::onGroupChanged);

    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    const int hours[4] = {model->morningsStart, model->morningsEnd, model->nightStart, model->nightEnd};
    auto label = [&](const QString& text, int w, Qt::Alignment align) {
        auto* l = new QLabel(text, this);
        // At least w wide, wider where the text needs it.
        l->setMinimumWidth(w);
        l->setFixedHeight(50);
        l->setFont(font);
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    auto shiftRow = [&](const QString& title, int first) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(title, 125, Qt::AlignRight));
        // The hour does not run into the label's last character.
        row->addSpacing(10);
        for (int k = first; k < first + 2; ++k) {
            auto* box = new ComboBox(this);
            box->setFixedSize(100, 50);
            box->setFont(font);
            box->listView()->setFont(font);
            box->setItemHeight(40);
            for (int h = 0; h < 24; ++h)
                box->addItem(QString::number(h), h);
            box->setCurrentIndex(hours[k]);
            hourBoxes_[k] = box;
            row->addWidget(box, 0, Qt::AlignLeft);
            if (k == first)
                row->addWidget(label(LanText(kToText), 60, Qt::AlignHCenter));
        }
        row->addStretch();
        return row;
    };

    returnButton_ = new ColorButton(LanText(58), this, 3);
    returnButton_->setFixedSize(250, 50);
    connect(returnButton_, &QPushButton::clicked, this, &StatisticsWidget::SlotConfirm);
    exportButton_ = new ColorButton(LanText(kExportStatisticsText), this, 3);
    exportButton_->setFixedSize(250, 50);
    connect(exportButton_, &QPushButton::clicked, this, &StatisticsWidget::SlotExportData);

    // The row's widths leave the two shift labels their whole texts within
    // the screen's 1900 pixels.
    auto* top = new QHBoxLayout();
    top->setSpacing(50);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(groupBox_);
    top->addLayout(shiftRow(LanText(kMorningFromText), 0));
    top->addLayout(shiftRow(LanText(kNightFromText), 2));
    top->addWidget(returnButton_);
    top->addWidget(exportButton_);

    auto* middle = new QHBoxLayout();
    middle->addWidget(dayList_);
    middle->addWidget(mainTabs_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addStretch();
}

void StatisticsWidget::showEvent(QShowEvent* event)
{
    initWidget();
    QWidget::showEvent(event);
}

void StatisticsWidget::initWidget()
{
    if (!dayList_)
        return;
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    const int hours[4] = {model->morningsStart, model->morningsEnd, model->nightStart, model->nightEnd};
    for (int k = 0; k < 4; ++k)
        hourBoxes_[k]->setCurrentIndex(hours[k]);
    updateList();
    updateGroupsList(true);
}

void StatisticsWidget::updateList()
{
    if (!dayList_)
        return;
    dayList_->clear();
    dayList_->addItem(ResStatisticsParam::getInstance()->getCurDBDate());
    const QStringList names = QDir(QString::fromLatin1(statistics::kArchiveDir))
                                  .entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QString name = *it;
        dayList_->addItem(name.remove(QStringLiteral(".db")));
    }
    dayList_->setCurrentRow(0);
    UpdateRecord(dayList_->item(0));
}

void StatisticsWidget::UpdateRecord(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString file = QStringLiteral("%1//%2.db")
                             .arg(QDir(QString::fromLatin1(statistics::kArchiveDir)).absolutePath(), item->text());
    emit sigUpdateRecord(dayList_->row(item), file);
}

void StatisticsWidget::slotUpdateRecord(bool)
{
    updateGroupsList(true);
    refreshCurrentPage();
}

void StatisticsWidget::updateGroupsList(bool block)
{
    if (!groupBox_)
        return;
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    const bool wasBlocked = block ? groupBox_->blockSignals(true) : groupBox_->signalsBlocked();
    groupBox_->clear();
    groupBox_->addItems(model->getGroups());
    model->showGroupName = groupBox_->currentText();
    groupBox_->blockSignals(wasBlocked);
    if (dayList_ && dayList_->currentRow() == 0)
        groupBox_->setCurrentIndex(groupBox_->findText(model->getCurGroupName(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void StatisticsWidget::onGroupChanged(const QString& text)
{
    ResStatisticsParam::getInstance()->showGroupName = text;
    refreshCurrentPage();
}

void StatisticsWidget::refreshCurrentPage()
{
    if (!mainTabs_)
        return;
    if (auto* tab = qobject_cast<CamereaTabWidget*>(mainTabs_->currentWidget()))
        tab->updateData();
}

void StatisticsWidget::checkUpdate()
{
    if (dayList_ && dayList_->currentRow() == 0)
        refreshCurrentPage();
}

void StatisticsWidget::SlotConfirm()
{
    QJsonObject o{{QStringLiteral("morningsStart"), hourBoxes_[0]->currentIndex()},
                  {QStringLiteral("morningsEnd"), hourBoxes_[1]->currentIndex()},
                  {QStringLiteral("nightStart"), hourBoxes_[2]->currentIndex()},
                  {QStringLiteral("nightEnd"), hourBoxes_[3]->currentIndex()}};
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    if (model->checkParam(o)) {
        ChooseBox box(this, 750, 370);
        box.setText(LanText(234));
        if (box.exec() == 1) {
            model->laodConfigFromJson(o);
            model->setCurGroup();
            // Kept at once: a restart before the next day check keeps them.
            model->saveConfig();
            model->checkDate();
        }
    }
    hide();
}

QString StatisticsWidget::findDisk()
{
    for (;;) {
        const auto& paths = services::hooks().diskMountPaths;
        const QStringList found = paths ? paths() : QStringList();
        if (!found.isEmpty() && !found.first().isEmpty())
            return found.first();
        ChooseBox box(this, 750, 370);
        box.setText(LanText(320));
        if (box.exec() != 1)
            return QString();
    }
}

void StatisticsWidget::SlotExportData()
{
    if (!idle_) {
        WarnBox box(nullptr);
        box.setText(LanText(654));
        box.exec();
        return;
    }
    const QString mountPath = findDisk();
    if (mountPath.isEmpty())
        return;
    QPair<QString, QString> days;
    {
        DateSeletDialog dialog(nullptr);
        dialog.setModal(true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        days = dialog.getDays();
    }
    if (!startNotice_)
        startNotice_ = new WarnBox(this);
    startNotice_->setText(LanText(kExportStartedText));
    startNotice_->setModal(false);
    startNotice_->show();
    idle_ = false;
    worker_->setTarget(mountPath);
    emit sigExportData(days);
}

void StatisticsWidget::onExportFinished(bool ok)
{
    idle_ = true;
    // The minute check runs again only while the statistics are switched on.
    if (gpWPara && gpWPara->isStatistics)
        ResStatisticsParam::getInstance()->setTimer(true);
    emit sigExportDataFinish();
    // The notice that the export started ends with the export.
    if (startNotice_)
        startNotice_->hide();
    WarnBox box(nullptr);
    box.setText(ok ? LanText(147) : LanText(kExportFailedText));
    box.exec();
}

namespace statistics {

void connectScreen(StatisticsWidget* screen, ResStatisticsParam* model)
{
    QObject::connect(screen, &StatisticsWidget::sigUpdateRecord, model, &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(model, &ResStatisticsParam::sigLoadFinish, screen, &StatisticsWidget::slotUpdateRecord);
    QObject::connect(model, &ResStatisticsParam::checkUpdate, screen, &StatisticsWidget::checkUpdate);
    QObject::connect(model, &ResStatisticsParam::updateList, screen, &StatisticsWidget::updateList);
}

} // namespace statistics
