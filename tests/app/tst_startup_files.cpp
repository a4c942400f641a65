// Start-up on damaged, odd, locked and read-only database files: each gives one
// clear message or none, never hangs, never loses a history, and always leaves or
// keeps the original file.
//
// Read-only files and folders: the tests run as root in CI, where permission bits
// stop nothing. The store judges a file or folder by its permission bits as well as
// by access(2), so chmod 444 / 555 exercises the read-only paths even as root; the
// program then opens the file with SQLITE_OPEN_READONLY and never renames it.
// Disk full is the injected failure of the compaction step (the test double of the
// file services raises the engine's "disk is full").

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TestEnvironment;
using testsupport::TestFiles;

namespace {

// Bare file name; the tests turn it into a full path with env->path, because each test gets its
// own folder.
const QString kDatos = QStringLiteral("Datos.dat");

// Takes UTF-8 bytes so that plain literals holding names such as Índice survive the trip into
// QString. The result goes straight to QVERIFY, so a failed preparation stops the row before the
// program starts.
bool sql(const QString& path, const QByteArray& text)
{
    return testsupport::execSql(path, QString::fromUtf8(text));
}

// Fingerprint for the byte-for-byte checks. A file that cannot be opened gives an empty array, so
// two unreadable files compare equal; rows marked untouched therefore need a readable file.
// Opening follows a link, so the hash is of the file behind it.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Builds the CONSULTA table from the same column list the fixture uses, so a row can vary one
// thing at a time: the type of the first column, the type of the others, one column left out by
// exact name, or one ready-made definition added at the end.
QByteArray columnsSql(const QString& indiceType, const QString& otherType, const QString& skip = QString(),
                      const QString& extra = QString())
{
    QStringList cols;
    const QStringList& names = testsupport::historyColumns();
    // Position 0 alone receives indiceType, so the key must stay first in historyColumns(). The
    // quotes keep each name a plain identifier, accents included.
    for (int i = 0; i < names.size(); ++i)
        if (names[i] != skip)
            cols << QLatin1Char('"') + names[i] + QStringLiteral("\" ") + (i == 0 ? indiceType : otherType);
    if (!extra.isEmpty())
        cols << extra;
    return (QStringLiteral("CREATE TABLE CONSULTA (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')')).toUtf8();
}

// The histories a file holds; -1 when it cannot be read.
qint64 countIn(const QString& path)
{
    try {
        return store::countHistories(path);
    } catch (const store::StoreError&) {
        // -1 lies below every real count, so an unreadable file can never win the maximum in
        // keptHistories. Only store errors are turned into it; another exception fails the test.
        return -1;
    }
}

// Every history kept anywhere in the folder (Datos.dat and copies set aside),
// following a link.
qint64 keptHistories(const QString& folder)
{
    // Takes the largest count, not the sum: 12 histories in one file and 7 in another give 12.
    // With no readable .dat file the result stays -1, which fails every expectation of 0 or more.
    qint64 best = -1;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.dat")}, QDir::Files))
        best = std::max(best, countIn(info.canonicalFilePath()));
    return best;
}

// A child holding BEGIN EXCLUSIVE on the file until it is killed.
pid_t holdExclusive(const QString& path)
{
    // The pipe is a handshake: the parent blocks in read until the child has written its byte,
    // which it does only after taking the lock. Without it the program could open the file before
    // it is locked. The caller must kill and reap the returned process.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened after the fork because an SQLite connection must not be carried into a child. The
        // endless loop below keeps it in scope, and so keeps the lock.
        store::SqliteConnection db;
        db.open(QFile::encodeName(path), false);
        db.exec("BEGIN EXCLUSIVE");
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
}

// A writer killed in the middle of a transaction, leaving its journal beside the file.
void killedWhileWriting(const QString& path)
{
    // SIGKILL cannot be caught, so no destructor runs and nothing is rolled back or tidied. The
    // parent waits for the child's death, because a journal counts as hot only once its writer's
    // locks are gone.
    const pid_t pid = ::fork();
    if (pid == 0) {
        store::SqliteConnection db;
        db.open(QFile::encodeName(path), false);
        // A cache of two pages makes SQLite spill changed pages into the file before any commit.
        // The journal must then already be on disk, and the file is really half changed when the
        // kill comes.
        db.exec("PRAGMA cache_size = 2; BEGIN; DELETE FROM CONSULTA;");
        ::raise(SIGKILL);
    }
    ::waitpid(pid, nullptr, 0);
}

// True only for a form that is both loaded and visible; the null test covers the time before it is
// loaded.
bool form2Shown()
{
    QWidget* form2 = app::Forms::loaded(app::FormId::History);
    return form2 && form2->isVisible();
}

} // namespace

class StartupFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oddFiles_data();
    void oddFiles();
    void historyFormWaitsForMessagesAndCompaction();
    void refusedSecondCopyOpensNothing();

private:
    // Replaced at the start of each test and reset at its end. A failing QVERIFY or QCOMPARE
    // returns early and skips the reset, so the environment then lives until the next assignment.
    std::unique_ptr<TestEnvironment> env;
};

// Qt Test runs this once before the other slots, so all rows and tests share the same
// registrations.
void StartupFilesTest::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerShellForms();
}

// The kind selects the branch of oddFiles that prepares the files; the other columns are
// expectations. A kind without a branch of its own ends in the last else and gets a plain database
// of 12 histories.
void StartupFilesTest::oddFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");   // "opens", "read-only" or "ends"
    QTest::addColumn<QString>("told");      // words of the one message; empty: no message
    // -1 switches the check off. Where the form opens, the number must also equal the row count it
    // shows.
    QTest::addColumn<qint64>("histories");  // histories that must still be there
    QTest::addColumn<bool>("untouched");    // Datos.dat left byte for byte

    // Untouched is false here and for the folder because there is no file content to hash, and in
    // many opening rows because start-up may rewrite the file.
    QTest::newRow("missing") << "missing" << "ends" << "was not found in the folder" << qint64(-1) << false;
    QTest::newRow("empty") << "empty" << "ends" << "cannot be opened: the file is empty" << qint64(-1) << true;
    QTest::newRow("a folder") << "folder" << "ends" << "is not a database file" << qint64(-1) << false;
    QTest::newRow("random bytes") << "random" << "ends" << "cannot be opened: it is not a database file" << qint64(-1)
                                  << true;
    QTest::newRow("text") << "text" << "ends" << "cannot be opened: it is not a database file" << qint64(-1) << true;
    QTest::newRow("truncated") << "truncated" << "ends" << "cannot be opened" << qint64(-1) << true;
    QTest::newRow("pages zeroed") << "zeroed" << "ends" << "cannot be opened" << qint64(-1) << true;
    QTest::newRow("no CONSULTA") << "noconsulta" << "ends" << "it has no table CONSULTA" << qint64(-1) << true;
    QTest::newRow("a view") << "view" << "ends" << "CONSULTA is a view" << qint64(-1) << true;
    QTest::newRow("a missing column") << "missingcolumn" << "ends" << "has no field \"Honorarios\"" << qint64(-1)
                                      << true;
    QTest::newRow("an extra column") << "extracolumn" << "opens" << "" << qint64(3) << false;
    QTest::newRow("number-affinity columns") << "numeric" << "opens" << "" << qint64(3) << false;
    QTest::newRow("text, negative, NULL Índice") << "oddindice" << "opens" << "" << qint64(3) << false;
    QTest::newRow("locked by another process") << "locked" << "ends" << "in use by another program" << qint64(12)
                                               << true;
    QTest::newRow("read-only file") << "rofile" << "read-only" << "the file Datos.dat is read-only" << qint64(12)
                                    << true;
    QTest::newRow("read-only folder") << "rofolder" << "read-only" << "its folder cannot be written" << qint64(12)
                                      << true;
    // Shared by two rows: an extra half-written copy must not change what the user is told.
    const char* putBack = "The database has been put back in its place as it was before";
    QTest::newRow("leftover D.dat, no Datos.dat") << "donly" << "opens" << putBack << qint64(12) << false;
    QTest::newRow("killed while compacting: D.dat, a half-written copy and its journal")
        << "killedcompaction" << "opens" << putBack << qint64(12) << false;
    // Datos.dat gets 12 histories and D.dat 7, so a count of 12 proves which of the two was
    // opened.
    QTest::newRow("leftover D.dat beside a sound Datos.dat")
        << "dandsound" << "opens" << "An earlier compaction of the database was interrupted" << qint64(12) << false;
    QTest::newRow("hot journal") << "hotjournal" << "opens" << "" << qint64(12) << false;
    // 10 of 20 histories survive the deletion and 100 are added, giving 110; a program that
    // ignored the log would not reach that count.
    QTest::newRow("WAL with committed rows") << "wal" << "opens" << "" << qint64(110) << false;
    QTest::newRow("WAL with committed rows, read-only file")
        << "walro" << "read-only" << "the file Datos.dat is read-only" << qint64(110) << true;
    QTest::newRow("symbolic link") << "symlink" << "opens" << "" << qint64(12) << false;
    QTest::newRow("disk full") << "diskfull" << "opens" << "not enough free space on the disk" << qint64(12) << true;
    QTest::newRow("disk full (file size limit)")
        << "sizelimit" << "opens" << "could not be written to the disk" << qint64(200) << true;
    // No history count is asked for: the file cannot be read properly until its journal is rolled
    // back, which needs write access.
    QTest::newRow("hot journal, read-only file")
        << "hotjournalro" << "ends" << "unfinished changes that can only be completed when the file can be written"
        << qint64(-1) << true;
}

void StartupFilesTest::oddFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(QString, told);
    QFETCH(qint64, histories);
    QFETCH(bool, untouched);

    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    const QString datos = env->path(kDatos);
    QTemporaryDir elsewhere;
    // Differs from datos only in the symbolic link row. Hashes and counts go through it, so they
    // look at the real file.
    QString target = datos; // the file the database really is
    pid_t locker = -1;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(9);

    if (kind == "missing") {
    } else if (kind == "empty") {
        QFile f(datos);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(datos));
    } else if (kind == "random" || kind == "text") {
        QFile f(datos);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(20000, 0);
        // bounded(26) yields 0 to 25, hence letters a to z; bounded(256) yields every byte value.
        for (char& c : bytes)
            c = kind == "text" ? char('a' + random.bounded(26)) : char(random.bounded(256));
        f.write(bytes);
    } else if (kind == "truncated" || kind == "zeroed") {
        store::createDemoDatabase(datos, 200, 3, 2000);
        QFile f(datos);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (kind == "truncated") {
            // The first third keeps the SQLite header, so the file still looks like a database but
            // is shorter than its header says.
            QVERIFY(f.resize(f.size() / 3));
        } else {
            // Counted in 4096-byte pages, this starts at byte 8192 and clears pages 3 to 8. Page
            // 1, with the header and the schema, stays intact, so the damage shows only on reading
            // further.
            f.seek(4096 * 2);
            f.write(QByteArray(4096 * 6, 0));
        }
    } else if (kind == "noconsulta") {
        QVERIFY(sql(datos, "CREATE TABLE OTRA (x)"));
    } else if (kind == "view") {
        QVERIFY(sql(datos, "CREATE TABLE T (x); CREATE VIEW CONSULTA AS SELECT x FROM T"));
    } else if (kind == "missingcolumn") {
        QVERIFY(sql(datos, columnsSql("INTEGER PRIMARY KEY", "TEXT", "Honorarios")));
    } else if (kind == "extracolumn" || kind == "numeric" || kind == "oddindice") {
        const QByteArray create = kind == "extracolumn" ? columnsSql("INTEGER PRIMARY KEY", "TEXT", {}, "Extra TEXT")
                                  : kind == "numeric"   ? columnsSql("NUMERIC", "NUMERIC")
                                                        : columnsSql("TEXT", "TEXT");
        QVERIFY(sql(datos, create));
        // The TEXT key accepts 'x7' and NULL, which an INTEGER PRIMARY KEY would refuse or
        // replace, and keeps -4 as the text '-4'. In the other rows a NUMERIC Edad turns '007'
        // into 7 and '1e3' into 1000, while a TEXT one keeps them as written.
        const QByteArray rows = kind == "oddindice"
            ? "INSERT INTO CONSULTA (\"Índice\", Apellido1) VALUES ('x7', 'A'), (-4, 'B'), (NULL, 'C')"
            : "INSERT INTO CONSULTA (Apellido1, Edad) VALUES ('A', '007'), ('B', '1e3'), ('C', '12')";
        QVERIFY(sql(datos, rows));
    } else if (kind == "donly") {
        store::createDemoDatabase(env->path(QStringLiteral("D.dat")), 12, 2);
    } else if (kind == "killedcompaction") {
        // What a kill during the compaction leaves: the database under its other
        // name, and the engine's copy, half written, with the journal of its last step.
        store::createDemoDatabase(env->path(QStringLiteral("D.dat")), 12, 2);
        const QString copy = env->path(QStringLiteral(".Datos.dat.k3Lm9Q"));
        store::createDemoDatabase(copy, 12, 2);
        // The order matters: the writer needs a sound copy to leave a journal, so the copy is cut
        // in half only afterwards.
        killedWhileWriting(copy);
        QVERIFY(QFile::exists(copy + QStringLiteral("-journal")));
        QFile half(copy);
        QVERIFY(half.open(QIODevice::ReadWrite) && half.resize(half.size() / 2));
    } else if (kind == "dandsound") {
        store::createDemoDatabase(datos, 12, 2);
        store::createDemoDatabase(env->path(QStringLiteral("D.dat")), 7, 2);
    } else if (kind == "sizelimit") {
        // The compacted copy cannot grow past a tenth of the database.
        store::createDemoDatabase(datos, 200, 3, 2000);
    } else if (kind == "hotjournal" || kind == "hotjournalro") {
        store::createDemoDatabase(datos, 12, 2);
        killedWhileWriting(datos);
        QVERIFY(QFile::exists(datos + QStringLiteral("-journal")));
        // Write permission goes last, since the killed writer had to change the file first.
        if (kind == "hotjournalro")
            QVERIFY(QFile::setPermissions(datos, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (kind == "wal" || kind == "walro") {
        // 500 histories, half deleted, 100 added in WAL mode with no checkpoint; the
        // writer is killed so that the log stays beside the file.
        store::createDemoDatabase(datos, 20, 2);
        const pid_t pid = ::fork();
        if (pid == 0) {
            store::SqliteConnection db;
            db.open(QFile::encodeName(datos), false);
            // With automatic checkpoints off, the changes stay in the log. A normal close would
            // copy them into the file and delete the log, hence the kill. The recursion yields 1
            // to 100, so the new keys are 101 to 200 and miss the ten that remain.
            db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                    "DELETE FROM CONSULTA WHERE \"Índice\" > 10; "
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                    "INSERT INTO CONSULTA (\"Índice\", Apellido1) SELECT 100 + i, 'Nuevo' FROM n;");
            ::raise(SIGKILL);
        }
        ::waitpid(pid, nullptr, 0);
        QVERIFY(QFileInfo(datos + QStringLiteral("-wal")).size() > 0);
        if (kind == "walro")
            QVERIFY(QFile::setPermissions(datos, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (kind == "symlink") {
        target = elsewhere.filePath(QStringLiteral("consulta.db"));
        store::createDemoDatabase(target, 24, 2);
        // Deleting half of the 24 histories leaves free space, so compaction has something to
        // remove and the file's hash must change.
        QVERIFY(sql(target, "DELETE FROM CONSULTA WHERE \"Índice\" > 12"));
        QVERIFY(QFile::link(target, datos));
    } else {
        // Common base for the locked, read-only and disk full rows; the read-only folder is closed
        // further down, after the hash.
        store::createDemoDatabase(datos, 12, 2);
        if (kind == "locked")
            locker = holdExclusive(datos);
        else if (kind == "rofile")
            QVERIFY(QFile::setPermissions(datos, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        else if (kind == "diskfull")
            env->files.fail(TestFiles::Step::Compact);
    }
    // Taken after all preparation and before the program starts, so a difference can only come
    // from start-up. The locked file can be read too: SQLite's locks on Unix are advisory.
    const QByteArray before = hashOf(target);
    if (kind == "rofolder")
        QVERIFY(QFile::setPermissions(env->folder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    rlimit sizeLimit {};
    ::getrlimit(RLIMIT_FSIZE, &sizeLimit);
    // The limit holds for the whole process, so the old value is kept and put back once start-up
    // is over.
    const rlimit noLimit = sizeLimit;
    if (kind == "sizelimit") {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without privileges.
        sizeLimit.rlim_cur = rlim_t(QFileInfo(datos).size() / 10);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &sizeLimit), 0);
    }
    app::startProgram();
    // Start-up finishes in one of two ways, an exit code or a visible history form, and either
    // ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(env->endedWith.has_value() || form2Shown(), 20000);
    // A little longer in the event loop, so that a late second message or a form shown after the
    // end is caught too.
    QTest::qWait(50);
    ::setrlimit(RLIMIT_FSIZE, &noLimit);

    if (kind == "rofolder")
        QFile::setPermissions(env->folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The lock has to go before the histories are counted, or the count would meet the locked file
    // and give -1.
    if (locker > 0) {
        ::kill(locker, SIGKILL);
        ::waitpid(locker, nullptr, 0);
    }

    const QStringList prompts = env->messages.prompts();
    if (told.isEmpty()) {
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join('\n')));
    } else {
        // Checked first, since the lines below read prompts[0].
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].contains(told), qPrintable(prompts[0]));
        // The working name of the set-aside database must stay out of the message. Datos.dat does
        // not trip this check, as it does not contain "D.dat".
        QVERIFY2(!prompts[0].contains(QLatin1String("D.dat")), qPrintable(prompts[0]));
        QVERIFY2(prompts[0].count(QLatin1Char('\n')) <= 8, qPrintable(prompts[0]));
    }
    if (outcome == "ends") {
        QCOMPARE(env->endedWith, std::optional<int>(1));
        QVERIFY(!form2Shown());
        // Each "ends" row expects a message, so prompts[0] exists here. The missing file and the
        // folder are exempt from naming the full path.
        if (!told.contains(QLatin1String("not found")) && !kind.startsWith(QLatin1String("folder")))
            QVERIFY2(prompts[0].contains(QDir::toNativeSeparators(datos)), qPrintable(prompts[0])); // where it is kept
    } else {
        QVERIFY(!env->endedWith);
        QVERIFY(form2Shown());
        store::DataSource& source = history::historyForm()->dataControl()->source();
        QCOMPARE(source.rowSet().count(), histories);
        // A read-only start must show the same rows but refuse changes; a normal one must allow
        // them.
        QCOMPARE(source.rowSet().isUpdatable(), outcome == "opens");
    }
    if (untouched)
        QCOMPARE(hashOf(target), before);
    // Either place will do: the best file in the folder or the target itself. More histories than
    // expected also pass, as only a loss matters here.
    if (histories >= 0)
        QVERIFY(keptHistories(env->folder()) >= histories || countIn(target) >= histories);
    if (kind == "symlink") {
        // Compaction must not replace the link with an ordinary file: it still has to be a link
        // and lead to the same target.
        QVERIFY(QFileInfo(datos).isSymLink());
        QCOMPARE(QFileInfo(datos).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
        QVERIFY(hashOf(target) != before); // compacted where it lies
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"consulta.db"});
    }
    // Hidden files are listed as well, because the half-written copy starts with a dot. Only the
    // database and the lock file may remain.
    if (kind == "donly" || kind == "killedcompaction") // put right: nothing of the interrupted start is left
        QCOMPARE(QDir(env->folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"Datos.dat", "Tavolmera.lock"}));
    if (kind == "walro")
        QVERIFY(QFile::exists(datos + QStringLiteral("-wal"))); // never separated from its log
    env.reset();
}

void StartupFilesTest::historyFormWaitsForMessagesAndCompaction()
{
    // A leftover copy's message left open past the three seconds: the history form
    // comes only after it is answered and the compaction has ended.
    env = std::make_unique<TestEnvironment>(12);
    store::createDemoDatabase(env->path(QStringLiteral("D.dat")), 7, 2);
    bool shownUnderMessage = false;
    // Runs while the message is open. qWait keeps the event loop turning for 3.5 seconds, so a
    // timer of three seconds would fire and load the form, and the flag would record it.
    env->messages.onShow = [&](const testsupport::ShownMessage&) {
        QTest::qWait(3500);
        shownUnderMessage = app::Forms::loaded(app::FormId::History) != nullptr;
    };
    app::startProgram();
    QVERIFY(!shownUnderMessage);
    QTRY_VERIFY_WITH_TIMEOUT(form2Shown(), 10000);
    // Also proves that the handler ran; without a message the flag would have stayed false for no
    // reason.
    QCOMPARE(env->messages.shown.size(), 1);
    QVERIFY(!QFile::exists(env->path(QStringLiteral("D.dat"))));
    // The form works on the compacted file: a change is stored.
    store::RowSet& rows = history::historyForm()->dataControl()->source().rowSet();
    QVERIFY(rows.isUpdatable());
    rows.edit();
    rows.setField(QStringLiteral("Nombre"), QStringLiteral("Cambiado"));
    rows.update();
    // Still 12: the edit changed an existing history and added none, and the 7 of the leftover
    // copy were not mixed in.
    QCOMPARE(store::countHistories(env->path(kDatos)), 12);
    env.reset();
}

void StartupFilesTest::refusedSecondCopyOpensNothing()
{
    env = std::make_unique<TestEnvironment>(12);
    const int other = ::open(QFile::encodeName(env->path(QStringLiteral("Tavolmera.lock"))).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(other >= 0);
    // flock belongs to the open file description, so this descriptor conflicts with one the
    // program opens itself, even in the same process. It must stay open until start-up has been
    // refused.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    env->messages.onShow = [](const testsupport::ShownMessage&) { QTest::qWait(3500); };
    app::startProgram();
    QTest::qWait(300);
    ::close(other);
    QCOMPARE(env->messages.prompts(), QStringList{QStringLiteral("Tavolmera is already running.")});
    // A second copy ends with 0, unlike the 1 of an unusable database.
    QCOMPARE(env->endedWith, std::optional<int>(0));
    QVERIFY(!app::Forms::loaded(app::FormId::History));
    env.reset();
}

// Provides the QApplication that the forms need. The moc include follows because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(StartupFilesTest)
#include "tst_startup_files.moc"
