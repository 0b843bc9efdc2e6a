#pragma once
// Camera-wide settings the detection engine reads. The main window sets them
// from the parameter set at start-up (gTempNum from WizardPara::tempNum,
// gisColor from WizardPara::isColor, gisGrayHue from WizardPara::isGrayHue)
// and they stay fixed for the run.

// Template slots per detection.
extern int gTempNum;
// Non-zero: colour cameras (4 bytes a pixel, R,G,B,x); zero: grey cameras.
extern int gisColor;
// Colour cameras only: 1 = analyse the grey plane, 0 = the hue plane.
extern int gisGrayHue;
