#include "app/window/AppGlobals.h"

#include "toolkit/ToolkitGlobals.h"

#include <QPixmap>

const char* const kMoldVersion = "18.0.1.62";

int numCamera = 0;
QString gDeviceID;
int gPicNumNG = 0;
int gPicNumOK = 0;
int gSource = -1;
bool gisReTrain = false;
bool gisReShape = false;
int gDrawHint = 0;
int gFromTrain = 0;
QString gTempTime;
int gHelpC = 0;
bool gisTempAlarm = false;

QPixmap* gpPixmapTitle = nullptr;
QPixmap* gpPixmapLine = nullptr;
QPixmap* gpPixmapOUT[2] = {nullptr, nullptr};

const int OutputNo[8] = {2, 4, 5, 6, 7, 8, 9, 1};

void LoadPixmaps()
{
    auto load = [](QPixmap*& target, const char* file) {
        if (!target)
            target = new QPixmap();
        if (!target->load(QString::fromLatin1(file)))
            *target = QPixmap();
    };
    load(gpPixmapBG, "./images/background.png");
    load(gpPixmapTitle, "./images/title.png");
    load(gpPixmapLine, "./images/line.png");
    load(gpPixmapEdit, "./images/edit.png");
    load(gpPixmapSlideru, "./images/slideru.png");
    load(gpPixmapSliderd, "./images/sliderd.png");
    load(gpPixmapSlidert, "./images/slidert.png");
    load(gpPixmapOUT[0], "./images/OUT1.png");
    load(gpPixmapOUT[1], "./images/OUT0.png");
}
