// Saving and loading the parameter set through table "sysparam".

#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/ParamSaver.h"
#include "params/WizardPara.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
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
    // A save handed to the saver goes first: saves never overtake each other.
    params::waitSaved();
    QSqlDatabase db = params::paramDatabase();
    if (!db.isOpen()) {
        qWarning() << "params: save skipped, connection" << gParamConnection << "is not open";
        return false;
    }
    QString why;
    int changed = 0;
    if (!params::storeSysparamRows(db, params::sysparamRows(*this), &why, &changed))
        return false;
    // The good copy takes only a set that differs from what was stored (a
    // save without change, as before every power-off, leaves it alone).
    if (changed > 0)
        params::keepGoodCopyOf(db);
    return true;
}

bool params::storeSysparamRows(QSqlDatabase db, const SysparamRows& rows, QString* why, int* changed,
                               QSqlError* error)
{
    if (changed)
        *changed = 0;
    QSqlError unused;
    if (!error)
        error = &unused;
    if (!db.transaction()) {
        *error = db.lastError();
        *why = db.lastError().text();
        qWarning() << "params: cannot begin a transaction:" << *why;
        return false;
    }

    // What is stored now: a row whose value is already there is not written
    // again, so that a save without change leaves the file as it is.
    QHash<QString, QString> stored;
    bool ok = true;
    {
        QSqlQuery read(db);
        read.setForwardOnly(true);
        ok = read.exec(QStringLiteral("select name, value from sysparam"));
        while (ok && read.next())
            stored.insert(read.value(0).toString(), read.value(1).toString());
        if (!ok) {
            *error = read.lastError();
            *why = read.lastError().text();
            qWarning() << "params: cannot read the stored rows:" << *why;
        }
    }

    int written = 0;
    int visited = 0;
    // Each statement is prepared once for all rows.
    QSqlQuery update(db);
    QSqlQuery insert(db);
    bool updatePrepared = false;
    bool insertPrepared = false;
    for (const auto& row : rows) {
        if (!ok)
            break;
        const QString& name = row.first;
        const QString& value = row.second;
        const auto found = stored.constFind(name);
        QSqlQuery* statement = nullptr;
        if (found == stored.constEnd()) {
            // A row the database lacks is added rather than lost.
            if (!insertPrepared)
                insertPrepared = insert.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
            insert.bindValue(0, name);
            insert.bindValue(1, value);
            statement = &insert;
        } else if (found.value() != value) {
            if (!updatePrepared)
                updatePrepared = update.prepare(QStringLiteral("update sysparam set value=? where name=?"));
            update.bindValue(0, value);
            update.bindValue(1, name);
            statement = &update;
        }
        if (statement) {
            ok = (statement == &insert ? insertPrepared : updatePrepared) && statement->exec();
            if (!ok) {
                *error = statement->lastError();
                *why = statement->lastError().text();
                qWarning() << "params: saving row" << name << "failed:" << *why;
                break;
            }
            ++written;
        }
        ++visited;
        if (gSaveStepHook)
            gSaveStepHook(visited);
    }
    update.finish();
    insert.finish();

    if (ok && db.commit()) {
        if (changed)
            *changed = written;
        return true;
    }
    if (ok) {
        *error = db.lastError();
        *why = db.lastError().text();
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
