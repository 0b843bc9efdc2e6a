#pragma once
// The version library: update packages offered by the update server, one
// column per category with seven package buttons a page. A package the
// operator picks is downloaded into the installation folder as
// newupdate<suffix>, after the installation folder has been backed up; it
// is unpacked at the next start.
//
// The server's base address ("http://host:port") is the first line of
// ./updateserver.txt; the listings lie below "<base>/monitor/".

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class ColorButton;
class QButtonGroup;
class QDomElement;
class v_SelectBox;

// One package group: the package files of one listing.
struct stu_packageInfos {
    QStringList names;
    // For each name: the URL of its listing followed by the name.
    QStringList urls;
};

class QAbstractButton;
class QFontMetrics;

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the listings (each at most 1 s) and builds the dialog.
    explicit VersionDownloadDialog(QWidget* parent);
    ~VersionDownloadDialog() override;

    // The listing root "<base>/monitor/" from ./updateserver.txt; empty when
    // the file is missing, empty or holds no http address.
    static QString rootUrl();

    // Reads one listing and what it leads to.
    void getNodeInfos(const QString& url);
    // Parses a listing text read at url; true when it parsed.
    bool analysisdata(const QString& text, const QString& url);
    void parseTrxMembers(const QDomElement& element, const QString& url);

    // Downloads the package; true when it is in place as newupdate<suffix>
    // and the installation folder was backed up.
    bool downloadPackage(const QString& name);

    using QDialog::show;
    // Shows or hides the buttons of a column's current page.
    void show(int column);
    void vhide(int column);
    // Enables or disables every package button.
    void setEnable(bool on);

    // The download handler of a package button: question, progress, result.
    void startDownload(const QString& name);

    // Property of a package button holding the package's whole name; the
    // button shows it shortened in the middle where it is too long.
    static constexpr const char* kPackageName = "packageName";
    // The texts of one page of package buttons, `room` pixels wide each: a
    // name that fits shows whole, a longer one loses its middle. Where two
    // names of the page would then read the same, each keeps the part where
    // it differs from the other (with the front and the suffix around it),
    // so that every name on the page stays distinct. `whole`, when given, is
    // set to whether each such name shows all of where it differs.
    static QStringList shownPackageNames(const QStringList& names, const QFontMetrics& metrics, int room,
                                         bool* whole = nullptr);

    // The boxes of the download handler (children of the dialog).
    v_SelectBox* questionBox() const { return questionBox_; }
    v_SelectBox* progressBox() const { return progressBox_; }
    v_SelectBox* resultBox() const { return resultBox_; }

    bool networkOk = true;
    QString currentUrl;
    QVector<QButtonGroup*> packageGroups;
    QVector<QString> titles;
    QVector<int> currentPages;
    QVector<int> pageCounts;
    QVector<QString> categories;
    QList<stu_packageInfos> packages;
    QButtonGroup* lastPageGroup = nullptr;
    QButtonGroup* nextPageGroup = nullptr;
    ColorButton* exitButton = nullptr;

public slots:
    void slotToLastPage(int column);
    void slotToNextPage(int column);
    virtual void acceptDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void readListing(QString url, int column, int depth);
    void parseListing(const QDomElement& element, const QString& url, int column, int depth);
    void buildColumns();

    // While a listing is parsed: the column that packages found below it go
    // to (-1: below no category), and its depth below the root.
    int parseColumn_ = -1;
    int parseDepth_ = 0;
    int listingsRead_ = 0;
    v_SelectBox* questionBox_ = nullptr;
    v_SelectBox* progressBox_ = nullptr;
    v_SelectBox* resultBox_ = nullptr;
};
