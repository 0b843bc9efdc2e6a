#include "BoxTexts.h"

#include "app/window/DiskNewsText.h"
#include "lang/LanguageTable.h"
#include "platform/DiskTelling.h"
#include "storage/images/MirrorNotice.h"

#include <QRegularExpression>
#include <QStringList>

namespace fittest {

namespace {

// Filled in as the program fills them, with the longest values it uses.
const QString kGroup = QStringLiteral("North_Line_2");
const QString kCamera = QStringLiteral("8");

QString lan(int entry) { return LanText(entry); }

// "counts (n cycles), statistics, records" of the next start's box.
QString unsavedList(int cycles)
{
    const QString counts = LanText(cycles == 1 ? 1843 : 1674).arg(cycles);
    return QStringList{counts, LanText(1622), LanText(1623)}.join(LanText(1624));
}

// The disk watch's news as the program words them, naming the most it names:
// every file with a name of its own and the pictures of several cameras.
QString diskNews(platform::DiskNews::Kind kind, int count = 0)
{
    platform::DiskNews news;
    news.kind = kind;
    news.count = count;
    news.names = QStringList{"count.ini",    "statistics", "record", "PARAM.db", "config.json", "subscriber.ini",
                             "resstatistics.json", "reserve", "PARAM.db.good", "result picture camera1",
                             "result picture camera8", "result picture camera1/NG", "result picture camera8/NG",
                             "result picture camera1/OK", "result picture camera8/OK"};
    return disknews::text(news);
}

} // namespace

QList<BoxText> listedBoxTexts()
{
    QList<BoxText> out;
    auto message = [&out](int entry, const QString& text = QString(), const QString& variant = QString(),
                          const QList<int>& parts = {}) {
        out << BoxText{QStringLiteral("box%1%2").arg(entry).arg(variant), entry, BoxText::Message,
                       text.isNull() ? lan(entry) : text, parts};
    };
    auto question = [&out](int entry, const QString& text = QString()) {
        out << BoxText{QStringLiteral("question%1").arg(entry), entry, BoxText::Question,
                       text.isNull() ? lan(entry) : text, {}};
    };

    // Message boxes of the table's own entries.
    for (int e : {0, 35, 36, 39, 65, 68, 107, 118, 119, 147, 160, 195, 232, 258, 276, 277, 278, 279, 280, 282, 296,
                  309, 335, 370, 371, 512, 653, 654, 656, 657, 668})
        message(e);
    message(115, lan(115).arg(2000));
    message(361, lan(361).arg(kCamera));
    // Told before the language is read: in English.
    message(135, LanText(135, 1), QStringLiteral("_en"));
    message(160, LanText(160, 1), QStringLiteral("_en"));
    // The clock not set: the command and its exit status below.
    message(401, QStringLiteral("%1\n%2 (%3)").arg(lan(401), QStringLiteral("date -s '2026-12-14 08:00:00'"),
                                                   QStringLiteral("-1")));

    // Message boxes the program added.
    for (int e : {1080, 1240, 1280, 1340, 1341, 1342, 1343, 1380, 1502, 1503, 1504, 1520, 1521, 1522, 1640, 1642,
                  1644, 1660, 1661, 1670, 1671, 1690, 1693, 1720, 1722, 1724, 1726, 1780, 1816, 1842, 1912, 1952,
                  1955})
        message(e);
    message(1120, lan(1120).arg(QStringLiteral("./cammer81/template9.bmp")));
    message(1121, lan(1121).arg(QStringLiteral("./cammer81/template9.bmp")));
    for (int e : {1505, 1506, 1507})
        message(e, lan(e).arg(kGroup));
    message(1646, lan(1646).arg(kGroup, QStringLiteral("PARAM.db")));
    message(1647, lan(1647).arg(QStringLiteral("PARAM.db")));
    for (int e : {1648, 1649})
        message(e, lan(e).arg(QStringLiteral("1024.5"), QStringLiteral("3.2")));
    for (int e : {1730, 1731})
        message(e, lan(e).arg(QStringLiteral("1200"), QStringLiteral("35")));
    for (int e : {1620, 1675, 1676}) {
        message(e, lan(e).arg(unsavedList(12)), QStringLiteral("_cycles"), {1674, 1622, 1623, 1624});
        message(e, lan(e).arg(unsavedList(1)), QStringLiteral("_cycle"), {1843, 1622, 1623, 1624});
        message(e, lan(e).arg(QStringList{lan(1622), lan(1623)}.join(lan(1624))), QStringLiteral("_records"),
                {1622, 1623, 1624});
    }
    message(1620, lan(1620).arg(lan(1621)), QStringLiteral("_counts"), {1621});
    for (int cause = 0; cause < 3; ++cause)
        message(1740, MirrorNotice::text(cause), QStringLiteral("_%1").arg(cause), {1741 + cause});
    message(1748, MirrorNotice::linkText(QStringLiteral("alarmimage/20261214")));
    for (int reason = 1810; reason <= 1815; ++reason)
        message(1782, lan(1782).arg(lan(reason)), QStringLiteral("_%1").arg(reason), {reason});
    using Kind = platform::DiskNews::Kind;
    const QList<int> names = {1621, 1622, 1623, 1624, 1852, 1853, 1854, 1855, 1856, 1857,
                              1858, 1859, 1916, 1917, 1918, 1919, 1920, 1956, 1957};
    message(1672, diskNews(Kind::WriteFaults), QString(), names);
    message(1790, diskNews(Kind::Repeats, 12), QString(), names);
    message(1850, diskNews(Kind::Repeats, 1), QString(), names);
    message(1923, diskNews(Kind::FullAgain, 12));
    message(1924, diskNews(Kind::FullAgain, 1));
    for (int reason : {1810, 1811, 1812, 1926})
        message(1925, lan(1925).arg(lan(reason)), QStringLiteral("_%1").arg(reason), {reason});

    // Questions.
    for (int e : {38, 66, 67, 69, 72, 102, 108, 113, 116, 134, 137, 140, 234, 283, 284, 285, 287, 291, 293, 294, 297,
                  318, 320, 323, 324, 360, 402, 527, 616})
        question(e);
    question(105, lan(105).arg(kCamera));
    question(551, lan(551) + QLatin1Char('?'));
    return out;
}

QSet<int> neverInABox()
{
    return {
        // Labels, buttons and titles.
        1000, 1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1082, 1083, 1084, 1085, 1570,
        // The version library's page buttons and its own boxes (judged with
        // its screen), the network screen's ping window.
        1460, 1461, 1462, 1463, 1464, 1465, 1745, 1420,
        // Records only.
        1081, 1500, 1501, 1523, 1540, 1641, 1643, 1645, 1650, 1673, 1691, 1692, 1694, 1721, 1723, 1725, 1727,
        1728, 1729, 1744, 1746, 1781, 1840, 1841, 1851, 1886, 1914, 1915, 1921, 1922,
        // The statistics screen's and export's labels and progress.
        1900, 1901, 1902, 1903, 1904, 1905, 1906, 1907, 1908, 1909, 1910, 1911, 1913,
        // The settings' options and buttons, the picture-storage dialog's
        // labels, the data export's state on the main window, the
        // statistics' export button.
        1940, 1941, 1942, 1943, 1944, 1945, 1946, 1947, 1948, 1949, 1950, 1951, 1953, 1954,
    };
}

QList<BoxText> allBoxTexts()
{
    QList<BoxText> out = listedBoxTexts();
    QSet<int> known = neverInABox();
    for (const BoxText& b : out) {
        known.insert(b.entry);
        for (int p : b.parts)
            known.insert(p);
    }
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (int e = 1000; e < kLanEntries; ++e) {
        if (known.contains(e) || LanText(e).isEmpty())
            continue;
        out << BoxText{QStringLiteral("box%1_unlisted").arg(e), e, BoxText::Message,
                       LanText(e).replace(placeholder, QStringLiteral("12")), {}};
    }
    return out;
}

} // namespace fittest
