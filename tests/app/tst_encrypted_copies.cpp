// The copies taken away, as the user meets them in File > Backups...: the passphrase
// box (refused under 12 characters and when the two differ, its strength shown), Save
// an encrypted copy... to a stick, and Restore from a copy... of an encrypted copy, a
// plain one or a compressed backup from anywhere, refusing a wrong passphrase, a
// changed copy and a file that is no database of the practice while touching nothing.

#include "app/BackupsDialog.h"
#include "app/EncryptedCopies.h"
#include "app/Exit.h"
#include "app/Progress.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "store/sqlite/Compaction.h"
#include "store/backup/SealedCopy.h"
#include "store/sqlite/SqliteConnection.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

using testsupport::TestEnvironment;

namespace {

// The database in use, relative to the test folder. Tests take its bytes before they act, so that
// a refusal can be shown to have left it alone.
const QString kDatos = QStringLiteral("Datos.dat");
// 23 characters, all ASCII, so the length rule of 12 is met. The wrong passphrases in the rows
// differ from it only in the case of the last letter.
const char* const kPhrase = "pan con tomate y aceite";

// A file that cannot be opened reads as empty, so comparing with bytes taken earlier also fails
// when the file has vanished.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name, so two listings compare directly. Hidden files count, because a temporary file
// may begin with a dot; folders do not, so the stick and Backups folders never show in the listing
// of the test folder.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The name must be the dialog's object name to the letter: findChild gives null otherwise, and the
// callers use the pointer at once.
QPushButton* button(const QWidget& parent, const char* name)
{
    return parent.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Makes the passphrase for sealing or opening a copy through the store directly, so that a test
// can check the dialog's work without going through the passphrase box again.
store::Secret secret(const char* text)
{
    QString s = QString::fromUtf8(text);
    return store::Secret::fromText(s);
}

// Types text into a box as keys; QTest has no keys for letters beyond ASCII, which
// go in as an input method would put them.
void type(QLineEdit* box, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(box, char(c.unicode()));
        else
            box->insert(QString(c));
    }
}

// What the passphrase box showed when the user had typed, and what they did.
struct Typed {
    // Read after the typing and before Enter or a click, while the box is still up.
    bool okEnabled = false;
    QString hint;
    // Stays empty when the box has no strength label.
    QString strength;
    // Stays false when the box never came up, which is how a test tells that no passphrase was
    // asked for.
    bool seen = false;
};

// The user at the passphrase box, once it comes up: types first (and again, when the
// box asks twice), then presses OK when it can be pressed, or Cancel.
void answerPassphrase(Typed* seen, const QString& first, const QString& again = QString(), bool cancel = false)
{
    // Call this before whatever opens the box: exec() blocks, and the timer then ticks inside the
    // box's own event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The strings are captured by value because the function returns long before the first tick.
    // Only the pointer seen is shared, so the caller's Typed has to live until the box is closed.
    QObject::connect(timer, &QTimer::timeout, [=] {
        // Any other modal window, or none, gives null here, and the next tick 10 ms later looks
        // again.
        auto* box = qobject_cast<app::PassphraseDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before any key is sent, so that the box is answered once only.
        timer->stop();
        // The timer has no parent and its own signal is being handled, so it is deleted later
        // rather than here.
        timer->deleteLater();
        type(box->findChild<QLineEdit*>(QStringLiteral("Frase")), first);
        // Only a box that asks twice has this field; when opening a copy it is missing and again
        // goes unused.
        if (auto* second = box->findChild<QLineEdit*>(QStringLiteral("FraseOtra")))
            type(second, again);
        QPushButton* ok = button(*box, "cmdAceptar");
        // All is noted down before Enter, which may close the box and empty its fields.
        seen->seen = true;
        seen->okEnabled = ok->isEnabled();
        seen->hint = box->findChild<QLabel*>(QStringLiteral("Aviso"))->text();
        if (auto* words = box->findChild<QLabel*>(QStringLiteral("FuerzaTexto")))
            seen->strength = words->text();
        // Enter first: with OK unavailable it must not get through either.
        if (!cancel)
            QTest::keyClick(box->findChild<QLineEdit*>(QStringLiteral("Frase")), Qt::Key_Return);
        // If Enter closed the box there is nothing left to press. Otherwise it must be closed here
        // or exec() would not return: with 11 characters OK is disabled, Enter leaves the box up,
        // and Cancel ends it as Rejected.
        if (box->isVisible())
            QTest::mouseClick(cancel || !ok->isEnabled() ? button(*box, "cmdCancelar") : ok, Qt::LeftButton);
    });
    timer->start();
}

// A progress view whose Cancel is pressed as soon as it is up.
class CancellingView : public app::ProgressView {
public:
    // The counter belongs to the test, because the view is handed over in a unique_ptr and may be
    // gone when the test reads the count.
    explicit CancellingView(int* shown) : shown_(shown) {}
    void show(const QString&, int) override { ++*shown_; }
    void setValue(int) override {}
    // Says yes from the first time it is asked, so the work is given up at its first look at
    // Cancel.
    bool cancelPressed() override { return true; }

private:
    int* shown_;
};

} // namespace

// Qt Test runs init() and cleanup() around each row of the _data functions, so every row has its
// own folder, database and recorded messages.
class EncryptedCopiesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passphraseBox_data();
    void passphraseBox();
    void strengthGrowsWithLengthAndVariety();

    void saveEncryptedCopy_data();
    void saveEncryptedCopy();
    void cancelLeavesNothingBehind();

    void restoreFromCopy_data();
    void restoreFromCopy();

private:
    // Without a name it gives the folder itself. The stick is a plain folder inside the test
    // folder, so its contents are listed apart from those beside the database.
    QString stick(const QString& name = QString()) const
    {
        return env->path(QStringLiteral("stick")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }

    std::unique_ptr<TestEnvironment> env;
};

void EncryptedCopiesTest::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerShellForms();
}

void EncryptedCopiesTest::init()
{
    // 12 histories here against 7 in the copies to restore: the count alone tells which database
    // is in use.
    env = std::make_unique<TestEnvironment>(12);
    QVERIFY(QDir().mkpath(stick()));
    store::setSealingCostForTests({1, 8192}); // the format is proved elsewhere at its real cost
}

void EncryptedCopiesTest::cleanup()
{
    // Runs after a failed row too, so the low sealing cost, the cancelling view and the made-up
    // elapsed time of one test do not reach the next.
    store::setSealingCostForTests({});
    app::Progress::setViewFactory({});
    app::Progress::setElapsed({});
    env.reset();
    // initTestCase() runs only once, so the history forms are put in place again here for the next
    // test.
    history::registerForms();
}

// ---- The passphrase box

void EncryptedCopiesTest::passphraseBox_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("again");
    // Stands for two things at once: OK can be pressed, and exec() ends as Accepted.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("hint");

    QTest::newRow("11 characters") << "abcdefghijk" << "abcdefghijk" << false
                                   << "A passphrase needs at least 12 characters.";
    // Eleven of these letters are 22 bytes in UTF-8, so the row is refused only if characters are
    // counted and not bytes.
    QTest::newRow("11 characters of two bytes each")
        << "ñññññññññññ" << "ñññññññññññ" << false << "A passphrase needs at least 12 characters.";
    // The length is enough here, so the hint moves on from the first field to the second.
    QTest::newRow("not typed again") << "abcdefghijkl" << "" << false << "Type the passphrase again.";
    // Only the case of the last letter differs: the comparison has to be exact.
    QTest::newRow("the two differ") << "abcdefghijkl" << "abcdefghijkL" << false << "The two passphrases differ.";
    QTest::newRow("12 characters, twice") << "abcdefghijkl" << "abcdefghijkl" << true << "";
    QTest::newRow("12 accented characters, twice") << "ñññññññññññá" << "ñññññññññññá" << true << "";
}

void EncryptedCopiesTest::passphraseBox()
{
    QFETCH(QString, first);
    QFETCH(QString, again);
    QFETCH(bool, accepted);
    QFETCH(QString, hint);
    app::PassphraseDialog box(app::PassphraseDialog::Mode::Choose, QStringLiteral("Choose"));
    Typed seen;
    // Set up before exec(), which does not return until the box has been answered.
    answerPassphrase(&seen, first, again);
    const int result = box.exec();
    QVERIFY(seen.seen);
    QCOMPARE(seen.okEnabled, accepted);
    QCOMPARE(seen.hint, hint);
    QCOMPARE(result, accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    if (accepted) {
        // Compared as bytes: the 12 accented letters have to come out as the 24 bytes of their
        // UTF-8 form.
        const store::Secret typed = box.takePassphrase();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(typed.data()), qsizetype(typed.size())), first.toUtf8());
    }
    // Whatever was typed is gone from the boxes.
    QCOMPARE(box.findChild<QLineEdit*>(QStringLiteral("Frase"))->text(), QString());
    QCOMPARE(box.findChild<QLineEdit*>(QStringLiteral("FraseOtra"))->text(), QString());
}

void EncryptedCopiesTest::strengthGrowsWithLengthAndVariety()
{
    // Pairs with words by position. Length and variety both count: 12 lower-case letters are weak,
    // 16 are fair, but 12 characters with a capital and digits are fair as well, and 16 with signs
    // too are very strong.
    const QStringList passphrases{"abcdefghijk", "abcdefghijkl", "abcdefghijklmnop", "Abcdefgh1234",
                                  "abcdefghijklmnopqrstu", "pan con tomate y aceite", "Tr0ub4dor&3-xyzQ"};
    const QStringList words{"too short", "weak", "fair", "fair", "strong", "very strong", "very strong"};
    for (qsizetype i = 0; i < passphrases.size(); ++i) {
        // A new box for each passphrase, so nothing typed before adds to the strength. It is never
        // shown, and the second field stays empty: the strength follows the first alone.
        app::PassphraseDialog box(app::PassphraseDialog::Mode::Choose, QStringLiteral("Choose"));
        type(box.findChild<QLineEdit*>(QStringLiteral("Frase")), passphrases[i]);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("FuerzaTexto"))->text(), words[i]);
        // The bar holds the place of the word in the list from weakest to strongest, counted from
        // 0: "fair" is 2, "very strong" is 4.
        QCOMPARE(box.findChild<QProgressBar*>(QStringLiteral("Fuerza"))->value(),
                 int(QStringList{"too short", "weak", "fair", "strong", "very strong"}.indexOf(words[i])));
    }
}

// ---- Save an encrypted copy...

void EncryptedCopiesTest::saveEncryptedCopy_data()
{
    QTest::addColumn<QString>("answer");  // the file chosen, in the test folder; "" cancels
    QTest::addColumn<QString>("first");   // typed in the passphrase box ("-": the box never comes up)
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message"); // the beginning of the one message, "" for none

    const QString to = QStringLiteral("stick/Datos.encrypted");
    QTest::newRow("to a stick") << to << kPhrase << kPhrase
                                << "An encrypted copy of the database, checked before it was sealed, was saved as:\r\n";
    // Too short by one character, so the box is left through Cancel and no message follows.
    QTest::newRow("passphrase of 11 characters") << to << "tomate pan!" << "tomate pan!" << "";
    QTest::newRow("passphrases differ") << to << kPhrase << "pan con tomate y aceitE" << "";
    QTest::newRow("cancelled at the chooser") << "" << "-" << "" << "";
    // Refused as soon as the file is chosen: the passphrase box must not come up.
    QTest::newRow("onto the database itself") << "Datos.dat" << "-" << ""
                                              << "A copy cannot take the place of the database";
}

void EncryptedCopiesTest::saveEncryptedCopy()
{
    QFETCH(QString, answer);
    QFETCH(QString, first);
    QFETCH(QString, again);
    QFETCH(QString, message);
    const QByteArray database = bytesOf(env->path(kDatos));
    const QStringList before = everything(env->folder());
    // Queued before the click, because the dialog asks for the file while the click is being
    // handled.
    env->fileChooser.answers << (answer.isEmpty() ? QString() : env->path(answer));
    Typed seen;
    if (first != QLatin1String("-"))
        answerPassphrase(&seen, first, again);

    app::BackupsDialog dialog;
    QCOMPARE(button(dialog, "cmdGuardarCifrada")->text(), QStringLiteral("Save an &encrypted copy..."));
    QTest::mouseClick(button(dialog, "cmdGuardarCifrada"), Qt::LeftButton);

    QCOMPARE(env->fileChooser.asked.size(), 1);
    QVERIFY(env->fileChooser.asked[0].filter.contains(QLatin1String("*.encrypted")));
    QCOMPARE(seen.seen, first != QLatin1String("-"));
    // Holds in one row only, the one that saves; in the others OK was disabled or the box never
    // came up.
    QCOMPARE(seen.okEnabled, message.startsWith(QLatin1String("An encrypted copy")));
    QCOMPARE(env->messages.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(env->messages.shown[0].prompt.startsWith(message), qPrintable(env->messages.shown[0].prompt));
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    QCOMPARE(everything(env->folder()), before); // no clear copy left beside the database
    if (seen.okEnabled) {
        // The finished copy alone: no partial or temporary file may stay on the stick.
        QCOMPARE(everything(stick()), QStringList{"Datos.encrypted"});
        QVERIFY(env->messages.shown[0].prompt.contains(QDir::toNativeSeparators(env->path(answer))));
        // Opened only now, since opened.dat goes into the test folder, whose listing had to be
        // compared first.
        const QString opened = env->path(QStringLiteral("opened.dat"));
        const store::BackupOutcome back
            = store::openSealedFile(env->path(answer), opened, secret(kPhrase), store::Overwrite::Refuse);
        QVERIFY2(back.ok(), qPrintable(back.error.message()));
        // The sealed copy holds all that the database in use holds, and the database check finds
        // no error in it.
        QCOMPARE(store::countHistories(opened), 12);
        QCOMPARE(store::checkDatabase(opened).message(), QString());
    } else {
        QCOMPARE(everything(stick()), QStringList{});
    }
}

void EncryptedCopiesTest::cancelLeavesNothingBehind()
{
    int shown = 0;
    app::Progress::setViewFactory([&shown] { return std::make_unique<CancellingView>(&shown); });
    // Every reading of the elapsed time gives 10 seconds, so the result does not hang on how fast
    // this small copy is made.
    app::Progress::setElapsed([](const QElapsedTimer&) { return qint64(10000); });
    const QStringList before = everything(env->folder());
    env->fileChooser.answers << stick(QStringLiteral("Datos.encrypted"));
    Typed seen;
    // A good passphrase, given twice: the cancelling must come from the progress view and not from
    // this box.
    answerPassphrase(&seen, QString::fromUtf8(kPhrase), QString::fromUtf8(kPhrase));

    app::BackupsDialog dialog;
    QTest::mouseClick(button(dialog, "cmdGuardarCifrada"), Qt::LeftButton);

    // Shows that the work had begun; without it an empty stick would prove nothing.
    QCOMPARE(shown, 1);
    QCOMPARE(env->messages.prompts(), QStringList{}); // the user cancelled: nothing more to say
    QCOMPARE(everything(stick()), QStringList{});
    QCOMPARE(everything(env->folder()), before);
}

// ---- Restore from a copy...

void EncryptedCopiesTest::restoreFromCopy_data()
{
    QTest::addColumn<QString>("copy");    // what the user chooses, made by the test
    QTest::addColumn<QString>("typed");   // at the passphrase box ("-": it never comes up; "" cancels)
    QTest::addColumn<QString>("message"); // after the opening, the beginning of the one message, %1 the copy
                                          // chosen; "" restores

    const QString notRestored = QStringLiteral("The copy was not restored; the database in use is as it was.\r\n");
    // One wording for both cases: a changed byte and a wrong passphrase are expected to read the
    // same to the user.
    const QString wrong = notRestored + QStringLiteral("The passphrase is wrong, or the copy \"");
    QTest::newRow("encrypted copy") << "encrypted" << kPhrase << "";
    QTest::newRow("plain copy") << "plain" << "-" << "";
    QTest::newRow("compressed backup") << "compressed" << "-" << "";
    QTest::newRow("encrypted copy, wrong passphrase") << "encrypted" << "pan con tomate y aceitE" << wrong;
    QTest::newRow("encrypted copy, a byte changed") << "changed" << kPhrase << wrong;
    // Has an empty message like the rows that restore; the empty passphrase tells it apart.
    QTest::newRow("encrypted copy, passphrase cancelled") << "encrypted" << "" << "";
    // A sound SQLite file with the right table but only two columns. The expected text stops at
    // the opening quote, so the row does not depend on which missing field is named first.
    QTest::newRow("SQLite file without CONSULTA's fields")
        << "unfit" << "-"
        << notRestored + QStringLiteral("The copy \"%1\" is not a Tavolmera database: the table CONSULTA has no field \"");
    QTest::newRow("no database at all") << "junk" << "-" << notRestored;
}

void EncryptedCopiesTest::restoreFromCopy()
{
    QFETCH(QString, copy);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // The copy: 7 histories, of another make than the 12 in use.
    const QString plain = stick(QStringLiteral("Datos 2026-12-01.dat"));
    store::createDemoDatabase(plain, 7, 5);
    QString chosen = plain;
    if (copy == QLatin1String("encrypted") || copy == QLatin1String("changed")) {
        chosen = stick(QStringLiteral("Datos 2026-12-01.encrypted"));
        QVERIFY(store::sealFile(plain, chosen, secret(kPhrase), store::Overwrite::Refuse).ok());
        // Only the sealed file stays on the stick, so a restore cannot have come from the plain
        // one.
        QVERIFY(QFile::remove(plain));
        if (copy == QLatin1String("changed")) {
            // The block closes the file, so the changed byte is written out before chosenBytes is
            // read.
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            const char c = f.read(1)[0];
            // Reading moved the position on by one; without going back, the byte after would be
            // overwritten.
            f.seek(f.size() / 2);
            // Turning over the lowest bit always gives another value, 0x41 becoming 0x40, and the
            // size of the file stays the same.
            f.write(QByteArray(1, char(c ^ 1)));
        }
    } else if (copy == QLatin1String("compressed")) {
        const store::BackupOutcome z = store::compressBackup(plain);
        QVERIFY2(z.ok(), qPrintable(z.error.message()));
        // The store names the compressed file itself, so the path is taken from its answer.
        chosen = z.path;
    } else if (copy == QLatin1String("unfit")) {
        // Removed first, so that openOrCreate makes a new file instead of opening the demo
        // database.
        QVERIFY(QFile::remove(plain));
        store::SqliteConnection c;
        QCOMPARE(c.openOrCreate(QFile::encodeName(plain)), SQLITE_OK);
        QCOMPARE(c.exec("CREATE TABLE CONSULTA (Nombre TEXT, Edad INTEGER);"
                        "INSERT INTO CONSULTA VALUES ('Ana', 40)"),
                 SQLITE_OK);
    } else if (copy == QLatin1String("junk")) {
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, 'x'));
    }
    const QByteArray chosenBytes = bytesOf(chosen);
    const QByteArray database = bytesOf(env->path(kDatos));
    const QStringList before = everything(env->folder());
    env->fileChooser.answers << chosen;
    Typed seen;
    if (typed != QLatin1String("-"))
        answerPassphrase(&seen, typed, QString(), typed.isEmpty());

    app::BackupsDialog dialog;
    QCOMPARE(button(dialog, "cmdRestaurarDeCopia")->text(), QStringLiteral("Restore &from a copy..."));
    QTest::mouseClick(button(dialog, "cmdRestaurarDeCopia"), Qt::LeftButton);

    QCOMPARE(env->fileChooser.asked.size(), 1);
    QVERIFY(env->fileChooser.asked[0].open);
    QCOMPARE(seen.seen, typed != QLatin1String("-"));
    QCOMPARE(bytesOf(chosen), chosenBytes); // the copy chosen is only read
    // An empty message is not enough: "encrypted" with "" typed is a cancel and gives false, while
    // "plain" with "-" gives true.
    const bool restored = message.isEmpty() && !typed.isEmpty();
    if (restored) {
        QCOMPARE(env->messages.shown.size(), 1);
        QCOMPARE(env->messages.shown[0].style, app::kStyleOkCancelQuestion);
        QCOMPARE(env->messages.shown[0].prompt,
                 QStringLiteral("Restore the copy \"%1\", which holds 7 histories?\r\nThe database in use is kept as a "
                                "backup too, and Tavolmera starts again on the restored one.")
                     .arg(QDir::toNativeSeparators(chosen)));
        QCOMPARE(store::countHistories(env->path(kDatos)), 7);
        QCOMPARE(store::checkDatabase(env->path(kDatos)).message(), QString());
        const QStringList kept = everything(env->path(QStringLiteral("Backups")));
        QCOMPARE(kept, QStringList{"Datos-2026-12-14-0900-before-restore.dat"});
        // The backup is the former database byte for byte, so the restore can itself be undone.
        QCOMPARE(bytesOf(env->path(QStringLiteral("Backups/Datos-2026-12-14-0900-before-restore.dat"))), database);
        // Starting again takes two steps: another program is started through the shell, and this
        // one ends with code 0.
        QCOMPARE(env->shell.started.size(), 1);
        QCOMPARE(env->endedWith, std::optional<int>(0));
        // Nothing in clear is left beside the database but the database itself, and
        // the note of file names the next start tells (tst_backups_dialog).
        QStringList after = everything(env->folder());
        // removeOne gives false when the note is missing, so its presence is checked as well as
        // the absence of anything else.
        QVERIFY(after.removeOne(QStringLiteral("Tavolmera.restored")));
        QCOMPARE(after, before);
    } else {
        QCOMPARE(env->messages.shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(env->messages.shown[0].style, app::kStyleCritical);
            // replace leaves a message without %1 as it is, which the rows for a wrong passphrase
            // and for junk need.
            QVERIFY2(env->messages.shown[0].prompt.startsWith(message.replace(QStringLiteral("%1"),
                                                                              QDir::toNativeSeparators(chosen))),
                     qPrintable(env->messages.shown[0].prompt));
            // The file named is the one the user chose, never a file of the program's.
            QVERIFY2(!env->messages.shown[0].prompt.contains(QLatin1String("/.Datos")),
                     qPrintable(env->messages.shown[0].prompt));
        }
        QCOMPARE(bytesOf(env->path(kDatos)), database);
        QCOMPARE(everything(env->folder()), before);
        // A refused or cancelled restore stops before the database in use is put away as a backup.
        QVERIFY(!QFileInfo::exists(env->path(QStringLiteral("Backups"))));
        QVERIFY(env->shell.started.isEmpty());
        QCOMPARE(env->endedWith, std::nullopt);
    }
}

// Supplies a main with a QApplication, which the dialogs need. The moc file is included below
// because the test class is declared in this source file.
QTEST_MAIN(EncryptedCopiesTest)
#include "tst_encrypted_copies.moc"
