// Database files: making new ones (empty and made-up), opening files made by other
// means, checking and counting, compaction into a new file, the companion command,
// and what survives a process killed at the worst moment.

#include "tests/store/StoreFixture.h"

#include "store/core/Database.h"
#include "store/core/Position.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixture::Row;
using fixture::Source;
using store::StoreError;

using testsupport::errorOf;

namespace {

// An unreadable or missing file gives an empty array rather than an error, so a source that never
// existed compares equal before and after a call.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mask 07777 drops the file type bits that st_mode also carries, so the result can be compared
// directly with an octal mode such as 0640.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Every history of a file, every field, in row id order.
QList<store::HistoryRecord> allHistories(const QString& path)
{
    // Reads through the store's own row set, not raw SQL, so two files compare equal when the
    // store would show the same histories, even if their bytes differ.
    Source src(path);
    QList<store::HistoryRecord> out;
    for (src.rs().moveFirst(); !src.rs().afterLast(); src.rs().moveNext())
        out << src.rs().currentRecord();
    return out;
}

// Runs body in a child process that ends by SIGKILL; true when it was killed so.
bool inChildKilled(const std::function<void()>& body)
{
    // The child works on a copy of the parent's memory: body can read what it captured by
    // reference, but nothing it assigns comes back. The parent learns the outcome from the file
    // and from how the child ended.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // No exception may leave this branch, or the child would unwind into the test runner and
        // carry on as a second copy of it. _exit ends the process without running exit handlers or
        // flushing buffers inherited from the parent.
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::raise(SIGKILL);
        ::_exit(4);
    }
    // Waiting here both reaps the child and makes sure it is gone, with its file locks released,
    // before the caller opens the same database.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code of 3 or 4, or death by another signal such as a segmentation fault, counts as
    // false, so a body that failed early is not taken for the intended kill.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Leaves the file with a hot journal: a transaction that rewrote every history was
// under way, its pages partly written, when its process was killed.
bool leaveHotJournal(const QString& path)
{
    return inChildKilled([&] {
        // The connection is opened after the fork, inside the child, because an SQLite connection
        // must not be carried across a fork.
        store::SqliteConnection db;
        db.open(QFile::encodeName(path), false);
        // With room for two pages in its cache, SQLite has to write changed pages to the database
        // file before COMMIT, and it syncs the journal before it does so. Each Anamnesis grows to
        // 6000 characters (3000 random bytes in hex), which forces this soon. With a large cache
        // the changes might stay in memory and leave nothing to roll back.
        db.exec("PRAGMA cache_size = 2; BEGIN; UPDATE CONSULTA SET Anamnesis = hex(randomblob(3000)), "
                "Apellido1 = 'Half-written';");
        ::raise(SIGKILL); // before COMMIT, and before the connection could roll back
    });
}

} // namespace

// Qt Test finds the private slots by name and runs them in declaration order, calling init()
// before each test function and again before each of its data rows. A slot ending in _data
// supplies the rows for the slot named without that ending, so the two must be renamed together.
class TestCompaction : public QObject {
    Q_OBJECT
private slots:
    void init();

    void createDatabaseLaysOutTheTable();
    void createRefusesAnExistingFile();
    void demoDatabase();
    void demoDatabaseSameSeedSameHistories();

    void fileMadeByHandWithTextFields();
    void fileWithOtherColumnsAndOrder();
    void fileWithNamesSpelledOtherwise();
    void autoincrementNumberNeverComesBack();

    void checkDatabase_data();
    void checkDatabase();
    void checkRollsBackHotJournal();
    void countHistories();

    void compactionCopiesEverything();
    void compactionKeepsHighWaterFromFileWithoutRecord();
    void compactionKeepsPermissions_data();
    void compactionKeepsPermissions();
    void compactionNeverOverwrites();
    void compactionFailuresLeaveNothing_data();
    void compactionFailuresLeaveNothing();
    void compactionShrinksTheFile();
    void compactionAfterCrash();
    void compactionOfACompactedFile_data();
    void compactionOfACompactedFile();

    void updateThatReturnedSurvivesKill();
    void deleteThatReturnedSurvivesKill();

    void newdbCommand();

private:
    // Held by pointer so that init() can replace it; destroying a QTemporaryDir deletes the folder
    // and all it contains.
    std::unique_ptr<QTemporaryDir> dir_;
    // The database most tests work on. It is just a name until a test creates the file.
    QString path_;
};

// Gives each test and each data row an empty folder of its own, which is what lets the tests
// compare the complete folder listing. Assigning the new folder removes the previous one.
void TestCompaction::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
}

void TestCompaction::createDatabaseLaysOutTheTable()
{
    store::createDatabase(path_);
    // The listing must hold the database alone: a leftover journal or temporary file would show up
    // here.
    QCOMPARE(fixture::folderEntries(dir_->path()), QStringList({"Datos.dat"}));
    store::SqliteConnection db;
    QCOMPARE(db.open(QFile::encodeName(path_), true), SQLITE_OK);
    // Asks SQLite itself for the layout instead of going through the store's reader. In pk, 0
    // means not part of the primary key and 1 means its first column; INTEGER together with 1
    // makes Índice another name for the row id.
    store::SqlStatement st = db.prepare("SELECT name, type, pk FROM pragma_table_info('CONSULTA')");
    QVERIFY(st);
    QStringList columns;
    while (st.stepCode() == SQLITE_ROW)
        columns << QStringLiteral("%1 %2 %3").arg(st.string(0), st.string(1)).arg(st.int64(2));
    // Name, type and primary key of each column, in order.
    const QStringList expected = {
        QStringLiteral("Índice INTEGER 1"),      QStringLiteral("Apellido1 TEXT 0"),
        QStringLiteral("Apellido2 TEXT 0"),      QStringLiteral("Nombre TEXT 0"),
        QStringLiteral("Edad TEXT 0"),           QStringLiteral("EC TEXT 0"),
        QStringLiteral("Fecha TEXT 0"),          QStringLiteral("Dirección TEXT 0"),
        QStringLiteral("CP TEXT 0"),             QStringLiteral("Teléfono TEXT 0"),
        QStringLiteral("Población TEXT 0"),      QStringLiteral("Profesión TEXT 0"),
        QStringLiteral("Compañía TEXT 0"),       QStringLiteral("Antecedentes TEXT 0"),
        QStringLiteral("Tóxicos TEXT 0"),        QStringLiteral("Anamnesis TEXT 0"),
        QStringLiteral("Exploración TEXT 0"),    QStringLiteral("Exp solic TEXT 0"),
        QStringLiteral("Diagnóstico TEXT 0"),    QStringLiteral("Tratamiento TEXT 0"),
        QStringLiteral("Evolución TEXT 0"),      QStringLiteral("Honorarios TEXT 0"),
        QStringLiteral("Observaciones TEXT 0"),
    };
    // Comparing the lists whole checks the order of the columns as well as their names and types.
    QCOMPARE(columns, expected);
    Source src(path_);
    // An empty table is a valid state: the caption counts from 0 and the row set still accepts
    // changes.
    QCOMPARE(store::positionCaption(src.rs()), QStringLiteral("History 0 of 0"));
    QVERIFY(src.rs().isUpdatable());
}

void TestCompaction::createRefusesAnExistingFile()
{
    fixture::makeNumbered(path_, 3);
    const QByteArray before = fileBytes(path_);
    // errorOf hands back the text of the error raised by the call, and an empty text means that
    // none was raised. The refusal has to name the file.
    const QString msg = errorOf([&] { store::createDatabase(path_); });
    QVERIFY2(msg.contains(path_) && msg.contains(QLatin1String("already exists")), qPrintable(msg));
    QVERIFY(!errorOf([&] { store::createDemoDatabase(path_, 5); }).isEmpty());
    QCOMPARE(fileBytes(path_), before);
    QCOMPARE(fixture::folderEntries(dir_->path()), QStringList({"Datos.dat"}));
    // A missing folder is an error too; it is not created on the way.
    QVERIFY(!errorOf([&] { store::createDatabase(dir_->filePath(QStringLiteral("no/such/folder/x.dat"))); }).isEmpty());
}

void TestCompaction::demoDatabase()
{
    // Asks for 300 histories with seed 7 and about 1200 bytes of clinical text each. The fixed
    // seed keeps the tallies below the same from run to run.
    store::createDemoDatabase(path_, 300, 7, 1200);
    QCOMPARE(store::countHistories(path_), 300);
    QCOMPARE(store::checkDatabase(path_).message(), QString());
    const QList<store::HistoryRecord> all = allHistories(path_);
    QCOMPARE(all.size(), 300);
    const QSet<QString> statuses{"Sing", "Mar", "Sep", "Div", "Wid"};
    int noSecondSurname = 0, otherStatus = 0, accented = 0, multiLine = 0;
    qint64 clinical = 0;
    // Month, day and four-digit year, as in 02/28/1999. The pattern checks the form and not the
    // calendar, so 02/31/1999 would match as well.
    const QRegularExpression date(QStringLiteral("^(0[1-9]|1[0-2])/(0[1-9]|[12][0-9]|3[01])/(19|20)[0-9]{2}$"));
    for (int i = 0; i < all.size(); ++i) {
        const store::HistoryRecord& h = all.at(i);
        // Índice must run from 1 with no gaps in row order: the history at position 0 has number
        // 1, the one at 299 has 300.
        QCOMPARE(h[0].text(), QString::number(i + 1));
        QVERIFY(!h[1].text().isEmpty() && !h[3].text().isEmpty());
        noSecondSurname += h[2].text().isEmpty();
        otherStatus += !statuses.contains(h[5].text());
        QVERIFY2(date.match(h[6].text()).hasMatch(), qPrintable(h[6].text()));
        // Two ways to count as accented: a character outside Latin-1 does not survive the round
        // trip through toLatin1, while the Spanish letters do survive it and need the explicit
        // list.
        if (h[1].text() != QString::fromLatin1(h[1].text().toLatin1()) || h[1].text().contains(QRegularExpression(QStringLiteral("[áéíóúÁÉÍÓÚñÑ]"))))
            ++accented;
        multiLine += h[15].text().contains(QLatin1String("\r\n"));
        // Finds a line feed whose preceding character is not a carriage return, so line breaks
        // within the text have to be CR LF pairs.
        QVERIFY(!h[15].text().contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        // Fields 17 and 18 are Exp solic and Diagnóstico, which are held to 255 characters, unlike
        // the longer clinical texts.
        QVERIFY(h[17].text().size() <= 255 && h[18].text().size() <= 255);
        // Fields 13 to 22 run from Antecedentes to Observaciones; 21 is Honorarios, which is not
        // clinical text. The size is taken in UTF-8 bytes, so an accented letter counts as two.
        for (int f = 13; f <= 22; ++f)
            if (f != 21)
                clinical += h[std::size_t(f)].text().toUtf8().size();
    }
    // The tallies are checked against wide ranges, not exact values: some histories must lack a
    // second surname, but fewer than a third of the 300.
    QVERIFY(noSecondSurname > 0 && noSecondSurname < 100);
    QVERIFY(otherStatus > 0 && otherStatus < 40);
    QVERIFY(accented > 50);
    QVERIFY(multiLine > 200);
    // A total of 360000 bytes would give exactly 1200 per history; anything between 800 and 1800
    // passes.
    const double perHistory = double(clinical) / 300;
    QVERIFY2(perHistory > 800 && perHistory < 1800, qPrintable(QString::number(perHistory)));
    // The store's record of the highest Índice: the next new history is 301.
    Source src(path_);
    // The number is given by addNew itself, before any update, so it can be read without saving
    // the history.
    src.rs().addNew();
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("301"));
}

void TestCompaction::demoDatabaseSameSeedSameHistories()
{
    const QString a = dir_->filePath(QStringLiteral("a.dat"));
    const QString b = dir_->filePath(QStringLiteral("b.dat"));
    const QString c = dir_->filePath(QStringLiteral("c.dat"));
    store::createDemoDatabase(a, 40, 3);
    store::createDemoDatabase(b, 40, 3);
    store::createDemoDatabase(c, 40, 4);
    // Compares histories, not file bytes: the seed promises the same content in each field. The
    // third file differs in its seed alone, which shows that the seed has an effect.
    QCOMPARE(allHistories(a), allHistories(b));
    QVERIFY(allHistories(a) != allHistories(c));
    // Zero is a valid count and makes a database with the table and no rows.
    store::createDemoDatabase(dir_->filePath(QStringLiteral("none.dat")), 0);
    QCOMPARE(store::countHistories(dir_->filePath(QStringLiteral("none.dat"))), 0);
}

void TestCompaction::fileMadeByHandWithTextFields()
{
    // As the sqlite3 shell would make it: every field TEXT, no key, no table of the store's.
    QVERIFY(testsupport::execSql(path_, fixture::tableSql(QStringLiteral("TEXT"))));
    QVERIFY(fixture::insertRows(path_, {{{QStringLiteral("Índice"), QStringLiteral("3")}, {QStringLiteral("Apellido1"), QStringLiteral("Uno")}},
                                        {{QStringLiteral("Índice"), QStringLiteral("17")}, {QStringLiteral("Apellido1"), QStringLiteral("Dos")}},
                                        {{QStringLiteral("Índice"), QStringLiteral("x9")}, {QStringLiteral("Apellido1"), QStringLiteral("Tres")}}}));
    // A file without a key and with text in Índice is still sound, even though one of its values,
    // x9, is not a number.
    QCOMPARE(store::checkDatabase(path_).message(), QString());
    Source src(path_);
    QCOMPARE(store::positionCaption(src.rs()), QStringLiteral("History 1 of 3"));
    QCOMPARE(fixture::column(src.rs(), QStringLiteral("Apellido1")), QStringList({"Uno", "Dos", "Tres"}));
    src.rs().addNew();
    // The highest number is sought among values stored as text: 3 and 17 count, x9 does not, so
    // the next one is 18.
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("18"));
    src.rs().setField(QStringLiteral("Apellido1"), QStringLiteral("Cuatro"));
    src.rs().update();
    QCOMPARE(store::positionCaption(src.rs()), QStringLiteral("History 4 of 4"));
    // The new number is stored as text, as the column's type asks, and not as an integer beside
    // the older text values.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Índice"), 4), qMakePair(QStringLiteral("text"), QStringLiteral("18")));
    // Removing history 18 leaves 17 as the highest in the table, yet the next number is 19. The
    // store has to remember numbers given, not just look for the highest one present.
    src.rs().remove();
    src.rs().addNew();
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("19"));
}

void TestCompaction::fileWithOtherColumnsAndOrder()
{
    // Builds a table that differs in every way the store has to tolerate: a foreign column before
    // and after the known ones, the 23 fields in reverse, and no declared types.
    QStringList cols{QStringLiteral("Extra TEXT DEFAULT 'kept'")};
    const QStringList& names = testsupport::historyColumns();
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        cols << QLatin1Char('"') + *it + QLatin1Char('"'); // no types at all
    cols << QStringLiteral("Otro INTEGER");
    QVERIFY(testsupport::execSql(path_, QStringLiteral("CREATE TABLE CONSULTA (%1)").arg(cols.join(QStringLiteral(", ")))));
    // Another table and an index stand beside CONSULTA, so the file also holds objects that the
    // store did not make.
    QVERIFY(testsupport::execSql(path_, QStringLiteral("CREATE TABLE OTRA (y); CREATE INDEX ix ON CONSULTA(Nombre)")));
    QVERIFY(fixture::insertRows(path_, {{{QStringLiteral("Nombre"), QStringLiteral("Eva")},
                                         {QStringLiteral("Índice"), qint64(5)},
                                         {QStringLiteral("Apellido1"), QStringLiteral("Ruiz")},
                                         {QStringLiteral("Otro"), qint64(42)}}}));
    Source src(path_);
    // By position in the table's column order of the 23 fields, whatever the file's order.
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("5"));
    // Apellido1 is field 1 to callers although it stands near the end of this table, so positions
    // must be mapped by name and not taken from SQLite's column order.
    QCOMPARE(src.rs().field(1).text(), QStringLiteral("Ruiz"));
    QCOMPARE(src.rs().field(3).text(), QStringLiteral("Eva"));
    src.rs().addNew();
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("6"));
    src.rs().setField(3, QStringLiteral("Ana"));
    src.rs().update();
    // After update() the row set stands on the history just added, so this edit changes Ana and
    // not Eva; the sorted list below, Gil before Ruiz, confirms it.
    src.rs().edit();
    src.rs().setField(1, QStringLiteral("Gil"));
    src.rs().update();
    // Row 2 was added through the store, which does not know Extra, so the column's own default
    // has to apply. Row 1 keeps its 42 in Otro.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Extra"), 2).second, QStringLiteral("kept"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Otro"), 1).second, QStringLiteral("42"));
    src.ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre ASC;"));
    src.ds.refresh();
    QCOMPARE(fixture::column(src.ds.rowSet(), QStringLiteral("Apellido1")), QStringList({"Gil", "Ruiz"}));
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    // Columns unknown to the store must come through compaction with their values.
    store::CompactDatabase(path_, copy);
    QCOMPARE(fixture::rawValue(copy, QStringLiteral("Extra"), 2).second, QStringLiteral("kept"));
}

void TestCompaction::fileWithNamesSpelledOtherwise()
{
    // Names in another letter case, and Índice written with a combining accent.
    QString sql = fixture::tableSql(QStringLiteral("INTEGER PRIMARY KEY"));
    sql.replace(QStringLiteral("\"Apellido1\""), QStringLiteral("\"APELLIDO1\""));
    // The bytes CC 81 are the combining acute accent after a plain I. It looks the same as the
    // single letter Í, but SQLite compares names by their bytes, apart from ASCII letter case, so
    // the store has to match the two spellings itself.
    sql.replace(QStringLiteral("\"Índice\""), QLatin1Char('"') + QString::fromUtf8("I\xCC\x81ndice") + QLatin1Char('"'));
    QVERIFY(testsupport::execSql(path_, sql));
    QVERIFY(testsupport::execSql(path_, QStringLiteral("INSERT INTO CONSULTA (APELLIDO1, Nombre) VALUES ('Soto', 'Luz')")));
    // The query uses the usual spellings throughout, in the filter and in the ordering, so both
    // have to be translated to the names in the file. Like 'So*' takes the asterisk as its
    // wildcard and finds Soto.
    Source src(path_, QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'So*' ORDER BY CONSULTA.Índice DESC;"));
    QCOMPARE(src.rs().count(), 1);
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("1"));
    QCOMPARE(src.rs().field(QStringLiteral("Apellido1")).text(), QStringLiteral("Soto"));
}

void TestCompaction::autoincrementNumberNeverComesBack()
{
    // Made elsewhere with AUTOINCREMENT; the last history deleted outside the program,
    // so that only sqlite_sequence still knows number 3 was given.
    QString sql = fixture::tableSql(QStringLiteral("INTEGER PRIMARY KEY"));
    // AUTOINCREMENT makes SQLite keep the highest row id given in sqlite_sequence, where it stays
    // at 3 after history 3 is deleted.
    sql.replace(QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    QVERIFY(testsupport::execSql(path_, sql));
    QVERIFY(testsupport::execSql(path_, QStringLiteral("INSERT INTO CONSULTA (Apellido1) VALUES ('Uno'), ('Dos'), ('Tres');"
                                                   "DELETE FROM CONSULTA WHERE \"Índice\" = 3")));
    {
        Source src(path_);
        QCOMPARE(src.rs().count(), 2);
        src.rs().addNew();
        // Two histories remain, numbered 1 and 2, so counting from the table alone would hand out
        // 3 again.
        QCOMPARE(src.rs().field(0).text(), QStringLiteral("4"));
        // Drops the history that was begun, and the end of the block closes the file before plain
        // SQL changes it.
        src.rs().cancelUpdate();
    }
    // The compacted copy keeps the number too, whichever mark is the highest.
    QVERIFY(testsupport::execSql(path_, QStringLiteral("UPDATE sqlite_sequence SET seq = 40 WHERE name = 'CONSULTA'")));
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    Source again(copy);
    again.rs().addNew();
    // The raised mark of 40 is far above any number in the table or given by the store so far, so
    // 41 can come from sqlite_sequence alone.
    QCOMPARE(again.rs().field(0).text(), QStringLiteral("41"));
}

void TestCompaction::checkDatabase_data()
{
    QTest::addColumn<QString>("kind");
    // A piece of the expected message, searched for within it, not compared whole.
    QTest::addColumn<QString>("reason"); // empty: sound
    QTest::newRow("sound") << "sound" << "";
    QTest::newRow("missing") << "missing" << "does not exist";
    QTest::newRow("garbage") << "garbage" << "damaged or is not a database";
    QTest::newRow("truncated") << "truncated" << "damaged";
    QTest::newRow("no table") << "notable" << "has no table CONSULTA";
    QTest::newRow("no field") << "nofield" << "has no field \"Observaciones\"";
}

void TestCompaction::checkDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == QLatin1String("sound") || kind == QLatin1String("truncated"))
        store::createDemoDatabase(path_, 200, 1, 2000);
    // Cutting the file in half keeps its first page, so it still begins like a database. The
    // damage has to be found by looking further than the header.
    if (kind == QLatin1String("truncated"))
        QVERIFY(::truncate(QFile::encodeName(path_).constData(), QFileInfo(path_).size() / 2) == 0);
    if (kind == QLatin1String("garbage")) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(10000, '\x7f'));
    }
    if (kind == QLatin1String("notable"))
        QVERIFY(testsupport::execSql(path_, QStringLiteral("CREATE TABLE X (a)")));
    if (kind == QLatin1String("nofield")) {
        QString sql = fixture::tableSql(QStringLiteral("INTEGER PRIMARY KEY"));
        // The replaced text must match what tableSql writes, comma and space included; otherwise
        // the field would stay and this row would fail on its verdict.
        sql.replace(QStringLiteral(", \"Observaciones\" TEXT"), QString());
        QVERIFY(testsupport::execSql(path_, sql));
    }
    // The check returns its finding instead of throwing it, and an empty message means sound.
    const QString verdict = store::checkDatabase(path_).message();
    if (reason.isEmpty()) {
        QCOMPARE(verdict, QString());
    } else {
        QVERIFY2(verdict.contains(reason) && verdict.contains(path_), qPrintable(verdict));
    }
    // Checking a missing file must not create it, which opening a path with SQLite can do.
    QCOMPARE(QFile::exists(path_), kind != QLatin1String("missing"));
}

void TestCompaction::checkRollsBackHotJournal()
{
    store::createDemoDatabase(path_, 100, 1, 500);
    const QList<store::HistoryRecord> before = allHistories(path_);
    QVERIFY(leaveHotJournal(path_));
    // Confirms the setup: without a journal on disk the rest would pass without any recovery
    // having taken place.
    QVERIFY(QFile::exists(path_ + QStringLiteral("-journal")));
    QCOMPARE(store::checkDatabase(path_).message(), QString());
    // Checking is enough to recover the file: SQLite rolls the half-written pages back from the
    // journal on first access and then removes it. The histories must equal those read before the
    // crash.
    QVERIFY(!QFile::exists(path_ + QStringLiteral("-journal")));
    QCOMPARE(allHistories(path_), before);
}

void TestCompaction::countHistories()
{
    fixture::makeNumbered(path_, 12);
    QCOMPARE(store::countHistories(path_), 12);
    const QString missing = dir_->filePath(QStringLiteral("missing.dat"));
    const QString msg = errorOf([&] { store::countHistories(missing); });
    // The message is compared whole here, and the failed count must not leave a new empty file
    // behind.
    QCOMPARE(msg, QStringLiteral("The database file \"%1\" does not exist.").arg(missing));
    QVERIFY(!QFile::exists(missing));
}

void TestCompaction::compactionCopiesEverything()
{
    store::createDemoDatabase(path_, 150, 2, 800);
    {
        Source src(path_);
        // One removal from the middle and one at the end leave 148 of 150, so the copy has to cope
        // both with a gap and with a highest number no longer in the table.
        src.rs().setPosition(10);
        src.rs().remove();
        src.rs().moveLast();
        src.rs().remove(); // 150, the highest
        src.rs().movePrevious();
        src.rs().edit();
        // Holds a CR LF pair, accented letters and an emoji that takes two UTF-16 units, to show
        // that text is copied unaltered.
        src.rs().setField(QStringLiteral("Observaciones"), QStringLiteral("línea 1\r\nlínea 2 😀"));
        src.rs().update();
    }
    const QByteArray sourceBytes = fileBytes(path_);
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    QCOMPARE(fileBytes(path_), sourceBytes); // the source is untouched
    QCOMPARE(fixture::folderEntries(dir_->path()), QStringList({"D.dat", "Datos.dat"}));
    QCOMPARE(store::countHistories(copy), 148);
    QCOMPARE(store::checkDatabase(copy).message(), QString());
    QCOMPARE(allHistories(copy), allHistories(path_));
    Source again(copy);
    again.rs().addNew();
    // The highest number left in the table is 149, so 151 shows that the copy also took over the
    // record that 150 had been given.
    QCOMPARE(again.rs().field(0).text(), QStringLiteral("151"));
}

void TestCompaction::compactionKeepsHighWaterFromFileWithoutRecord()
{
    QVERIFY(testsupport::execSql(path_, fixture::tableSql(QStringLiteral("TEXT"))));
    // The higher number comes first, and as text "7" sorts after "20". Taking the last row or the
    // greatest text would both give 7, so the numbers must be compared as numbers.
    QVERIFY(fixture::insertRows(path_, {{{QStringLiteral("Índice"), QStringLiteral("20")}},
                                        {{QStringLiteral("Índice"), QStringLiteral("7")}}}));
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    // The copy records 20 itself: deleting that history there does not free its number.
    QVERIFY(testsupport::execSql(copy, QStringLiteral("DELETE FROM CONSULTA WHERE \"Índice\" = '20'")));
    Source src(copy);
    src.rs().addNew();
    // With 20 deleted the copy holds just history 7; without the recorded mark the next number
    // would be 8.
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("21"));
}

// Never wider than the source; nothing for others; the group's only when the source
// was shared with a group alone.
void TestCompaction::compactionKeepsPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kept");
    // In each row the first value is the source's mode and the second the one expected on the
    // copy. With 0644 the group loses its read permission because others had it too, which shows
    // that the file was not shared with a group alone; 0640 keeps it.
    QTest::newRow("0640") << 0640 << 0640;
    QTest::newRow("0660 shared with a group") << 0660 << 0660;
    QTest::newRow("0604") << 0604 << 0600;
    QTest::newRow("0644 as a umask left it") << 0644 << 0600;
    QTest::newRow("0444 read-only") << 0444 << 0400;
}

void TestCompaction::compactionKeepsPermissions()
{
    QFETCH(int, mode);
    QFETCH(int, kept);
    fixture::makeNumbered(path_, 5);
    // chmod sets the mode exactly, whereas a mode given when creating a file would be narrowed by
    // the umask.
    QVERIFY(::chmod(QFile::encodeName(path_).constData(), mode_t(mode)) == 0);
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    QCOMPARE(int(modeOf(copy)), kept);
    QCOMPARE(store::countHistories(copy), 5);
    Source src(copy);
    // The mask 0222 picks out the three write bits. For 0444 none is set, so the copy, at 0400,
    // must open as read-only; the other modes let the owner write.
    QCOMPARE(src.rs().isUpdatable(), (mode & 0222) != 0);
}

void TestCompaction::compactionNeverOverwrites()
{
    fixture::makeNumbered(path_, 5);
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    // The destination is a valid database with other content, so an overwrite would show in its
    // bytes, and a merge would too.
    fixture::makeNumbered(copy, 2);
    const QByteArray copyBytes = fileBytes(copy);
    const QByteArray sourceBytes = fileBytes(path_);
    const QString msg = errorOf([&] { store::CompactDatabase(path_, copy); });
    QVERIFY2(msg.contains(copy) && msg.contains(QLatin1String("already exists")), qPrintable(msg));
    QCOMPARE(fileBytes(copy), copyBytes);
    QCOMPARE(fileBytes(path_), sourceBytes);
    QCOMPARE(fixture::folderEntries(dir_->path()), QStringList({"D.dat", "Datos.dat"}));
    // Nor onto the source itself.
    QVERIFY(!errorOf([&] { store::CompactDatabase(path_, path_); }).isEmpty());
    QCOMPARE(fileBytes(path_), sourceBytes);
}

void TestCompaction::compactionFailuresLeaveNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("source missing") << "missing" << "does not exist";
    QTest::newRow("source garbage") << "garbage" << "damaged or is not a database";
    QTest::newRow("source without CONSULTA") << "notable" << "has no table CONSULTA";
    QTest::newRow("destination folder missing") << "nofolder" << "cannot be written";
    QTest::newRow("destination is a folder") << "folderdest" << "already exists";
}

void TestCompaction::compactionFailuresLeaveNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString destination = dir_->filePath(QStringLiteral("D.dat"));
    if (kind == QLatin1String("garbage")) {
        QFile f(path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'g'));
    } else if (kind == QLatin1String("notable")) {
        // In the first three kinds the source is at fault. The two kinds about the destination get
        // a sound source below, so that their failure can come from nowhere else.
        QVERIFY(testsupport::execSql(path_, QStringLiteral("CREATE TABLE X (a)")));
    } else if (kind != QLatin1String("missing")) {
        fixture::makeNumbered(path_, 3);
    }
    if (kind == QLatin1String("nofolder"))
        destination = dir_->filePath(QStringLiteral("absent/D.dat"));
    if (kind == QLatin1String("folderdest"))
        QVERIFY(QDir().mkpath(destination));
    // Taken after the setup, so the folder made for "folderdest" belongs to the expected listing
    // and anything the failed compaction leaves behind does not.
    const QStringList entries = fixture::folderEntries(dir_->path());
    const QByteArray sourceBytes = fileBytes(path_);
    const QString msg = errorOf([&] { store::CompactDatabase(path_, destination); });
    QVERIFY2(msg.contains(reason), qPrintable(msg));
    // Which path is named depends on the side that failed, so either one is accepted.
    QVERIFY2(msg.contains(path_) || msg.contains(destination), qPrintable(msg));
    QCOMPARE(fixture::folderEntries(dir_->path()), entries);
    QCOMPARE(fileBytes(path_), sourceBytes);
}

void TestCompaction::compactionShrinksTheFile()
{
    store::createDemoDatabase(path_, 400, 5, 3000);
    // The room another program freed (a table of its own, dropped) is given back. The
    // histories it erased are not: the record of changes keeps every value they had,
    // so that they can be brought back.
    QVERIFY(testsupport::execSql(path_, QStringLiteral("DELETE FROM CONSULTA WHERE \"Índice\" > 40; "
                                                       "CREATE TABLE Scratch AS SELECT * FROM TavolmeraChanges UNION ALL "
                                                       "SELECT * FROM TavolmeraChanges; "
                                                       "DROP TABLE Scratch")));
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    // A dropped table leaves its pages in the file for reuse. Scratch held the record of changes
    // twice over, so the copy without those pages must be less than half the size.
    QVERIFY(QFileInfo(copy).size() * 2 < QFileInfo(path_).size());
    QCOMPARE(store::countHistories(copy), 40);
    // Of 400 histories, those numbered above 40 were deleted, which makes 360. They were deleted
    // with plain SQL and must still be found in the copy's record of changes.
    QCOMPARE(store::Database::open(copy, true)->changeRecord()->erasedHistories().size(), std::size_t(360));
}

void TestCompaction::compactionAfterCrash()
{
    // A crash in the middle of a transaction: the copy holds the histories as they
    // were before it.
    store::createDemoDatabase(path_, 80, 1, 500);
    const QList<store::HistoryRecord> before = allHistories(path_);
    QVERIFY(leaveHotJournal(path_));
    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    QCOMPARE(allHistories(copy), before);
    // The source must read as before the crash too. Its bytes are not compared, because rolling
    // back the journal rewrites the file.
    QCOMPARE(allHistories(path_), before);
}

void TestCompaction::compactionOfACompactedFile_data()
{
    QTest::addColumn<QString>("since");
    QTest::newRow("untouched since") << "nothing";
    QTest::newRow("a history changed since") << "update";
    QTest::newRow("a history erased since") << "erase";
    QTest::newRow("a crash in the middle of a change since") << "crash";
}

// The start compacts a file the last start compacted: most often nothing was written
// in between, and sometimes a change was, or was cut short by a crash.
void TestCompaction::compactionOfACompactedFile()
{
    QFETCH(QString, since);
    const QString made = dir_->filePath(QStringLiteral("Made.dat"));
    store::createDemoDatabase(made, 120, 4, 1500);
    // The file under test is itself a product of compaction, which sets this apart from the tests
    // that start from a freshly made one.
    store::CompactDatabase(made, path_);
    QList<store::HistoryRecord> expected = allHistories(path_);
    if (since == QLatin1String("update") || since == QLatin1String("erase")) {
        Source src(path_);
        src.rs().setPosition(30);
        if (since == QLatin1String("update")) {
            src.rs().edit();
            src.rs().setField(QStringLiteral("Apellido1"), QStringLiteral("Changed since"));
            src.rs().update();
        } else {
            src.rs().remove();
        }
    } else if (since == QLatin1String("crash")) {
        QVERIFY(leaveHotJournal(path_));
    }
    // After a crash the file must not be read here: reading would roll back the journal, and
    // CompactDatabase would then meet a file already repaired. The histories read before the crash
    // serve as the expected ones instead.
    if (since != QLatin1String("crash"))
        expected = allHistories(path_);

    const QString copy = dir_->filePath(QStringLiteral("D.dat"));
    store::CompactDatabase(path_, copy);
    QCOMPARE(store::checkDatabase(copy).message(), QString());
    QCOMPARE(allHistories(copy), expected);
    // Erasing one history leaves 119 of 120; a change or a crash leaves the count as it was.
    QCOMPARE(store::countHistories(copy), since == QLatin1String("erase") ? 119 : 120);
    QCOMPARE(modeOf(copy), modeOf(path_));

    // And once more, from the copy nothing has written since: the same histories.
    const QString again = dir_->filePath(QStringLiteral("E.dat"));
    store::CompactDatabase(copy, again);
    QCOMPARE(allHistories(again), expected);
    // Compacting a compacted file again must not make it grow, as it would if each pass added
    // something to the record.
    QCOMPARE(QFileInfo(again).size(), QFileInfo(copy).size());
    Source next(again);
    next.rs().addNew();
    // The same number is expected in all four cases: the history erased was from the middle, so
    // 120 stays the highest given.
    QCOMPARE(next.rs().field(0).text(), QStringLiteral("121"));
}

void TestCompaction::updateThatReturnedSurvivesKill()
{
    fixture::makeNumbered(path_, 3);
    const QString text = QStringLiteral("Guardado antes de morir\r\nñ");
    // Covers both kinds of write, a new history and a change to an existing one, each finished by
    // its own update(). The row set is used entirely in the child, so the parent can see the
    // results in the file alone.
    QVERIFY(inChildKilled([&] {
        store::DataSource ds;
        ds.setDatabaseName(path_);
        ds.refresh();
        ds.rowSet().addNew();
        ds.rowSet().setField(QStringLiteral("Apellido1"), QStringLiteral("Nuevo"));
        ds.rowSet().setField(QStringLiteral("Evolución"), text);
        ds.rowSet().update();
        ds.rowSet().moveFirst();
        ds.rowSet().edit();
        ds.rowSet().setField(QStringLiteral("Nombre"), QStringLiteral("Cambiado"));
        ds.rowSet().update();
        // killed right after Update returned
    }));
    // A journal left here would mean that a transaction was still open, and the next reader would
    // undo it.
    QVERIFY(!QFile::exists(path_ + QStringLiteral("-journal")));
    QCOMPARE(store::checkDatabase(path_).message(), QString());
    Source src(path_);
    // Three histories were made and one was added. The new one has the highest number, so it is
    // found last.
    QCOMPARE(src.rs().count(), 4);
    QCOMPARE(src.rs().field(QStringLiteral("Nombre")).text(), QStringLiteral("Cambiado"));
    src.rs().moveLast();
    QCOMPARE(src.rs().field(QStringLiteral("Apellido1")).text(), QStringLiteral("Nuevo"));
    QCOMPARE(src.rs().field(QStringLiteral("Evolución")).text(), text);
}

void TestCompaction::deleteThatReturnedSurvivesKill()
{
    fixture::makeNumbered(path_, 3);
    QVERIFY(inChildKilled([&] {
        store::DataSource ds;
        ds.setDatabaseName(path_);
        ds.refresh();
        // Removes history 3 and then begins a new one, which is given number 4 and is never saved.
        ds.rowSet().moveLast();
        ds.rowSet().remove();
        ds.rowSet().addNew(); // the number given is recorded at once
    }));
    QCOMPARE(store::countHistories(path_), 2);
    Source src(path_);
    src.rs().addNew();
    // Number 4 was given but belongs to no saved history, so the count stays at 2 while the next
    // number is 5. Had the number been recorded at update(), 4 would come up again.
    QCOMPARE(src.rs().field(0).text(), QStringLiteral("5"));
}

void TestCompaction::newdbCommand()
{
    // The command is looked for beside the test program, and the test is skipped when it was not
    // built.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-newdb");
    if (!QFileInfo::exists(program))
        QSKIP("tavolmera-newdb is not built");
    // Runs the command to its end, for at most a minute, and returns its exit code. A crash is
    // reported as -1 so that it cannot pass for success; standard error is collected when the
    // caller asks for it.
    auto run = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString empty = dir_->filePath(QStringLiteral("empty.dat"));
    const QString demo = dir_->filePath(QStringLiteral("demo.dat"));
    QCOMPARE(run({empty}), 0);
    QCOMPARE(store::countHistories(empty), 0);
    QCOMPARE(run({demo, QStringLiteral("25")}), 0);
    QCOMPARE(store::countHistories(demo), 25);
    const QByteArray before = fileBytes(demo);
    QString err;
    // Both forms of the command, without and with a count, must refuse an existing file and leave
    // its bytes alone.
    QVERIFY(run({demo}, &err) != 0);
    QVERIFY2(err.contains(QLatin1String("already exists")), qPrintable(err));
    QVERIFY(run({demo, QStringLiteral("3")}) != 0);
    QCOMPARE(fileBytes(demo), before);
    QVERIFY(run({}, &err) != 0);
    QVERIFY(err.contains(QLatin1String("usage")));
    // A count that is no number, or a negative one, is rejected before anything is created, so
    // x.dat must not exist after either attempt.
    QVERIFY(run({dir_->filePath(QStringLiteral("x.dat")), QStringLiteral("many")}, &err) != 0);
    QVERIFY(err.contains(QLatin1String("usage")));
    QVERIFY(run({dir_->filePath(QStringLiteral("x.dat")), QStringLiteral("-4")}) != 0);
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.dat"))));
}

// Builds a main() with a QCoreApplication and no graphical interface; newdbCommand needs that
// object for applicationDirPath(). The .moc file is included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCompaction)
#include "tst_compaction.moc"
