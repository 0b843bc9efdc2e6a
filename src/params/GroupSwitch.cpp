#include "params/GroupSwitch.h"

#include "platform/CommandRunner.h"
#include "platform/FileCopy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <csignal>
#include <cstdio>

namespace params {
namespace {

const char kStaging[] = ".groupswitch";
const char kPlan[] = "plan.json";
const char kMarker[] = "switch.json";
const char kEnd[] = "end.json";
const int kFormat = 1;

GroupSwitch::StepHook& stepHook()
{
    static GroupSwitch::StepHook hook;
    return hook;
}

// One step of a switch: the tests' hook, or (recording mode only) the lab's
// stop: MOLD_GROUP_SWITCH_STOP=<step> stops the process there with SIGSTOP,
// so that a test can kill it at exactly that point.
bool step(const QString& name)
{
    if (stepHook())
        return stepHook()(name);
    static const QString stopAt = platform::CommandRunner::recording()
        ? QString::fromUtf8(qgetenv("MOLD_GROUP_SWITCH_STOP"))
        : QString();
    if (!stopAt.isEmpty() && name == stopAt) {
        qInfo().noquote() << "parameter groups: stopped at step" << name << "(MOLD_GROUP_SWITCH_STOP)";
        std::fflush(nullptr);
        std::raise(SIGSTOP);
    }
    return true;
}

QString staging(const QString& root) { return QDir(root).filePath(QLatin1String(kStaging)); }
QString newPath(const QString& root, int n) { return staging(root) + QStringLiteral("/new/%1").arg(n); }
QString oldPath(const QString& root, int n) { return staging(root) + QStringLiteral("/old/%1").arg(n); }
QString livePath(const QString& root, const QString& entry) { return QDir(root).filePath(entry); }

// A relative path inside the installation folder, not in the staging folder.
bool validEntry(const QString& entry)
{
    if (entry.isEmpty() || QDir::isAbsolutePath(entry) || entry.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = entry.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    return parts.first() != QLatin1String(kStaging);
}

QJsonObject readJson(const QString& file, bool* readable)
{
    QFile in(file);
    *readable = false;
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    *readable = doc.object().value(QStringLiteral("format")).toInt() == kFormat;
    return doc.object();
}

struct Marker {
    QString action;
    QString group;
    QString recordText;
    QString recordType;
    std::vector<GroupSwitch::Entry> entries;
};

QByteArray markerBytes(const Marker& m)
{
    QJsonArray entries;
    for (const GroupSwitch::Entry& e : m.entries)
        entries.append(QJsonObject{{QStringLiteral("path"), e.path},
                                   {QStringLiteral("kind"), e.replace ? QStringLiteral("replace")
                                                                      : QStringLiteral("remove")}});
    QJsonObject o{{QStringLiteral("format"), kFormat},
                  {QStringLiteral("action"), m.action},
                  {QStringLiteral("group"), m.group},
                  {QStringLiteral("entries"), entries}};
    if (!m.recordText.isEmpty())
        o.insert(QStringLiteral("record"),
                 QJsonObject{{QStringLiteral("text"), m.recordText}, {QStringLiteral("type"), m.recordType}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

bool readMarker(const QString& file, Marker* m)
{
    bool readable = false;
    const QJsonObject o = readJson(file, &readable);
    if (!readable)
        return false;
    m->action = o.value(QStringLiteral("action")).toString();
    m->group = o.value(QStringLiteral("group")).toString();
    const QJsonObject record = o.value(QStringLiteral("record")).toObject();
    m->recordText = record.value(QStringLiteral("text")).toString();
    m->recordType = record.value(QStringLiteral("type")).toString();
    const QJsonValue list = o.value(QStringLiteral("entries"));
    if (!list.isArray())
        return false;
    QSet<QString> seen;
    for (const QJsonValue& v : list.toArray()) {
        const QString path = v.toObject().value(QStringLiteral("path")).toString();
        const QString kind = v.toObject().value(QStringLiteral("kind")).toString();
        if (!validEntry(path) || seen.contains(path)
            || (kind != QLatin1String("replace") && kind != QLatin1String("remove")))
            return false;
        seen.insert(path);
        m->entries.push_back({path, kind == QLatin1String("replace")});
    }
    return true;
}

// The folders whose listings the switch changes.
void syncFolders(const QString& root, const std::vector<GroupSwitch::Entry>& entries)
{
    QSet<QString> folders{QFileInfo(staging(root) + QStringLiteral("/new")).absoluteFilePath(),
                          QFileInfo(staging(root) + QStringLiteral("/old")).absoluteFilePath()};
    for (const GroupSwitch::Entry& e : entries)
        folders.insert(QFileInfo(livePath(root, e.path)).absolutePath());
    for (const QString& f : folders)
        filecopy::syncPath(f);
}

// Puts entry n back as it was before the switch.
bool backwardEntry(const QString& root, int n, const GroupSwitch::Entry& e, QString* error)
{
    const QString live = livePath(root, e.path);
    const QString prepared = newPath(root, n);
    const QString aside = oldPath(root, n);
    // A prepared copy that is gone stands in the live place: it goes back.
    if (e.replace && !filecopy::present(prepared) && filecopy::present(live)
        && !filecopy::renamePath(live, prepared, error))
        return false;
    // The old entry returns to a free place (a live entry that is still
    // there was never moved).
    if (filecopy::present(aside) && !filecopy::present(live) && !filecopy::renamePath(aside, live, error))
        return false;
    return true;
}

bool emptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && info.size() == 0;
}

// The renames of a switch (also at recovery). `prefix` names the steps.
bool forward(const QString& root, const std::vector<GroupSwitch::Entry>& entries, const QString& prefix,
             int* renames, QString* error, bool* stopped)
{
    *stopped = false;
    for (size_t n = 0; n < entries.size(); ++n) {
        const GroupSwitch::Entry& e = entries[n];
        const QString live = livePath(root, e.path);
        const QString prepared = newPath(root, int(n));
        const QString aside = oldPath(root, int(n));
        if (e.replace && !filecopy::present(prepared))
            continue; // already in place
        if (filecopy::present(live) && filecopy::present(aside) && emptyFile(live)) {
            // The old entry is aside already: an empty file in its place
            // was made after the switch moved it (SQLite makes one when
            // PARAM.db is opened there). It holds nothing; it goes.
            qWarning().noquote() << "parameter groups: the empty file" << live
                                 << "made in the place of a switched entry is removed";
            if (!QFile::remove(live)) {
                *error = QStringLiteral("cannot remove the empty %1").arg(live);
                return false;
            }
        }
        if (filecopy::present(live)) {
            if (!filecopy::renamePath(live, aside, error))
                return false;
            ++*renames;
            if (!step(prefix + QString::number(*renames))) {
                *stopped = true;
                return true;
            }
        }
        if (!e.replace)
            continue;
        QDir().mkpath(QFileInfo(live).absolutePath());
        if (!filecopy::renamePath(prepared, live, error))
            return false;
        ++*renames;
        if (!step(prefix + QString::number(*renames))) {
            *stopped = true;
            return true;
        }
    }
    syncFolders(root, entries);
    return true;
}

bool backward(const QString& root, const std::vector<GroupSwitch::Entry>& entries, QString* error)
{
    bool ok = true;
    for (size_t n = entries.size(); n-- > 0;)
        ok = backwardEntry(root, int(n), entries[n], error) && ok;
    syncFolders(root, entries);
    return ok;
}

// How a marked switch ended, noted in end.json when its marker stays.
enum class End { None, Switched, PutBack };

End readEnd(const QString& root)
{
    bool readable = false;
    const QJsonObject o = readJson(staging(root) + QLatin1Char('/') + QLatin1String(kEnd), &readable);
    if (!readable)
        return End::None;
    const QString end = o.value(QStringLiteral("end")).toString();
    if (end == QLatin1String("switched"))
        return End::Switched;
    if (end == QLatin1String("put-back"))
        return End::PutBack;
    return End::None;
}

// Ends a marked switch that is over: its marker goes or, when the disk keeps
// it, end.json says how the switch ended. False, with *error set, when
// neither reached the disk: the marker then stands for a switch cut short,
// which the next start finishes.
bool unmark(const QString& root, End end, QString* error)
{
    const QString dir = staging(root);
    const QString marker = dir + QLatin1Char('/') + QLatin1String(kMarker);
    QFile file(marker);
    if (file.remove() || !filecopy::present(marker)) {
        filecopy::syncPath(dir);
        return true;
    }
    const QString why = QStringLiteral("cannot remove %1: %2").arg(marker, file.errorString());
    const QJsonObject note{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("end"), end == End::Switched ? QStringLiteral("switched")
                                                                        : QStringLiteral("put-back")}};
    QString noteError;
    if (filecopy::writeDurably(dir + QLatin1Char('/') + QLatin1String(kEnd),
                               QJsonDocument(note).toJson(QJsonDocument::Compact) + '\n', &noteError)) {
        qWarning().noquote() << "parameter groups:" << why << "; the end of the switch is noted in" << kEnd;
        return true;
    }
    *error = why + QStringLiteral("; ") + noteError;
    return false;
}

// Removes the folder of a switch that is over: the plan first (a plan
// without its marker would stand for a switch cut short while prepared),
// then the marker, then the rest. A marker the disk keeps keeps the whole
// folder, end.json included, for the next start.
void dropStaging(const QString& root)
{
    const QString dir = staging(root);
    const QString marker = dir + QLatin1Char('/') + QLatin1String(kMarker);
    if (QFile::remove(dir + QLatin1Char('/') + QLatin1String(kPlan)))
        filecopy::syncPath(dir);
    if (filecopy::present(marker)) {
        QFile::remove(marker);
        filecopy::syncPath(dir);
        if (filecopy::present(marker)) {
            qWarning().noquote() << "parameter groups: cannot remove" << marker
                                 << "; the leftovers of the switch stay for the next start";
            return;
        }
    }
    if (!filecopy::removeTree(dir))
        qWarning().noquote() << "parameter groups: cannot remove all of" << dir;
    filecopy::syncPath(root);
}

// The switch took effect and is recorded: the marker goes (the plan first,
// so that no state ever shows a plan without its marker after the switch),
// then the old set. False when stopped by the step hook.
bool finish(const QString& root, const QString& what)
{
    const QString dir = staging(root);
    QFile::remove(dir + QLatin1Char('/') + QLatin1String(kPlan));
    filecopy::syncPath(dir);
    QString error;
    if (!unmark(root, End::Switched, &error))
        qCritical().noquote() << "parameter groups: the" << what << "took effect, but" << error
                              << "; the next start takes it for a switch cut short and finishes it again";
    if (!step(QStringLiteral("unmarked")))
        return false;
    dropStaging(root);
    return true;
}

QString describe(const QString& action, const QString& group)
{
    return QStringLiteral("%1 of group \"%2\"").arg(action.isEmpty() ? QStringLiteral("switch") : action, group);
}

} // namespace

// ---------------------------------------------------------------- GroupSwitch

GroupSwitch::GroupSwitch(const QString& root, const QString& action, const QString& group)
    : root_(root), action_(action), group_(group)
{
}

GroupSwitch::~GroupSwitch()
{
    if (begun_ && !done_) {
        filecopy::removeTree(staging(root_));
        filecopy::syncPath(root_);
    }
}

void GroupSwitch::setStepHook(StepHook hook) { stepHook() = std::move(hook); }

bool GroupSwitch::pending(const QString& root)
{
    return filecopy::present(staging(root) + QLatin1Char('/') + QLatin1String(kMarker)) && readEnd(root) == End::None;
}

QString GroupSwitch::stagingFolder(const QString& root) { return staging(root); }

QStringList GroupSwitch::groupEntries(const QString& groupFolder)
{
    QStringList out;
    // Visible entries only, as a shell's "*" lists them.
    for (const QString& e : QDir(groupFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                        QDir::Name)) {
        if (e == QLatin1String("sysadd.txt") || e == QLatin1String("paraGroup")) {
            qWarning().noquote() << "parameter groups:" << groupFolder << "holds" << e << ", which is not restored";
            continue;
        }
        out << e;
    }
    return out;
}

bool GroupSwitch::begin()
{
    const QString dir = staging(root_);
    if (filecopy::present(dir + QLatin1Char('/') + QLatin1String(kMarker))) {
        error_ = QStringLiteral("an earlier switch is not finished (%1 is there)").arg(kMarker);
        return false;
    }
    if (!filecopy::removeTree(dir) || !QDir().mkpath(dir + QStringLiteral("/new"))
        || !QDir().mkpath(dir + QStringLiteral("/old"))) {
        error_ = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    begun_ = true;
    const QJsonObject plan{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("action"), action_},
                           {QStringLiteral("group"), group_}};
    filecopy::syncPath(root_);
    if (!filecopy::writeDurably(dir + QLatin1Char('/') + QLatin1String(kPlan),
                                QJsonDocument(plan).toJson(QJsonDocument::Compact) + '\n', &error_))
        return failPreparation(error_);
    return true;
}

bool GroupSwitch::failPreparation(const QString& why)
{
    error_ = why;
    return false;
}

bool GroupSwitch::preparedStep()
{
    if (step(QStringLiteral("copied:%1").arg(entries_.size())))
        return true;
    stopped_ = true;
    done_ = true; // stopped as by a crash: nothing is cleaned up
    return false;
}

bool GroupSwitch::add(const QString& entry, bool replace, QString* staged)
{
    if (!begun_ || done_)
        return failPreparation(QStringLiteral("the switch is not being prepared"));
    if (!validEntry(entry))
        return failPreparation(QStringLiteral("%1 is no entry of the installation folder").arg(entry));
    for (const Entry& e : entries_)
        if (e.path == entry)
            return failPreparation(QStringLiteral("%1 is switched twice").arg(entry));
    entries_.push_back({entry, replace});
    if (staged)
        *staged = newPath(root_, int(entries_.size()) - 1);
    return true;
}

bool GroupSwitch::replaceWithCopy(const QString& entry, const QString& source)
{
    QString staged;
    if (!add(entry, true, &staged))
        return false;
    if (!filecopy::copyTree(source, staged))
        return failPreparation(QStringLiteral("cannot copy %1 (full disk?)").arg(source));
    return preparedStep();
}

bool GroupSwitch::replaceWithText(const QString& entry, const QByteArray& data)
{
    QString staged;
    if (!add(entry, true, &staged))
        return false;
    QString why;
    if (!filecopy::writeDurably(staged, data, &why))
        return failPreparation(why);
    return preparedStep();
}

QString GroupSwitch::replaceWithFolder(const QString& entry)
{
    QString staged;
    if (!add(entry, true, &staged))
        return QString();
    if (!QDir().mkpath(staged)) {
        failPreparation(QStringLiteral("cannot make %1").arg(staged));
        return QString();
    }
    return staged;
}

bool GroupSwitch::remove(const QString& entry) { return add(entry, false, nullptr); }

void GroupSwitch::setRecord(const QString& text, const QString& type)
{
    recordText_ = text;
    recordType_ = type;
}

GroupSwitch::Result GroupSwitch::commit(const RecordWriter& writeRecord)
{
    if (stopped_)
        return Result::Stopped;
    if (!begun_ || done_) {
        error_ = QStringLiteral("the switch is not being prepared");
        return Result::Failed;
    }
    const QString dir = staging(root_);
    // Every prepared copy on the disk before the marker says it is whole.
    bool synced = true;
    for (size_t n = 0; n < entries_.size(); ++n)
        if (entries_[n].replace)
            synced = filecopy::syncTree(newPath(root_, int(n))) && synced;
    synced = filecopy::syncPath(dir + QStringLiteral("/new")) && synced;
    if (!synced) {
        error_ = QStringLiteral("the prepared copies cannot be synced");
        return Result::Failed;
    }
    if (!step(QStringLiteral("prepared"))) {
        done_ = true;
        return Result::Stopped;
    }
    Marker marker{action_, group_, recordText_, recordType_, entries_};
    if (!filecopy::writeDurably(dir + QLatin1Char('/') + QLatin1String(kMarker), markerBytes(marker), &error_))
        return Result::Failed;
    done_ = true; // from here on the marker decides, also for the destructor
    if (!step(QStringLiteral("marked")))
        return Result::Stopped;

    int renames = 0;
    bool stopped = false;
    if (!forward(root_, entries_, QStringLiteral("renamed:"), &renames, &error_, &stopped)) {
        // The marker stays unless the old entries are back and it can go
        // (or their return is noted): the next start would finish the
        // switch over a failure told as such.
        QString undoError;
        if (!backward(root_, entries_, &undoError)) {
            error_ += QStringLiteral("; putting the old entries back failed too: ") + undoError;
            qCritical().noquote() << "parameter groups:" << describe(action_, group_) << "failed:" << error_
                                  << "; left half done for the next start to finish";
            return Result::Unfinished;
        }
        if (!unmark(root_, End::PutBack, &undoError)) {
            error_ += QStringLiteral("; the old entries are back in place, but ") + undoError;
            qCritical().noquote() << "parameter groups:" << describe(action_, group_) << "failed:" << error_
                                  << "; the next start finishes it";
            return Result::Unfinished;
        }
        dropStaging(root_);
        qWarning().noquote() << "parameter groups:" << describe(action_, group_) << "failed:" << error_
                             << "; the old entries are back in place";
        return Result::Failed;
    }
    if (stopped || !step(QStringLiteral("switched")))
        return Result::Stopped;
    if (!recordText_.isEmpty() && writeRecord)
        writeRecord(recordText_, recordType_);
    if (!finish(root_, describe(action_, group_)))
        return Result::Stopped;
    qInfo().noquote() << "parameter groups:" << describe(action_, group_) << "done," << entries_.size()
                      << "entries switched";
    return Result::Switched;
}

// ---------------------------------------------------------------- recovery

SwitchRecovery recoverGroupSwitch(const QString& root)
{
    SwitchRecovery r;
    const QString dir = staging(root);
    if (!filecopy::present(dir))
        return r;
    const QString markerFile = dir + QLatin1Char('/') + QLatin1String(kMarker);
    if (!filecopy::present(markerFile)) {
        bool readable = false;
        const QJsonObject plan = readJson(dir + QLatin1Char('/') + QLatin1String(kPlan), &readable);
        if (readable) {
            r.outcome = SwitchRecovery::Outcome::RolledBack;
            r.action = plan.value(QStringLiteral("action")).toString();
            r.group = plan.value(QStringLiteral("group")).toString();
            qWarning().noquote() << "parameter groups: the" << describe(r.action, r.group)
                                 << "was cut short while it was being prepared; nothing was switched,"
                                 << "the prepared copies are dropped";
        } else {
            r.outcome = SwitchRecovery::Outcome::CleanedUp;
            qInfo().noquote() << "parameter groups: leftovers of a finished switch are removed";
        }
        return r;
    }
    const End end = readEnd(root);
    if (end != End::None) {
        r.outcome = SwitchRecovery::Outcome::CleanedUp;
        qWarning().noquote() << "parameter groups: a switch that was"
                             << (end == End::Switched ? "completed" : "put back")
                             << "kept its marker; its leftovers are removed";
        return r;
    }
    Marker marker;
    if (!readMarker(markerFile, &marker)) {
        r.outcome = SwitchRecovery::Outcome::Failed;
        qCritical().noquote() << "parameter groups:" << markerFile
                              << "cannot be read: the switch it stands for is left as it is";
        return r;
    }
    r.action = marker.action;
    r.group = marker.group;
    r.recordText = marker.recordText;
    r.recordType = marker.recordType;
    QString error;
    bool stopped = false;
    if (forward(root, marker.entries, QStringLiteral("recover-renamed:"), &r.renames, &error, &stopped)) {
        if (stopped) {
            r.outcome = SwitchRecovery::Outcome::Failed;
            return r;
        }
        r.outcome = SwitchRecovery::Outcome::Finished;
        qWarning().noquote() << "parameter groups: the" << describe(r.action, r.group)
                             << "was cut short during its switch; finished now with" << r.renames << "renames";
        return r;
    }
    QString undoError;
    if (backward(root, marker.entries, &undoError) && unmark(root, End::PutBack, &undoError)) {
        r.outcome = SwitchRecovery::Outcome::RolledBack;
        qCritical().noquote() << "parameter groups: the" << describe(r.action, r.group)
                              << "was cut short and cannot be finished (" << error
                              << "); the old entries are back in place";
        return r;
    }
    r.outcome = SwitchRecovery::Outcome::Failed;
    qCritical().noquote() << "parameter groups: the" << describe(r.action, r.group)
                          << "was cut short and can be neither finished (" << error << ") nor undone ("
                          << undoError << "); left as it is";
    return r;
}

void completeGroupSwitchRecovery(const QString& root, const SwitchRecovery& recovery,
                                 const GroupSwitch::RecordWriter& writeRecord)
{
    switch (recovery.outcome) {
    case SwitchRecovery::Outcome::Nothing:
    case SwitchRecovery::Outcome::Failed:
        return;
    case SwitchRecovery::Outcome::Finished:
        if (!recovery.recordText.isEmpty() && writeRecord)
            writeRecord(recovery.recordText, recovery.recordType);
        finish(root, describe(recovery.action, recovery.group));
        return;
    case SwitchRecovery::Outcome::RolledBack:
    case SwitchRecovery::Outcome::CleanedUp:
        dropStaging(root);
        return;
    }
}

} // namespace params
