#pragma once
// Start-up of the monitor (main): the steps that do not need the event loop,
// kept here so that tests can run them in a temporary installation folder.

#include "params/GroupSwitch.h"

#include <QJsonObject>
#include <QString>

#include <functional>

// Writes "version" (the program version) and "camcount" (numCamera) into
// ./cnt_net/config.json, keeping every other key. A file that is no JSON
// object is damaged: it is kept aside as config.json.bad-<stamp>, the keys
// that still parse (startup::salvageJsonObject) are kept, and it is told
// (damaged::tell). The new content goes to a temporary file
// that replaces the old one only when complete, so a crash never leaves an
// empty or half-written file. False when it could not be written (the old
// content is kept then).
bool writeVersionToJson();
bool writeVersionToJson(const QString& path, int cameraCount);

namespace startup {

// The members of a damaged JSON object text that still parse, each on its
// own (a member cut or garbled is left out; the first of two equal keys
// stays).
QJsonObject salvageJsonObject(const QByteArray& text);

// The part of a damaged file's record that names its aside copy (entries
// 1728, 1729: not moved).
QString asideNote(const QString& aside);

// Step of the splash screen (no-op without one).
void splash(int step, const QString& text);

// Reads /proc/version (up to its first zero byte) into linux_kernel_proc_version.
void readKernelVersion(const QString& path = QStringLiteral("/proc/version"));

// The screens ask for the panel's font names "wqy-microhei" (boxes, steppers,
// sliders) and "wenquanyi" (address and date-time editors); the installed
// WenQuanYi fonts go by their full family names. Registers those as
// substitutes so the panel's names find them (before any widget is built).
void registerFontSubstitutions();

// The desktop notice of a finished start.
QString noticeCommand();

// Shows the desktop notice in the background. Without the "notify-send"
// program (Debian: libnotify-bin) there is no notice, and the log says so
// once. False when the notice was not started.
bool showDesktopNotice();

// A parameter-group backup or restore that a crash or a power cut cut short:
// finished when its switch had begun, dropped otherwise (first half, before
// PARAM.db is opened; see params::recoverGroupSwitch).
params::SwitchRecovery recoverParameterGroups(const QString& root = QStringLiteral("."));
// Second half, once the records are open and the language is known: the
// record of a finished restore, an "info" record when a restore or backup
// was dropped (entries 1500, 1501), could be neither finished nor undone
// (1504) or was completed by this start (1965, 1966), then the leftovers
// go. A dropped restore (the operator restarted for a group and runs on the
// old one, 1505), a switch left half done (1504) and one this start
// completed (1965, 1966: the start before may have told 1504) are also told
// on the panel through showBox.
void finishParameterGroupRecovery(const params::SwitchRecovery& recovery,
                                  const std::function<void(const QString&, const QString&)>& insertRecord,
                                  const QString& root = QStringLiteral("."),
                                  const std::function<void(const QString&)>& showBox = {});

} // namespace startup
