#pragma once
// Globals of the application core that the main window and start-up define:
// the cameras in use, the device identity, the pictures loaded by main, the
// production counters and the flags the machine cycle shares with the
// camera views and the settings screens.

#include <QString>

class QPixmap;

// Program version: log banner, version label and cnt_net/config.json.
extern const char* const kMoldVersion; // "18.0.1.62"

// Camera views in use (at most 8), fixed during construction of the main window.
extern int numCamera;
// Device identity, set by main from getlocal_deviceid().
extern QString gDeviceID;
// Pictures kept per NG and per OK result folder.
extern int gPicNumNG;
extern int gPicNumOK;
// Image source of the camera views: -1 running view, 0 template, 1 live,
// 2 recent NG, 3 OK records, 4 NG records.
extern int gSource;
// Every enabled detection of every camera is to be trained again / detection
// 1 of every camera is to be rebuilt (consumed at the end of a result display).
extern bool gisReTrain;
extern bool gisReShape;
// Parameter hint of the camera views; cleared by the draw-hint timer.
extern int gDrawHint;
// 1 while the region editor was opened from template sampling.
extern int gFromTrain;
// File time of the template shown by the region editor.
extern QString gTempTime;
// Page of the help viewer; the region editor's help button sets it too.
extern int gHelpC;
// Temperature alarm; nothing in the system raises it.
extern bool gisTempAlarm;

// Pictures of ./images/ loaded by main and kept for the run (the background
// and slider pictures are declared with the toolkit).
extern QPixmap* gpPixmapTitle;
extern QPixmap* gpPixmapLine;
// [0] ./images/OUT1.png (a clear bit), [1] ./images/OUT0.png (a set bit).
extern QPixmap* gpPixmapOUT[2];

// Loads the pictures above and the toolkit's ones from ./images/, in the
// order background, title, line, edit, slideru, sliderd, slidert, OUT1, OUT0.
// A missing file gives an empty picture.
void LoadPixmaps();

// 1-based output released by detection slot c in the multi-detection mode.
extern const int OutputNo[8];
