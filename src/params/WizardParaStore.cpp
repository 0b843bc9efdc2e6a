// Saving and loading the parameter set through table "sysparam".

#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/WizardPara.h"

#include <QDebug>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstring>

namespace {

QString gParamConnection = QStringLiteral("dbIn");
std::function<void(int)> gSaveStepHook;

bool inRange(int v, int low, int high) { return v >= low && v <= high; }

void repair(int& v, int low, int high, int replacement)
{
    if (!inRange(v, low, high))
        v = replacement;
}

void repairArray(int (&a)[8], int low, int high, int replacement)
{
    for (int& v : a)
        repair(v, low, high, replacement);
}

} // namespace

QString WizardPara::paramConnectionName() { return gParamConnection; }
void WizardPara::setParamConnectionName(const QString& name) { gParamConnection = name; }
void WizardPara::setSaveStepHook(std::function<void(int)> hook) { gSaveStepHook = std::move(hook); }

bool WizardPara::SaveDatatoFile()
{
    QSqlDatabase db = params::paramDatabase();
    if (!db.isOpen()) {
        qWarning() << "params: save skipped, connection" << gParamConnection << "is not open";
        return false;
    }
    if (!db.transaction()) {
        qWarning() << "params: cannot begin a transaction:" << db.lastError().text();
        return false;
    }

    bool ok = true;
    int written = 0;
    // Each statement is prepared once for all rows; the insert only when a
    // row turns out to be missing.
    QSqlQuery update(db);
    QSqlQuery insert(db);
    bool insertPrepared = false;
    const bool updatePrepared = update.prepare(QStringLiteral("update sysparam set value=? where name=?"));
    for (const QString& name : params::sysparamRowNames()) {
        const QString value = params::rowValue(*this, name);
        update.bindValue(0, value);
        update.bindValue(1, name);
        ok = updatePrepared && update.exec();
        QSqlQuery* failed = &update;
        if (ok && update.numRowsAffected() == 0) {
            // A row the database lacks is added rather than lost.
            if (!insertPrepared)
                insertPrepared = insert.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
            insert.bindValue(0, name);
            insert.bindValue(1, value);
            ok = insertPrepared && insert.exec();
            failed = &insert;
        }
        if (!ok) {
            qWarning() << "params: saving row" << name << "failed:" << failed->lastError().text();
            break;
        }
        ++written;
        if (gSaveStepHook)
            gSaveStepHook(written);
    }
    update.finish();
    insert.finish();

    if (ok && db.commit()) {
        params::keepGoodCopyOf(db);
        return true;
    }
    qWarning() << "params: save rolled back:" << db.lastError().text();
    db.rollback();
    return false;
}

void WizardPara::SaveChkDBItem(const QString& name)
{
    QSqlQuery query(params::paramDatabase());
    query.prepare(QStringLiteral("select value from sysparam where name=?"));
    query.addBindValue(name);
    if (!query.exec() || query.next())
        return;
    query.prepare(QStringLiteral("insert into sysparam values(?, '0')"));
    query.addBindValue(name);
    query.exec();
}

void WizardPara::LoadDatafromFile(int* leftSide)
{
    // 1. Current parameter group.
    groupIndex = -1;
    ReadAddFile();

    // 2./3. The rows. A row whose statement fails keeps its fields; a row
    // that is simply missing takes the factory file's values below.
    QSqlDatabase db = params::paramDatabase();
    const auto take = [this](const QString& name, const QString& value) {
        if (name == QLatin1String("password")) {
            const QByteArray text = value.toLatin1();
            if (text.size() < int(sizeof(password))) {
                std::memset(password, 0, sizeof(password));
                std::memcpy(password, text.constData(), size_t(text.size()));
            }
            return;
        }
        QVector<int*> fields = params::rowFields(*this, name);
        if (name == QLatin1String("numFailDetect"))
            fields[0] = &sysFun; // the stored mode becomes the active one
        params::readRowValue(value, fields);
    };
    QStringList missing;
    {
        // One statement, prepared once, run for every row.
        QSqlQuery query(db);
        const bool prepared = query.prepare(QStringLiteral("select value from sysparam where name=?"));
        for (const QString& name : params::sysparamLoadOrder()) {
            if (!prepared)
                break;
            query.bindValue(0, name);
            if (!query.exec())
                continue;
            if (!query.next()) {
                missing << name;
                continue;
            }
            take(name, query.value(0).toString());
        }
    }
    // Rows an older database lacks hold the factory values in this run (a
    // row the factory file lacks too keeps its fields). PARAM.db is not
    // written at start: the next save stores them, with what the operator
    // confirms.
    if (!missing.isEmpty()) {
        const QString folder = QFileInfo(db.databaseName()).absolutePath();
        const QMap<QString, QString> factory = params::readSysparam(params::factoryPath(folder));
        for (const QString& name : qAsConst(missing)) {
            const auto row = factory.constFind(name);
            if (row != factory.constEnd())
                take(name, row.value());
        }
        qInfo().noquote() << "params: rows missing in PARAM.db, factory values used until the next save:"
                          << missing.join(QStringLiteral(", "));
    }

    // 5. Values outside their accepted range.
    isColorSpot = 0;
    repairArray(exposeTime, 0, 10000, 30);
    repairArray(adjustPlus, 0, 10000, 32);
    repairArray(sharp, 0, 10000, 0);
    repairArray(contrast, 0, 10000, 50);
    repairArray(gamma, 0, 10000, 70);
    repair(detectCount, 2, 8, 2);
    repair(sysFun, 0, 3, 0);
    sysFunCfg = sysFun; // what is stored is what runs until the settings change it
    repair(preCutClamp, 0, 10000, 0);
    repair(reCheckCount, 0, 10000, 0);
    repair(filterSize, 1, 100, 3);
    repair(alarmArea, 1, 1000, 100);
    repair(colorMinArea, 1, 100000, 1000);
    repair(colorMaxArea, 1, 100000, 1000);
    repair(locateAccuracy, 0, 10, 5);
    repair(pyramidLayers, 0, 10, 5);
    repair(tempNum, 1, 100, 10);
    repair(picNumNG, 0, 20000, 0);
    repair(picNumOK, 0, 20000, 0);
    repair(thimblePulse, 0, 10000, 0);
    repair(clampPulse, 0, 10000, 0);
    repair(motionCorrect, -1, 0, -1);
    repair(rotateAngle, 0, 180, 0);
    repair(logoutTime, 0, 10000, 0);
    repair(diffAmplify, 0, 4, 0);
    repair(maxOffset, 1, 8000, 8000);
    if (screenOffTime != 0)
        repair(screenOffTime, 30, 9999, 600);
    repair(speed, 0, 100, 12);
    repair(inputTimeout, 0, 100000000, 60);
    repair(gLan, 0, 3, 0);
    repair(comPort, 0, 100, 0);
    repair(minSpot, 1, 100, 3);
    if (days < 1)
        days = 31;
    repair(fillValue, 0, 100000000, 0);

    // 6. At least one region algorithm stays offered.
    if (!isDefectDetect && !isSpotDetect && !isBlackArea && !isWhiteArea && !isSimilarity && !isWhiteCount
        && !isBlackCount)
        isDefectDetect = 1;

    // 7. Trigger assignment of the machine mode.
    DeriveModeAssignment(leftSide);
    // 8. IO channel names.
    SetIONames();
}
