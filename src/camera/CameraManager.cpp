#include "camera/CameraManager.h"

#include "lang/LanguageTable.h"
#include "records/OperationRecords.h"
#include "platform/CommandRunner.h"
#include "platform/InstallRoot.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QSqlError>

CameraManager* CameraManager::_instance = nullptr;

namespace {

const char kConnection[] = "dbT";
const char kSnFile[] = "SN.db";
const int kPositions = 8;  // rows serialNB0 .. serialNB7

// Text-table entries of the operator questions.
const int kEntrySnFileError = 160;
const int kEntrySimulatedCameras = 134;
const int kEntryCameraCountChanged = 360;

CameraManager::AskHandler& askHandler()
{
    static CameraManager::AskHandler handler;
    return handler;
}

CameraManager::FlushHandler& flushHandler()
{
    static CameraManager::FlushHandler handler;
    return handler;
}

QString rowName(int position)
{
    return QStringLiteral("serialNB%1").arg(position);
}

} // namespace

CameraManager::CameraManager() = default;

CameraManager::~CameraManager()
{
    closeSnDatabase();
    // Drop the handle first: removing a connection still referenced leaves
    // it half alive and warns.
    snDatabase = QSqlDatabase();
    if (QSqlDatabase::contains(QLatin1String(kConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    // The plug-ins stay loaded: their objects may still be in use.
    qDeleteAll(pluginLoaders);
    pluginLoaders.clear();
    plugins.clear();
    cameras.clear();
    savedSN.clear();
}

void CameraManager::setAskHandler(AskHandler handler)
{
    askHandler() = std::move(handler);
}

void CameraManager::setFlushHandler(FlushHandler handler)
{
    flushHandler() = std::move(handler);
}

int CameraManager::ask(Ask kind, int entry)
{
    if (askHandler())
        return askHandler()(kind, entry);
    if (kind == Ask::Warning)
        qWarning().noquote() << "camera manager:" << LanText(entry);
    else
        qWarning().noquote() << "camera manager: no one to answer" << entry << LanText(entry) << "- taken as No";
    return 0;
}

QString CameraManager::serialOf(const _cameraInfo& info)
{
    return cameraSerial(info);
}

bool CameraManager::isSerialNumber(const QString& value)
{
    return value.size() >= 8 && value.size() <= 256;
}

void CameraManager::loadPlugins()
{
    qInfo() << "Start loading plugins.";
    QDir dir(platform::installRoot());
    if (!dir.cd(QStringLiteral("Plugins")) || !dir.cd(QStringLiteral("Cameras")))
        return;
    qDebug() << "Loading camera plugins.";
    const QStringList files = dir.entryList(QStringList{QStringLiteral("*.so")}, QDir::Files, QDir::Unsorted);
    for (const QString& file : files) {
        auto* loader = new QPluginLoader(dir.absoluteFilePath(file));
        pluginLoaders.append(loader);
        QObject* root = loader->instance();
        if (!loader->isLoaded()) {
            qWarning().noquote() << "Cameras plugins load fail:" << file << loader->errorString();
            continue;
        }
        auto* camera = qobject_cast<CameraInterface*>(root);
        if (root && camera) {
            qInfo().noquote() << QStringLiteral("Cameras plugins ") + file + QStringLiteral(" load sucess.");
            plugins.append(camera);
        }
    }
}

bool CameraManager::openSnDatabase()
{
    const QString file = platform::resolvePath(QLatin1String(kSnFile));
    // The SQLite driver would create a missing file empty; such a file can
    // hold no camera order, so a missing file counts as one that does not open.
    if (!QFileInfo(file).isFile())
        return false;
    if (QSqlDatabase::contains(QLatin1String(kConnection)))
        snDatabase = QSqlDatabase::database(QLatin1String(kConnection), false);
    else
        snDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
    snDatabase.setDatabaseName(file);
    if (!snDatabase.open()) {
        qWarning().noquote() << "SN.db does not open:" << snDatabase.lastError().text();
        return false;
    }
    // A damaged file opens but has no table.
    if (!snDatabase.tables().contains(QStringLiteral("sysparam"))) {
        qWarning() << "SN.db has no table sysparam";
        snDatabase.close();
        return false;
    }
    snQuery = QSqlQuery(snDatabase);
    return true;
}

void CameraManager::closeSnDatabase()
{
    snQuery = QSqlQuery();
    if (snDatabase.isValid())
        snDatabase.close();
}

void CameraManager::loadCameraSN()
{
    savedSN.clear();
    if (!openSnDatabase()) {
        closeSnDatabase();
        ask(Ask::Warning, kEntrySnFileError);
        platform::CommandRunner::system(QStringLiteral("cp -f ./paraGroup/default/SN.db ./"));
        platform::CommandRunner::system(QStringLiteral("sync"));
        platform::CommandRunner::system(QStringLiteral("reboot"));
        // Loading goes on, with the factory copy when there is one, while the
        // computer shuts down.
        if (!openSnDatabase()) {
            closeSnDatabase();
            return;
        }
    }

    for (int i = 0; i < kPositions; ++i) {
        snQuery.prepare(QStringLiteral("select value from sysparam where name=?"));
        snQuery.addBindValue(rowName(i));
        if (snQuery.exec() && snQuery.next()) {
            const QString value = snQuery.value(0).toString();
            if (isSerialNumber(value))
                savedSN.append(value);
        } else {
            snQuery.finish();
            snQuery.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
            snQuery.addBindValue(rowName(i));
            snQuery.addBindValue(QStringLiteral("0"));
            if (!snQuery.exec())
                qWarning().noquote() << "SN.db: cannot add row" << rowName(i) << snQuery.lastError().text();
        }
        snQuery.finish();
    }
}

void CameraManager::findCameras()
{
    cameras.clear();
    QVector<_cameraInfo> simulated;
    for (CameraInterface* plugin : qAsConst(plugins)) {
        const QVector<_cameraInfo> list = plugin->listCameras();
        qInfo().noquote() << plugin->pluginName() << "find camera count:" << list.size();
        if (plugin->cameraKind() == 0)
            simulated += list;
        else
            cameras += list;
    }
    isSimulated = false;
    if (cameras.isEmpty()) {
        cameras = simulated;
        isSimulated = true;
    }
}

void CameraManager::findSumulateCameras()
{
    isSimulated = true;
    cameras.clear();
    for (CameraInterface* plugin : qAsConst(plugins)) {
        if (plugin->cameraKind() == 0)
            cameras += plugin->listCameras();
    }
}

void CameraManager::sortCamera()
{
    QVector<_cameraInfo> pool = cameras;
    QVector<_cameraInfo> result;
    result.reserve(pool.size());
    for (const QString& serial : qAsConst(savedSN)) {
        // From the last discovered to the first: with equal serial numbers the
        // later camera comes first.
        for (int i = pool.size() - 1; i >= 0; --i) {
            if (serialOf(pool[i]) == serial) {
                result.append(pool[i]);
                pool.remove(i);
            }
        }
    }
    result += pool;
    cameras = result;
}

CameraInterface* CameraManager::createCamera(_cameraInfo info)
{
    // When several plug-ins carry the name, the last loaded one makes the
    // camera; the others are not asked, so no stray camera object is made.
    for (int i = plugins.size() - 1; i >= 0; --i) {
        if (plugins[i]->pluginName() == info.pluginName)
            return plugins[i]->createCamera(info);
    }
    return nullptr;
}

bool CameraManager::saveCameraSN()
{
    if (!snDatabase.isOpen()) {
        qWarning() << "SN.db is not open; camera order not saved";
        return false;
    }
    const int count = savedSN.size();
    bool ok = snDatabase.transaction();
    for (int k = 0; ok && k < qMax(count, kPositions); ++k) {
        snQuery.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        snQuery.addBindValue(k < count ? savedSN[k] : QStringLiteral("0"));
        snQuery.addBindValue(rowName(k));
        if (!snQuery.exec()) {
            qWarning().noquote() << "SN.db: cannot write" << rowName(k) << snQuery.lastError().text();
            ok = false;
        }
        snQuery.finish();
    }
    if (ok)
        ok = snDatabase.commit();
    if (!ok) {
        snDatabase.rollback();
        qWarning().noquote() << "SN.db: camera order not saved" << snDatabase.lastError().text();
        return false;
    }
    for (int k = 0; k < count; ++k)
        InsertRecord(QStringLiteral("Save SN %1: %2").arg(k + 1).arg(savedSN[k]), QStringLiteral("info"));
    return true;
}

void CameraManager::resetCameraSN()
{
    savedSN.clear();
    for (const _cameraInfo& info : qAsConst(cameras))
        savedSN.append(serialOf(info));
}

bool CameraManager::resortCameraSN(QVector<int> order)
{
    for (int index : qAsConst(order)) {
        if (index < 0 || index >= cameras.size()) {
            qWarning() << "camera order refused: no camera" << index << "among" << cameras.size();
            return false;
        }
    }
    savedSN.clear();
    for (int index : qAsConst(order))
        savedSN.append(serialOf(cameras[index]));
    return saveCameraSN();
}

void CameraManager::checkCameraCount()
{
    if (isSimulated) {
        if (ask(Ask::Question, kEntrySimulatedCameras) == 1) {
            resetCameraSN();
            saveCameraSN();
        }
        return;
    }
    if (!savedSN.isEmpty() && savedSN.size() != cameras.size()) {
        if (ask(Ask::Question, kEntryCameraCountChanged) == 1) {
            resetCameraSN();
            saveCameraSN();
            if (flushHandler())
                flushHandler()();
            else if (OperationRecords::current())
                OperationRecords::current()->FLushAll();
            platform::CommandRunner::system(QStringLiteral("reboot"));
        }
    }
}
