// The image-storage dialog: values in and out, buttons, languages.

#include "TempInstall.h"

#include "storage/images/SaveImageSettingDailog.h"

#include "lang/LanguageTable.h"
#include "toolkit/ColorButton.h"
#include "toolkit/Edit.h"
#include "toolkit/EditBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

class StorageDialogTest : public moldtest::TempInstallTest {
protected:
    void SetUp() override
    {
        TempInstallTest::SetUp();
        static const bool filled = FillLanguageTable();
        ASSERT_TRUE(filled);
        savedLan_ = gLan;
    }
    void TearDown() override
    {
        gLan = savedLan_;
        TempInstallTest::TearDown();
    }
    // Runs the caller's round (init, exec, save when accepted) and presses
    // one button of the dialog once it shows.
    bool runAndPress(QJsonObject& values, const QString& field, bool ok)
    {
        QTimer::singleShot(50, [field, ok] {
            auto* dialog = qobject_cast<SaveImageSettingDailog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (!field.isNull())
                dialog->daysEdit->setText(field);
            // The dialog reacts to the press; the release never comes.
            QTest::mousePress(ok ? dialog->okButton : dialog->cancelButton, Qt::LeftButton);
        });
        return SaveImageSettingDailog::edit(nullptr, values);
    }
    int savedLan_ = 0;
};

TEST_F(StorageDialogTest, ValuesGoInAndComeOutAsShown)
{
    SaveImageSettingDailog dialog;
    EXPECT_EQ(dialog.daysEdit->text(), "");
    EXPECT_FALSE(dialog.diskStorageBox->isChecked());
    EXPECT_FALSE(dialog.lostDiskBox->isChecked());

    dialog.init(QJsonObject{{"days", 31}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 1}});
    EXPECT_EQ(dialog.daysEdit->text(), "31");
    EXPECT_FALSE(dialog.diskStorageBox->isChecked());
    EXPECT_TRUE(dialog.lostDiskBox->isChecked());
    bool ok = false;
    EXPECT_EQ(dialog.getDays(&ok), 31);
    EXPECT_TRUE(ok);

    struct Case {
        const char* field;
        int days;
    };
    const Case cases[] = {{"10", 10}, {"", -1}, {"0", -1}, {"-3", -1}, {"abc", -1}, {"7.5", -1}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.field);
        dialog.daysEdit->setText(t.field);
        QJsonObject out{{"other", "kept"}};
        dialog.save(out);
        EXPECT_EQ(out, (QJsonObject{{"other", "kept"}, {"days", t.days}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 1}}));
    }
}

TEST_F(StorageDialogTest, OkSavesAndCancelLeavesTheValuesAlone)
{
    const QJsonObject start{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 0}};
    QJsonObject values = start;
    EXPECT_FALSE(runAndPress(values, "12", false));
    EXPECT_EQ(values, start);

    EXPECT_TRUE(runAndPress(values, "12", true));
    EXPECT_EQ(values, (QJsonObject{{"days", 12}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 0}}));

    // A cleared field: "days" -1, the caller keeps its days.
    EXPECT_TRUE(runAndPress(values, "", true));
    EXPECT_EQ(values.value("days").toInt(), -1);
}

TEST_F(StorageDialogTest, EveryTextFollowsTheLanguage)
{
    for (int lan : {0, 1, 2, 3}) {
        gLan = lan;
        SaveImageSettingDailog dialog;
        EXPECT_EQ(dialog.lostDiskBox->text(), LanText(678, lan));
        EXPECT_EQ(dialog.diskStorageBox->text(), LanText(1951, lan));
        EXPECT_EQ(dialog.okButton->text(), LanText(121, lan));
        EXPECT_EQ(dialog.cancelButton->text(), LanText(124, lan));
        EXPECT_EQ(dialog.findChild<QLabel*>()->text(), LanText(1950, lan));
        EXPECT_EQ(dialog.size(), QSize(600, 300));
        // Every language's text shows whole beside the indicator.
        for (CheckBox* box : {dialog.lostDiskBox, dialog.diskStorageBox})
            EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()) + 45, box->width())
                << box->text().toStdString();

        const QString shots = qEnvironmentVariable("MOLD_STORAGE_SHOTS");
        if (!shots.isEmpty()) {
            copyStage();
            SaveImageSettingDailog shown;
            shown.init(QJsonObject{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 1}});
            shown.show();
            QTest::qWait(300);
            const QStringList tags = {"zh-CN", "en", "zh-TW", "ja"};
            shown.grab().save(QString("%1/storage-dialog-%2.png").arg(shots, tags[lan]));
        }
    }
}

} // namespace
