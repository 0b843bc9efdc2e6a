#pragma once
// The operator's texts of the disk watch's news (platform::DiskNews): which
// text-table entry tells each, and the names of what is not being stored,
// in the operator's language. A list of names is broken into lines that fit
// the message box at its full font, at the boundaries between names.

#include "platform/DiskTelling.h"

#include <QString>
#include <QStringList>

namespace disknews {

// The box's and the record's text of `news` (empty for a news that has none:
// LiveOver).
QString text(const platform::DiskNews& news);

// The names of the subjects (platform::StorageSpace::subjectOf), in a fixed
// order: counts, statistics, records, the pictures (one name for all the
// cameras whose NG pictures fail, one for the OK pictures, each closing its
// numbers with the last one's joint: "1, 2 and 8"), then the files the
// operator's saves write.
QStringList names(const QStringList& subjects);

// `text` with `placeholder` ("%1") replaced by `names`, joined by the
// table's separator and broken into lines that fit the message box. A list
// longer than the box shows ends, after the names that fit, with the
// table's words that more is not being stored (", and other files").
QString fillList(const QString& text, const QString& placeholder, const QStringList& names);

} // namespace disknews
