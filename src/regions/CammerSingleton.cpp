#include "regions/CammerSingleton.h"

#include "Static/geometry.h"
#include "lang/LanguageTable.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

CammerSingleton::WarnHandler& warnHandler()
{
    static CammerSingleton::WarnHandler handler;
    return handler;
}

CammerSingleton::EditDetectSource& editDetectSource()
{
    static CammerSingleton::EditDetectSource source;
    return source;
}

int currentEditDetect()
{
    const auto& source = editDetectSource();
    return source ? source() : 0;
}

void warn(const QString& text)
{
    const auto& handler = warnHandler();
    if (handler)
        handler(text);
    else
        qWarning("%s", qPrintable(text));
}

// Text entry shown when a stored region count is out of range.
constexpr int kBadCountText = 0;

// The integers of a stored value, in order; anything past the end reads as
// 0, a malformed number as 0.
class ValueReader {
public:
    explicit ValueReader(const QString& value)
        : parts_(value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
    }
    qint64 next()
    {
        if (pos_ >= parts_.size())
            return 0;
        bool ok = false;
        const qint64 v = parts_.at(pos_++).trimmed().toLongLong(&ok);
        return ok ? v : 0;
    }
    int nextInt() { return static_cast<int>(std::clamp<qint64>(next(), INT32_MIN, INT32_MAX)); }
    // Read as a 32-bit unsigned bit pattern (negative numbers wrap).
    quint32 nextUnsigned() { return static_cast<quint32>(static_cast<quint64>(next())); }

private:
    QStringList parts_;
    int pos_ = 0;
};

QString detectRowName(int g) { return QStringLiteral("detect%1").arg(g); }
QString roiRowName(int g, int r) { return QStringLiteral("ROI%1-%2").arg(g).arg(r); }

int clampX(int v)
{
    CheckInRange(&v, 1);
    return v;
}

int clampY(int v)
{
    CheckInRange(&v, 0);
    return v;
}

void storeMask(const RegionView& view, int g, int r, const cv::Mat& mask)
{
    if (view.masks)
        view.masks[g * CammerSingleton::kMaxRois + r] = mask;
}

} // namespace

CammerSingleton::CammerSingleton(int n)
    : cameraNo(n)
{
    std::fill(std::begin(roiCount), std::end(roiCount), 0);
    std::fill(&paramA[0][0], &paramA[0][0] + kDetections * kMaxRois, 0);
    std::fill(&paramB[0][0], &paramB[0][0] + kDetections * kMaxRois, 0);
    std::fill(&paramC[0][0], &paramC[0][0] + kDetections * kMaxRois, 0);
    std::fill(&roiFunc[0][0], &roiFunc[0][0] + kDetections * kMaxRois, 0);
    std::fill(&roiShape[0][0], &roiShape[0][0] + kDetections * kMaxRois, 0);
    std::fill(std::begin(roiOutput), std::end(roiOutput), 0);
    std::fill(&reserved[0][0], &reserved[0][0] + kDetections * kReserved, 0);
}

void CammerSingleton::setWarnHandler(WarnHandler handler)
{
    warnHandler() = std::move(handler);
}

void CammerSingleton::setEditDetectSource(EditDetectSource source)
{
    editDetectSource() = std::move(source);
}

QString CammerSingleton::tableName() const
{
    return QStringLiteral("cammer%1").arg(cameraNo);
}

void CammerSingleton::setDefaultRoi(int g, int r)
{
    roiFunc[g][r] = FuncDefect;
    paramA[g][r] = 25;
    paramB[g][r] = 100;
    paramC[g][r] = 3;
    roiOutput[r] = 0;
    roiShape[g][r] = ShapeRect;
    rects[g][r].rect = QRect(QPoint(50, 50), QPoint(100, 100));
}

// ---------------------------------------------------------------- loading

bool CammerSingleton::LoadDatafromFile(const RegionView& view)
{
    return LoadDatafromFile(view, params::paramDatabase());
}

bool CammerSingleton::LoadDatafromFile(const RegionView& view, QSqlDatabase db)
{
    const QString table = tableName();
    bool readable = db.isOpen();
    // One statement reads every row, detection rows and region rows alike.
    QSqlQuery query(db);
    if (readable && !query.prepare(QStringLiteral("select value from %1 where name=?").arg(table))) {
        // A missing table or a broken database reads as an empty model.
        qWarning("region table %s unreadable: %s", qPrintable(table), qPrintable(query.lastError().text()));
        readable = false;
    }
    for (int g = 0; g < kDetections; ++g) {
        roiCount[g] = 0;
        std::fill(std::begin(reserved[g]), std::end(reserved[g]), 0);
        if (!readable)
            continue;

        query.addBindValue(detectRowName(g));
        if (!query.exec()) {
            qWarning("region table %s unreadable: %s", qPrintable(table), qPrintable(query.lastError().text()));
            readable = false;
            continue;
        }
        // A missing row reads as no regions. Loading never writes: the row
        // is made by the next save (PARAM.db changes only by a confirmed
        // change, or when a damaged file is put right).
        int count = 0;
        if (query.next()) {
            ValueReader values(query.value(0).toString());
            count = values.nextInt();
            for (int k = 0; k < kReserved; ++k)
                reserved[g][k] = values.nextInt();
        }
        query.finish();
        if (count > kMaxRois || count < 0) {
            warn(LanText(kBadCountText));
            count = 0;
        }
        roiCount[g] = count;

        for (int r = 0; r < count; ++r) {
            query.addBindValue(roiRowName(g, r));
            QString value;
            const bool found = query.exec() && query.next();
            if (found)
                value = query.value(0).toString();
            query.finish();

            bool useDefault = !found;
            int kind = 0;
            if (found) {
                ValueReader values(value);
                paramC[g][r] = values.nextInt();
                paramA[g][r] = values.nextInt();
                paramB[g][r] = values.nextInt();
                roiFunc[g][r] = values.nextInt();
                const quint32 code = values.nextUnsigned();
                int output = values.nextInt();
                const qint64 n = values.next();
                if (output < 0 || output > 3)
                    output = 0;
                // One output per region index: the highest detection read wins.
                roiOutput[r] = output;
                kind = static_cast<int>(code & 0xFFu);
                roiShape[g][r] = kind;

                if (kind == ShapeRect) {
                    const int x1 = clampX(values.nextInt());
                    const int y1 = clampY(values.nextInt());
                    const int x2 = clampX(values.nextInt());
                    const int y2 = clampY(values.nextInt());
                    // Stored corners in either order describe the same box;
                    // ordered, the image box and mask never turn negative.
                    rects[g][r].rect = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                                             QPoint(std::max(x1, x2), std::max(y1, y2)));
                } else if (kind == ShapeCircle) {
                    Circle& c = circles[g][r];
                    const int cx = clampX(values.nextInt());
                    const int cy = clampY(values.nextInt());
                    const quint32 p = values.nextUnsigned();
                    c.center = QPoint(cx, cy);
                    c.radius = static_cast<int>(p & 0xFFFFu);
                    c.innerRadius = static_cast<int>(p >> 16);
                    c.UpdateRect();
                    c.KeepOnScreen();
                } else if (kind == ShapePolygon) {
                    if (n < 1 || n > RePolygon::kMaxPoints) {
                        useDefault = true;
                    } else {
                        RePolygon& poly = polygons[g][r];
                        std::vector<QPoint> pts(static_cast<size_t>(n));
                        for (QPoint& pt : pts) {
                            const int x = clampX(values.nextInt());
                            const int y = clampY(values.nextInt());
                            pt = QPoint(x, y);
                        }
                        poly.setPoints(static_cast<int>(n), pts.data());
                        poly.SetHand((code & 0xFF00u) != 0);
                    }
                }
            }
            if (useDefault) {
                setDefaultRoi(g, r);
                kind = ShapeRect;
            }

            if (kind == ShapeRect) {
                ClustomRect& rc = rects[g][r];
                rc.setShowA(view.scaleX, view.scaleY);
                rc.setImageRect();
                storeMask(view, g, r, rc.UpdateMask());
            } else if (kind == ShapeCircle) {
                Circle& c = circles[g][r];
                c.setShowA(view.scaleX, view.scaleY);
                c.setImageRect();
                storeMask(view, g, r, c.UpdateMask());
            } else if (kind == ShapePolygon) {
                RePolygon& poly = polygons[g][r];
                poly.setShowA(view.scaleX, view.scaleY);
                poly.setImageRect();
                storeMask(view, g, r, poly.UpdateMask());
            }
        }
    }
    return readable;
}

// ----------------------------------------------------------------- saving

QString CammerSingleton::roiValue(int g, int r) const
{
    const int kind = roiShape[g][r];
    int code = kind;
    if (kind == ShapePolygon && polygons[g][r].getHand())
        code = kGestureCode;
    QString value = QStringLiteral("%1 %2 %3 %4 %5 %6 ")
                        .arg(paramC[g][r])
                        .arg(paramA[g][r])
                        .arg(paramB[g][r])
                        .arg(roiFunc[g][r])
                        .arg(code)
                        .arg(roiOutput[r]);
    if (kind == ShapeRect) {
        const QRect& rc = rects[g][r].rect;
        value += QStringLiteral("%1 %2 %3 %4 %5").arg(0).arg(rc.left()).arg(rc.top()).arg(rc.right()).arg(rc.bottom());
    } else if (kind == ShapeCircle) {
        const Circle& c = circles[g][r];
        // Inner radius in the high 16 bits, outer radius in the low 16 bits.
        const qint64 packed = static_cast<qint64>(c.innerRadius) * 65536 + c.radius;
        value += QStringLiteral("%1 %2 %3 %4").arg(0).arg(c.center.x()).arg(c.center.y()).arg(packed);
    } else if (kind == ShapePolygon) {
        const RePolygon& poly = polygons[g][r];
        QString data;
        data.reserve(poly.count() * 10 + 8);
        data += QString::number(poly.count());
        data += QLatin1Char(' ');
        for (const QPoint& pt : poly.points()) {
            data += QString::number(pt.x());
            data += QLatin1Char(' ');
            data += QString::number(pt.y());
            data += QLatin1Char(' ');
        }
        value += data;
    }
    return value;
}

bool CammerSingleton::SaveDatatoFile() const
{
    return SaveDatatoFile(params::paramDatabase());
}

bool CammerSingleton::SaveDatatoFile(QSqlDatabase db, QSqlError* error) const
{
    QSqlError unused;
    if (!error)
        error = &unused;
    const QString table = tableName();
    if (!db.isOpen()) {
        *error = QSqlError(QStringLiteral("database not open"), QString(), QSqlError::ConnectionError);
        qWarning("region table %s not saved: database not open", qPrintable(table));
        return false;
    }
    if (!db.transaction()) {
        *error = db.lastError();
        qWarning("region table %s not saved: %s", qPrintable(table), qPrintable(db.lastError().text()));
        return false;
    }
    QString failure;
    auto run = [&](QSqlQuery& q) {
        if (failure.isEmpty() && !q.exec()) {
            *error = q.lastError();
            failure = q.lastError().text();
        }
        return failure.isEmpty();
    };

    auto prepare = [&](QSqlQuery& q, const QString& sql) {
        if (failure.isEmpty() && !q.prepare(sql.arg(table))) {
            *error = q.lastError();
            failure = q.lastError().text();
        }
    };

    QSqlQuery create(db);
    prepare(create, QStringLiteral("create table if not exists %1 (name text, value text)"));
    run(create);

    QSqlQuery update(db), insert(db), select(db), remove(db);
    prepare(update, QStringLiteral("update %1 set value=? where name=?"));
    prepare(insert, QStringLiteral("insert into %1 values(?, ?)"));
    prepare(select, QStringLiteral("select * from %1 where name=?"));
    prepare(remove, QStringLiteral("delete from %1 where name=?"));

    auto write = [&](const QString& name, const QString& value) {
        select.addBindValue(name);
        if (!run(select))
            return;
        const bool exists = select.next();
        select.finish();
        QSqlQuery& q = exists ? update : insert;
        if (exists) {
            q.addBindValue(value);
            q.addBindValue(name);
        } else {
            q.addBindValue(name);
            q.addBindValue(value);
        }
        run(q);
    };

    for (int g = 0; g < kDetections && failure.isEmpty(); ++g) {
        const int count = std::clamp(roiCount[g], 0, kMaxRois);
        QStringList detect;
        detect << QString::number(count);
        for (int k = 0; k < kReserved; ++k)
            detect << QString::number(reserved[g][k]);
        write(detectRowName(g), detect.join(QLatin1Char(' ')));

        for (int r = 0; r < count && failure.isEmpty(); ++r)
            write(roiRowName(g, r), roiValue(g, r));
        for (int r = count; r < kMaxRois && failure.isEmpty(); ++r) {
            remove.addBindValue(roiRowName(g, r));
            run(remove);
        }
    }

    if (failure.isEmpty() && db.commit()) {
        params::keepGoodCopyOf(db);
        return true;
    }
    if (failure.isEmpty()) {
        *error = db.lastError();
        failure = db.lastError().text();
    }
    db.rollback();
    qWarning("region table %s not saved: %s", qPrintable(table), qPrintable(failure));
    return false;
}

// --------------------------------------------------- parameter sync

void CammerSingleton::setSelectRoi(int r)
{
    setSelectRoi(r, currentEditDetect());
}

void CammerSingleton::setSelectRoi(int r, int g)
{
    if (g < 0 || g >= kDetections || r < 0 || r >= roiCount[g] || r >= kMaxRois)
        return;
    selRoi = r;
    selFunc = roiFunc[g][r];
    selA = paramA[g][r];
    selB = paramB[g][r];
    selC = paramC[g][r];
}

void CammerSingleton::syncParam(int r)
{
    syncParam(r, currentEditDetect());
}

void CammerSingleton::syncParam(int r, int g)
{
    if (g < 0 || g >= kDetections || r < 0 || r >= roiCount[g] || r >= kMaxRois)
        return;
    const int dA = paramA[g][r] - selA;
    const int dB = paramB[g][r] - selB;
    const int dC = paramC[g][r] - selC;
    const int count = std::min(roiCount[g], kMaxRois);
    for (int i = 0; i < count; ++i) {
        if (roiFunc[g][i] == roiFunc[g][r] && i != selRoi) {
            paramA[g][i] += dA;
            paramB[g][i] += dB;
            paramC[g][i] += dC;
        }
    }
    setSelectRoi(r, g);
}

// ------------------------------------------------------------- equality

bool CammerSingleton::roiEqual(const CammerSingleton& o, int g, int r) const
{
    if (paramA[g][r] != o.paramA[g][r] || paramB[g][r] != o.paramB[g][r] || paramC[g][r] != o.paramC[g][r]
        || roiFunc[g][r] != o.roiFunc[g][r] || roiShape[g][r] != o.roiShape[g][r])
        return false;
    switch (roiShape[g][r]) {
    case ShapeRect:
        return rects[g][r] == o.rects[g][r];
    case ShapeCircle:
        return circles[g][r] == o.circles[g][r];
    case ShapePolygon:
        return polygons[g][r] == o.polygons[g][r];
    default:
        return true;
    }
}

bool CammerSingleton::operator==(const CammerSingleton& o) const
{
    if (cameraNo != o.cameraNo)
        return false;
    int used = 0;
    for (int g = 0; g < kDetections; ++g) {
        if (roiCount[g] != o.roiCount[g])
            return false;
        if (!std::equal(std::begin(reserved[g]), std::end(reserved[g]), std::begin(o.reserved[g])))
            return false;
        const int count = std::clamp(roiCount[g], 0, kMaxRois);
        used = std::max(used, count);
        for (int r = 0; r < count; ++r)
            if (!roiEqual(o, g, r))
                return false;
    }
    // Outputs are stored with every region row of their index.
    return std::equal(roiOutput, roiOutput + used, o.roiOutput);
}
