#pragma once
// A network card's tile on the network screen and the dialog that edits it.

#include "settings/network/NetworkManager.h"
#include "toolkit/DialogFrame.h"

#include <QWidget>

class QLabel;
class QStyledItemDelegate;

class Network_CardItem : public QWidget {
    Q_OBJECT
public:
    Network_CardItem(stu_netinfo info, QWidget* parent);

    void chgHardWare(bool isrun);
    void updateSpeed(const QString& text);

    stu_netinfo netinfo;
    QLabel* labSpeed = nullptr;

signals:
    void sigUpdateAll();

public slots:
    void reload_information(stu_netinfo newinfo);
    void slotChgCardInfo();

private:
    QLabel* label(const QString& objectName, const QString& text);
};

class Network_CardItem_SetDia : public CComp_DialogFrame {
    Q_OBJECT
public:
    Network_CardItem_SetDia(stu_netinfo info, QWidget* parent);

    stu_netinfo getNetINfo();

    stu_netinfo netinfo;

private:
    QStyledItemDelegate* delegate_;
};

// The link-state style sheets of a tile.
extern const char* const kCardRunningSheet;
extern const char* const kCardStoppedSheet;
