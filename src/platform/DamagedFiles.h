#pragma once
// Damaged files of the monitor's own, found when they are loaded: never
// replaced without a word. The loader keeps the damaged file aside as
// <name>.bad-<yyyyMMddhhmmss> (keepAside), recovers what it can, and tells
// the operator (tell): a box and an "info" record, made by the main window
// once it has registered its teller (setTeller); what is told before is held
// until then. The texts are the loader's own (the text table lies above).
// Every call is made in the GUI thread.

#include <QString>
#include <QStringList>

#include <functional>

namespace damaged {

// The stamp of an aside copy: the local time, "yyyyMMddhhmmss".
QString stamp();

// How many aside copies of one file are kept: the newest ones.
constexpr int kKeptAside = 3;

// Renames what is at path to <path>.bad-<stamp> beside it ("-2", "-3", ...
// added when that name is taken) and syncs its folder. A symbolic link is
// moved itself: the file it leads to is never renamed (it may lie outside
// the installation folder and belong to someone else). Then the older aside
// copies of path beyond kKeptAside go (pruneAside). Returns the new file
// name (without the folder), or an empty text (logged, *error set) when it
// could not be moved.
QString keepAside(const QString& path, const QString& stamp, QString* error = nullptr);

// Removes the aside copies <path>.bad-<yyyyMMddhhmmss>[-<n>] (with the
// "-journal" a database's copy may have beside it) except the newest
// `keep`, by their stamps; syncs the folder when it removed any. Returns the
// names removed.
QStringList pruneAside(const QString& path, int keep = kKeptAside);

// Tells a damaged file: the box text and the text of the record.
void tell(const QString& box, const QString& record);
using Teller = std::function<void(const QString& box, const QString& record)>;
// The main window's teller (empty: none; what is told is held). What was
// told before is handed to it at once, in order.
void setTeller(Teller teller);

} // namespace damaged
