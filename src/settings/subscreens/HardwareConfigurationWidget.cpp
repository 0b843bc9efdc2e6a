#include "settings/subscreens/HardwareConfigurationWidget.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "camera/CameraManager.h"
#include "cameraview/CammerWidget.h"
#include "lang/LanguageTable.h"
#include "Static/geometry.h"
#include "toolkit/BoxParts.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ToolkitGlobals.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace {

// The split lines of conf.txt (empty lines skipped); none when it does not
// open.
QList<QStringList> confLines()
{
    QList<QStringList> lines;
    QFile file(QStringLiteral("conf.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            lines.append(line.split(QLatin1Char('\t'), Qt::KeepEmptyParts));
    }
    return lines;
}

QString blanks(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

} // namespace

void HardwareConfigurationWidget::loadConfiguration(QList<QPair<QString, QString>>& list)
{
    list.clear();
    for (const QStringList& parts : confLines())
        list.append({blanks(parts.value(0)), blanks(parts.value(1))});
}

void HardwareConfigurationWidget::loadConfiguration(QMap<QString, QString>& map)
{
    for (const QStringList& parts : confLines())
        map.insert(parts.value(0), blanks(parts.value(1)));
}

HardwareConfigurationWidget::HardwareConfigurationWidget(ZaZoDadada* parent)
    : QWidget(parent, Qt::CustomizeWindowHint)
    , window_(parent)
{
    setGeometry((gShowW - 1500) / 2, (gShowH - 800) / 2, 1500, 800);
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(30);
    setFont(font);
    layout = new QGridLayout(this);
    QList<QPair<QString, QString>> pairs;
    loadConfiguration(pairs);
    int row = 0;
    for (const auto& pair : pairs) {
        const QColor colour = pair.second.isEmpty() ? Qt::cyan : Qt::yellow;
        auto* key = new QLabel(pair.first, this);
        auto* value = new QLabel(pair.second, this);
        toolkit::setTextColour(key, colour);
        toolkit::setTextColour(value, colour);
        layout->addWidget(key, row, 0);
        layout->addWidget(value, row, 1);
        if (pair.first == QLatin1String("Count")) {
            value->clear();
            countLabel = value;
        }
        ++row;
    }
    confirmButton = new ColorButton(LanText(121), this, 3);
    confirmButton->setFixedSize(150, 50);
    layout->addWidget(confirmButton, row, 0, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    connect(confirmButton, SIGNAL(clicked()), this, SLOT(slotConfirm()));
    layout->setSpacing(10);
    layout->setContentsMargins(50, 50, 50, 50);
}

void HardwareConfigurationWidget::showEvent(QShowEvent* event)
{
    if (countLabel) {
        // A simulated first camera counts as none.
        bool simulated;
        if (window_)
            simulated = window_->cameraWidgets[0] && window_->cameraWidgets[0]->softTrigger;
        else
            simulated = CameraManager::_instance && CameraManager::_instance->isSimulated;
        countLabel->setText(QStringLiteral("%1").arg(simulated ? 0 : numCamera));
    }
    QWidget::showEvent(event);
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    if (window_ && window_->wizardParaWidget)
        window_->wizardParaWidget->show();
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    QWidget::paintEvent(event);
}
