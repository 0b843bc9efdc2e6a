#include "toolkit/Notices.h"

#include "records/OperationRecords.h"
#include "toolkit/MessageBoxes.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

#include <vector>

namespace toolkit {
namespace {

struct Notice {
    QPointer<WarnBox> box;
    QByteArray owner; // empty: none
    QString text;
};

// The notices shown, from the bottom to the top (the GUI thread's own).
std::vector<Notice> sNotices;
QPointer<QWidget> sParent;

QByteArray ownerName(const char* owner) { return QByteArray(owner ? owner : ""); }

// As the operation records write it.
QString oneLine(const QString& text) { return OperationRecords::oneLine(text); }

// Forgets the notices whose box is gone or was hidden by other means than
// the two ways a notice ends (a window closed with all the others).
void prune()
{
    for (auto it = sNotices.begin(); it != sNotices.end();) {
        if (!it->box || !it->box->isVisible()) {
            if (it->box)
                it->box->deleteLater();
            it = sNotices.erase(it);
        } else {
            ++it;
        }
    }
}

// Takes the notices that `match` picks off the list first, then hides and
// deletes their boxes: a box's hide may come back here.
template <typename Match>
void end(Match match)
{
    std::vector<Notice> ended;
    for (auto it = sNotices.begin(); it != sNotices.end();) {
        if (match(*it)) {
            ended.push_back(*it);
            it = sNotices.erase(it);
        } else {
            ++it;
        }
    }
    for (const Notice& notice : ended) {
        if (!notice.box)
            continue;
        qInfo().noquote() << "notice withdrawn:" << oneLine(notice.text);
        QObject::disconnect(notice.box, &QDialog::finished, nullptr, nullptr);
        notice.box->hide();
        notice.box->deleteLater();
    }
}

void confirmed(WarnBox* box)
{
    for (auto it = sNotices.begin(); it != sNotices.end(); ++it) {
        if (it->box == box) {
            qInfo().noquote() << "notice confirmed:" << oneLine(it->text);
            sNotices.erase(it);
            break;
        }
    }
    box->deleteLater();
}

} // namespace

void Notices::show(const QString& text, const char* owner)
{
    prune();
    const QByteArray name = ownerName(owner);
    for (const Notice& notice : sNotices)
        if (notice.owner == name && notice.text == text)
            return;
    auto* box = new WarnBox(sParent);
    box->setText(text);
    sNotices.push_back({box, name, text});
    QObject::connect(box, &QDialog::finished, box, [box] { confirmed(box); });
    qInfo().noquote() << "notice shown:" << oneLine(text);
    box->show();
}

void Notices::withdraw(const char* owner)
{
    const QByteArray name = ownerName(owner);
    if (name.isEmpty())
        return;
    end([&name](const Notice& notice) { return notice.owner == name; });
}

bool Notices::shown(const char* owner)
{
    prune();
    const QByteArray name = ownerName(owner);
    for (const Notice& notice : sNotices)
        if (notice.owner == name)
            return true;
    return false;
}

QStringList Notices::texts()
{
    prune();
    QStringList out;
    for (const Notice& notice : sNotices)
        out << notice.text;
    return out;
}

WarnBox* Notices::top()
{
    prune();
    return sNotices.empty() ? nullptr : sNotices.back().box.data();
}

void Notices::setParent(QWidget* parent) { sParent = parent; }

void Notices::withdrawAll()
{
    end([](const Notice&) { return true; });
}

} // namespace toolkit
