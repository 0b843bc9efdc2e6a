#pragma once
// The hardware list: the lines of ./conf.txt (key, tab, value), read-only,
// with the number of cameras in the row "Count".

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>

class ColorButton;
class QGridLayout;
class QLabel;
class ZaZoDadada;

class HardwareConfigurationWidget : public QWidget {
    Q_OBJECT
public:
    explicit HardwareConfigurationWidget(ZaZoDadada* parent);

    // (key, value) pairs of conf.txt in file order, underscores shown as
    // blanks in both; a missing or unreadable file gives none.
    static void loadConfiguration(QList<QPair<QString, QString>>& list);
    // Key -> value (underscores of the value as blanks; the last of a
    // repeated key wins).
    static void loadConfiguration(QMap<QString, QString>& map);

    ColorButton* confirmButton = nullptr;
    QLabel* countLabel = nullptr; // the "Count" row's value; null without one
    QGridLayout* layout = nullptr;

public slots:
    void slotConfirm();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ZaZoDadada* window_;
};
