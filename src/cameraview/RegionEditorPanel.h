#pragma once
// What the camera views reach of the region editor's side panel through the
// main window: its camera selector, the polygon button's text, the draw
// buttons (which the double tap in a view also presses) and the record page
// it shows. The panel lives in an upper layer and implements this; the main
// window finds it behind the widget it made (ZaZoDadada::drawRoiWidget).

#include <QImage>
#include <QString>

class RegionEditorPanel {
public:
    virtual ~RegionEditorPanel() = default;

    // The camera selector shows camera c.
    virtual void selectPanelCamera(int c) = 0;
    // The polygon button reads "end current polygon".
    virtual void startDrawPloygn() = 0;
    virtual void SlotDrawRect() = 0;
    virtual void SlotDrawCircle() = 0;
    virtual void SlotDrawPloygn() = 0;
    virtual void SlotDrawHand() = 0;

    // The stored result picture the record pages show.
    virtual QImage panelRecordImage() const = 0;
    virtual QString panelRecordName() const = 0;
    virtual int panelRecordCamera() const = 0;
    virtual int panelRecordCount() const = 0;
    virtual int panelRecordIndex() const = 0;
};
