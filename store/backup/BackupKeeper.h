#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <thread>

namespace store {

// Looks after the folder of backups on a thread of its own, at low priority, so the
// windows never wait for it: compresses the backups not yet compressed, then deletes
// those the pruning rule no longer keeps (BackupPolicy.h), thinning to one a day
// when the disk is nearly full. Each round first takes from the folder and from
// every backup in it the permission bits the database does not give
// (store::privateFileMode): backups made before the database was made private
// follow it. Files in the folder of any other name are never
// touched, nor is any file outside it. Destroying the keeper stops the work soon
// and waits for it; what was cut short is left as it was.
class BackupKeeper : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using FreeSpace = std::function<qint64(const QString& folder)>;

    // databasePath is the database in use: the disk is nearly full when it has less
    // free space than twice the database's size.
    BackupKeeper(const QString& backupsFolder, const QString& databasePath, QObject* parent = nullptr);
    ~BackupKeeper() override;

    // Seams for tests, set before start(): the local date and time (the clock by
    // default) and the bytes free on the disk holding a folder (QStorageInfo).
    void setClock(Clock clock);
    void setFreeSpace(FreeSpace freeSpace);
    // For tests, set before a keeper starts: called on the keeper's thread just
    // before each backup is compressed, with its path (compressing() already names
    // it), to hold the work there. Empty: nothing.
    static void setBeforeCompressing(std::function<void(const QString& path)> hook);

    // Starts one round of work; does nothing while one is under way.
    void start();
    // Asks the work to stop soon, and (wait) waits for it to end.
    void stop();
    void wait();
    bool isRunning() const;
    // The backup (".dat") being compressed at this moment; empty between them.
    QString compressing() const;

    // What the last round did, once finished() has come.
    struct Summary {
        QStringList compressed; // the ".dat.zst" files written
        QStringList pruned;     // the file names deleted
        bool lowDisk = false;
        bool clockBehind = false; // nothing was pruned: the clock reads earlier than the newest backup
        bool cancelled = false;
        QStringList problems; // plain-English reasons for what could not be done
    };
    Summary summary() const;

    // "The disk holding the database is nearly full, ..." as lowDiskSpace tells it.
    static QString lowDiskMessage();
    // "The computer's clock reads earlier than ..." as clockBehindBackups tells it.
    static QString clockBehindMessage();

signals:
    // Once per round, when it pruned to one backup a day because the disk is
    // nearly full. Emitted from the keeper's thread: connect with a receiver that
    // lives on the thread that shows it.
    void lowDiskSpace(const QString& message);
    // Once per round, when it pruned nothing because the clock reads earlier than
    // the newest backup was taken (same thread remark).
    void clockBehindBackups(const QString& message);
    // A compression began or ended: compressing() says which (same thread remark).
    void compressingChanged();
    // At the end of every round, cut short or not (same thread remark).
    void finished();

private:
    void run(std::stop_token stop);

    QString folder_;
    QString databasePath_;
    Clock clock_;
    FreeSpace freeSpace_;
    std::function<void(const QString&)> beforeCompressing_; // the tests' hook, as it was at start()
    mutable std::mutex mutex_;
    QString compressing_;
    Summary summary_;
    bool running_ = false;
    std::jthread thread_; // last, so that it ends before anything it uses goes
};

} // namespace store
