#pragma once

#include "store/backup/Backups.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace app {

// File > Backups...: the backups kept beside the database, newest first, a checked
// copy of the database written where the user chooses, and a backup put back in the
// database's place, after which the program starts again on it.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupsDialog(QWidget* parent = nullptr);

    // Reads the folder again; the backup that was selected stays selected.
    void refresh();

    // The commands of the buttons.
    void saveCopy();
    void restoreSelected();
    // The copies taken away, sealed with a passphrase (app/EncryptedCopies.cpp).
    void saveEncryptedCopy();
    void restoreFromCopy();

    const std::vector<store::BackupInfo>& backups() const { return backups_; }

private:
    void updateButtons();
    const store::BackupInfo* selected() const;
    // Lets go of this program for a new one started on the restored database.
    static void startAgainOnRestored();

    QLabel* folderLabel_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* encryptedButton_ = nullptr;
    QPushButton* fromCopyButton_ = nullptr;
    std::vector<store::BackupInfo> backups_;
};

// Shows the dialog modally over the active window (Commands::backups).
void showBackups();

// Runs a job of the store on a thread of its own under the progress box of long jobs
// (app/Progress.h): the windows stay painted, and Cancel stops the job, which then
// leaves everything as it was (a job that had already finished has its outcome).
store::BackupOutcome runWithProgress(const QString& label,
                                     const std::function<store::BackupOutcome(const store::JobControl&)>& job);

} // namespace app
