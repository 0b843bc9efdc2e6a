// Region editing on the camera view: drawing and editing regions by touch
// and the region parameter panel of the bottom row.
//
// Not built yet. The panel's widgets exist (hidden) and are connected to the
// slots below, so the editing code drops in here without touching the rest
// of the view; until then these slots leave the view and the edit copy of
// the region model unchanged.

#include "cameraview/CammerWidget.h"

void CammerWidget::ShowHideROIPara() {}
void CammerWidget::SavePolygon() {}
void CammerWidget::SlotCopyArea(QPoint) {}
void CammerWidget::CopyPara() {}
void CammerWidget::SlotMinWH(int) {}
void CammerWidget::SlotSensitivity(int) {}
void CammerWidget::SlotArea(int) {}
void CammerWidget::SlotOutN(int) {}
void CammerWidget::SlotChangeFunc() {}
void CammerWidget::SlotChangeParaShow() {}
void CammerWidget::SlotChangeObject() {}
void CammerWidget::SlotAdd10() {}
void CammerWidget::SlotAdd1() {}
void CammerWidget::SlotSub1() {}
void CammerWidget::SlotSub10() {}
void CammerWidget::SlotSize(int) {}
void CammerWidget::SlotNextROI() {}
void CammerWidget::SlotSyncParam() {}
void CammerWidget::SlotMove(int, int) {}
void CammerWidget::SlotMoveT() {}
void CammerWidget::SlotMoveB() {}
void CammerWidget::SlotMoveL() {}
void CammerWidget::SlotMoveR() {}
void CammerWidget::SlotMoveAll() {}
void CammerWidget::SlotCheckDoubleClicked(QPoint) {}
