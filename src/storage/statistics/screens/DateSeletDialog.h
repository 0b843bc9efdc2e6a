#pragma once
// The export's date dialog: a preset (custom, 1 day, 7 days, 1 month,
// 6 months, 1 year) or a custom range of two dates.

#include <QDate>
#include <QDialog>
#include <QPair>
#include <QString>

class QButtonGroup;
class QDateEdit;
class QPushButton;

class DateSeletDialog : public QDialog {
    Q_OBJECT
public:
    explicit DateSeletDialog(QWidget* parent);

    // Start and end as "yyyy-MM-dd".
    QPair<QString, QString> getDays() const;
    // Applies the preset in force to the two dates.
    void updateDate();

    // "Today" of the presets (the current date unless a test sets one).
    void setToday(const QDate& day);

    QButtonGroup* presets() const { return group_; }
    QDateEdit* startEdit() const { return start_; }
    QDateEdit* endEdit() const { return end_; }
    int preset() const { return preset_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QDate today() const;
    void onDateEdited();

    QButtonGroup* group_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* end_ = nullptr;
    int preset_ = 0;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QDate today_;
};
