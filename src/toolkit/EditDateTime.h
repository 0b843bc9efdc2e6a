#pragma once
// A titled row with a date editor and a time editor that sets the computer's
// clock (system clock, then the hardware clock).

#include "platform/CommandRunner.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QDateEdit;
class QLabel;
class QTimeEdit;

class EditDateTime : public QWidget {
    Q_OBJECT
public:
    EditDateTime(const QString& title, QWidget* parent);
    ~EditDateTime() override;

    // Loads the current date and time into the editors.
    void ShowDateTime();
    // Sets the system clock to the editors' date and time ("date -s"), then
    // the hardware clock from it ("hwclock --systohc"). Each command must
    // end with status 0: on the first failure the rest is skipped, the
    // operator is told (gpWarnBox) and false is returned, so the caller
    // neither records the change nor restarts.
    bool setSysDateTime();

    QDateEdit* dateEdit() const { return dateEdit_; }
    QTimeEdit* timeEdit() const { return timeEdit_; }
    QLabel* titleLabel() const { return title_; }
    // The date and time last set.
    QDateTime dateTime() const { return *dateTime_; }

    // The runner of the clock commands (command text, time-out in ms). The
    // default is platform::CommandRunner::run; tests put in their own to
    // make a command fail. An empty function restores the default.
    using CommandFunction = std::function<platform::CommandResult(const QString&, int)>;
    static void setCommandFunction(CommandFunction run);

private:
    QDateEdit* dateEdit_;
    QTimeEdit* timeEdit_;
    QLabel* title_;
    std::unique_ptr<QDateTime> dateTime_;
};
