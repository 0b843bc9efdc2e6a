#include "detect/DetectGlobals.h"

int gTempNum = 10;
int gisColor = 0;
int gisGrayHue = 1;
