#include "params/ParamSaver.h"

#include "params/GroupSwitch.h"
#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/WizardPara.h"
#include "platform/SqlDurability.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSqlError>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/statvfs.h>

namespace params {

namespace {

const char kSaverConnection[] = "dbInSave";

using Done = std::function<void(const SaveOutcome&)>;

struct Job {
    QString key;  // what it writes; empty: a barrier, which writes nothing
    QString file;
    Store store;  // none: the good copy of `file` refreshed (keepGoodCopy)
    // The first and the last hand-over it stands for (a waiting store
    // replaced by a newer one of the same key stands for both).
    quint64 first = 0;
    quint64 last = 0;
    // Whom to tell, each in its context's thread.
    std::vector<std::pair<QPointer<QObject>, Done>> told;
};

void tell(std::vector<std::pair<QPointer<QObject>, Done>>& told, const SaveOutcome& outcome)
{
    for (auto& t : told) {
        if (!t.first)
            continue;
        auto done = std::move(t.second);
        QMetaObject::invokeMethod(
            t.first.data(), [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    }
}

class Saver {
public:
    ~Saver() { stop(); }

    void hand(Job job)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (held_ && !job.key.isEmpty()) {
            guard.unlock();
            SaveOutcome refused;
            refused.why = QStringLiteral("the parameter files are being switched");
            refused.fault = SaveFault::Switching;
            qWarning().noquote() << "params: save of" << job.key << "refused:" << refused.why;
            tell(job.told, refused);
            return;
        }
        job.first = job.last = ++handed_;
        auto same = job.key.isEmpty() ? queue_.end()
                                      : std::find_if(queue_.begin(), queue_.end(),
                                                     [&](const Job& w) { return w.key == job.key; });
        if (same != queue_.end()) {
            // Not begun yet: the newer store replaces it, and its callers
            // hear the newer one's outcome.
            auto told = std::move(same->told);
            for (auto& t : job.told)
                told.push_back(std::move(t));
            job.told = std::move(told);
            job.first = same->first;
            *same = std::move(job);
        } else {
            queue_.push_back(std::move(job));
        }
        if (!running_) {
            if (thread_.joinable())
                thread_.join(); // it has left its loop
            running_ = true;
            thread_ = std::thread([this] { run(); });
        }
    }

    bool wait(int ms)
    {
        std::unique_lock<std::mutex> guard(lock_);
        const quint64 target = handed_;
        const auto done = [&] {
            if (busy_ && busyFirst_ <= target)
                return false;
            return std::none_of(queue_.begin(), queue_.end(), [&](const Job& j) { return j.first <= target; });
        };
        if (ms < 0) {
            done_.wait(guard, done);
            return true;
        }
        return done_.wait_for(guard, std::chrono::milliseconds(ms), done);
    }

    void stop()
    {
        wait(-1);
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(lock_);
            thread.swap(thread_);
        }
        if (thread.joinable())
            thread.join();
    }

    void hold(bool on)
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = on;
    }

    bool held()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return held_;
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "params save");
        for (;;) {
            Job job;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (queue_.empty()) {
                    running_ = false;
                    break;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
                busyFirst_ = job.first;
            }
            const SaveOutcome outcome = job.key.isEmpty() ? SaveOutcome{true, {}, SaveFault::None} : save(job);
            tell(job.told, outcome);
            {
                std::lock_guard<std::mutex> guard(lock_);
                busy_ = false;
            }
            done_.notify_all();
        }
        done_.notify_all();
    }

    static SaveOutcome save(const Job& job)
    {
        SaveOutcome outcome;
        const QString folder = QFileInfo(job.file).absolutePath();
        if (job.file.isEmpty()) {
            outcome.why = QStringLiteral("PARAM.db is not open");
            outcome.fault = SaveFault::Other;
        } else if (GroupSwitch::pending(folder)) {
            // Opening it now would make an empty PARAM.db where the switch
            // moved the old one away, or write into the switched-in one.
            outcome.why = QStringLiteral("a switch of the parameter files waits for the next start");
            outcome.fault = SaveFault::Switching;
        } else if (!QFileInfo::exists(job.file)) {
            // SQLite would make a new, empty file.
            outcome.why = QStringLiteral("%1 is missing").arg(job.file);
            outcome.fault = SaveFault::Damaged;
        }
        if (outcome.fault != SaveFault::None) {
            qWarning().noquote() << "params: save of" << job.key << "refused:" << outcome.why;
            return outcome;
        }
        if (!job.store) {
            outcome.ok = keepGoodCopy(folder);
            if (!outcome.ok)
                outcome.why = QStringLiteral("the good copy of %1 was not written").arg(job.file);
            return outcome;
        }
        {
            QSqlDatabase db = QSqlDatabase::contains(QLatin1String(kSaverConnection))
                ? QSqlDatabase::database(QLatin1String(kSaverConnection), false)
                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kSaverConnection));
            db.setDatabaseName(job.file);
            if (!db.open()) {
                outcome.why = db.lastError().text();
                outcome.fault = saveFault(db.lastError(), job.file);
                qWarning().noquote() << "params: cannot open" << job.file << "to save:" << outcome.why;
            } else {
                platform::makeDurable(db);
                int changed = 0;
                QSqlError error;
                outcome.ok = job.store(db, &error, &changed);
                if (!outcome.ok) {
                    outcome.why = error.text();
                    outcome.fault = saveFault(error, job.file);
                }
                db.close();
                // The good copy follows a set that differs from what was
                // stored; a save without change leaves it alone.
                if (outcome.ok && changed > 0)
                    keepGoodCopyOf(db);
            }
        }
        QSqlDatabase::removeDatabase(QLatin1String(kSaverConnection));
        return outcome;
    }

    std::mutex lock_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    quint64 handed_ = 0;
    bool busy_ = false;
    quint64 busyFirst_ = 0;
    bool running_ = false;
    bool held_ = false;
    std::thread thread_;
};

Saver& saver()
{
    static Saver instance;
    return instance;
}

bool fileSystemReadOnly(const QString& file)
{
    struct statvfs info;
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    return ::statvfs(folder.constData(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

} // namespace

SaveFault saveFault(const QSqlError& error, const QString& file)
{
    if (!error.isValid())
        return SaveFault::None;
    // Primary result codes (the low byte of an extended one); a failed
    // commit may come with SQLite's text only.
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    if ((numeric && code == 13) || text.contains(QLatin1String("disk is full")))
        return SaveFault::Full;
    if (fileSystemReadOnly(file))
        return SaveFault::ReadOnly;
    if ((numeric && code == 10) || text.contains(QLatin1String("disk I/O error")))
        return SaveFault::WriteErrors;
    if ((numeric && (code == 11 || code == 26)) || text.contains(QLatin1String("malformed"))
        || text.contains(QLatin1String("not a database")) || text.contains(QLatin1String("no such table")))
        return SaveFault::Damaged;
    return SaveFault::Other;
}

int saveFaultText(SaveFault fault)
{
    switch (fault) {
    case SaveFault::None:
        return -1;
    case SaveFault::Full:
        return 1810;
    case SaveFault::ReadOnly:
        return 1811;
    case SaveFault::WriteErrors:
        return 1812;
    case SaveFault::Damaged:
        return 1813;
    case SaveFault::Switching:
        return 1814;
    case SaveFault::Other:
        break;
    }
    return 1815;
}

SysparamRows sysparamRows(const WizardPara& set)
{
    SysparamRows rows;
    for (const QString& name : sysparamRowNames())
        rows.append({name, rowValue(set, name)});
    return rows;
}

void saveInBackground(const WizardPara& set, QObject* context, std::function<void(const SaveOutcome&)> done)
{
    const SysparamRows rows = sysparamRows(set);
    storeInBackground(
        QStringLiteral("sysparam"),
        [rows](QSqlDatabase db, QSqlError* error, int* changed) {
            QString why;
            return storeSysparamRows(db, rows, &why, changed, error);
        },
        context, std::move(done));
}

void storeInBackground(const QString& key, Store store, QObject* context, std::function<void(const SaveOutcome&)> done)
{
    Job job;
    job.key = key.isEmpty() ? QStringLiteral("store") : key;
    job.file = paramDatabase().databaseName();
    job.store = std::move(store);
    job.told.push_back({QPointer<QObject>(context), std::move(done)});
    saver().hand(std::move(job));
}

void keepGoodCopyInBackground(const QString& root)
{
    Job job;
    job.key = QStringLiteral("PARAM.db.good");
    job.file = QDir(root).absoluteFilePath(QStringLiteral("PARAM.db"));
    saver().hand(std::move(job));
}

void afterSaves(QObject* context, std::function<void()> then)
{
    Job job;
    job.told.push_back({QPointer<QObject>(context), [then](const SaveOutcome&) { then(); }});
    saver().hand(std::move(job));
}

void holdSaves(bool hold) { saver().hold(hold); }

bool savesHeld() { return saver().held(); }

bool waitSaved(int ms) { return saver().wait(ms); }

void stopSaver() { saver().stop(); }

} // namespace params
