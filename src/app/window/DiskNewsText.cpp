#include "app/window/DiskNewsText.h"

#include "lang/LanguageTable.h"
#include "platform/StorageSpace.h"
#include "toolkit/MessageBoxes.h"

#include <QFontMetrics>

#include <algorithm>
#include <utility>

namespace disknews {

namespace {

// Text-table entries.
constexpr int kDiskFullText = 1522;
constexpr int kDiskBackText = 1523;
constexpr int kDiskUnstoredText = 1670;
constexpr int kDiskReadOnlyText = 1671;
// "the disk reports write errors; not being stored: %1"
constexpr int kDiskFailingText = 1672;
constexpr int kDiskHeldWrittenText = 1673;
// "since the last warning, writes of %2 failed %1 more times" (and once).
constexpr int kDiskFaultsAgainText = 1790;
constexpr int kDiskFaultAgainOnceText = 1850;
constexpr int kDiskWritesBackText = 1851;
// The return with only the counts, or only the statistics, held and written.
constexpr int kDiskHeldCountsWrittenText = 1921;
constexpr int kDiskHeldStatisticsWrittenText = 1922;
// "the disk was full %1 more times since the last warning" (and once).
constexpr int kDiskFullAgainText = 1923;
constexpr int kDiskFullAgainOnceText = 1924;
// Names.
constexpr int kSeparatorText = 1624;
constexpr int kCountsText = 1621;
constexpr int kStatisticsText = 1622;
constexpr int kRecordsText = 1623;
constexpr int kPicturesOfCameraText = 1852;
constexpr int kPicturesOfCamerasText = 1853;
constexpr int kPicturesText = 1854;
constexpr int kConfigText = 1855;
constexpr int kSubscribersText = 1856;
constexpr int kParametersText = 1857;
constexpr int kShiftHoursText = 1858;
constexpr int kReserveText = 1859;
// The end of a list cut short ("and other files"), and what stands before the last
// of several cameras' numbers ("1, 2 and 8").
constexpr int kMoreText = 1956;
constexpr int kLastCameraText = 1957;
// The NG and the OK pictures of one camera, of several.
constexpr int kNgPicturesOfCameraText = 1916;
constexpr int kNgPicturesOfCamerasText = 1917;
constexpr int kOkPicturesOfCameraText = 1918;
constexpr int kOkPicturesOfCamerasText = 1919;
constexpr int kGoodCopyText = 1920;

// The files with a name of their own, in the order they are listed.
const std::pair<const char*, int> kFiles[] = {
    {"count.ini", kCountsText},       {"statistics", kStatisticsText},
    {"record", kRecordsText},         {"PARAM.db", kParametersText},
    {"config.json", kConfigText},     {"subscriber.ini", kSubscribersText},
    {"resstatistics.json", kShiftHoursText}, {"reserve", kReserveText},
    {"PARAM.db.good", kGoodCopyText},
};

// The widest line the message box shows at its full font with room to its
// edges, and the most lines it shows above its button.
constexpr int kLineWidth = WarnBox::kWidth - 2 * 35;
constexpr int kMostLines = 4;

} // namespace

QStringList names(const QStringList& subjects)
{
    // The cycle's own writers first (a list too long for the box keeps
    // them): counts, statistics, records, pictures; then what the operator's
    // saves write.
    QStringList out;
    QStringList saves;
    for (const auto& file : kFiles)
        if (subjects.contains(QLatin1String(file.first)))
            (file.second == kCountsText || file.second == kStatisticsText || file.second == kRecordsText ? out
                                                                                                          : saves)
                << LanText(file.second);
    // The pictures per camera: the NG ones, the OK ones, and those of a
    // folder that is neither.
    QList<int> cameras[3];
    bool pictures = false;
    QStringList others;
    for (const QString& subject : subjects) {
        const int camera = platform::StorageSpace::pictureCamera(subject);
        if (camera > 0) {
            QList<int>& list = cameras[platform::StorageSpace::pictureKind(subject) + 1];
            if (!list.contains(camera))
                list << camera;
        } else if (subject.startsWith(QLatin1String("result picture"))) {
            pictures = true;
        } else if (std::none_of(std::begin(kFiles), std::end(kFiles),
                                [&](const auto& file) { return subject == QLatin1String(file.first); })) {
            others << subject;
        }
    }
    saves << others;
    const std::pair<int, int> texts[] = {{kPicturesOfCameraText, kPicturesOfCamerasText},
                                         {kNgPicturesOfCameraText, kNgPicturesOfCamerasText},
                                         {kOkPicturesOfCameraText, kOkPicturesOfCamerasText}};
    bool named = false;
    for (int kind : {1, 2, 0}) {
        QList<int>& list = cameras[kind];
        std::sort(list.begin(), list.end());
        if (list.size() == 1) {
            out << LanText(texts[kind].first).arg(list.first());
        } else if (!list.isEmpty()) {
            // The numbers end with the last one's own joint, so that a list
            // going on after them is not read as more cameras.
            QStringList numbers;
            for (int c : list)
                numbers << QString::number(c);
            const QString last = numbers.takeLast();
            out << LanText(texts[kind].second)
                       .arg(numbers.join(LanText(kSeparatorText)) + LanText(kLastCameraText) + last);
        }
        named = named || !list.isEmpty();
    }
    if (!named && pictures)
        out << LanText(kPicturesText);
    return out + saves;
}

QString fillList(const QString& text, const QString& placeholder, const QStringList& names)
{
    const int at = text.indexOf(placeholder);
    if (at < 0)
        return text;
    const int lineStart = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
    int lineEnd = text.indexOf(QLatin1Char('\n'), at);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QString prefix = text.mid(lineStart, at - lineStart);
    const QString suffix = text.mid(at + placeholder.size(), lineEnd - at - placeholder.size());
    const QString separator = LanText(kSeparatorText);
    const QFontMetrics metrics(WarnBox::textFont());
    const auto width = [&](const QString& line) { return metrics.horizontalAdvance(line.trimmed()); };
    // The lines the list may take: what the box shows less the text's own.
    const int own = text.count(QLatin1Char('\n'));
    const int room = qMax(1, kMostLines - own);
    const QString more = LanText(kMoreText);
    QStringList lines;
    // The line being filled: the text before the list (on its first line
    // only) and the names on it.
    QString head = prefix;
    QStringList onLine;
    const auto lineOf = [&](const QStringList& shown, const QString& end) {
        return (head + shown.join(separator) + end).trimmed();
    };
    bool cut = false;
    for (int i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        const QStringList with = onLine + QStringList{names[i]};
        // A line breaks between names (or after the text before the list)
        // where the next name would not fit.
        if (width(lineOf(with, last ? suffix : separator)) > kLineWidth
            && (!onLine.isEmpty() || !head.trimmed().isEmpty())) {
            if (lines.size() + 1 == room) {
                // No line left for it: the list ends with words that more
                // is not being stored, after the names that fit beside them
                // (the first names are the bookkeeping).
                while (onLine.size() > 1 && width(lineOf(onLine, more + suffix)) > kLineWidth)
                    onLine.removeLast();
                cut = true;
                break;
            }
            lines << lineOf(onLine, onLine.isEmpty() ? QString() : separator);
            head.clear();
            onLine.clear();
        }
        onLine << names[i];
    }
    lines << lineOf(onLine, cut ? more + suffix : suffix);
    return text.left(lineStart) + lines.join(QLatin1Char('\n')) + text.mid(lineEnd);
}

QString text(const platform::DiskNews& news)
{
    using Kind = platform::DiskNews::Kind;
    switch (news.kind) {
    case Kind::Full:
        return LanText(kDiskFullText);
    case Kind::Unstored:
        return LanText(kDiskUnstoredText);
    case Kind::ReadOnly:
        return LanText(kDiskReadOnlyText);
    case Kind::WriteFaults:
    case Kind::FaultsLeft:
        return fillList(LanText(kDiskFailingText), QStringLiteral("%1"), names(news.names));
    case Kind::Repeats:
        if (news.count == 1)
            return fillList(LanText(kDiskFaultAgainOnceText), QStringLiteral("%1"), names(news.names));
        return fillList(LanText(kDiskFaultsAgainText).replace(QStringLiteral("%1"), QString::number(news.count)),
                        QStringLiteral("%2"), names(news.names));
    case Kind::SpaceBack:
        return LanText(kDiskBackText);
    case Kind::WritesBack:
        return LanText(kDiskWritesBackText);
    case Kind::HeldWritten:
        // What was held and is written now: the counts, the statistics, or
        // both.
        if (!news.names.contains(QLatin1String("statistics")))
            return LanText(kDiskHeldCountsWrittenText);
        if (!news.names.contains(QLatin1String("count.ini")))
            return LanText(kDiskHeldStatisticsWrittenText);
        return LanText(kDiskHeldWrittenText);
    case Kind::FullAgain:
        return news.count == 1 ? LanText(kDiskFullAgainOnceText) : LanText(kDiskFullAgainText).arg(news.count);
    case Kind::LiveOver:
    case Kind::None:
        break;
    }
    return QString();
}

} // namespace disknews
