// Renders toolkit widgets to PNG files in the languages asked for, so their
// look can be checked by eye. Run it in an installation folder (it reads
// ./images/ like the program); render.sh runs it under Xvfb 1920x1080.
//
//   mold_widget_render --out DIR [--lang 0,1] [--stand-in-images] [widget ...]
//
// Without widget names every widget is rendered. Output: DIR/<widget>-<lang>.png.

#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/ComboBox.h"
#include "toolkit/DialogFrame.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"
#include "toolkit/EditDateTime.h"
#include "toolkit/EditIP.h"
#include "toolkit/EditTempBox.h"
#include "toolkit/ExtraComponents.h"
#include "toolkit/FloatSlider.h"
#include "toolkit/Keypads.h"
#include "toolkit/MessageBoxes.h"
#include "toolkit/Slider.h"
#include "toolkit/SplashFrame.h"
#include "toolkit/ToolkitGlobals.h"
#include "toolkit/WaitDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

const char* const kLangSuffix[] = {"zh", "en", "tw", "ja"};

// Texts the widgets take from the text table, for when the table is not
// filled (languages 0 and 1 only).
void fillFallbackTexts()
{
    struct Entry { int n; const char* zh; const char* en; };
    const Entry entries[] = {
        {121, "确定", "Confirm"},
        {122, "是", "YES"},
        {123, "否", "NO"},
        {124, "取消", "Cancel"},
        {209, "关闭电源", "Shut Down"},
        {657, "警告：相机通讯异常，请关机尝试拔插\n接口后开机重试！",
         "Warning: Camera communication\nfault! Switch off, plug the\ncamera cable out and in again,\nthen switch on and retry!"},
        {125, "请输入密码！", "Password:"},
        {157, "退格", "BS"},
        {158, "大写", "Capital"},
        {159, "小写", "Lower"},
        {401, "修改时间", "Modify Time"},
        {441, "符号", "symbol"},
        {442, "字符", "character"},
    };
    for (const Entry& e : entries) {
        if (gaLanStr[e.n][0].isEmpty())
            gaLanStr[e.n][0] = QString::fromUtf8(e.zh);
        if (gaLanStr[e.n][1].isEmpty())
            gaLanStr[e.n][1] = QString::fromUtf8(e.en);
    }
}

void savePixmap(const QPixmap& pixmap, const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    pixmap.save(file, "PNG");
}

// Plain stand-in pictures for an installation folder without ./images/.
void writeStandInImages()
{
    QDir().mkpath("images");
    auto write = [](const QString& name, const QSize& size, const std::function<void(QPainter&)>& draw) {
        const QString file = "images/" + name;
        if (QFile::exists(file))
            return;
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        image.save(file, "PNG");
    };
    write("background.png", QSize(1920, 1080), [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 1080);
        g.setColorAt(0, QColor(34, 52, 78));
        g.setColorAt(1, QColor(12, 20, 34));
        p.fillRect(0, 0, 1920, 1080, g);
    });
    write("wait.png", QSize(64, 64), [](QPainter& p) {
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(32, 32);
            p.rotate(45 * i);
            p.setBrush(QColor(52, 152, 219, 60 + 24 * i));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(0, -22), 6, 6);
            p.restore();
        }
    });
    write("error.png", QSize(40, 40), [](QPainter& p) {
        p.setPen(QPen(QColor(231, 76, 60), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 8, 32, 32);
        p.drawLine(32, 8, 8, 32);
    });
    write("hide.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(20, 5), QPoint(5, 17), QPoint(20, 30)}));
    });
    write("show.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(5, 5), QPoint(20, 17), QPoint(5, 30)}));
    });
    write("slideru.png", QSize(20, 20), [](QPainter& p) { p.fillRect(0, 0, 20, 20, QColor(90, 49, 255)); });
    write("sliderd.png", QSize(20, 20), [](QPainter& p) { p.fillRect(0, 0, 20, 20, Qt::white); });
    write("slidert.png", QSize(25, 35), [](QPainter& p) {
        p.setBrush(QColor(193, 204, 208));
        p.setPen(QPen(Qt::darkGray, 1));
        p.drawRoundedRect(1, 1, 23, 33, 3, 3);
    });
    write("edit.png", QSize(100, 54), [](QPainter& p) {
        p.setBrush(QColor(30, 30, 30));
        p.setPen(QPen(QColor(120, 120, 120), 2));
        p.drawRoundedRect(1, 1, 98, 52, 6, 6);
    });
    write("check.png", QSize(32, 32), [](QPainter& p) {
        p.setPen(QPen(QColor(46, 125, 50), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawPolyline(QPolygon({QPoint(6, 16), QPoint(13, 24), QPoint(26, 8)}));
    });
    write("left.png", QSize(60, 60), [](QPainter& p) {
        p.setBrush(QColor(90, 90, 90));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(40, 14), QPoint(18, 30), QPoint(40, 46)}));
    });
    write("right.png", QSize(60, 60), [](QPainter& p) {
        p.setBrush(QColor(90, 90, 90));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(20, 14), QPoint(42, 30), QPoint(20, 46)}));
    });
    write("CheckBox1.png", QSize(32, 32), [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(3, 3, 26, 26);
    });
    write("CheckBox2.png", QSize(32, 32), [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.drawRect(3, 3, 26, 26);
        p.setPen(QPen(QColor(139, 195, 74), 4));
        p.drawPolyline(QPolygon({QPoint(8, 16), QPoint(14, 23), QPoint(25, 9)}));
    });
}

// A settings-style framed dialog with some content, as the network dialogs
// build them.
class SampleFrameDialog : public CComp_DialogFrame {
public:
    explicit SampleFrameDialog(int lan)
        : CComp_DialogFrame(lan == 0 ? QStringLiteral("网络设置") : QStringLiteral("Network settings"),
                            nullptr)
    {
        auto* cancel = new QPushButton(lan == 0 ? QStringLiteral("取消") : QStringLiteral("Cancel"));
        cancel->setFixedSize(lan == 0 ? 100 : 130, 50);
        cancel->setStyleSheet("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;");
        addTitleWgt(cancel);

        auto* form = new QGridLayout(contentWidget);
        form->setContentsMargins(20, 20, 20, 20);
        form->setSpacing(16);
        const QStringList labels = lan == 0
            ? QStringList{"网卡", "地址", "子网掩码", "网关"}
            : QStringList{"Card", "Address", "Netmask", "Gateway"};
        const QStringList values = {"", "192.168.1.20", "255.255.255.0", "192.168.1.1"};
        auto* card = new QComboBox;
        card->addItems({"eth0", "eth1", "wlan0"});
        setStyleCombobox(card, new QStyledItemDelegate(card), "");
        form->addWidget(new QLabel(labels[0]), 0, 0);
        form->addWidget(card, 0, 1);
        for (int i = 1; i < 4; ++i) {
            form->addWidget(new QLabel(labels[i]), i, 0);
            form->addWidget(new QLineEdit(values[i]), i, 1);
        }
        auto* dhcp = new QCheckBox(lan == 0 ? QStringLiteral("自动获取地址") : QStringLiteral("DHCP"));
        dhcp->setChecked(true);
        form->addWidget(dhcp, 4, 1);
        auto* apply = new QPushButton(lan == 0 ? QStringLiteral("应用") : QStringLiteral("Apply"));
        apply->setFixedSize(200, 60);
        form->addWidget(apply, 5, 1, Qt::AlignLeft);
        form->setRowStretch(6, 1);
        form->setColumnStretch(1, 1);

        setFixedSize(1000, 800);
        setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
        setDefaultWgt(this, "");
    }
};


// A dark screen-like backdrop for the touch widgets.
class Backdrop : public QWidget {
public:
    Backdrop(int w, int h)
    {
        setObjectName("backdrop");
        setStyleSheet("QWidget#backdrop{background-color:#1b2633;}");
        resize(w, h);
    }
};

// A touch on a field as the touch screen delivers it: focus, then release.
// Opens the field's keypad.
void touch(QWidget* field)
{
    // The window is active first, as it is under the operator's finger.
    field->window()->activateWindow();
    QCoreApplication::processEvents();
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(field, &in);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(field, &release);
    QCoreApplication::processEvents();
}

QPixmap grabShown(QWidget& w)
{
    w.show();
    QCoreApplication::processEvents();
    QPixmap out = w.grab();
    w.hide();
    // Fresh keypads for the next scene (its language may differ).
    delete gpNumPad;
    delete gpNumCharPad;
    toolkit::setFocusEdit(nullptr);
    return out;
}

// Presses keypad digit keys by their labels.
void pressDigits(const QString& digits)
{
    for (const QChar c : digits)
        for (int i = 0; i < NumberInput::kDigitKeys; ++i)
            if (gpNumPad->key(i)->text() == QString(c)) {
                gpNumPad->key(i)->click();
                break;
            }
}

using Renderer = std::function<QPixmap(int lan)>;

std::map<QString, Renderer> renderers()
{
    std::map<QString, Renderer> r;
    r["warnbox"] = [](int lan) {
        WarnBox box(nullptr);
        box.setText(lan == 0 ? QStringLiteral("参数已保存，重启后生效") : QStringLiteral("Saved, takes effect\nafter a restart"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["choosebox"] = [](int lan) {
        ChooseBox box(nullptr, 750, 370);
        box.setText(lan == 0 ? QStringLiteral("确定要恢复出厂设置吗？") : QStringLiteral("Restore factory settings?"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["lostcamera"] = [](int) {
        LostCameraWarnBox box(nullptr);
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["productalarm"] = [](int) {
        ProductAlarmWarnBox box(nullptr);
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["calinum"] = [](int lan) {
        ChooseCaliNumWidget box(nullptr);
        box.setText(lan == 0 ? QStringLiteral("校准点数") : QStringLiteral("Calibration points"));
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["modifytime"] = [](int) {
        ModifyTimeWidget box(nullptr);
        // As the settings screen does before it opens the box.
        box.dateTimeEdit()->ShowDateTime();
        box.show();
        QCoreApplication::processEvents();
        return box.grab();
    };
    r["dialogframe"] = [](int lan) {
        SampleFrameDialog dialog(lan);
        dialog.show();
        QCoreApplication::processEvents();
        return dialog.grab();
    };
    r["splash"] = [](int lan) {
        SplashFrame splash;
        splash.flushstep(60, lan == 0 ? QStringLiteral("加载应用程序...") : QStringLiteral("Loading the application..."));
        return splash.grab();
    };
    r["waitdialog"] = [](int) {
        CComp_DiaWait dialog([] {}, nullptr);
        dialog.show();
        QCoreApplication::processEvents();
        // Over a dark backdrop, since the dialog itself is transparent.
        QPixmap out(dialog.size());
        out.fill(QColor(110, 110, 110));
        QPainter p(&out);
        p.drawPixmap(0, 0, dialog.grab());
        p.end();
        dialog.hide();
        return out;
    };
    r["textpopup"] = [](int) {
        TextShowWidget popup(nullptr);
        popup.textBrowser->append("PING 192.168.1.1 (192.168.1.1) 56(84) bytes of data.");
        for (int i = 1; i <= 4; ++i)
            popup.textBrowser->append(QString("64 bytes from 192.168.1.1: icmp_seq=%1 ttl=64 time=0.4%1 ms").arg(i));
        popup.show();
        QCoreApplication::processEvents();
        return popup.grab();
    };
    r["floatslider"] = [](int) {
        QWidget backdrop;
        backdrop.setStyleSheet("background-color:#202020;");
        backdrop.resize(1040, 75);
        auto* zoom = new FloatSlider(&backdrop);
        zoom->setGeometry(20, 20, 1000, 35);
        zoom->scale = 100;
        zoom->slider->setRange(100, 500);
        backdrop.show();
        zoom->setValue(2.5f);
        QCoreApplication::processEvents();
        return backdrop.grab();
    };
    r["buttons"] = [](int lan) {
        QWidget backdrop;
        backdrop.setStyleSheet("QWidget#backdrop{background-color:#101820;}");
        backdrop.setObjectName("backdrop");
        backdrop.resize(1000, 160);
        const QString texts[] = {LanText(121, lan), LanText(122, lan), LanText(124, lan)};
        int x = 20;
        for (int style : {3, 4, 1}) {
            auto* b = new ColorButton(texts[(x / 240) % 3], &backdrop, style);
            b->setGeometry(x, 20, 220, 100);
            x += 240;
        }
        auto* checked = new ColorButton(LanText(123, lan), &backdrop, 3);
        checked->setCheckable(true);
        checked->setChecked(true);
        checked->setGeometry(x, 20, 220, 100);
        auto* combo = new ComboBox(&backdrop);
        combo->addItems({" 4 ", " 9 ", " 25 "});
        combo->setGeometry(20, 125, 200, 30);
        backdrop.show();
        QCoreApplication::processEvents();
        return backdrop.grab();
    };

    r["numpad"] = [](int lan) {
        Backdrop screen(700, 340);
        auto* field = new Edit(5, &screen, 1);
        field->setGeometry(20, 20, 300, 50);
        field->setText("123");
        screen.show();
        touch(field);
        pressDigits("42");
        return grabShown(screen);
    };
    r["numpad-password"] = [](int lan) {
        Backdrop screen(700, 340);
        auto* field = new Edit(5, &screen, 1);
        field->setEchoMode(QLineEdit::Password);
        field->setGeometry(20, 20, 300, 50);
        screen.show();
        touch(field);
        pressDigits("48");

        return grabShown(screen);
    };
    auto letters = [](int mode) {
        return [mode](int) {
            Backdrop screen(1000, 400);
            auto* field = new Edit(6, &screen, 1);
            field->setGeometry(20, 20, 400, 50);
            field->setText("eth0");
            screen.show();
            touch(field);
            if (mode == 1)
                gpNumCharPad->caseKey()->click();
            if (mode == 2)
                gpNumCharPad->symbolKey()->click();
            return grabShown(screen);
        };
    };
    r["charpad"] = letters(0);
    r["charpad-upper"] = letters(1);
    r["charpad-symbols"] = letters(2);
    r["editbox"] = [](int lan) {
        Backdrop screen(1000, 330);
        auto* plain = new EditBox(0, 100, &screen, lan == 0 ? QStringLiteral("增益") : QStringLiteral("Gain"), "", 0, 1);
        plain->move(10, 10);
        plain->setValue(35);
        auto* unit = new EditBox(1, 9999, &screen, lan == 0 ? QStringLiteral("曝光") : QStringLiteral("Exposure"), "ms", 0, 1);
        unit->move(10, 80);
        unit->setValue(120);
        auto* tenths = new EditBox(0, 100, &screen, lan == 0 ? QStringLiteral("延时") : QStringLiteral("Delay"), "s", 2, 10);
        tenths->move(10, 150);
        tenths->setValue(25);
        auto* sample = new EditBox(0, 10, &screen, lan == 0 ? QStringLiteral("次数") : QStringLiteral("Count"), "", 0, 1);
        sample->setSampleMode();
        sample->move(10, 220);
        sample->setValue(3);
        auto* check = new CheckBox(&screen, lan == 0 ? QStringLiteral("启用") : QStringLiteral("Enabled"));
        check->setValue(1);
        check->move(600, 225);
        auto* check2 = new CheckBox(&screen, lan == 0 ? QStringLiteral("报警") : QStringLiteral("Alarm"));
        check2->move(800, 225);
        check2->setValue(0);
        return grabShown(screen);
    };
    r["editbox-typing"] = [](int lan) {
        Backdrop screen(1000, 380);
        auto* box = new EditBox(10, 100, &screen, lan == 0 ? QStringLiteral("阈值") : QStringLiteral("Limit"), "%", 0, 1);
        box->move(10, 10);
        box->setValue(20);
        screen.show();
        touch(box->field());
        pressDigits("75");
        return grabShown(screen);
    };
    r["editip"] = [](int lan) {
        Backdrop screen(900, 430);
        auto* address = new EditIP(lan == 0 ? QStringLiteral("IP地址") : QStringLiteral("Address"), 0, &screen);
        address->setGeometry(20, 10, 700, 80);
        address->setAddress("192.168.1.20");
        auto* mask = new EditIP(lan == 0 ? QStringLiteral("子网掩码") : QStringLiteral("Netmask"), 0, &screen);
        mask->setGeometry(20, 90, 700, 80);
        mask->setAddress("255.255.255.0");
        screen.show();
        touch(mask->octet(3));
        pressDigits("128");
        return grabShown(screen);
    };
    r["editdatetime"] = [](int lan) {
        Backdrop screen(900, 100);
        auto* editor = new EditDateTime(lan == 0 ? QStringLiteral("系统时间") : QStringLiteral("System time"), &screen);
        editor->move(10, 10);
        editor->dateEdit()->setDate(QDate(2024, 2, 29));
        editor->timeEdit()->setTime(QTime(23, 59, 30));
        return grabShown(screen);
    };
    r["slider"] = [](int lan) {
        Backdrop screen(1420, 230);
        const QStringList names = lan == 0 ? QStringList{"灰度", "面积", "相似度"}
                                           : QStringList{"Gray", "Area", "Similar"};
        const int values[] = {35, 180, 92};
        const int maxima[] = {100, 500, 100};
        for (int i = 0; i < 3; ++i) {
            auto* s = new Slider(0, maxima[i], 1, values[i], &screen, names[i]);
            s->setGeometry(10, 10 + 70 * i, 1395, 60);
        }
        return grabShown(screen);
    };
    r["slider-keypad"] = [](int lan) {
        Backdrop screen(1420, 330);
        auto* s = new Slider(5, 100, 1, 50, &screen, lan == 0 ? QStringLiteral("灰度") : QStringLiteral("Gray"));
        s->setGeometry(10, 10, 1395, 60);
        screen.show();
        QCoreApplication::processEvents();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 30), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(s, &release);
        pressDigits("42");
        return grabShown(screen);
    };
    r["extras"] = [](int lan) {
        Backdrop screen(1300, 420);
        auto* ip = new IPAddressEdite(&screen);
        ip->setGeometry(20, 20, 400, 50);
        ip->setAddress("10.0.0.1");
        auto* combo = new CComp_EditComboBox(&screen);
        combo->addItems({"eth0", "eth1"});
        combo->setGeometry(460, 20, 250, 44);
        auto* status = new CComp_LabStatus(&screen);
        status->move(740, 25);
        status->setStatus(CComp_LabStatus::STATUS_OK);
        auto* multi = new MulCheckbox(&screen);
        multi->addChkItem("camera 1", true);
        multi->addChkItem("camera 2", false);
        multi->setGeometry(800, 20, 220, 44);
        auto* range = new EditTempBox(0, 255, &screen, lan == 0 ? QStringLiteral("范围") : QStringLiteral("Range"), "", 0, 1);
        range->setValueRange(20, 200);
        range->setValue(128);
        range->move(20, 100);
        range->setStyleSheet("QLabel{background:#dddddd;}");
        auto* focus = new EditAutoFocusBox(lan == 0 ? QStringLiteral("焦距") : QStringLiteral("Focus"), &screen);
        focus->field()->setValue(150);
        focus->move(20, 180);
        auto* jump = new C_Slider(&screen);
        jump->setRange(0, 100);
        jump->setValue(40);
        jump->setGeometry(20, 270, 600, 30);
        auto* picture = new Label(&screen);
        picture->setPixmap(QPixmap("./images/logo2.png"));
        picture->setGeometry(700, 250, 120, 80);
        return grabShown(screen);
    };
    r["simpmsgbox"] = [](int lan) {
        CComp_SimpMsgBox box(lan == 0 ? QStringLiteral("确定要删除这个文件吗？") : QStringLiteral("Delete this file?"), nullptr);
        return grabShown(box);
    };
    r["moredialog"] = [](int lan) {
        CComp_MoreDialog dialog(lan == 0 ? QStringLiteral("选择") : QStringLiteral("Choose"), nullptr);
        dialog.messageLabel()->setText(lan == 0 ? QStringLiteral("请选择网卡") : QStringLiteral("Choose a card"));
        dialog.addBtn("eth0");
        dialog.addBtn("eth1");
        dialog.addBtn("wlan0");
        return grabShown(dialog);
    };
    r["progressdialog"] = [](int) {
        CComp_ProgressDialog dialog(nullptr);
        dialog.setValue(40);
        return grabShown(dialog);
    };
    r["splashinit"] = [](int) {
        SplashFrameInit splash;
        splash.flushstep(65);
        QPixmap out(splash.size());
        out.fill(QColor(110, 110, 110));
        QPainter p(&out);
        p.drawPixmap(0, 0, splash.grab());
        p.end();
        splash.hide();
        return out;
    };
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out = "widget-render";
    QList<int> languages = {0, 1};
    bool standIn = false;
    QStringList names;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--lang" && i + 1 < args.size()) {
            languages.clear();
            for (const QString& l : args[++i].split(',', Qt::SkipEmptyParts))
                languages << qBound(0, l.toInt(), 3);
        } else if (args[i] == "--stand-in-images") {
            standIn = true;
        } else if (args[i] == "--list") {
            for (const auto& r : renderers())
                QTextStream(stdout) << r.first << "\n";
            return 0;
        } else {
            names << args[i];
        }
    }

    if (standIn)
        writeStandInImages();
    QString error;
    if (!FillLanguageTable(&error))
        QTextStream(stderr) << "text table not filled (" << error << "); using stand-in texts\n";
    fillFallbackTexts();

    QPixmap background("./images/background.png");
    gpPixmapBG = &background;
    QPixmap edit("./images/edit.png"), sliderd("./images/sliderd.png"),
        slideru("./images/slideru.png"), slidert("./images/slidert.png");
    gpPixmapEdit = &edit;
    gpPixmapSliderd = &sliderd;
    gpPixmapSlideru = &slideru;
    gpPixmapSlidert = &slidert;
    gShowW = 1920;
    gShowH = 1080;

    const auto all = renderers();
    if (names.isEmpty())
        for (const auto& r : all)
            names << r.first;

    int failures = 0;
    for (int lan : languages) {
        gLan = lan;
        for (const QString& name : names) {
            auto it = all.find(name);
            if (it == all.end()) {
                QTextStream(stderr) << "unknown widget: " << name << "\n";
                ++failures;
                continue;
            }
            const QString file = QString("%1/%2-%3.png").arg(out, name, kLangSuffix[lan]);
            savePixmap(it->second(lan), file);
            QTextStream(stdout) << file << "\n";
        }
    }
    gpPixmapBG = nullptr;
    gpPixmapEdit = gpPixmapSliderd = gpPixmapSlideru = gpPixmapSlidert = nullptr;
    delete gpNumPad;
    delete gpNumCharPad;
    return failures ? 1 : 0;
}
