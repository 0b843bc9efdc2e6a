#pragma once
// The rows the records page shows: one day's records, read off the GUI
// thread (by the records' writer) and handed over whole. The table takes
// them in parts as it scrolls (a long day is not laid out at once); nothing
// is written back.

#include <QAbstractTableModel>
#include <QMetaObject>
#include <QStringList>
#include <QVector>

#include <mutex>
#include <utility>

class RecordRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // rows: each {time, login level, text, type}, in the order shown.
    explicit RecordRowsModel(QVector<QStringList> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Rows given to the table in one part.
    static constexpr int kPart = 256;

private:
    QVector<QStringList> rows_;
    int shown_ = 0;
    QStringList headers_;
};

// Where an answer made in another thread goes: posted to the receiver's
// thread while the receiver stands. The receiver's destructor calls
// close(), after which nothing more is posted (a post and the receiver's
// end never cross).
class AnswerGate {
public:
    explicit AnswerGate(QObject* receiver) : receiver_(receiver) {}
    void close()
    {
        std::lock_guard<std::mutex> guard(lock_);
        receiver_ = nullptr;
    }
    // Any thread: call runs later in the receiver's thread (never once the
    // receiver is gone).
    template <typename Call>
    void post(Call&& call)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (receiver_)
            QMetaObject::invokeMethod(receiver_, std::forward<Call>(call), Qt::QueuedConnection);
    }

private:
    std::mutex lock_;
    QObject* receiver_;
};
