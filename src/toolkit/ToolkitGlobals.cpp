#include "toolkit/ToolkitGlobals.h"
#include "toolkit/MainWindowHooks.h"

QPixmap* gpPixmapBG = nullptr;
QPixmap* gpPixmapEdit = nullptr;
QPixmap* gpPixmapSliderd = nullptr;
QPixmap* gpPixmapSlideru = nullptr;
QPixmap* gpPixmapSlidert = nullptr;

namespace toolkit {
namespace {

MainWindowHooks* gHooks = nullptr;

} // namespace

const char* const kBoxFont = "wqy-microhei";

MainWindowHooks* mainWindowHooks() { return gHooks; }
void setMainWindowHooks(MainWindowHooks* hooks) { gHooks = hooks; }

} // namespace toolkit
