#include "settings/subscreens/WidgetChangeCamera.h"

#include "settings/subscreens/ScreenCalls.h"

#include "app/window/AppGlobals.h"
#include "app/window/ZaZoDadada.h"
#include "camera/CameraManager.h"
#include "lang/LanguageTable.h"
#include "Static/geometry.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ToolkitGlobals.h"
#include "toolkit/FitText.h"

#include <QPainter>

#include <algorithm>

namespace {

// Text entry of a failed store of the order.
constexpr int kOrderNotSaved = 1380;

QFont orderFont()
{
    QFont f(QStringLiteral("times"));
    f.setWeight(2);
    f.setPixelSize(32);
    return f;
}

int cameraCount() { return std::min(std::max(numCamera, 0), 8); }

} // namespace

WidgetChangeCamera::WidgetChangeCamera(ZaZoDadada* parent)
    : QWidget(parent)
    , window_(parent)
{
    const bool japanese = gLan == 3;
    const int w = japanese ? 750 : 550;
    const int h = 560;
    setGeometry((gShowW - w) / 2, (gShowH - h) / 2, w, h);
    setFont(orderFont());
    const int n = cameraCount();
    for (int k = 0; k < n; ++k) {
        ComboBox* combo = new ComboBox(this);
        combo->setGeometry(japanese ? 375 : 360, 10 + 60 * k, 160, 50);
        combo->setFont(orderFont());
        combo->setItemHeight(50);
        for (int i = 1; i <= n; ++i)
            combo->addItem(LanText(394).arg(i), i - 1);
        combo->setCurrentIndex(k);
        cameraOrder.append(k);
        cameraCombo[k] = combo;
    }
    // Connected only now, so building the screen changes nothing.
    const char* const boxSlots[8] = {SLOT(SetCameraNO0(int)), SLOT(SetCameraNO1(int)), SLOT(SetCameraNO2(int)),
                                  SLOT(SetCameraNO3(int)), SLOT(SetCameraNO4(int)), SLOT(SetCameraNO5(int)),
                                  SLOT(SetCameraNO6(int)), SLOT(SetCameraNO7(int))};
    for (int k = 0; k < n; ++k)
        connect(cameraCombo[k], SIGNAL(currentIndexChanged(int)), this, boxSlots[k]);
    confirmButton = new ColorButton(LanText(121), this, 3);
    confirmButton->setGeometry(30, 490, w - 61, 50);
    connect(confirmButton, SIGNAL(clicked()), this, SLOT(SlotOK()));
}

void WidgetChangeCamera::SetCameraNO(int position, int index)
{
    if (position >= 0 && position < cameraOrder.size())
        cameraOrder[position] = index;
}

void WidgetChangeCamera::SetCameraNO0(int index) { SetCameraNO(0, index); }
void WidgetChangeCamera::SetCameraNO1(int index) { SetCameraNO(1, index); }
void WidgetChangeCamera::SetCameraNO2(int index) { SetCameraNO(2, index); }
void WidgetChangeCamera::SetCameraNO3(int index) { SetCameraNO(3, index); }
void WidgetChangeCamera::SetCameraNO4(int index) { SetCameraNO(4, index); }
void WidgetChangeCamera::SetCameraNO5(int index) { SetCameraNO(5, index); }
void WidgetChangeCamera::SetCameraNO6(int index) { SetCameraNO(6, index); }
void WidgetChangeCamera::SetCameraNO7(int index) { SetCameraNO(7, index); }

void WidgetChangeCamera::SlotOK()
{
    for (int i = 0; i < cameraOrder.size(); ++i)
        for (int j = i + 1; j < cameraOrder.size(); ++j)
            if (cameraOrder[i] == cameraOrder[j]) {
                subscreens::warn(LanText(361).arg(cameraOrder[i] + 1));
                return;
            }
    if (!CameraManager::_instance)
        CameraManager::_instance = new CameraManager();
    // An order that was not stored is reported, and no restart is offered
    // for it.
    if (!CameraManager::_instance->resortCameraSN(cameraOrder)) {
        subscreens::warn(LanText(kOrderNotSaved));
        return;
    }
    hide();
    subscreens::callByName(window_ ? window_->wizardParaWidget : nullptr, "SlotShutDown()", "SlotShutDown");
}

void WidgetChangeCamera::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    p.setPen(Qt::yellow);
    p.setFont(orderFont());
    // The combo boxes stand at the same x on every row.
    const int room = (gLan == 3 ? 375 : 360) - 20 - 8;
    for (int k = 1; k <= cameraCount(); ++k) {
        const QString text = LanText(395).arg(k);
        p.setFont(toolkit::fittedFont(orderFont(), text, room));
        p.drawText(QRect(20, 10 + 60 * (k - 1), width() - 20, 50), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    QWidget::paintEvent(event);
}
