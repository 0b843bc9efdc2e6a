#pragma once
// Tells the operator of a USB mirror that cannot write: the box of its own
// (text entry 1740 with the cause) shown once per episode with an "info"
// record, and, when pictures reach the disk again, the box hidden and a
// record of it (1744). A link on the disk that the mirror does not follow
// (1748, with the folder) is told by a box of its own and a record, once a
// disk. A disk whose room NG pictures hold, so that OK pictures are no
// longer written to it (1885), is told by a box of its own and a record,
// once per episode; when OK pictures are written again, to it or to another
// stick put in its place, that box is hidden and a record tells it (1886),
// without a box: nothing is asked of the operator then. Lives in the GUI thread; the mirror's signals come from
// its copy loop and are delivered queued.

#include <QObject>
#include <QString>

#include <functional>

class Copy2MoveDisk;
class QWidget;
class WarnBox;

class MirrorNotice : public QObject {
    Q_OBJECT
public:
    using Record = std::function<void(const QString& text, const QString& type)>;
    // The box is made on `window` when first needed; record writes a record.
    MirrorNotice(Copy2MoveDisk* mirror, QWidget* window, Record record);

    // The box's text for a cause of Copy2MoveDisk::Cause.
    static QString text(int cause);
    // The link box's text for `folder` (relative to the disk's mount point).
    static QString linkText(const QString& folder);
    // The texts of the disk full of NG pictures (box) and of OK pictures
    // written to it again (record).
    static QString keepsNgText();
    static QString takesOkAgainText();
    WarnBox* box() const { return box_; }
    WarnBox* linkBox() const { return linkBox_; }
    WarnBox* keepsNgBox() const { return keepsNgBox_; }

private:
    void cannotWrite(int cause);
    void writesAgain();
    void foundLink(const QString& folder);
    void keepsNg();
    void takesOkAgain();

    QWidget* window_;
    Record record_;
    WarnBox* box_ = nullptr;
    WarnBox* linkBox_ = nullptr;
    WarnBox* keepsNgBox_ = nullptr;
};
