// Stand-in for the statistics exporter that the monitor runs on an export:
//
//   export_result_statistics ./ResStatistics/2024-05-01.db,./ResStatistics.db
//
// Run from the installation folder with one argument, the comma-separated
// day files. For each file it writes ./ResStatistics/<date>/<date>.xlsx
// (an older folder of that name is replaced): one sheet per parameter group;
// on it, for every camera (all cameras first) and detection (whole cycle
// first), a table of the hours of the production day with OK, NG, total and
// pass rate, and the morning, night and day totals by the group's stored
// shift hours; beside each camera's first table a column chart of its
// hourly OK and NG. Then "Done <file>" on standard output. A file that
// cannot be read: a line on standard error, the others go on, exit status 1.

#include "storage/statistics/ResStatisticsDatabase.h"
#include "storage/statistics/ResStatisticsParam.h"
#include "storage/statistics/StatisticsTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <xlsxwriter.h>

#include <cstdio>
#include <list>
#include <string>

namespace {

constexpr int kTableRows = 24 + 5;  // title, header, 24 hours, 3 totals
constexpr lxw_color_t kOkColour = 0x00FF00;
constexpr lxw_color_t kNgColour = 0xFF0000;

struct Formats {
    lxw_format* title;
    lxw_format* header;
    lxw_format* total;
    lxw_format* percent;
    lxw_format* totalPercent;
};

// A sheet name Excel accepts: no []:*?/\, no leading or trailing apostrophe,
// at most 31 characters, not empty, unique (case-insensitively).
QString sheetName(const QString& group, QSet<QString>& used)
{
    QString name = group;
    for (QChar c : QStringLiteral("[]:*?/\\"))
        name.replace(c, QLatin1Char('_'));
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    if (name.trimmed().isEmpty())
        name = QStringLiteral("group");
    name = name.left(31);
    QString unique = name;
    for (int n = 2; used.contains(unique.toLower()); ++n) {
        const QString suffix = QStringLiteral("~%1").arg(n);
        unique = name.left(31 - suffix.size()) + suffix;
    }
    used.insert(unique.toLower());
    return unique;
}

QString cameraTitle(int index)
{
    return index < 0 ? QStringLiteral("所有相机 All cameras") : QStringLiteral("%1号相机 Camera %1").arg(index + 1);
}

QString detectTitle(int index)
{
    return index < 0 ? QStringLiteral("所有检测 Whole cycle") : QStringLiteral("检测%1 Detection %1").arg(index + 1);
}

int at(const QList<int>& list, int i) { return i < list.size() ? list[i] : 0; }

void writeRow(lxw_worksheet* ws, int row, const QString& label, int ok, int ng, lxw_format* text,
              lxw_format* rate)
{
    worksheet_write_string(ws, row, 0, label.toUtf8().constData(), text);
    worksheet_write_number(ws, row, 1, ok, text);
    worksheet_write_number(ws, row, 2, ng, text);
    worksheet_write_number(ws, row, 3, ok + ng, text);
    if (ok + ng > 0)
        worksheet_write_number(ws, row, 4, double(ok) / (ok + ng), rate);
    else
        worksheet_write_string(ws, row, 4, "-", text);  // no detections, no rate
}

// One table from `row`: hours from the day start, morning hours first.
void writeTable(lxw_worksheet* ws, int row, const QString& title, const CountDetect& d, const CountGroup& g,
                const Formats& f)
{
    worksheet_write_string(ws, row, 0, title.toUtf8().constData(), f.title);
    const char* header[] = {"时段 Hour", "OK", "NG", "总数 Total", "通过率 Pass rate"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, row + 1, c, header[c], f.header);
    const int morning = (g.nightStart - g.morningStart + 24) % 24;
    sCount sums[3];
    for (int k = 0; k < statistics::kSlots; ++k) {
        const int hour = (g.morningStart + k) % 24;
        const int ok = at(d.OK, k);
        const int ng = at(d.NG, k);
        writeRow(ws, row + 2 + k, QStringLiteral("%1:00-%2:00").arg(hour, 2, 10, QLatin1Char('0')).arg((hour + 1) % 24, 2, 10, QLatin1Char('0')),
                 ok, ng, nullptr, f.percent);
        sCount& shift = k < morning ? sums[0] : sums[1];
        shift.ok += ok;
        shift.ng += ng;
        sums[2].ok += ok;
        sums[2].ng += ng;
    }
    const char* totals[] = {"早班 Morning", "晚班 Night", "全天 Day"};
    for (int s = 0; s < 3; ++s)
        writeRow(ws, row + 26 + s, QString::fromUtf8(totals[s]), sums[s].ok, sums[s].ng, f.total, f.totalPercent);
}

void writeChart(lxw_workbook* wb, lxw_worksheet* ws, const std::string& sheet, int row, const QString& title,
                std::list<std::string>& keep)
{
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
    keep.push_back(title.toUtf8().toStdString());
    chart_title_set_name(chart, keep.back().c_str());
    const struct {
        const char* name;
        int column;
        lxw_color_t colour;
    } series[] = {{"OK", 1, kOkColour}, {"NG", 2, kNgColour}};
    for (const auto& s : series) {
        lxw_chart_series* cs = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(cs, sheet.c_str(), row + 2, 0, row + 25, 0);
        chart_series_set_values(cs, sheet.c_str(), row + 2, s.column, row + 25, s.column);
        chart_series_set_name(cs, s.name);
        lxw_chart_fill fill = {s.colour, 0, 20};
        chart_series_set_fill(cs, &fill);
    }
    lxw_chart_options options = {};
    options.x_scale = 1.6;
    options.y_scale = 1.4;
    worksheet_insert_chart_opt(ws, row, 6, chart, &options);
}

bool removeTree(const QString& path)
{
    QDir dir(path);
    return !dir.exists() || dir.removeRecursively();
}

// One day file into its workbook; false with a message when it cannot be read
// or written.
bool exportDay(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        std::fprintf(stderr, "export_result_statistics: %s: no such file\n", file.toLocal8Bit().constData());
        return false;
    }
    QJsonObject json;
    ResStatisticsDatabase reader(nullptr);
    reader.loadCountFromJson(file, json);
    if (json.isEmpty()) {
        std::fprintf(stderr, "export_result_statistics: %s: not a statistics day file\n",
                     file.toLocal8Bit().constData());
        return false;
    }
    CountGroupList day;
    ResStatisticsParam::StuCountFromJson(day, json);
    QString date = day.date;
    if (date.isEmpty() || date.contains(QLatin1Char('/')) || date.startsWith(QLatin1Char('.')))
        date = QFileInfo(file).completeBaseName();

    const QString folder = QStringLiteral("./ResStatistics/") + date;
    if (!removeTree(folder) || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "export_result_statistics: cannot make %s\n", folder.toLocal8Bit().constData());
        return false;
    }
    const QByteArray path = (folder + QLatin1Char('/') + date + QStringLiteral(".xlsx")).toLocal8Bit();
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb) {
        std::fprintf(stderr, "export_result_statistics: cannot write %s\n", path.constData());
        return false;
    }
    Formats f;
    f.title = workbook_add_format(wb);
    format_set_bold(f.title);
    format_set_font_size(f.title, 13);
    f.header = workbook_add_format(wb);
    format_set_bold(f.header);
    format_set_bottom(f.header, LXW_BORDER_THIN);
    f.total = workbook_add_format(wb);
    format_set_bold(f.total);
    f.percent = workbook_add_format(wb);
    format_set_num_format(f.percent, "0.00%");
    f.totalPercent = workbook_add_format(wb);
    format_set_bold(f.totalPercent);
    format_set_num_format(f.totalPercent, "0.00%");

    std::list<std::string> keep;
    QSet<QString> used;
    if (day.groups.isEmpty())
        day.groups.append(ResStatisticsParam::newGroup(QStringLiteral("default")));
    for (const CountGroup& g : day.groups) {
        keep.push_back(sheetName(g.groupName, used).toUtf8().toStdString());
        const std::string& sheet = keep.back();
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.c_str());
        worksheet_set_column(ws, 0, 0, 20, nullptr);
        worksheet_set_column(ws, 1, 4, 12, nullptr);
        int row = 0;
        QList<const CountCamera*> cameras{&g.allCamera};
        for (const CountCamera& c : g.cameras)
            cameras << &c;
        for (int ci = 0; ci < cameras.size(); ++ci) {
            const CountCamera& c = *cameras[ci];
            const QString camera = cameraTitle(ci - 1);
            writeChart(wb, ws, sheet, row, camera, keep);
            QList<const CountDetect*> detects{&c.allDetect};
            for (const CountDetect& d : c.detects)
                detects << &d;
            for (int di = 0; di < detects.size(); ++di) {
                writeTable(ws, row, camera + QStringLiteral(" · ") + detectTitle(di - 1), *detects[di], g, f);
                row += kTableRows + 1;
            }
        }
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
        std::fprintf(stderr, "export_result_statistics: cannot write %s\n", path.constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_result_statistics FILE[,FILE...]\n");
        return 2;
    }
    int status = 0;
    for (const QString& file : QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!exportDay(file)) {
            status = 1;
            continue;
        }
        std::printf("Done %s\n", file.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return status;
}
