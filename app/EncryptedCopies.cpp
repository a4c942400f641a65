/*
 * Saves the database as a copy sealed with a passphrase, and restores the database from a copy the
 * user picks, sealed or not. PassphraseDialog collects the passphrase and gives it up once,
 * through takePassphrase(). A restore goes in two jobs under runWithProgress():
 * stageCopyForRestore() first opens the chosen copy into a file beside the database, checks it and
 * counts its histories, and only after the user agrees does store::restoreBackup() put that file
 * in the database's place. Messages about the staged file are reworded to name the copy the user
 * chose.
 */
#include "app/EncryptedCopies.h"

#include "app/BackupsDialog.h"
#include "app/Commands.h"
#include "app/Progress.h"
#include "app/RestoreNote.h"
#include "app/SaveFile.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "store/core/StoreError.h"
#include "store/sqlite/Compaction.h"
#include "store/files/FileModes.h"
#include "store/files/DurableFile.h"

#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stop_token>
#include <sys/stat.h>

namespace app {

namespace {

// Used for saving. restoreFromCopy() has a wider filter of its own, since it takes plain and
// compressed copies as well.
const QString kSealedFilter = QStringLiteral("Encrypted copies (*.encrypted)");

// Where the file choosers open: the folder last used for a copy in this run, else
// Documents, or home.
QString chooserFolder()
{
    return copiesFolder();
}

bool sameFile(const QString& a, const QString& b)
{
    // canonicalFilePath() follows symbolic links but is empty for a file that does not exist. The
    // test for empty keeps two missing files from passing as one; for a new target the absolute
    // paths decide.
    const QFileInfo x(a), y(b);
    return x.absoluteFilePath() == y.absoluteFilePath()
        || (!x.canonicalFilePath().isEmpty() && x.canonicalFilePath() == y.canonicalFilePath());
}

// Why the copy made ready for a restore as staged may not take the place of the
// practice's database (store::restorableProblem: what the start-up would refuse in
// it), told of the copy the user chose. Empty when fit.
QString whyUnfit(const QString& staged, const QString& chosenShown)
{
    QString why = store::restorableProblem(staged).message();
    if (why.isEmpty())
        return why;
    const QString stagedShown = QDir::toNativeSeparators(QFileInfo(staged).absoluteFilePath());
    // The staged path means nothing to the user, so the chosen one takes its place, quotes
    // included, to match the whole path and not the start of a longer one.
    why.replace(QLatin1Char('"') + stagedShown + QLatin1Char('"'), QLatin1Char('"') + chosenShown + QLatin1Char('"'));
    // The start-up speaks of "the file"; here the user chose a copy.
    for (const QString& file : {QStringLiteral("The file \""), QStringLiteral("The database file \"")})
        if (why.startsWith(file + chosenShown + QLatin1Char('"')))
            return QStringLiteral("The copy \"") + why.mid(file.size());
    // A message that opens in some other way is kept whole, behind words that name the copy.
    return QStringLiteral("The copy \"%1\" cannot be restored: %2").arg(chosenShown, why);
}

} // namespace

// ---------------------------------------------------------------- the passphrase box

PassphraseStrength passphraseStrength(const QString& passphrase)
{
    // Counted in whole code points, so a character that takes two QChars, such as an emoji, counts
    // once. refusal() counts in the same way, so the meter and the OK button agree on what is too
    // short.
    const QList<uint> characters = passphrase.toUcs4();
    if (characters.size() < kShortestPassphrase)
        return {0, QStringLiteral("too short")};
    bool lower = false, upper = false, digit = false, other = false;
    for (const uint c : characters) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Letter_Lowercase)
            lower = true;
        else if (category == QChar::Letter_Uppercase)
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true;
    }
    // Bits were each character drawn at random from the kinds it shows: generous
    // for words, but a fair guide to length and variety.
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // Twenty small letters give a pool of 26 and 20 x 4.70 = 94 bits, which is strong; with
    // capitals among them the pool is 52 and 20 x 5.70 = 114 bits, very strong. The floor of 2
    // keeps log2 from being given 0.
    const double bits = double(characters.size()) * std::log2(double(std::max(pool, 2)));
    if (bits < 60)
        return {1, QStringLiteral("weak")};
    if (bits < 80)
        return {2, QStringLiteral("fair")};
    if (bits < 100)
        return {3, QStringLiteral("strong")};
    return {4, QStringLiteral("very strong")};
}

PassphraseDialog::PassphraseDialog(Mode mode, const QString& prompt, QWidget* parent) : QDialog(parent), mode_(mode)
{
    setObjectName(QStringLiteral("FraseDeCopia"));
    setWindowTitle(mode == Mode::Choose ? QStringLiteral("Passphrase of the encrypted copy")
                                        : QStringLiteral("Passphrase of the copy"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(prompt, this);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* form = new QFormLayout;
    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("Frase"));
    first_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Passphrase:"), first_);
    // The second box and the meter are made just for choosing a passphrase. Other methods must
    // test second_ and meter_, or the mode, before they use them.
    if (mode == Mode::Choose) {
        second_ = new QLineEdit(this);
        second_->setObjectName(QStringLiteral("FraseOtra"));
        second_->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("&Again:"), second_);
        meter_ = new QProgressBar(this);
        meter_->setObjectName(QStringLiteral("Fuerza"));
        // The range matches the levels of passphraseStrength(), from 0 for too short to 4 for very
        // strong.
        meter_->setRange(0, 4);
        meter_->setTextVisible(false);
        strength_ = new QLabel(this);
        strength_->setObjectName(QStringLiteral("FuerzaTexto"));
        auto* row = new QHBoxLayout;
        row->addWidget(meter_);
        row->addWidget(strength_);
        form->addRow(QStringLiteral("Strength:"), row);
    }
    layout->addLayout(form);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("Aviso"));
    layout->addWidget(hint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("cmdAceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancelar"));
    layout->addWidget(buttons);
    // The refusal is asked for again here, so the dialog cannot be accepted with an unfit
    // passphrase even if this signal comes while the button's state is out of step.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (refusal().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(first_, &QLineEdit::textChanged, this, &PassphraseDialog::updateState);
    if (second_)
        connect(second_, &QLineEdit::textChanged, this, &PassphraseDialog::updateState);
    // A cancelled dialog drops what was typed at once. An accepted one keeps it, because the
    // caller has yet to call takePassphrase().
    connect(this, &QDialog::rejected, this, &PassphraseDialog::clearBoxes);
    setMinimumWidth(420);
    // Sets the first state: with the boxes empty there is a refusal in either mode, so OK starts
    // disabled and the hint says what to type.
    updateState();
}

PassphraseDialog::~PassphraseDialog()
{
    // Covers a dialog that was accepted but whose passphrase was not taken. The boxes still exist
    // here, as Qt deletes child widgets after this body has run.
    clearBoxes();
}

QString PassphraseDialog::refusal() const
{
    const QString typed = first_->text();
    // When a copy is being opened, any text will do: whether it is right shows only when the copy
    // is opened. Returning here also keeps the code below from using second_, which this mode does
    // not make.
    if (mode_ == Mode::Enter)
        return typed.isEmpty() ? QStringLiteral("Type the passphrase the copy was saved with.") : QString();
    // The reasons come in the order the user can act on them, one at a time: the length first,
    // then the empty second box, then a difference between the two.
    if (typed.toUcs4().size() < kShortestPassphrase)
        return QStringLiteral("A passphrase needs at least %1 characters.").arg(kShortestPassphrase);
    if (second_->text().isEmpty())
        return QStringLiteral("Type the passphrase again.");
    if (second_->text() != typed)
        return QStringLiteral("The two passphrases differ.");
    return QString();
}

void PassphraseDialog::updateState()
{
    // One call gives both the hint and the button's state, so OK is enabled exactly when the hint
    // is empty.
    const QString why = refusal();
    hint_->setText(why);
    ok_->setEnabled(why.isEmpty());
    if (meter_) {
        const PassphraseStrength strength = passphraseStrength(first_->text());
        meter_->setValue(strength.level);
        strength_->setText(strength.words);
    }
}

void PassphraseDialog::clearBoxes()
{
    // setText drops the box's text and its undo steps; what Qt freed it does not wipe.
    first_->setText(QString());
    if (second_)
        second_->setText(QString());
}

store::Secret PassphraseDialog::takePassphrase()
{
    // The passphrase can be taken once: the boxes are empty afterwards, so a second call would
    // give an empty one. Call it after exec() has returned Accepted.
    QString typed = first_->text();
    // Once the boxes let go, typed holds the only reference and is wiped in place.
    clearBoxes();
    return store::Secret::fromText(typed);
}

// ---------------------------------------------------------------- the commands

store::BackupOutcome stageCopyForRestore(const QString& chosen, const store::Secret* passphrase,
                                         const QString& staged, qint64& histories, const store::JobControl& job)
{
    const QString chosenShown = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    // A null passphrase means the copy is not sealed, and extractBackup() gives it back,
    // compressed or not. Either way the result lands in staged, and the checks below are the same
    // for both.
    store::BackupOutcome opened
        = passphrase ? store::openSealedFile(chosen, staged, *passphrase, store::Overwrite::Replace, job)
                     : store::extractBackup(chosen, staged, store::Overwrite::Replace, job);
    if (!opened.ok()) {
        // The store names the file it was writing; the user knows the one they chose, so its path
        // is put in.
        opened.error = QString(opened.error.message()).replace(QDir::toNativeSeparators(staged), chosenShown);
        return opened;
    }
    ::chmod(store::whole::native(staged).constData(), store::privateFileMode());
    // A copy can open without error and still be refused by the start-up. Found here, it is told
    // while the database in use is untouched, and not after it has been replaced.
    if (const QString unfit = whyUnfit(staged, chosenShown); !unfit.isEmpty()) {
        opened.error = unfit;
        return opened;
    }
    // Raised on the job's thread, a failure to count would end the program.
    try {
        // Counted from the opened file itself, for the question the caller asks next. On every
        // earlier return histories keeps the value the caller gave it.
        histories = store::countHistories(staged);
    } catch (const store::StoreError& e) {
        opened.error = QString(e.message()).replace(QDir::toNativeSeparators(staged), chosenShown);
    }
    return opened;
}

void BackupsDialog::saveEncryptedCopy()
{
    const QString database = databasePath();
    const QString suggested = QDir(chooserFolder())
                                  .filePath(QStringLiteral("Datos %1.encrypted")
                                                .arg(services().clock().now().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString target = services().fileChooser().saveFileName(
        QStringLiteral("Save an encrypted copy of the database"), suggested, kSealedFilter);
    if (target.isEmpty())
        return;
    rememberCopiesFolder(target);
    // Tested before the passphrase is asked for, so nobody types one twice for a name that is then
    // refused.
    if (sameFile(target, database)) {
        MsgBox(QStringLiteral("A copy cannot take the place of the database it is made of. Choose another name or "
                              "folder."),
               kStyleCritical);
        return;
    }
    PassphraseDialog ask(PassphraseDialog::Mode::Choose,
                         QStringLiteral("The copy opens only with this passphrase. Keep it apart from the copy: "
                                        "without it nobody can open the copy, Tavolmera included."),
                         this);
    if (ask.exec() != QDialog::Accepted)
        return;
    // Lives until this method returns. The job below uses it by reference from another thread,
    // which holds because runWithProgress() waits for that thread to end.
    const store::Secret passphrase = ask.takePassphrase();
    // The chooser has asked before replacing a file that exists.
    const store::BackupOutcome outcome = runWithProgress(
        QStringLiteral("Saving an encrypted copy..."), [&](const store::JobControl& job) {
            return store::saveSealedCopy(database, target, passphrase, store::Overwrite::Replace, job);
        });
    if (outcome.cancelled)
        return;
    if (!outcome.ok()) {
        MsgBox(outcome.error.message(), kStyleCritical);
        return;
    }
    MsgBox(QStringLiteral("An encrypted copy of the database, checked before it was sealed, was saved as:\r\n%1\r\n"
                          "It opens only with its passphrase.")
               .arg(QDir::toNativeSeparators(outcome.path)));
}

void BackupsDialog::restoreFromCopy()
{
    // The entry is tested before it is called, as calling an empty std::function throws; an empty
    // entry means that no change is pending. This comes first so that the user does not choose a
    // file and type a passphrase for nothing.
    if (const auto& changePending = commands().changePending; changePending && changePending()) {
        MsgBox(QStringLiteral("A copy cannot be restored while a history is being added or edited.\r\nAdd or "
                              "update the history, or cancel the changes, and then restore the copy."));
        return;
    }
    const QString database = databasePath();
    const QString chosen = services().fileChooser().openFileName(
        QStringLiteral("Restore from a copy"), chooserFolder(),
        QStringLiteral("Copies of the database (*.encrypted *.dat *.dat.zst);;All files (*)"));
    if (chosen.isEmpty())
        return;
    rememberCopiesFolder(chosen);
    // Restoring the database from itself is refused before any file is made.
    if (sameFile(chosen, database)) {
        MsgBox(QStringLiteral("That file is the database in use. Choose a copy of it."), kStyleCritical);
        return;
    }
    const QString chosenShown = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    // Decides whether a passphrase is asked for and, further down, which way the copy is opened,
    // so both follow from one look at the file.
    const bool sealed = store::looksSealed(chosen);
    store::Secret passphrase;
    if (sealed) {
        PassphraseDialog ask(PassphraseDialog::Mode::Enter,
                             QStringLiteral("The copy \"%1\" is encrypted. Type its passphrase:").arg(chosenShown),
                             this);
        if (ask.exec() != QDialog::Accepted)
            return;
        passphrase = ask.takePassphrase();
    }

    // The copy is opened (or given back from its compression) beside the database,
    // owner-only, and checked there: the file chosen is only read, and no clear copy
    // is ever made anywhere else.
    store::whole::DurableFile staged;
    // Made before the long job, so that a folder which cannot be written to is reported at once.
    if (const store::Problem error = staged.create(database)) {
        MsgBox(error.message(), kStyleCritical);
        return;
    }
    // From here the file is used by its path: the store writes to it by name, first to open the
    // copy and later to read it for the restore.
    staged.closeFile();
    const QString stagedPath = staged.path();
    // Filled in on the job's thread and read after runWithProgress() has returned, so the two
    // threads do not use it at the same time. The -1 marks it as not yet counted.
    qint64 histories = -1;
    store::BackupOutcome outcome = runWithProgress(
        QStringLiteral("Opening the copy..."), [&](const store::JobControl& job) {
            return stageCopyForRestore(chosen, sealed ? &passphrase : nullptr, stagedPath, histories, job);
        });
    // The passphrase has done its work once the copy is open, so it is dropped here, before the
    // question that may stay on the screen for long.
    passphrase = store::Secret();
    if (outcome.cancelled)
        return;
    const QString notRestored = QStringLiteral("The copy was not restored; the database in use is as it was.\r\n");
    if (!outcome.ok()) {
        MsgBox(notRestored + outcome.error.message(), kStyleCritical);
        return;
    }
    // Asked now and not when the file was chosen, because the number of histories is known only
    // once the copy has been opened. Until the user agrees, the database in use has not been
    // touched.
    if (MsgBox(QStringLiteral("Restore the copy \"%1\", which holds %2 histories?\r\nThe database in use is kept "
                              "as a backup too, and Tavolmera starts again on the restored one.")
                   .arg(chosenShown, QLocale(QLocale::English).toString(histories)),
               kStyleOkCancelQuestion, QStringLiteral("Restore a copy?"))
        != kAnswerOk)
        return;

    // Stopped only after the user has agreed, so answering Cancel leaves the keeper at its work.
    stopKeepingBackups();
    const QString folder = backupsFolder();
    const QDateTime now = services().clock().now();
    outcome = runWithProgress(QStringLiteral("Restoring the copy..."), [&](const store::JobControl& job) {
        // The same call as for a backup from the list, with the staged file as its source, so the
        // database in use is handled in the same way in both.
        return store::restoreBackup(stagedPath, database, folder, now, job);
    });
    // Stands before the tests of the outcome, so it runs after a success, a failure and a Cancel
    // alike.
    staged.discard();
    if (outcome.cancelled)
        return;
    // As in restoreSelected(), an error with inPlace set goes on to the restart, since the
    // restored file is already in place; without it the dialog stays open.
    if (!outcome.ok() && !outcome.inPlace) {
        MsgBox(notRestored + outcome.error.message(), kStyleCritical);
        refresh();
        return;
    }
    if (outcome.inPlace)
        MsgBox(outcome.error.message(), kStyleCritical);
    // Notes the file the user chose, not the staged one, which was a step on the way. The time is
    // left empty because a copy, unlike a listed backup, comes with no BackupInfo to take it from.
    noteRestore({true, QFileInfo(chosen).absoluteFilePath(), QString(), outcome.previous, now});
    accept();
    startAgainOnRestored();
}

} // namespace app
