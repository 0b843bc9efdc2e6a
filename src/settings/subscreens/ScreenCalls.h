#pragma once
// Calls into the settings window by name, so the screens here need no
// compile-time tie to it, and the shared message box.

class QObject;
class QString;

namespace subscreens {

// True when `target` has the method of that normalized signature (for
// example "DoChangePage()"); otherwise false, logged once per signature.
bool hasMethod(QObject* target, const char* signature);

// Calls target->name() when it exists (see hasMethod).
void callByName(QObject* target, const char* signature, const char* name);

// Shows a message in the shared message box (modal); logs it when there is
// no box.
void warn(const QString& text);

} // namespace subscreens
