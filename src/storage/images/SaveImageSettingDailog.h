#pragma once
// The image-storage dialog: days kept on the USB disk, storing on the disk
// on or off, and the lost-disk warning. Values go in and out as the JSON
// keys "days", "useDiskSaveImage" and "lostUpanAlarm".

#include <QDialog>
#include <QJsonObject>

class Edit;
class CheckBox;
class ColorButton;

class SaveImageSettingDailog : public QDialog {
    Q_OBJECT
public:
    explicit SaveImageSettingDailog(QWidget* parent = nullptr);

    // Sets each widget whose key values holds; missing keys leave it as built.
    void init(const QJsonObject& values);
    // Writes the three keys; "days" is -1 unless the field holds a whole
    // number of at least 1. Other keys stay.
    void save(QJsonObject& values) const;

    void setDays(int days);
    int getDays(bool* ok) const;

    // The settings window's run: init, exec, save when accepted.
    static bool edit(QWidget* parent, QJsonObject& values);

    Edit* daysEdit = nullptr;
    CheckBox* lostDiskBox = nullptr;
    CheckBox* diskStorageBox = nullptr;
    ColorButton* okButton = nullptr;
    ColorButton* cancelButton = nullptr;
};
