/*
 * Lists the backups kept in a folder, saves a checked copy of the database, and puts a chosen
 * backup in the database's place. refresh() reads the folder into backups_ and fills the list in
 * the same order, so a row's number is also its index in backups_, which selected() relies on.
 * Saving and restoring pass their file work to runWithProgress(), which runs it on a second thread
 * while the calling thread serves the progress box. A restore stops the backup keeper, replaces
 * the database, notes what was done and then ends the program through startAgain().
 */
#include "app/BackupsDialog.h"

#include "app/Commands.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Progress.h"
#include "app/RestoreNote.h"
#include "app/SaveFile.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "store/backup/BackupKeeper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

namespace app {

namespace {

// kColumns is the number of columns, not a column. The order must match the header labels set in
// the constructor, and kState must stay last: refresh() fits the columns before it to their
// contents, and the last one stretches over the rest.
enum Column { kTaken, kHistories, kSize, kState, kColumns };

QString shownTime(const QDateTime& taken) { return taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// A backup's time as its row shows it: to the minute, as its name has it, unless
// another backup shares that minute; then to the second when the backup records it,
// else (kept before the seconds were recorded) with its number in the minute.
QString shownTime(const store::BackupInfo& backup, bool minuteShared)
{
    // A backup taken at 10:15:42 and alone in its minute shows as 10:15. With another taken at
    // 10:15:07, the two end in 10:15:42 and 10:15:07. One whose seconds are not recorded and whose
    // number is 2 ends in 10:15 (2).
    if (!minuteShared)
        return shownTime(backup.taken);
    if (backup.secondsKnown)
        return backup.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("%1 (%2)").arg(shownTime(backup.taken)).arg(backup.number);
}

// What a backup is, in a few words: why it was kept, and whether it is compressed
// yet. One that cannot be read, or that the start-up would refuse, says only that.
QString stateOf(const store::BackupInfo& backup, bool beingCompressed)
{
    // Both refusals return at once, so neither the kind nor the compression is shown beside a
    // reason. refresh() greys a row, and updateButtons() turns Restore off, by the same two tests.
    if (!backup.readable)
        return QStringLiteral("Cannot be read: ") + backup.problem.message();
    if (!backup.unfit.isEmpty())
        return QStringLiteral("Cannot be restored: ") + backup.unfit;
    QString state;
    switch (backup.kind) {
    case store::BackupKind::Start:
        state = QStringLiteral("Kept at start");
        break;
    case store::BackupKind::BeforeRestore:
        state = QStringLiteral("Before a restore");
        break;
    case store::BackupKind::Exit:
        state = QStringLiteral("Kept at exit");
        break;
    }
    // The finished compression is tested first, so a row carries one ending at most: a backup kept
    // at exit reads "Kept at exit, compressed" even if it is also passed as being compressed.
    if (backup.compressed)
        state += QStringLiteral(", compressed");
    else if (beingCompressed)
        state += QStringLiteral(", being compressed");
    return state;
}

QString shownSize(qint64 bytes)
{
    // The traditional format counts in steps of 1024 but writes the familiar units, with one
    // decimal here: 1572864 bytes show as 1.5 MB. The English locale keeps the decimal point
    // whatever the computer's settings are.
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}


// Ends this program so that a new one starts on the restored database: the lock on
// the folder is let go first, or the new program would find it held by this one.
void startAgain()
{
    releaseInstanceLock();
    // The first argument is the program's own name, which start() is given as the path, so mid(1)
    // passes on just the rest. The new program runs with the same options as this one.
    const bool started = services().programStart().start(QCoreApplication::applicationFilePath(),
                                                          QCoreApplication::arguments().mid(1));
    // A failed start does not keep this program running: the database under it has been replaced,
    // so after the message it ends just the same and the user starts the new one by hand.
    if (!started)
        MsgBox(QStringLiteral("The backup was restored, but Tavolmera could not be started again. Start Tavolmera "
                              "yourself: it opens the restored database."),
               kStyleCritical);
    Forms::unloadAll();
    endProgram(0);
}

} // namespace

BackupsDialog::BackupsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Copias"));
    setWindowTitle(QStringLiteral("Backups"));
    // showBackups() makes the dialog on the stack, so closing it must not make Qt delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Backups of the database, newest first:"), this);
    layout->addWidget(heading);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ListaCopias"));
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels({QStringLiteral("Date and time"), QStringLiteral("Histories"), QStringLiteral("Size"),
                            QStringLiteral("State")});
    list_->setRootIsDecorated(false);
    // Every row is one line of text, so the view may measure one row and use its height for the
    // others.
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);
    list_->setMinimumSize(560, 240);
    heading->setBuddy(list_);
    layout->addWidget(list_);

    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName(QStringLiteral("CarpetaCopias"));
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folderLabel_);

    auto* buttons = new QHBoxLayout;
    saveButton_ = new QPushButton(QStringLiteral("&Save a copy..."), this);
    saveButton_->setObjectName(QStringLiteral("cmdGuardarCopia"));
    restoreButton_ = new QPushButton(QStringLiteral("&Restore"), this);
    restoreButton_->setObjectName(QStringLiteral("cmdRestaurar"));
    closeButton_ = new QPushButton(QStringLiteral("&Close"), this);
    closeButton_->setObjectName(QStringLiteral("cmdCerrar"));
    // Close is the default button, so that Enter does not start a restore unless the focus has
    // been moved to that button.
    closeButton_->setDefault(true);
    buttons->addWidget(saveButton_);
    buttons->addWidget(restoreButton_);
    encryptedButton_ = new QPushButton(QStringLiteral("Save an &encrypted copy..."), this);
    encryptedButton_->setObjectName(QStringLiteral("cmdGuardarCifrada"));
    fromCopyButton_ = new QPushButton(QStringLiteral("Restore &from a copy..."), this);
    fromCopyButton_->setObjectName(QStringLiteral("cmdRestaurarDeCopia"));
    buttons->addWidget(encryptedButton_);
    buttons->addWidget(fromCopyButton_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);

    connect(saveButton_, &QPushButton::clicked, this, &BackupsDialog::saveCopy);
    connect(restoreButton_, &QPushButton::clicked, this, &BackupsDialog::restoreSelected);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(encryptedButton_, &QPushButton::clicked, this, &BackupsDialog::saveEncryptedCopy);
    connect(fromCopyButton_, &QPushButton::clicked, this, &BackupsDialog::restoreFromCopy);
    // Restore follows the selection, whether the user changes it or refresh() does while it fills
    // the list.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &BackupsDialog::updateButtons);
    // The keeper compresses behind the dialog: the row of the backup it takes up or
    // finishes follows (queued: it tells from its own thread).
    if (store::BackupKeeper* keeper = backupKeeper())
        connect(keeper, &store::BackupKeeper::compressingChanged, this, &BackupsDialog::refresh, Qt::QueuedConnection);

    refresh();
}

void BackupsDialog::refresh()
{
    // selected() points into backups_, which is replaced below, so the path is copied out first
    // and the pointer is not used after that. The path, unlike the row number, still finds the
    // same backup when rows have been added or removed above it.
    const store::BackupInfo* before = selected();
    const QString keep = before ? before->path : QString();
    const QString folder = backupsFolder();
    folderLabel_->setText(QStringLiteral("Kept in the folder %1").arg(QDir::toNativeSeparators(folder)));
    backups_ = store::listBackups(folder);
    // Counts the backups of each minute, with the seconds cut off the key: 10:15:07 and 10:15:42
    // both count under 10:15, which gives 2, and so both rows show more than the minute.
    std::map<QDateTime, int> perMinute;
    for (const store::BackupInfo& backup : backups_)
        ++perMinute[QDateTime(backup.taken.date(), QTime(backup.taken.time().hour(), backup.taken.time().minute()))];
    // There may be no keeper; the name then stays empty and no row is marked as being compressed.
    const store::BackupKeeper* keeper = backupKeeper();
    const QString compressing = keeper ? QFileInfo(keeper->compressing()).fileName() : QString();

    list_->clear();
    QTreeWidgetItem* select = nullptr;
    for (const store::BackupInfo& backup : backups_) {
        auto* item = new QTreeWidgetItem(list_);
        const QDateTime minute(backup.taken.date(),
                               QTime(backup.taken.time().hour(), backup.taken.time().minute()));
        // The key is built exactly as in the counting loop above, so each lookup finds a count of
        // at least 1.
        item->setText(kTaken, shownTime(backup, perMinute[minute] > 1));
        item->setText(kHistories, backup.readable ? QLocale(QLocale::English).toString(backup.histories) : QString());
        item->setText(kSize, shownSize(backup.bytes));
        const bool restorable = backup.readable && backup.unfit.isEmpty();
        // File names are compared without their folders, so the match does not depend on how the
        // keeper and the listing each spell the folder's path.
        item->setText(kState, stateOf(backup, !compressing.isEmpty()
                                                  && QFileInfo(backup.path).fileName() == compressing));
        item->setToolTip(kState, item->text(kState)); // a long reason is cut off by the column
        item->setTextAlignment(kHistories, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kTaken, QDir::toNativeSeparators(backup.path));
        // A backup that cannot be restored is greyed but can still be selected, so its reason can
        // be read.
        if (!restorable)
            for (int c = 0; c < kColumns; ++c)
                item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
        // With a selection to keep, just the row of that path is taken; if that backup is gone, no
        // other is chosen in its stead. With none to keep, as at the first showing, the first
        // restorable row is taken, and !select stops later rows from replacing it.
        if (backup.path == keep || (!select && keep.isEmpty() && restorable))
            select = item;
    }
    if (select)
        list_->setCurrentItem(select);
    for (int c = 0; c < kState; ++c)
        list_->resizeColumnToContents(c);
    // Needed even though a change of selection calls it too: when no row was selected above, the
    // buttons must still follow the new list.
    updateButtons();
}

const store::BackupInfo* BackupsDialog::selected() const
{
    if (!list_)
        return nullptr;
    // The row is used as an index because refresh() adds the rows in the order of backups_ and the
    // list is not sorted afterwards; sorting by column would break this. With no current item the
    // row is -1 and the result is null. The pointer holds until the next refresh().
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row >= 0 && std::size_t(row) < backups_.size() ? &backups_[std::size_t(row)] : nullptr;
}

void BackupsDialog::updateButtons()
{
    const store::BackupInfo* backup = selected();
    restoreButton_->setEnabled(backup && backup->readable && backup->unfit.isEmpty());
}

void BackupsDialog::saveCopy()
{
    const QString database = databasePath();
    // The suggested name carries the day but no time, so a second copy on one day is offered the
    // same name.
    const QString suggested = QDir(copiesFolder())
                                  .filePath(QStringLiteral("Datos %1.dat")
                                                .arg(services().clock().now().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString target = services().fileChooser().saveFileName(QStringLiteral("Save a copy of the database"),
                                                                 suggested, QStringLiteral("Databases (*.dat)"));
    if (target.isEmpty())
        return;
    // Remembered before the target is checked, so the next chooser opens in this folder even when
    // the name is refused below.
    rememberCopiesFolder(target);
    // The absolute paths catch the same name written another way, such as through "..", and the
    // canonical ones follow symbolic links to the same file. Without this test the copy could
    // replace the database it is being read from.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(database).absoluteFilePath()
        || QFileInfo(target).canonicalFilePath() == QFileInfo(database).canonicalFilePath()) {
        MsgBox(QStringLiteral("A copy cannot take the place of the database it is made of. Choose another name or "
                              "folder."),
               kStyleCritical);
        return;
    }
    // The chooser has asked before replacing a file that exists.
    const store::BackupOutcome outcome
        = runWithProgress(QStringLiteral("Saving a copy of the database..."), [&](const store::JobControl& job) {
              return store::saveVerifiedCopy(database, target, store::Overwrite::Replace, job);
          });
    // The user pressed Cancel and knows it, so nothing is said. This comes before the error test
    // so that a cancelled job is not reported as a failure.
    if (outcome.cancelled)
        return;
    if (!outcome.ok()) {
        MsgBox(outcome.error.message(), kStyleCritical);
        return;
    }
    MsgBox(QStringLiteral("A copy of the database, checked after it was written, was saved as:\r\n%1")
               .arg(QDir::toNativeSeparators(outcome.path)));
}

void BackupsDialog::restoreSelected()
{
    // The button is disabled for such a backup, but this method is public and can be called
    // without it, so the same conditions are tested again.
    const store::BackupInfo* chosen = selected();
    if (!chosen || !chosen->readable || !chosen->unfit.isEmpty())
        return;
    // A copy, not the pointer: the message boxes below let queued signals in, and a refresh() from
    // the keeper would replace backups_ while the question is open.
    const store::BackupInfo backup = *chosen;
    // As its row shows it: two backups of one minute are told apart.
    const QString when = list_->currentItem() ? list_->currentItem()->text(kTaken) : shownTime(backup.taken);
    // Refused before anything is asked: the history on the form would be lost with
    // the database it was to be written to.
    if (const auto& changePending = commands().changePending; changePending && changePending()) {
        MsgBox(QStringLiteral("A backup cannot be restored while a history is being added or edited.\r\nAdd or "
                              "update the history, or cancel the changes, and then restore the backup."));
        return;
    }
    // The list shows the folder as it was last read, and the file may have gone since then. Found
    // out here, before the question, it costs the user nothing but a new list.
    if (!QFileInfo::exists(backup.path)) {
        MsgBox(QStringLiteral("The backup of %1 is no longer in the folder:\r\n%2\r\nIt may have been deleted or "
                              "moved by another program. The list now shows the backups that are there.")
                   .arg(when, QDir::toNativeSeparators(backupsFolder())),
               kStyleCritical);
        refresh();
        return;
    }
    if (MsgBox(QStringLiteral("Restore the backup of %1, which holds %2 histories?\r\nThe database in use is kept "
                              "as a backup too, and Tavolmera starts again on the restored one.")
                   .arg(when, QLocale(QLocale::English).toString(backup.histories)),
               kStyleOkCancelQuestion, QStringLiteral("Restore a backup?"))
        != kAnswerOk)
        return;

    // The keeper may be compressing the very backup chosen.
    stopKeepingBackups();
    // These are read once, before the job starts, and the thread works with the values. The one
    // time in now goes to both the restore and its note, so the two agree.
    const QString database = databasePath();
    const QString folder = backupsFolder();
    const QDateTime now = services().clock().now();
    const store::BackupOutcome outcome
        = runWithProgress(QStringLiteral("Restoring the backup..."), [&](const store::JobControl& job) {
              return store::restoreBackup(backup.path, database, folder, now, job);
          });
    if (outcome.cancelled)
        return;
    // A failure has two forms. Without inPlace the old database is still in use, so the dialog
    // stays open with a fresh list. With inPlace the restored file already stands in its place:
    // the message is shown below, but the program must start again as after a success.
    if (!outcome.ok() && !outcome.inPlace) {
        MsgBox(QStringLiteral("The backup was not restored; the database in use is as it was.\r\n") + outcome.error.message(),
               kStyleCritical);
        refresh();
        return;
    }
    if (outcome.inPlace)
        MsgBox(outcome.error.message(), kStyleCritical);
    // The first value is false for a backup of the folder; restoreFromCopy() passes true for a
    // copy the user chose. The time is noted to the second where the backup records it, else to
    // the minute.
    noteRestore({false, backup.path,
                 backup.secondsKnown ? backup.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                     : shownTime(backup.taken),
                 outcome.previous, now});
    // accept() hides the dialog, but exec() returns to showBackups() only after this method has
    // ended, so startAgain() runs first.
    accept();
    startAgain();
}

void BackupsDialog::startAgainOnRestored()
{
    // startAgain() is local to this file; this static member lets restoreFromCopy(), defined in
    // another file, end the program in the same way.
    startAgain();
}

// The work on whole files takes seconds on a large database: this thread keeps the
// windows painted meanwhile and, after half a second, shows how far it has come with
// Cancel, as a printout does. A Cancel pressed at once starts nothing.
store::BackupOutcome runWithProgress(const QString& label,
                                     const std::function<store::BackupOutcome(const store::JobControl&)>& job)
{
    // Progress is counted in thousandths, not bytes, so file sizes beyond the range of int fit the
    // box: 3 MB done of 12 MB gives 250.
    constexpr int kSteps = 1000;
    Progress progress(label, kSteps);
    store::BackupOutcome outcome;
    if (!progress.advance(0)) {
        outcome.cancelled = true;
        return outcome;
    }
    std::stop_source stop;
    std::atomic<int> reached{0};
    // Called by the job on its own thread, so it touches no window and just stores a number, which
    // is atomic because the loop below reads it meanwhile. A total of zero is skipped, as it would
    // divide by zero, and done is held between 0 and total.
    const store::JobControl control{stop.get_token(), [&reached](qint64 done, qint64 total) {
                                        if (total > 0)
                                            reached = int(std::clamp<qint64>(done, 0, total) * kSteps / total);
                                    }};
    // The lambda captures locals by reference, which is sound because this function does not
    // return before the thread has finished.
    std::unique_ptr<QThread> thread(QThread::create([&] { outcome = job(control); }));
    thread->start();
    // wait() gives false when its time runs out, and each such turn serves the progress box.
    // advance() stands first in the test so that it is still called after a Cancel, while the job
    // winds down; the stop is requested once.
    while (!thread->wait(QDeadlineTimer(Progress::kEventsEveryMs / 2)))
        if (!progress.advance(reached) && !stop.stop_requested())
            stop.request_stop();
    // Read only after wait() has seen the thread end, so no lock is needed. A Cancel does not set
    // cancelled here: the job's own outcome decides, since it may have finished before it saw the
    // request.
    return outcome;
}

void showBackups()
{
    // A store that keeps no backups has no file to list or replace, so the dialog is not even
    // built.
    if (!storeAbilities().keepsBackups) {
        MsgBox(QStringLiteral("The histories are kept on the server named in \"Datos.server\", not in a file of "
                              "this computer: they are backed up on the server (with pg_dump), by whoever runs it."));
        return;
    }
    BackupsDialog dialog(QApplication::activeWindow());
    dialog.exec();
}

} // namespace app
