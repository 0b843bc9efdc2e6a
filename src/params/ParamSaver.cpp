#include "params/ParamSaver.h"

#include "params/ParamCheck.h"
#include "params/ParamDatabase.h"
#include "params/ParamRows.h"
#include "params/WizardPara.h"
#include "platform/SqlDurability.h"

#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSqlError>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace params {

namespace {

const char kSaverConnection[] = "dbInSave";

struct Job {
    QString file;
    SysparamRows rows;
    // Whom to tell, each in its context's thread.
    std::vector<std::pair<QPointer<QObject>, std::function<void(const SaveOutcome&)>>> told;
};

class Saver {
public:
    ~Saver() { stop(); }

    void hand(Job job)
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (waiting_) {
            // Not begun yet: the newer set replaces it, and its callers hear
            // the newer one's outcome.
            for (auto& t : waiting_->told)
                job.told.push_back(std::move(t));
        }
        waiting_.reset(new Job(std::move(job)));
        ++handed_;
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
        const auto done = [&] { return finished_ >= target; };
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

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "params save");
        for (;;) {
            std::unique_ptr<Job> job;
            quint64 taken;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!waiting_) {
                    running_ = false;
                    break;
                }
                job.swap(waiting_);
                taken = handed_;
            }
            const SaveOutcome outcome = save(*job);
            for (auto& t : job->told) {
                if (!t.first)
                    continue;
                auto done = std::move(t.second);
                QMetaObject::invokeMethod(
                    t.first.data(), [done, outcome] { done(outcome); }, Qt::QueuedConnection);
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                finished_ = taken;
            }
            done_.notify_all();
        }
    }

    static SaveOutcome save(const Job& job)
    {
        SaveOutcome outcome;
        {
            QSqlDatabase db = QSqlDatabase::contains(QLatin1String(kSaverConnection))
                ? QSqlDatabase::database(QLatin1String(kSaverConnection), false)
                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kSaverConnection));
            db.setDatabaseName(job.file);
            if (job.file.isEmpty() || !db.open()) {
                outcome.why = job.file.isEmpty() ? QStringLiteral("PARAM.db is not open")
                                                 : db.lastError().text();
                qWarning().noquote() << "params: cannot open" << job.file << "to save:" << outcome.why;
            } else {
                platform::makeDurable(db);
                int changed = 0;
                outcome.ok = storeSysparamRows(db, job.rows, &outcome.why, &changed);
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
    std::unique_ptr<Job> waiting_;
    quint64 handed_ = 0;
    quint64 finished_ = 0;
    bool running_ = false;
    std::thread thread_;
};

Saver& saver()
{
    static Saver instance;
    return instance;
}

} // namespace

SysparamRows sysparamRows(const WizardPara& set)
{
    SysparamRows rows;
    for (const QString& name : sysparamRowNames())
        rows.append({name, rowValue(set, name)});
    return rows;
}

void saveInBackground(const WizardPara& set, QObject* context, std::function<void(const SaveOutcome&)> done)
{
    Job job;
    job.file = paramDatabase().databaseName();
    job.rows = sysparamRows(set);
    job.told.push_back({QPointer<QObject>(context), std::move(done)});
    saver().hand(std::move(job));
}

bool waitSaved(int ms) { return saver().wait(ms); }

void stopSaver() { saver().stop(); }

} // namespace params
