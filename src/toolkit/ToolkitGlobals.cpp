#include "toolkit/ToolkitGlobals.h"
#include "toolkit/MainWindowHooks.h"

QPixmap* gpPixmapBG = nullptr;

namespace toolkit {
namespace {

MainWindowHooks* gHooks = nullptr;

} // namespace

const char* const kBoxFont = "wqy-microhei";

MainWindowHooks* mainWindowHooks() { return gHooks; }
void setMainWindowHooks(MainWindowHooks* hooks) { gHooks = hooks; }

} // namespace toolkit
