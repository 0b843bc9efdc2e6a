#pragma once
// Helpers of the main-window tests: answering modal boxes, the text table.

#include "lang/LanguageTable.h"
#include "toolkit/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace windowtest {

inline void fillTextTable()
{
    static bool filled = false;
    if (!filled)
        filled = FillLanguageTable();
}

// While it lives, every modal dialog that comes up is answered at once: its
// text (for the program's message and choice boxes) is kept and the dialog
// is closed with `result` (or by `answer`, when set).
class ModalAnswerer {
public:
    explicit ModalAnswerer(int result = QDialog::Rejected)
        : result_(result)
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    std::function<void(QDialog*)> answer;
    QStringList texts;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto* warn = qobject_cast<WarnBox*>(dialog))
            texts << warn->text();
        else if (auto* choose = qobject_cast<ChooseBox*>(dialog))
            texts << choose->text();
        else
            texts << dialog->metaObject()->className();
        if (answer)
            answer(dialog);
        else
            dialog->done(result_);
    }
    int result_;
    QTimer timer_;
};

} // namespace windowtest
