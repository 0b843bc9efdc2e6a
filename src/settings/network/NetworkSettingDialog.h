#pragma once
// The network screen: a column of card tiles and the options of the network
// services (./cnt_net/config.json) with the companion link's state and a
// ping tool. Its Confirm saves the options and closes it only when they are
// stored; the refresh button saves them without closing it.

#include "toolkit/DialogFrame.h"

#include <QMap>
#include <QProcess>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class Edit;
class EditIP;
class TextShowWidget;

class NetworkSettingDialog : public CComp_DialogFrame {
    Q_OBJECT
public:
    struct stuconfig {
        QString devicename;
        QString serveraddr;
        QString serverport = QStringLiteral("10432");
        bool device_workapifunc = false;
        bool device_worknetfunc = false;
        bool device_workvideo = false;
        QString videoapp_dir = QStringLiteral("/root/bin-AOI/cnt_net/");
        QString workspace = QStringLiteral("/root/bin-AOI/cnt_net/workspace/");
    };

    explicit NetworkSettingDialog(QWidget* parent);
    ~NetworkSettingDialog() override;

    bool ininconfig();
    // Saves the options into config.json and, once it is written, switches
    // the network services to them. A file that could not be written is
    // told (the disk watch, and a box answering the save) and nothing is
    // switched: what runs stays what config.json holds. False then.
    bool saveOptions();
    // The Confirm: closes the dialog (accepted) only when saveOptions()
    // stored the options; else it stays open for another Confirm.
    void acceptDialog() override;

    // The file of the options, relative to the installation folder.
    static QString configPath() { return QStringLiteral("./cnt_net/config.json"); }
    // The text of the companion link's state label for a state.
    static QString linkStateText(int state);
    // Whether a text may be handed to "ping" as its single argument: an IPv4
    // or IPv6 address, or a host name of letters, digits, "." and "-" that
    // does not start with "-".
    static bool pingTargetValid(const QString& text);

    QMap<QString, QWidget*> cardItems;
    QTimer* chkTimer = nullptr;
    QTimer* linkTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QCheckBox* chkNetFunc = nullptr;
    QCheckBox* chkApiFunc = nullptr;
    QCheckBox* chkVideo = nullptr;
    Edit* editDeviceName = nullptr;
    EditIP* editServerAddr = nullptr;
    QLabel* labShowState = nullptr;
    TextShowWidget* pingPopup = nullptr;
    QProcess* pingProcess = nullptr;
    Edit* editPingAddr = nullptr;
    QPushButton* pingButton = nullptr;
    stuconfig config;

public slots:
    void slotTimeout_ChKState();
    void slotTimeout_KSQState();
    void slotUpdateAll();
    void slotUpdateKSQ();
    void startPing();
    void stopPing();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pollPing();
};

// The one network dialog (null until first made).
extern NetworkSettingDialog* gpNetDialog;

namespace settings {
// Fills the network screen's entries of services::hooks().
void registerNetworkHooks();
} // namespace settings
