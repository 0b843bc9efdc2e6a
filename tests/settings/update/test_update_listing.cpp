// The version library's listings: categories and package columns, pages,
// and what the dialog does when the server is slow, absent or unnamed.

#include "TextFit.h"
#include "UpdateFixture.h"

#include "app/window/ServiceHooks.h"
#include "settings/update/UpdateRegistration.h"
#include "lang/LanguageTable.h"
#include "settings/update/VersionDownloadDialog.h"
#include "settings/update/v_SelectBox.h"

#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QVariant>
#include <QTcpServer>

using moldtest::UpdateTest;

namespace {

QStringList visibleNames(const VersionDownloadDialog& d, int column)
{
    QStringList names;
    for (int id = 0; id < d.packageGroups[column]->buttons().size(); ++id) {
        QAbstractButton* b = d.packageGroups[column]->button(id);
        if (!b->isHidden())
            names << b->property(VersionDownloadDialog::kPackageName).toString();
    }
    return names;
}

QByteArray fetch(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

TEST_F(UpdateTest, CategoriesGiveColumnsOfPackagesWithSevenButtonsAPage)
{
    serve("monitor/catA/V17/V17_a.tar.gz", "a");
    serve("monitor/catA/V17/x.tar", "x");
    serve("monitor/catA/V17/v17b.gz", "b");
    for (int i = 0; i < 15; ++i)
        serve(QStringLiteral("monitor/catB/V17/V17_p%1.rar").arg(i, 2, 10, QLatin1Char('0')), "p");
    serve("monitor/v17/V17/V17_c.rar", "c");
    startServer();

    // The listings the server gives are in the form the dialog reads.
    const QByteArray root = fetch(QStringLiteral("http://127.0.0.1:%1/monitor/").arg(port()));
    EXPECT_TRUE(root.contains("<hr>"));
    EXPECT_GT(root.count("\r\n"), 3);
    EXPECT_EQ(root.count("\n"), root.count("\r\n")) << "every line ends in CR LF";
    EXPECT_TRUE(QString::fromUtf8(root).contains(QRegularExpression(QStringLiteral(">catA/</a> +\\d\\d-\\w{3}-\\d{4} "))));
    const QByteArray files = fetch(QStringLiteral("http://127.0.0.1:%1/monitor/catA/V17/").arg(port()));
    EXPECT_TRUE(QString::fromUtf8(files).contains(QRegularExpression(QStringLiteral(">v17b.gz</a> +\\d\\d-\\w{3}-\\d{4} \\d\\d:\\d\\d +1\r\n"))));

    VersionDownloadDialog dialog(nullptr);
    EXPECT_TRUE(dialog.networkOk);
    ASSERT_EQ(dialog.categories, (QVector<QString>{"catA", "catB", "v17"}));
    ASSERT_EQ(dialog.packages.size(), 3);
    EXPECT_EQ(dialog.packages[0].names, (QStringList{"V17_a.tar.gz", "v17b.gz"}));
    EXPECT_EQ(dialog.packages[0].urls[1], QStringLiteral("http://127.0.0.1:%1/monitor/catA/V17/v17b.gz").arg(port()));
    EXPECT_EQ(dialog.packages[1].names.size(), 15);
    EXPECT_EQ(dialog.packages[2].names, QStringList{"V17_c.rar"});
    EXPECT_EQ(dialog.pageCounts, (QVector<int>{1, 3, 1}));

    const int W = dialog.width();
    ASSERT_EQ(W, 1280);
    for (int b = 0; b < 3; ++b) {
        const QStringList shown = visibleNames(dialog, b);
        for (int k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(dialog.packageGroups[b]->button(k)->geometry(),
                      QRect(W / 6 - 100 + (W / 3) * b, 180 + 80 * k, 200, 50))
                << "column " << b << " button " << k;
        }
    }

    // Pages of column catB: 7, 7, 1; the ends stay where they are.
    struct Step {
        bool next;
        int page;
        int shown;
    };
    const Step steps[] = {{false, 0, 7}, {true, 1, 7}, {true, 2, 1}, {true, 2, 1}, {false, 1, 7}, {false, 0, 7}};
    EXPECT_EQ(visibleNames(dialog, 1).size(), 7);
    for (const Step& s : steps) {
        (s.next ? dialog.nextPageGroup : dialog.lastPageGroup)->button(1)->click();
        EXPECT_EQ(dialog.currentPages[1], s.page);
        const QStringList shown = visibleNames(dialog, 1);
        ASSERT_EQ(shown.size(), s.shown);
        EXPECT_EQ(shown.first(), QStringLiteral("V17_p%1.rar").arg(7 * s.page, 2, 10, QLatin1Char('0')));
    }
    // Paging one column leaves the others as they are.
    EXPECT_EQ(visibleNames(dialog, 0), (QStringList{"V17_a.tar.gz", "v17b.gz"}));
}

// A package name too long for its 200 x 50 button loses its middle: the
// version at the front and the suffix at the end stay readable; a name that
// fits shows whole (which of the first and the last do depends on the font).
TEST_F(UpdateTest, LongPackageNamesAreShortenedInTheMiddle)
{
    const QString names[] = {QStringLiteral("V17_good.tar.gz"), QStringLiteral("V18.0.1.62_turntable_release.tar.gz"),
                             QStringLiteral("v17b.gz")};
    for (const QString& name : names)
        serve(QStringLiteral("monitor/catA/V17/") + name, "p");
    startServer();
    const int savedLan = gLan;
    for (int language : {0, 1}) {
        gLan = language; // the button font differs between Chinese and the rest
        VersionDownloadDialog dialog(nullptr);
        ASSERT_EQ(dialog.packageGroups.size(), 1);
        for (QAbstractButton* b : dialog.packageGroups[0]->buttons()) {
            const QString name = b->property(VersionDownloadDialog::kPackageName).toString();
            const QString shown = b->text();
            SCOPED_TRACE(name.toStdString() + " shown as " + shown.toStdString());
            const QFontMetrics metrics(b->font());
            EXPECT_LE(metrics.horizontalAdvance(shown), b->width() - 12);
            if (metrics.horizontalAdvance(name) <= b->width() - 12) {
                EXPECT_NE(name, names[1]) << "the long name must not fit";
                EXPECT_EQ(shown, name);
                continue;
            }
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << "an ellipsis marks the cut";
            EXPECT_TRUE(shown.startsWith(name.left(3))) << "the version stays in front";
            EXPECT_TRUE(shown.endsWith(QLatin1String(".gz"))) << "the suffix stays at the end";
        }
    }
    gLan = savedLan;
}

// The screen check in each language: category titles of every length show
// whole over their columns (a title cut at both ends of a 200 px box read
// "e_North_Inject"), and the download question names the package.
TEST_F(UpdateTest, CategoryTitlesShowWholeAndTheQuestionNamesThePackage)
{
    const QStringList categories = {"Mould_Shop_East", "Sample_North_Injection_Line", "catA"}; // as listed
    const QString package = QStringLiteral("V17_north_2024-03-05.tar.gz");
    serve("monitor/catA/V17/V17_a.tar.gz", "a");
    serve("monitor/Sample_North_Injection_Line/V17/" + package, "p");
    serve("monitor/Mould_Shop_East/V17/V17_east.rar", "e");
    startServer();
    const int savedLan = gLan;
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        gLan = language;
        VersionDownloadDialog dialog(nullptr);
        ASSERT_EQ(QStringList(dialog.categories.toList()).join(',').toStdString(), categories.join(',').toStdString());
        dialog.show();
        const moldtest::FitReport fit = moldtest::checkTextFit(&dialog);
        EXPECT_TRUE(fit.faults.isEmpty()) << fit.faults.join('\n').toStdString();
        for (const QString& category : categories)
            EXPECT_TRUE(std::any_of(fit.texts.begin(), fit.texts.end(),
                                    [&](const moldtest::DrawnText& t) { return t.text == category; }))
                << category.toStdString() << " is not drawn whole";

        EXPECT_EQ(download(dialog, package, false), QString());
        v_SelectBox* question = dialog.questionBox();
        EXPECT_EQ(question->text().toStdString(), LanText(1745, language).arg(package).toStdString());
        EXPECT_TRUE(question->text().contains(package));
        question->show();
        const moldtest::FitReport box = moldtest::checkTextFit(question);
        EXPECT_TRUE(box.faults.isEmpty()) << box.faults.join('\n').toStdString();
        question->hide();
    }
    gLan = savedLan;
}

// Names that differ only in the middle (two release dates, two builds of a
// day) or near the end stay distinct on their page once shortened, each
// within its button, with the version in front and the suffix at the end.
TEST_F(UpdateTest, ShortenedPackageNamesOnAPageStayDistinct)
{
    const QStringList page = {
        QStringLiteral("V17_molding_monitor_20260105_release.tar.gz"),
        QStringLiteral("V17_molding_monitor_20260212_release.tar.gz"),
        QStringLiteral("V17_molding_monitor_20260212_release_b.tar.gz"),
        QStringLiteral("V17_molding_monitor_turntable_build1.rar"),
        QStringLiteral("V17_molding_monitor_turntable_build2.rar"),
        QStringLiteral("V17_molding_monitor_turntable_build2.tar"),
        QStringLiteral("V17_short.gz"),
    };
    for (const QString& name : page)
        serve(QStringLiteral("monitor/catA/V17/") + name, "p");
    startServer();
    const int savedLan = gLan;
    for (int language : {0, 1}) {
        gLan = language;
        VersionDownloadDialog dialog(nullptr);
        ASSERT_EQ(dialog.packageGroups.size(), 1);
        QStringList shown;
        for (QAbstractButton* b : dialog.packageGroups[0]->buttons()) {
            const QString name = b->property(VersionDownloadDialog::kPackageName).toString();
            SCOPED_TRACE(name.toStdString() + " shown as " + b->text().toStdString());
            EXPECT_FALSE(b->isHidden());
            EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 12);
            EXPECT_TRUE(b->text().startsWith(QLatin1String("V17")));
            EXPECT_TRUE(b->text().endsWith(name.mid(name.lastIndexOf(QLatin1Char('.')))));
            shown << b->text();
        }
        ASSERT_EQ(shown.size(), page.size());
        EXPECT_EQ(shown.removeDuplicates(), 0) << shown.join(QLatin1String(" | ")).toStdString();
    }
    gLan = savedLan;

    // Narrower rooms, down to a few characters: still one text per name.
    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(20);
    const QFontMetrics metrics(font);
    for (int room : {300, 188, 120, 90}) {
        QStringList shown = VersionDownloadDialog::shownPackageNames(page, metrics, room);
        SCOPED_TRACE(shown.join(QLatin1String(" | ")).toStdString());
        ASSERT_EQ(shown.size(), page.size());
        EXPECT_EQ(shown.removeDuplicates(), 0) << room;
    }
}

TEST_F(UpdateTest, ListingRulesOnPackagesFoldersAndPieces)
{
    // No server address: nothing is asked, the rules are fed directly.
    VersionDownloadDialog dialog(nullptr);
    EXPECT_FALSE(dialog.networkOk);
    const QString base = QStringLiteral("http://127.0.0.1:1/monitor/");
    const QString listing = QStringLiteral(
        "<html>\r\n<body>\r\n<h1>Index of /monitor/</h1><pre><a href=\"../\">../</a>\r\n"
        "<a href=\"catZ/\">catZ/</a>     01-Jan-2024 10:00     -\r\n"
        "<a href=\"V17/\">V17/</a>       01-Jan-2024 10:00     -\r\n"
        "<a href=\"V17_m.tar.gz\">V17_m.tar.gz</a>  01-Jan-2024 10:00   12\r\n"
        "<a href=\"V17_n.rar\">V17_n.rar</a>  01-Jan-2024 10:00   12\r\n"
        "<a href=\"x.tar\">x.tar</a>  01-Jan-2024 10:00   12\r\n"
        "<a href=\"V17_o.gzip\">V17_o.gzip</a>  01-Jan-2024 10:00   12\r\n"
        "</pre></body>\r\n</html>\r\n");
    ASSERT_TRUE(dialog.analysisdata(listing, base));
    // Packages and folders in one listing: only the packages, in one
    // untitled column; no folder is followed.
    ASSERT_EQ(dialog.categories, QVector<QString>{QString()});
    ASSERT_EQ(dialog.packages.size(), 1);
    EXPECT_EQ(dialog.packages[0].names, (QStringList{"V17_m.tar.gz", "V17_n.rar", "V17_o.gz"}));
    EXPECT_EQ(dialog.packages[0].urls[0], base + QStringLiteral("V17_m.tar.gz"));

    // Text that does not parse lists nothing.
    EXPECT_FALSE(dialog.analysisdata(QStringLiteral("<html><body>V17_q.gz  1\r\n</html>"), base));
    EXPECT_EQ(dialog.packages.size(), 1);
}

TEST_F(UpdateTest, FoldersThatLeadOnWithoutEndAreFollowedOnlySoFar)
{
    // Category folders inside category folders: read down to a fixed depth,
    // then left, so the dialog comes up instead of reading without end.
    QString path = QStringLiteral("monitor/");
    for (int i = 0; i < 12; ++i)
        path += QStringLiteral("a/");
    serve(path + QStringLiteral("V17/V17_deep.gz"), "d");
    serve("monitor/catA/V17/V17_a.gz", "a");
    startServer();
    VersionDownloadDialog dialog(nullptr);
    EXPECT_TRUE(dialog.networkOk);
    ASSERT_FALSE(dialog.categories.isEmpty());
    EXPECT_LT(dialog.categories.size(), 12);
    EXPECT_EQ(dialog.categories.size(), dialog.packages.size());
    QStringList names;
    for (const stu_packageInfos& group : dialog.packages)
        names += group.names;
    EXPECT_EQ(names, QStringList{"V17_a.gz"});
}

TEST_F(UpdateTest, ServerThatDoesNotAnswerInTimeIsReported)
{
    // Root listing after 2 s: not in time.
    serve("monitor/catA/V17/V17_a.tar.gz", "a");
    startServer({QStringLiteral("--slow"), QStringLiteral("/monitor/:2")});
    {
        VersionDownloadDialog dialog(nullptr);
        EXPECT_FALSE(dialog.networkOk);
        EXPECT_TRUE(dialog.categories.isEmpty());
    }

    // Nothing listening on the port: refused at once, the dialog opens empty.
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    writeFile(QStringLiteral("bin-AOI/updateserver.txt"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort).toUtf8());
    {
        VersionDownloadDialog dialog(nullptr);
        EXPECT_TRUE(dialog.networkOk);
        EXPECT_TRUE(dialog.categories.isEmpty());
        EXPECT_TRUE(dialog.packageGroups.isEmpty());
    }

    // No address, or no usable one: nothing is asked and it counts as no network.
    for (const QByteArray& content : {QByteArray(), QByteArray("\n"), QByteArray("ftp://127.0.0.1:21")}) {
        writeFile(QStringLiteral("bin-AOI/updateserver.txt"), content);
        VersionDownloadDialog dialog(nullptr);
        EXPECT_FALSE(dialog.networkOk) << content.toStdString();
    }
    QFile::remove(QStringLiteral("updateserver.txt"));
    VersionDownloadDialog dialog(nullptr);
    EXPECT_FALSE(dialog.networkOk);

    // The settings window gets the dialog and the answer through its hook.
    settings::registerUpdateHooks();
    bool answered = true;
    std::unique_ptr<QDialog> made(services::hooks().makeVersionDialog(nullptr, &answered));
    EXPECT_TRUE(qobject_cast<VersionDownloadDialog*>(made.get()));
    EXPECT_FALSE(answered);
}
