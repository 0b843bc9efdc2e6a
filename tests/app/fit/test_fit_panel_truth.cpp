// What the panel shows is what is so, in the language under test
// (MOLD_FIT_LANGUAGE), with a picture of each screen in MOLD_FIT_SHOTS:
// - the records page shows every record whole: the texts that tell of the
//   IO board, the disk and a damaged parameter file (their boxes break them
//   onto lines), texts that wrap, a change of many parameters over several
//   lines, and a row an older program stored with a box's line breaks;
// - the IO strip's output lamps show what a board that does not apply the
//   outputs keeps, framed where that differs from what the monitor asks.

#include "FitFixture.h"

#include "app/window/IOStatusWidget.h"
#include "records/OperationRecords.h"
#include "settings/window/WizardParaWidget.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Notices.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>
#include "Wait.h"

namespace {

using namespace fittest;

QString withoutBlanks(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// The texts drawn into one cell of a table, in reading order.
QString drawnInCell(const moldtest::FitReport& report, QTableView* table, const QModelIndex& cell)
{
    const QRect rect = table->visualRect(cell).translated(table->viewport()->mapTo(table, QPoint(0, 0)));
    QList<const moldtest::DrawnText*> runs;
    for (const moldtest::DrawnText& t : report.texts)
        if (t.widget == table->viewport() && rect.contains(t.rect.center().toPoint()))
            runs << &t;
    std::sort(runs.begin(), runs.end(), [](auto a, auto b) {
        return qRound(a->rect.center().y()) != qRound(b->rect.center().y())
                   ? a->rect.center().y() < b->rect.center().y()
                   : a->rect.x() < b->rect.x();
    });
    QString out;
    for (auto* t : runs)
        out += t->text;
    return out;
}

TEST_F(TextFitTest, RecordsPageShowsEveryRecordWhole)
{
    const int language = fitLanguage();
    ZaZoDadada* w = make(language);
    windowtest::ModalAnswerer answerer;
    const QString aside = QStringLiteral("PARAM.db.damaged-2026-12-13_16.20.00");
    const QString unsaved =
        LanText(1620).arg(QStringList{LanText(1621), LanText(1622), LanText(1623)}.join(LanText(1624)));
    const QStringList texts = {unsaved,        LanText(1522), LanText(1644), LanText(1660),
                               LanText(1661),  LanText(1641).arg(aside),     LanText(1643).arg(aside),
                               LanText(1520),  LanText(1521), LanText(1523),
                               ZaZoDadada::outputsRefusedAgainText(3)};
    for (const QString& text : texts)
        w->InsertRecord(text, QStringLiteral("info"));
    // A change of many parameters: a record over several lines.
    QString changes = LanText(235);
    for (int camera = 1; camera <= 8; ++camera)
        changes += LanText(237).arg(camera).arg(1000 * camera).arg(1200 * camera);
    w->InsertRecord(changes, QStringLiteral("set"));
    // A row an older program stored: the box's text with its breaks.
    {
        QSqlQuery q(QSqlDatabase::database(OperationRecords::connectionName()));
        q.prepare(QStringLiteral("insert into RECORD(recordtime, recordpassword, remarks, recordtype) "
                                 "values('00.00.01', ?, ?, 'info')"));
        q.addBindValue(LanText(156));
        q.addBindValue(LanText(1522));
        ASSERT_TRUE(q.exec());
    }

    // Every row stored before the page opens.
    ASSERT_TRUE(w->records()->waitWritten(120000));

    w->setLoginLevel(2);
    w->SlotSystemPara();
    auto* settingsWindow = qobject_cast<WizardParaWidget*>(w->wizardParaWidget);
    ASSERT_TRUE(settingsWindow);
    settingsWindow->SlotToRecord();
    // The day is read off the GUI thread.
    ASSERT_TRUE(moldtest::waitFor([settingsWindow] { return !settingsWindow->recordsLoading(); }));
    QStringList faults = check("records_whole", w);

    QTableView* table = settingsWindow->recordTable;
    QAbstractItemModel* model = table->model();
    ASSERT_TRUE(model);
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, 2);
        table->scrollTo(cell, QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        const moldtest::FitReport report = moldtest::checkTextFit(table);
        for (const QString& f : report.faults)
            faults << QStringLiteral("records row %1: %2").arg(r).arg(f);
        const QString drawn = drawnInCell(report, table, cell);
        const QString stored = model->data(cell).toString();
        EXPECT_EQ(withoutBlanks(drawn).toStdString(), withoutBlanks(stored).toStdString()) << "row " << r;
        EXPECT_FALSE(drawn.contains(QLatin1Char('\n'))) << "row " << r;
        shown << drawn;
    }
    // Each record is there, as one line with a blank between the words of
    // a spaced script.
    for (const QString& text : texts + QStringList{LanText(1522), changes}) {
        const QString line = OperationRecords::oneLine(text);
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_FALSE(line.contains(QStringLiteral("  "))) << line.toStdString();
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& s) {
            return withoutBlanks(s) == withoutBlanks(line);
        })) << "not shown whole: " << line.toStdString();
    }
    faults << check("records_whole_end", w);
    settingsWindow->hide();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

// The colour at the middle of a lamp box of the strip and at the middle of
// its left edge (where the frame is drawn).
struct LampPixels {
    QColor middle;
    QColor edge;
};

LampPixels lampPixels(const QImage& strip, int channel)
{
    const bool login = gpWPara->isPswUsed != 0;
    for (const IOStatusWidget::Icon& icon : IOStatusWidget::layout(*gpWPara, gShowW, gLan, login).icons)
        if (!icon.input && icon.channel == channel)
            return {strip.pixelColor(icon.x + 35, icon.iconY + 40), strip.pixelColor(icon.x + 2, icon.iconY + 40)};
    ADD_FAILURE() << "no lamp for output " << channel;
    return {};
}

QColor middleOf(const QPixmap* lamp)
{
    QImage image(70, 80, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.drawPixmap(QRect(0, 0, 70, 80), *lamp);
    p.end();
    return image.pixelColor(35, 40);
}

bool isFrameRed(const QColor& c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }

// The board keeps the clamp and the ejector cut while the monitor releases
// both: their lamps stay lit, framed red; the warning says the outputs may
// not be what the panel shows. When the board applies the word again the
// lamps go dark and unframed.
TEST_F(TextFitTest, IOStripShowsWhatADisobeyingBoardApplied)
{
    const int language = fitLanguage();
    ZaZoDadada* w = make(language);
    windowtest::ModalAnswerer answerer;
    ASSERT_TRUE(gpPixmapOUT[0] && gpPixmapOUT[1]);
    const QColor lit = middleOf(gpPixmapOUT[1]);
    const QColor dark = middleOf(gpPixmapOUT[0]);
    ASSERT_NE(lit, dark);
    gpControlIO->InitIOThread(w);

    gpControlIO->IOSetOut(OutClamp, 1);
    gpControlIO->IOSetOut(OutThimble, 1);
    gpControlIO->IOFlashOut();
    const int cut = gpControlIO->outImage;
    ASSERT_TRUE(moldtest::waitFor([&] { return board_.outputs() == cut; }));
    auto strip = [w] { return w->ioStatusWidget->grab().toImage(); };
    ASSERT_TRUE(moldtest::waitFor([&] { return lampPixels(strip(), OutClamp).middle == lit; }));
    EXPECT_FALSE(isFrameRed(lampPixels(strip(), OutClamp).edge)) << "applied as asked: no frame";

    board_.setApplyOutputs(false);
    gpControlIO->IOSetOut(OutClamp, 0);
    gpControlIO->IOSetOut(OutThimble, 0);
    gpControlIO->IOFlashOut();
    const int released = gpControlIO->outImage;
    ASSERT_TRUE(moldtest::waitFor(
        [&] {
            const auto words = board_.outputWords();
            return std::any_of(words.begin(), words.end(), [&](const auto& o) { return o.word == released; });
        }));
    // The warning comes once the board has kept its word for a second.
    ASSERT_TRUE(moldtest::waitFor([] { return toolkit::Notices::texts() == QStringList{LanText(1660)}; }));
    for (int channel : {int(OutClamp), int(OutThimble)}) {
        const LampPixels pixels = lampPixels(strip(), channel);
        EXPECT_EQ(pixels.middle, lit) << "output " << channel << ": what the board keeps";
        EXPECT_TRUE(isFrameRed(pixels.edge)) << "output " << channel << ": differs from what is asked";
    }
    EXPECT_FALSE(isFrameRed(lampPixels(strip(), OutAlarm).edge)) << "the alarm output is as asked";
    QStringList faults = check("iostrip_disobeying", w);
    faults << check("iostrip_disobeying_warning", toolkit::Notices::top());
    toolkit::Notices::withdrawAll();

    board_.setApplyOutputs(true);
    EXPECT_TRUE(moldtest::waitFor(
        [&] {
            const LampPixels pixels = lampPixels(strip(), OutClamp);
            return pixels.middle == dark && !isFrameRed(pixels.edge);
        }))
        << "the lamp follows the board applying the word";
    toolkit::Notices::withdrawAll();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join('\n').toStdString();
}

} // namespace
