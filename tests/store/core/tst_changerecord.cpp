// The record of changes: what each write leaves in it (the program's own, another
// program's), a history brought back and a version put back, what the chain check
// finds when the record was altered behind the program's back, and that the
// record survives the start's compaction.

#include "tests/store/StoreFixture.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/backup/Backups.h"
#include "store/sqlite/Compaction.h"

#include <QDateTime>

#include <QTest>
#include <pwd.h>
#include <unistd.h>

using fixture::Source;
using store::ChainReport;
using store::ChangeEntry;

namespace {

// Who the record says this program's user is, as the Changes window shows it.
QString me()
{
    const passwd* pw = ::getpwuid(::getuid());
    // The buffer starts zeroed and gethostname is told one byte less than its size, so a name cut
    // to fit still ends in a zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QStringLiteral("%1 on %2").arg(QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(host));
}

// A null value shows as "-", which is why a field filled for the first time reads "Edad ->40": the
// "-" is the value before, and ">" parts it from the value after.
QString shown(const store::FieldValue& v) { return v.isNull() ? QStringLiteral("-") : v.text(); }

// An entry as the Changes window lists it: kind, who, and each field before and after.
QString describe(const ChangeEntry& e)
{
    QStringList fields;
    // c.field is an index into historyColumns(), not a name. The three texts go to one arg() call,
    // which replaces the markers in a single pass, so a "%1" inside a stored value stays as it is.
    for (const store::FieldChange& c : e.fields())
        fields << QStringLiteral("%1 %2>%3")
                      .arg(testsupport::historyColumns()[c.field], shown(c.before), shown(c.after));
    // On a server the program's own entries name its role and "tavolmera", the name
    // it gives its connection.
    const bool mine = testsupport::serverStore() ? e.who.endsWith(QLatin1String(" (tavolmera)")) : e.who == me();
    // The program's own user and machine become "me", so the expected texts hold on whatever
    // machine runs the test. Any other writer is shown as recorded, which is where "another
    // program" comes from.
    QString who = mine ? QStringLiteral("me") : e.who;
    return QStringLiteral("%1 by %2: %3").arg(store::changeKindText(e.kind), who, fields.join(QStringLiteral(", ")));
}

std::shared_ptr<store::Database> databaseOf(const QString& path)
{
    return store::Database::open(testsupport::storePath(path), false);
}

// A history's entries as the Changes window lists them, newest first.
QStringList listed(const QString& path, qint64 indice)
{
    // The order is the one entriesOf gives, so callers can take front() as the latest entry.
    QStringList out;
    for (const ChangeEntry& e : databaseOf(path)->changeRecord()->entriesOf(indice))
        out << describe(e);
    return out;
}

// Leaves the row set standing on the history found, which the edit, remove and bookmark calls
// after it depend on. When there is no such history it returns false with the row set past its
// last row.
bool goTo(store::RowSet& rs, int indice)
{
    for (rs.moveFirst(); !rs.afterLast(); rs.moveNext())
        if (rs.field("Índice").text() == QString::number(indice))
            return true;
    return false;
}

// Fields given as "Apellido1=Ruiz;Nombre=Eva".
void setFields(store::RowSet& rs, const QString& fields)
{
    // A semicolon ends a pair, so a value given this way cannot hold one.
    for (const QString& pair : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The first "=" parts name from value, so a value may itself contain "=".
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // The view points into the temporary made by left(), which lives until the end of this
        // statement; it must not be kept for later use.
        rs.setField(QStringView(pair.left(eq)), pair.mid(eq + 1));
    }
}

// Runs one step of a sequence, as the history form or the record's windows do.
void run(const QString& path, Source& s, const QString& step)
{
    // The words are joined again with spaces where values are read, so "edit 2 Diagnóstico=Gripe
    // A" splits into four words and still sets "Gripe A". A QVERIFY that fails in here returns
    // from this function only, so a caller that must stop has to ask QTest::currentTestFailed().
    const QStringList w = step.split(QLatin1Char(' '));
    const QString& op = w[0];
    if (op == QLatin1String("add")) {
        // The new history's Índice comes from the step's own fields, so "add" has no number after
        // it and its fields start at the second word.
        s.rs().addNew();
        setFields(s.rs(), QStringList(w.mid(1)).join(QLatin1Char(' ')));
        s.rs().update();
    } else if (op == QLatin1String("edit")) {
        QVERIFY(goTo(s.rs(), w[1].toInt()));
        s.rs().edit();
        setFields(s.rs(), QStringList(w.mid(2)).join(QLatin1Char(' ')));
        s.rs().update();
    } else if (op == QLatin1String("erase")) {
        // remove() acts on the current row, so the history has to be found first.
        QVERIFY(goTo(s.rs(), w[1].toInt()));
        s.rs().remove();
    } else if (op == QLatin1String("bringback")) {
        // Goes through the database and not through the row set of s, since an erased history has
        // no row there to stand on.
        databaseOf(path)->bringBack(w[1].toInt());
    } else if (op == QLatin1String("putback")) {
        // putback INDICE K: the version after the K-th entry of the history, oldest first.
        auto db = databaseOf(path);
        const std::vector<ChangeEntry> entries = db->changeRecord()->entriesOf(w[1].toInt());
        // Entries come newest first while K counts from 0 at the oldest, so the index is turned
        // round. With three entries and K = 1 it is 3 - 1 - 1 = 1, the middle one. K must be less
        // than the number of entries, or the unsigned subtraction wraps round.
        const ChangeEntry& e = entries[entries.size() - 1 - std::size_t(w[2].toInt())];
        QVERIFY(goTo(s.rs(), w[1].toInt()));
        store::HistoryRecord now;
        // putVersionBack is handed the row as it stands now, so it is read just before the call,
        // from the row goTo has found.
        QVERIFY(db->readRow(s.rs().bookmark(), now));
        // The version is named by the entry's place in the record, and any result other than Same
        // fails the step. The casts to int let a failure print the two numbers.
        QCOMPARE(int(db->putVersionBack(s.rs().bookmark(), now, e.place)), int(store::Database::RowCheck::Same));
    } else if (op == QLatin1String("behind")) {
        // Skips the seven characters of "behind ", taking the SQL from the step itself so that its
        // spacing is untouched by the split.
        const QString sql = step.mid(7);
        QVERIFY(testsupport::execBehind(path, sql, sql));
    } else {
        // A misspelt step fails the test instead of passing as a step that did nothing.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

// Runs SQL on the file behind the store: a tool that edits the record by hand.
void tamper(const QString& path, const QString& sql) { QVERIFY(testsupport::execSql(path, sql)); }

} // namespace

// QTest runs the private slots as tests, feeding a test the rows of the slot with the same name
// plus "_data". Helpers such as changeAndErase therefore belong under plain private, or they would
// be run as tests themselves.
class TestChangeRecord : public QObject {
    Q_OBJECT
private slots:
    void init();

    void sequences_data();
    void sequences();
    void largeNoteRecordedWhole();
    void anotherProgramsEntriesSealedInOrder();

    void chainCheck_data();
    void chainCheck();
    void entryForAHistoryNeverGiven();

    void triggerDroppedBehindTheProgramsBack();
    void recordMadeWholeAtOpen_data();
    void recordMadeWholeAtOpen();
    void compactionKeepsTheRecord();
    void backupAndRestoreKeepTheRecord();

private:
    QStringList changeAndErase();

    // Owns the directory that path_ lies in; replacing or destroying it deletes the files inside.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

// QTest calls this before each test function and again before each data row, so every row starts
// from a new store of three histories and nothing carries over from the row before.
void TestChangeRecord::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
    fixture::makeNumbered(path_, 3);
    if (testsupport::serverStore())
        QVERIFY(!testsupport::copyToServer(path_).isEmpty());
}

void TestChangeRecord::sequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("indice");
    QTest::addColumn<QStringList>("entries"); // the history's, newest first
    QTest::addColumn<QString>("nombre");     // the history's Nombre at the end; "-" when it is not stored

    // The histories the fixture wrote by hand are on record as another program's.
    const QString added2 = QStringLiteral("added by another program: Índice ->2, Apellido1 ->Name2, Nombre ->N2");

    QTest::newRow("add") << QStringList{QStringLiteral("add Índice=4;Apellido1=García;Nombre=Ana")} << 4
                         << QStringList{QStringLiteral("added by me: Índice ->4, Apellido1 ->García, Nombre ->Ana")}
                         << "Ana";
    // The three fields written by one update() make one entry. Edad was empty before, so its old
    // value shows as "-".
    QTest::newRow("change three fields")
        << QStringList{QStringLiteral("edit 2 Apellido1=Ruiz;Nombre=Eva;Edad=40")} << 2
        << QStringList{QStringLiteral("changed by me: Apellido1 Name2>Ruiz, Nombre N2>Eva, Edad ->40"), added2}
        << "Eva";
    // Two updates leave two entries, and the second starts from the value the first one wrote.
    QTest::newRow("change a clinical note")
        << QStringList{QStringLiteral("edit 2 Diagnóstico=Gripe"), QStringLiteral("edit 2 Diagnóstico=Gripe A")} << 2
        << QStringList{QStringLiteral("changed by me: Diagnóstico Gripe>Gripe A"),
                       QStringLiteral("changed by me: Diagnóstico ->Gripe"), added2}
        << "N2";
    // The value written equals the stored one, so the list ends with the fixture's addition alone.
    QTest::newRow("a write that changes nothing leaves no entry")
        << QStringList{QStringLiteral("edit 2 Nombre=N2")} << 2 << QStringList{added2} << "N2";
    // The entry keeps the last value of the fields that were filled, and leaves the empty ones
    // out.
    QTest::newRow("erase")
        << QStringList{QStringLiteral("erase 2")} << 2
        << QStringList{QStringLiteral("erased by me: Índice 2>-, Apellido1 Name2>-, Nombre N2>-"), added2} << "-";
    // What comes back is the history as it was when erased, with Nombre "Eva", not the "N2" it was
    // first added with. The erase entry stays in the list.
    QTest::newRow("erase and bring back")
        << QStringList{QStringLiteral("edit 2 Nombre=Eva"), QStringLiteral("erase 2"), QStringLiteral("bringback 2")}
        << 2
        << QStringList{QStringLiteral("brought back by me: Índice ->2, Apellido1 ->Name2, Nombre ->Eva"),
                       QStringLiteral("erased by me: Índice 2>-, Apellido1 Name2>-, Nombre Eva>-"),
                       QStringLiteral("changed by me: Nombre N2>Eva"), added2}
        << "Eva";
    // Entry 0 is the addition and entry 1 the change to "Eva", so "putback 2 1" returns to the
    // version with Nombre "Eva" and no Edad. Edad therefore goes from 7 back to empty, and the
    // return is itself recorded as a new entry.
    QTest::newRow("put a version back")
        << QStringList{QStringLiteral("edit 2 Nombre=Eva"), QStringLiteral("edit 2 Nombre=Rosa;Edad=7"),
                       QStringLiteral("putback 2 1")}
        << 2
        << QStringList{QStringLiteral("version put back by me: Nombre Rosa>Eva, Edad 7>-"),
                       QStringLiteral("changed by me: Nombre Eva>Rosa, Edad ->7"),
                       QStringLiteral("changed by me: Nombre N2>Eva"), added2}
        << "Eva";
    // Counted from the oldest, the entries are 0 added, 1 erased, 2 brought back, 3 changed. K = 2
    // gives the version the bringing back left, so Nombre returns from "Eva" to "N2".
    QTest::newRow("put back the version before a history was brought back")
        << QStringList{QStringLiteral("erase 2"), QStringLiteral("bringback 2"), QStringLiteral("edit 2 Nombre=Eva"),
                       QStringLiteral("putback 2 2")}
        << 2
        << QStringList{QStringLiteral("version put back by me: Nombre Eva>N2"), QStringLiteral("changed by me: Nombre N2>Eva"),
                       QStringLiteral("brought back by me: Índice ->2, Apellido1 ->Name2, Nombre ->N2"),
                       QStringLiteral("erased by me: Índice 2>-, Apellido1 Name2>-, Nombre N2>-"), added2}
        << "N2";
    QTest::newRow("a change by another program")
        << QStringList{QStringLiteral("behind UPDATE CONSULTA SET \"Nombre\" = 'Luz', \"Edad\" = '3' WHERE \"Índice\" = 2")}
        << 2 << QStringList{QStringLiteral("changed by another program: Nombre N2>Luz, Edad ->3"), added2} << "Luz";
    // Steps are split at spaces and fields at semicolons, so the quotes and the line break reach
    // the store inside the value.
    QTest::newRow("quotes and line breaks kept")
        << QStringList{QStringLiteral("edit 2 Nombre=O'Neil\r\n'x'")} << 2
        << QStringList{QStringLiteral("changed by me: Nombre N2>O'Neil\r\n'x'"), added2} << "O'Neil\r\n'x'";
}

void TestChangeRecord::sequences()
{
    QFETCH(QStringList, steps);
    QFETCH(int, indice);
    QFETCH(QStringList, entries);
    QFETCH(QString, nombre);
    // The steps are joined so that one search finds a "behind" step wherever it stands in the
    // sequence.
    if (testsupport::serverStore() && steps.join(QString()).contains(QLatin1String("behind")))
        QSKIP("the server's entries of another client are checked by the server's own test");
    {
        Source s(path_);
        for (const QString& step : steps) {
            run(path_, s, step);
            // A check that fails inside run() ends only that call; without this the remaining
            // steps would go on from a state the row did not intend.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(listed(path_, indice), entries);
        // Some steps write by another way than this row set, so it is read again before its Nombre
        // is compared.
        s.ds.refresh();
        // An erased history is not found and gives "-", the same text an empty Nombre would give.
        QCOMPARE(goTo(s.rs(), indice) ? shown(s.rs().field("Nombre")) : QStringLiteral("-"), nombre);
        // The chain has to hold after each kind of step, including when the last entry was written
        // by another program.
        const ChainReport check = store::checkChain(*databaseOf(path_)->changeRecord());
        QVERIFY2(check.whole(), qPrintable(check.message));
    }
}

void TestChangeRecord::largeNoteRecordedWhole()
{
    // The text is 36 characters long, so 5,242,880 / 36 = 145,635 repeats give 5,242,860
    // characters, just under 5 Mi.
    const QString note = QStringLiteral("Evolución favorable; 'sin' fiebre.\r\n").repeated(5 * 1024 * 1024 / 36);
    Source s(path_);
    run(path_, s, QStringLiteral("edit 1 Evolución=antes"));
    // The note is set directly because it contains semicolons, at which setFields would cut it.
    QVERIFY(goTo(s.rs(), 1));
    s.rs().edit();
    s.rs().setField("Evolución", note);
    s.rs().update();
    const std::vector<ChangeEntry> entries = databaseOf(path_)->changeRecord()->entriesOf(1);
    const std::vector<store::FieldChange> fields = entries.front().fields();
    // The entry holds the one field that changed, with the short earlier value and the whole new
    // one.
    QCOMPARE(fields.size(), std::size_t(1));
    QCOMPARE(fields[0].before.text(), QStringLiteral("antes"));
    // QVERIFY keeps the two huge strings out of the failure message, where QCOMPARE would try to
    // show them.
    QVERIFY(fields[0].after.text() == note);
}

// Entries another program's writes leave are in the record at once, in the order
// written whatever their times say, and sealed by the program's next write.
void TestChangeRecord::anotherProgramsEntriesSealedInOrder()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    Source s(path_);
    auto db = databaseOf(path_);
    // This first write of the program seals the fixture's three additions, which count as another
    // program's. Without it the check further down would not find just one such entry at the end.
    run(path_, s, QStringLiteral("edit 1 Nombre=Uno"));
    QVERIFY(testsupport::setStored(path_, 1, QStringLiteral("Nombre"), QStringLiteral("Otro")));
    // A machine whose clock was put back: the entry is timed before the ones before it.
    tamper(path_, QStringLiteral("UPDATE TavolmeraChanges SET At = 1000 WHERE Place = (SELECT max(Place) FROM TavolmeraChanges)"));
    // The other program's entry is not sealed yet, so changing its time leaves the chain whole;
    // the check only reports how many entries at the end are in that state.
    ChainReport check = store::checkChain(*db->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
    QVERIFY2(check.message.contains(QLatin1String("The last 1 were written by another program")), qPrintable(check.message));
    // Brings the row set up to "Otro", the value written behind it, so that the next edit starts
    // from what is stored.
    s.ds.refresh();
    run(path_, s, QStringLiteral("edit 1 Nombre=Tres"));
    check = store::checkChain(*db->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
    // The edit has sealed the other program's entry, so the message no longer mentions one.
    QVERIFY(!check.message.contains(QLatin1String("another program")));
    // The entry timed at 1000 keeps its place between the two edits, which shows that the list
    // goes by place and not by time.
    QCOMPARE(listed(path_, 1), (QStringList{QStringLiteral("changed by me: Nombre Otro>Tres"),
                               QStringLiteral("changed by another program: Nombre Uno>Otro"),
                               QStringLiteral("changed by me: Nombre N1>Uno"),
                               QStringLiteral("added by another program: Índice ->1, Apellido1 ->Name1, Nombre ->N1")}));
}

void TestChangeRecord::chainCheck_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("verdict");
    // The text looked for inside the report's message, not the whole of it, since the full message
    // goes on with details that vary.
    QTest::addColumn<QString>("message");

    // The record holds 7 entries: the fixture's 3 additions and the 4 edits below.
    QTest::newRow("untouched") << QString() << int(ChainReport::Verdict::Whole)
                               << "The change record is whole: 7 entries, the first of ";
    // Places 1 to 3 are the additions and 4 to 7 the edits in the order made, so place 5 is the
    // one that wrote "Dos".
    QTest::newRow("an entry edited")
        << "UPDATE TavolmeraChanges SET Fields = replace(Fields, 'Dos', 'Seis') WHERE Place = 5"
        << int(ChainReport::Verdict::Changed) << "The change record has been altered: entry 5 (";
    // Who wrote an entry is covered by the check as well as what was written.
    QTest::newRow("who edited") << "UPDATE TavolmeraChanges SET Who = 'nadie' WHERE Place = 4"
                                << int(ChainReport::Verdict::Changed) << "entry 4 (";
    QTest::newRow("an entry deleted") << "DELETE FROM TavolmeraChanges WHERE Place = 5"
                                      << int(ChainReport::Verdict::Removed)
                                      << "The change record has been altered: entry 5 was removed.";
    // Removing the end leaves no gap between the entries that remain, yet the report must still
    // name entry 7.
    QTest::newRow("the last entry deleted") << "DELETE FROM TavolmeraChanges WHERE Place = 7"
                                            << int(ChainReport::Verdict::Removed)
                                            << "The change record has been altered: entry 7 was removed.";
    // Makes room at place 5: entries 5, 6 and 7 go to 105, 106 and 107 and then, less 99, to 6, 7
    // and 8. Going by way of the high numbers means no row lands on a place another still holds.
    // The row put at 5 is a copy of entry 4, hash included.
    QTest::newRow("an entry inserted")
        << "UPDATE TavolmeraChanges SET Place = Place + 100 WHERE Place >= 5;"
           "UPDATE TavolmeraChanges SET Place = Place - 99 WHERE Place >= 105;"
           "INSERT INTO TavolmeraChanges (Place, At, Who, \"Índice\", Kind, Fields, Hash) "
           "SELECT 5, At, Who, \"Índice\", Kind, Fields, Hash FROM TavolmeraChanges WHERE Place = 4"
        << int(ChainReport::Verdict::Inserted) << "entry 5 (";
    // Place -1 holds one entry while the other moves, so the two never share a place. Their
    // contents and hashes stay as they were, and the check names the first place that is out of
    // order.
    QTest::newRow("two entries swapped")
        << "UPDATE TavolmeraChanges SET Place = -1 WHERE Place = 5;"
           "UPDATE TavolmeraChanges SET Place = 5 WHERE Place = 6;"
           "UPDATE TavolmeraChanges SET Place = 6 WHERE Place = -1"
        << int(ChainReport::Verdict::Inserted) << "entry 5 (";
}

void TestChangeRecord::chainCheck()
{
    QFETCH(QString, sql);
    QFETCH(int, verdict);
    QFETCH(QString, message);
    if (testsupport::serverStore())
        QSKIP("the server's record is altered by the server's own test");
    Source s(path_);
    // The order matters: these edits become entries 4 to 7, the places the SQL of the rows refers
    // to.
    for (const char* step : {"edit 1 Nombre=Uno", "edit 2 Nombre=Dos", "edit 3 Nombre=Tres", "edit 1 Nombre=Cuatro"})
        run(path_, s, QString::fromUtf8(step));
    if (!sql.isEmpty())
        tamper(path_, sql);
    const ChainReport check = store::checkChain(*databaseOf(path_)->changeRecord());
    QVERIFY2(check.message.contains(message), qPrintable(check.message));
    QCOMPARE(int(check.verdict), verdict);
    if (verdict == int(ChainReport::Verdict::Inserted))
        QVERIFY2(check.message.contains(QLatin1String("inserted out of order")), qPrintable(check.message));
    if (verdict == int(ChainReport::Verdict::Changed))
        QVERIFY2(check.message.contains(QLatin1String("was changed")), qPrintable(check.message));
    // The histories are still there to be worked with.
    run(path_, s, QStringLiteral("edit 2 Nombre=Siete"));
    // The altered record did not stop the last edit, and the other two names are those the edits
    // above left.
    QCOMPARE(fixture::column(s.rs(), QStringLiteral("Nombre")),
             (QStringList{QStringLiteral("Cuatro"), QStringLiteral("Siete"), QStringLiteral("Tres")}));
}

void TestChangeRecord::entryForAHistoryNeverGiven()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    Source s(path_);
    // The fixture's three entries make this one the fourth. It is given no Hash, like an entry not
    // yet sealed, and names a history the store does not have.
    tamper(path_, QStringLiteral("INSERT INTO TavolmeraChanges (Place, At, Who, \"Índice\", Kind, Fields) "
                                 "VALUES ((SELECT max(Place) + 1 FROM TavolmeraChanges), 0, 'x', 999, 2, '')"));
    const ChainReport check = store::checkChain(*databaseOf(path_)->changeRecord());
    QCOMPARE(int(check.verdict), int(ChainReport::Verdict::Unknown));
    QVERIFY2(check.message.contains(QLatin1String("History 999")), qPrintable(check.message));
    QVERIFY2(check.message.contains(QLatin1String("entry 4 (")), qPrintable(check.message));
}

// Another tool drops the record's trigger while the program has the file open:
// the program's next write puts it back before it writes, so that no change of its
// own goes unrecorded.
void TestChangeRecord::triggerDroppedBehindTheProgramsBack()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    // The store stays open from here to the end, so the trigger has to be put back by the write
    // itself and not by an opening.
    Source s(path_);
    run(path_, s, QStringLiteral("edit 1 Nombre=Uno"));
    tamper(path_, QStringLiteral("DROP TRIGGER TavolmeraRecordChanged"));
    run(path_, s, QStringLiteral("edit 1 Nombre=Dos"));
    QCOMPARE(describe(databaseOf(path_)->changeRecord()->entriesOf(1).front()),
             QStringLiteral("changed by me: Nombre Uno>Dos"));
    const ChainReport check = store::checkChain(*databaseOf(path_)->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
}

void TestChangeRecord::recordMadeWholeAtOpen_data()
{
    QTest::addColumn<QString>("tampering"); // done by another program while the file is closed
    QTest::newRow("a trigger dropped") << QStringLiteral("DROP TRIGGER TavolmeraRecordChanged");
    // The trigger keeps its name but does nothing, so looking for the name alone would not show
    // that it needs replacing.
    QTest::newRow("a trigger that records nothing")
        << QStringLiteral("DROP TRIGGER TavolmeraRecordChanged; CREATE TRIGGER TavolmeraRecordChanged AFTER UPDATE "
                          "ON CONSULTA BEGIN SELECT 1; END");
    // The entry written after this must still be by "me", not by the name in the row left behind.
    QTest::newRow("the writer's row left behind")
        << QStringLiteral("INSERT INTO TavolmeraWriter (Who) VALUES ('someone else')");
    QTest::newRow("the record's index dropped") << QStringLiteral("DROP INDEX TavolmeraChangesOfHistory");
}

void TestChangeRecord::recordMadeWholeAtOpen()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    QFETCH(QString, tampering);
    {
        // The block closes the store before the tampering, so the next Source is a real opening of
        // the altered file.
        Source s(path_);
        run(path_, s, QStringLiteral("edit 1 Nombre=Uno"));
    }
    tamper(path_, tampering);
    Source s(path_);
    // An ordinary write after the opening shows the repair: its entry must be there, complete and
    // under the program's own name.
    run(path_, s, QStringLiteral("edit 1 Nombre=Dos"));
    QCOMPARE(listed(path_, 1).front(), QStringLiteral("changed by me: Nombre Uno>Dos"));
    const ChainReport check = store::checkChain(*databaseOf(path_)->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
}

// A change and an erase on record; the entries of the changed history, as listed.
QStringList TestChangeRecord::changeAndErase()
{
    // The list is built before s is destroyed, and the store is closed by the time the caller goes
    // on to compact it or back it up.
    Source s(path_);
    run(path_, s, QStringLiteral("edit 2 Nombre=Eva"));
    run(path_, s, QStringLiteral("erase 3"));
    return listed(path_, 2);
}

void TestChangeRecord::compactionKeepsTheRecord()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    const QStringList before = changeAndErase();
    const QString compacted = dir_->filePath(QStringLiteral("Nuevo.dat"));
    store::CompactDatabase(path_, compacted);
    Source s(compacted);
    auto db = databaseOf(compacted);
    QCOMPARE(listed(compacted, 2), before);
    // History 3, erased by changeAndErase, must still be known as erased in the new file.
    QCOMPARE(db->changeRecord()->erasedHistories().size(), std::size_t(1));
    const ChainReport check = store::checkChain(*db->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
    // Three additions by the fixture, one change and one erase make five; compaction adds no entry
    // of its own.
    QCOMPARE(check.entries, qint64(5));
    // And it goes on being written there.
    run(compacted, s, QStringLiteral("edit 2 Nombre=Ana"));
    QCOMPARE(describe(db->changeRecord()->entriesOf(2).front()), QStringLiteral("changed by me: Nombre Eva>Ana"));
}

// A day's backup kept at Exit, compressed by the keeper, restored on another
// machine: the record comes back entry for entry, its chain whole.
void TestChangeRecord::backupAndRestoreKeepTheRecord()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    const QStringList before = changeAndErase();
    const QString backups = dir_->filePath(QStringLiteral("Backups"));
    // Taken once, so that the backup and the restore below are dated from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const store::BackupOutcome kept = store::keepCopyAsBackup(path_, backups, now, store::BackupKind::Exit);
    QVERIFY2(!kept.error, qPrintable(kept.error.message()));
    // Compression works on the copy just kept, and the restore then reads the path this step
    // returns.
    const store::BackupOutcome packed = store::compressBackup(kept.path);
    QVERIFY2(!packed.error, qPrintable(packed.error.message()));

    QTemporaryDir elsewhere;
    const QString there = elsewhere.filePath(QStringLiteral("Datos.dat"));
    // The other machine has a store of its own with a single history, so the entries listed for
    // history 2 afterwards can only come from the backup.
    fixture::makeNumbered(there, 1);
    const store::BackupOutcome restored =
        store::restoreBackup(packed.path, there, elsewhere.filePath(QStringLiteral("Backups")), now.addSecs(60));
    QVERIFY2(!restored.error, qPrintable(restored.error.message()));
    // Opened after the restore, so that it reads the restored file and not the one that stood
    // there before.
    auto db = databaseOf(there);
    QCOMPARE(listed(there, 2), before);
    QCOMPARE(db->changeRecord()->erasedHistories().size(), std::size_t(1));
    const ChainReport check = store::checkChain(*db->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
}

// The tests need no windows, so the main made here creates a QCoreApplication. The class is
// declared in this source file, which is why its moc output has to be included below.
QTEST_GUILESS_MAIN(TestChangeRecord)
#include "tst_changerecord.moc"
