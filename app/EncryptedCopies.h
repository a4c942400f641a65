#pragma once

// What File > Backups... offers for copies taken away: the passphrase box of an
// encrypted copy (chosen twice with its strength shown, or typed once to open one),
// and how strong a passphrase looks. The commands themselves are the Backups
// dialog's (BackupsDialog::saveEncryptedCopy, BackupsDialog::restoreFromCopy).

#include "store/backup/SealedCopy.h"
#include "store/core/JobControl.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace app {

// Shorter passphrases are refused: a copy on a lost stick can be tried offline for
// as long as anyone likes.
inline constexpr int kShortestPassphrase = 12;

// How strong a passphrase looks, from its length in characters and the kinds of
// characters in it (small letters, capitals, digits, the rest): 0 too short, then
// 1 weak, 2 fair, 3 strong, 4 very strong; and the words the box shows.
struct PassphraseStrength {
    int level = 0;
    QString words;
};
PassphraseStrength passphraseStrength(const QString& passphrase);

// What Restore from a copy does to files before it asks: the copy chosen (sealed,
// opened with passphrase; else a ".dat" or ".dat.zst" given back) written as the
// work file staged, made private and refused unless the start-up would open it. The
// caller made staged beside the database and removes it however this ends; a
// message names the copy chosen, never the work file. histories: what it holds.
store::BackupOutcome stageCopyForRestore(const QString& chosen, const store::Secret* passphrase,
                                         const QString& staged, qint64& histories, const store::JobControl& job = {});

class PassphraseDialog : public QDialog {
    Q_OBJECT
public:
    // Choose: a new passphrase, typed twice, for a copy to be sealed. Enter: the
    // passphrase of a copy to be opened, typed once.
    enum class Mode { Choose, Enter };
    PassphraseDialog(Mode mode, const QString& prompt, QWidget* parent = nullptr);
    ~PassphraseDialog() override;

    // The passphrase typed (its UTF-8 bytes, in guarded memory); the boxes are
    // emptied and the characters of the text wiped where Qt lets them be.
    store::Secret takePassphrase();

    // Why OK is not available yet (empty when it is).
    QString refusal() const;

private:
    void updateState();
    void clearBoxes();

    Mode mode_;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    QProgressBar* meter_ = nullptr;
    QLabel* strength_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace app
