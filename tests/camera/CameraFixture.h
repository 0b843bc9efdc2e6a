#pragma once
// Shared fixture of the camera tests: a temporary installation folder with
// the real simulated-camera plug-in copied into Plugins/Cameras/, helpers for
// SN.db, the command log, operation records, scripted operator answers and
// captured log messages.

#include "TempInstall.h"

#include "camera/CameraManager.h"

#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <memory>

class OperationRecords;
namespace moldtest {
class MessageCapture;
}

namespace cameratest {

struct Asked {
    CameraManager::Ask kind;
    int entry;
};

class CameraFixture : public moldtest::TempInstallTest {
public:
    CameraFixture();
    ~CameraFixture() override;

protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the built plug-in into Plugins/Cameras/<name> (default
    // simcamera.so) and returns its path.
    QString installPlugin(const QString& name = QStringLiteral("simcamera.so"));
    // Writes the configuration read by the plug-in copy named <stem>.so.
    void writeConfig(const QString& stem, const QJsonObject& config);
    // Writes the control file of the plug-in copy <stem>.so (atomically).
    void writeControl(const QString& stem, const QJsonObject& control);
    // Lines of the plug-in copy's log.
    QStringList pluginLog(const QString& stem = QStringLiteral("simcamera")) const;

    // Creates an SN.db (table sysparam) at the relative path with the rows
    // given; rows absent from the map are not created.
    void writeSnDb(const QString& relative, const QMap<QString, QString>& rows);
    // All rows of SN.db in the installation folder.
    QMap<QString, QString> readSnDb(const QString& relative = QStringLiteral("SN.db"));
    // Eight rows serialNB0..7 holding the serials given, "0" for the rest.
    static QMap<QString, QString> snRows(const QStringList& serials);

    // Commands the command runner ran or recorded, without time stamps.
    QStringList commands() const;

    // The operator answers questions from this list (front first; No when empty).
    QVector<int> answers;
    QVector<Asked> asked;
    int flushCalls = 0;

    // Operation records written so far: (text, type).
    QVector<QPair<QString, QString>> records;

    // Messages of qDebug/qInfo/qWarning since the test started.
    QStringList messages() const;

    // Descriptor with a serial number and an index tag, for list logic.
    static _cameraInfo info(const QString& serial, int tag, const QString& plugin = QStringLiteral("P"));

private:
    std::unique_ptr<OperationRecords> records_;
    std::unique_ptr<moldtest::MessageCapture> messages_;
};

} // namespace cameratest
