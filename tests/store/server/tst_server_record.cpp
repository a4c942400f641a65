// The record of changes on a server: what each change leaves in it, whoever makes it
// (this program, a desk's role, another program's connection), the chain over it
// and what the chain check finds when the superuser edits it, who may touch it, a
// server made before the record and its upgrade, and a file's record copied onto a
// server. Runs only when the test run has a server (TAVOLMERA_TEST_SERVER).

#include "tests/store/StoreFixture.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/server/PgConnection.h"
#include "store/server/PgDatabase.h"
#include "store/server/ServerRecord.h"
#include "store/server/ServerSchema.h"
#include "tools/newdb/ServerCopy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <optional>

using store::ChangeEntry;
using store::ChangeKind;
using store::FieldValue;
using store::HistoryRecord;
using store::PgConnection;
using store::StoreError;

namespace {

// Gives the address text with the line break at its end trimmed off, because callers append parts
// such as "&user=postgres" straight after it. An address file that cannot be opened gives a null
// string.
QString addressIn(const QString& serverFile)
{
    QFile f(serverFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().trimmed());
}

// A value as the windows of the record show it.
QString shown(const FieldValue& v) { return v.isNull() ? QStringLiteral("none") : QLatin1Char('"') + v.text() + QLatin1Char('"'); }

// One entry in words: who, what, which history, and each field's value before and
// after, the field named as the history form's table names it.
QString described(const ChangeEntry& e)
{
    // The two strings go in with one arg call, which fills %1 and %2 in a single pass and leaves
    // %3 for the number.
    QString text = QStringLiteral("%1: %2 History %3").arg(e.who, store::changeKindText(e.kind)).arg(e.indice);
    if (!e.note.isEmpty())
        text += QStringLiteral(" (%1)").arg(e.note);
    QStringList fields;
    // Fields come in the order the entry holds them, so the expected texts check that order too.
    // An entry without field changes ends after the history's number, or after its note, with no
    // colon.
    for (const store::FieldChange& c : e.fields())
        fields << QStringLiteral("%1 %2 -> %3").arg(testsupport::historyColumns().at(c.field), shown(c.before),
                                                   shown(c.after));
    return fields.isEmpty() ? text : text + QStringLiteral(": ") + fields.join(QStringLiteral("; "));
}

// Collects the entries whose place is greater than the given one. Places start at 1, so 0 asks for
// the whole record, and passing first - 1 makes the entry at first the front of the result.
std::vector<ChangeEntry> entriesAfter(store::ChangeRecord& record, qint64 place)
{
    std::vector<ChangeEntry> out;
    record.walk([&](const ChangeEntry& e) {
        if (e.place > place)
            out.push_back(e);
        // The visitor asks to go on even for entries it passes over. Returning false would end the
        // walk at the first entry at or below the given place.
        return true;
    });
    return out;
}

// Gives the minute as a put-back note spells it, in this machine's local time. The stored time is
// UTC milliseconds, so leaving out toLocalTime would shift the expected note wherever the local
// zone is not UTC.
QString localMinute(qint64 atMs)
{
    return QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC).toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

// Runs one query past the store and gives the first column of its first row as bytes. A failing
// query throws StoreError, which ends the test that asked. Use it for queries that give a row.
QByteArray text(PgConnection& conn, const QByteArray& sql, const std::vector<FieldValue>& params = {})
{
    return conn.execOrThrow(sql, params, QStringLiteral("reading")).bytes(0, 0);
}

// Builds a record from column names; fields that are not named stay without a value. Each name
// must be spelled as in historyColumns(), accents included, since the index found there is used
// unchecked.
HistoryRecord history(std::initializer_list<std::pair<const char*, FieldValue>> values)
{
    HistoryRecord r;
    for (const auto& [name, value] : values)
        r[std::size_t(testsupport::historyColumns().indexOf(QString::fromUtf8(name)))] = value;
    return r;
}

// Builds the mask that tells updateRow which fields to write. It is what separates "leave this
// field alone" from "clear it": a field in the mask with no value in the record is cleared, as the
// Nombre of the encoding test is. The names are looked up unchecked, as in history().
std::array<bool, store::kFieldCount> only(std::initializer_list<const char*> names)
{
    std::array<bool, store::kFieldCount> which {};
    for (const char* name : names)
        which[std::size_t(testsupport::historyColumns().indexOf(QString::fromUtf8(name)))] = true;
    return which;
}

// A file's record as a file's store would hand it: entries written in the test,
// sealed as the file seals them up to sealed.
class FileRecord final : public store::ChangeRecord {
public:
    // Open to the tests on purpose: the copy test edits or removes an entry here after add() has
    // sealed it, which leaves the hashes as they were.
    std::vector<ChangeEntry> entries;
    // The last place that gets a hash. Set it before the first add(), which compares each new
    // place with it; 0 or -1 leaves the entries without hashes.
    qint64 sealed = 0;

    // Adds an entry after the last, sealed when it lies within sealed.
    void add(qint64 atMs, const QString& who, qint64 indice, ChangeKind kind, const QByteArray& fields,
             const QString& note = {})
    {
        ChangeEntry e;
        // Places count from 1 without gaps, so the place is the number of entries so far plus one.
        e.place = qint64(entries.size()) + 1;
        e.atMs = atMs;
        e.who = who;
        e.indice = indice;
        e.kind = kind;
        e.note = note;
        e.fieldsText = fields;
        // The chain moves on for unsealed entries as well; only storing the hash depends on
        // sealed. With sealed = 2 and four entries, places 1 and 2 carry hashes and 3 and 4 have
        // empty ones, as when another program wrote the last two.
        chained_ = store::chainHash(chained_, e);
        if (e.place <= sealed)
            e.hash = chained_;
        entries.push_back(e);
    }

    // This and erasedHistories() answer with nothing; the copy test hands over its entries through
    // walk().
    std::vector<ChangeEntry> entriesOf(qint64) override { return {}; }
    std::vector<ChangeEntry> erasedHistories() override { return {}; }
    // Keeps the contract of ChangeRecord::walk that the tests rely on: entries in the order of the
    // list, stopping as soon as the visitor returns false.
    void walk(const std::function<bool(const ChangeEntry&)>& visit) override
    {
        for (const ChangeEntry& e : entries)
            if (!visit(e))
                return;
    }
    qint64 sealedPlace() override { return sealed; }
    // The number of entries stands for the last place, which holds for a record left as add()
    // built it.
    qint64 lastPlace() override { return qint64(entries.size()); }
    // A fixed answer. The copy test puts the number the file has given into the file's own
    // TavolmeraStore table.
    qint64 highestIndiceGiven() override { return -1; }

private:
    // The hash of the latest entry added, sealed or not. It is empty before the first one, the
    // same start that the tests use when they recompute a chain.
    QByteArray chained_;
};

} // namespace

// Qt Test calls init() before each test, and before each row of a test with a _data table, and
// cleanup() after it. So each case has its own numbered file copied to the server, a record
// without entries to begin with, and its own direct connection.
class TestServerRecord : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eachChangeLeavesItsEntries_data();
    void eachChangeLeavesItsEntries();
    void entriesAreWhatTheProgramEncodesAndSeals();
    void chainCheckFindsWhatTheSuperuserDid_data();
    void chainCheckFindsWhatTheSuperuserDid();
    void nobodyChangesTheRecordDirectly_data();
    void nobodyChangesTheRecordDirectly();
    void deskRoleAsTheReadmeMakesIt();
    void largeNoteRecordedWhole();
    void walkHandsEveryEntryInOrder();
    void erasedHistoriesAreTheOnesNotBack();
    void olderServerIsToldAndUpgraded();
    void fileRecordCopiedEntryForEntry_data();
    void fileRecordCopiedEntryForEntry();
    void copyOfARecordMadeByTheFileStore();

private:
    std::shared_ptr<store::Database> open() { return store::Database::open(serverFile_, false); }
    qint64 rowidOf(qint64 indice)
    {
        // Índice is a text column, so the number is passed and compared as text. The query runs on
        // conn_ and sees committed rows only, and the history must exist at that moment: ask for
        // the id before erasing the history.
        return text(*conn_, "SELECT id FROM \"CONSULTA\" WHERE \"Índice\" = $1", {QString::number(indice)}).toLongLong();
    }
    // A connection as the cluster's superuser; none when this server has no such login.
    std::optional<PgConnection> superuser();
    int newdb(const QStringList& args, QString* out);

    // Holds the data file and the address files the tests write; the folder is deleted with the
    // object in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    // The path of the address file, which is what Database::open takes; address_ is the text
    // inside it, which PgConnection takes.
    QString serverFile_;
    QString address_;
    QString me_; // the test's login role, as entries name it
    // A direct connection beside the store's, for looking at the tables and for writing to them as
    // some other program would. Optional, so that it can be made in init() and closed in
    // cleanup().
    std::optional<PgConnection> conn_;
};

void TestServerRecord::init()
{
    // A skip here leaves the function at once, before anything is made, and the test of that round
    // is not run.
    if (testsupport::testServer().isEmpty())
        QSKIP("no test server (TAVOLMERA_TEST_SERVER is not set)");
    dir_ = std::make_unique<QTemporaryDir>();
    const QString file = dir_->filePath(QStringLiteral("Datos.dat"));
    // Makes histories 1 to 5, where history n has Índice "n", Apellido1 "Name" plus n and Nombre
    // "N" plus n. The expected entries below spell these values out, so a change to the fixture
    // changes them too.
    fixture::makeNumbered(file, 5);
    // The file recorded its five histories as another program's additions; the server
    // starts without them, so that each case counts the entries its own steps leave.
    QVERIFY(testsupport::execSql(file, QStringLiteral("DELETE FROM TavolmeraChanges; "
                                                      "DELETE FROM TavolmeraStore WHERE Name = 'SealedChanges'")));
    serverFile_ = testsupport::copyToServer(file);
    QVERIFY(!serverFile_.isEmpty());
    address_ = addressIn(serverFile_);
    conn_.emplace(address_);
    // Entries name the role that logged in, so the expected texts take it from the server and do
    // not fix a name.
    me_ = QString::fromUtf8(text(*conn_, "SELECT session_user"));
}

void TestServerRecord::cleanup()
{
    // Either reset does nothing on a member that init() left empty, so this is fine after a
    // skipped round.
    conn_.reset();
    dir_.reset();
}

std::optional<PgConnection> TestServerRecord::superuser()
{
    try {
        // Connects to the same database as the other connections of the test, which matters
        // because the grants made through it apply to the tables of that one database.
        return PgConnection(address_ + QStringLiteral("&user=postgres"));
    } catch (const StoreError&) {
        // A connection that fails for whatever reason counts as "no superuser". Callers then skip
        // the test, or leave out just the steps that need the login.
        return std::nullopt;
    }
}

// Runs the tavolmera-newdb that stands beside the test program. It returns the exit code, or -1
// after a crash, and fills out with the standard output followed by the error output, so messages
// from the two are not in the order they were printed.
int TestServerRecord::newdb(const QStringList& args, QString* out)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-newdb"), args);
    p.waitForFinished(60000);
    *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestServerRecord::eachChangeLeavesItsEntries_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("entries"); // {me}: the test's role; {note}: the note of a version put back
    // An entry's writer is the login role with the connection's application name in parentheses,
    // so this prefix is what the program's own writes carry.
    const QString me = QStringLiteral("{me} (tavolmera)");
    // The new number is 6 because the fixture holds 1 to 5. Anamnesis was given an empty text and
    // is recorded as "", while the fields given no value are not listed at all.
    QTest::newRow("add") << "add" << QStringList{
        me + ": added History 6: Índice none -> \"6\"; Apellido1 none -> \"García\"; Nombre none -> \"Ana\"; "
             "Anamnesis none -> \"\""};
    // The fields are expected in the table's column order, Nombre, Edad, Teléfono, although the
    // step below names Teléfono first in its mask.
    QTest::newRow("change three fields") << "change three" << QStringList{
        me + ": changed History 1: Nombre \"N1\" -> \"Ana\"; Edad none -> \"40\"; Teléfono none -> \"600 11 22 33\""};
    QTest::newRow("change a clinical note") << "change note" << QStringList{
        me + ": changed History 2: Evolución none -> \"Mejor.\nSin fiebre: 'bien'\"",
        me + ": changed History 2: Evolución \"Mejor.\nSin fiebre: 'bien'\" -> \"Mejor.\""};
    // Writing back the values already there leaves no entry; otherwise each save without a change
    // would add one.
    QTest::newRow("a change to nothing new") << "same values" << QStringList{};
    // An erasing entry lists each field that held a value, going to none. This is what bringing
    // the history back later draws on.
    QTest::newRow("erase") << "erase" << QStringList{
        me + ": erased History 3: Índice \"3\" -> none; Apellido1 \"Name3\" -> none; Nombre \"N3\" -> none"};
    // The step hands over history 4 before history 2, yet the entries are expected as 2, then 4:
    // their order does not follow the caller's list.
    QTest::newRow("erase several at once") << "erase several" << QStringList{
        me + ": erased History 2: Índice \"2\" -> none; Apellido1 \"Name2\" -> none; Nombre \"N2\" -> none",
        me + ": erased History 4: Índice \"4\" -> none; Apellido1 \"Name4\" -> none; Nombre \"N4\" -> none"};
    // Bringing back mirrors the erasing entry field by field, with before and after exchanged, and
    // has a kind of its own, not that of an addition.
    QTest::newRow("bring back") << "bring back" << QStringList{
        me + ": erased History 3: Índice \"3\" -> none; Apellido1 \"Name3\" -> none; Nombre \"N3\" -> none",
        me + ": brought back History 3: Índice none -> \"3\"; Apellido1 none -> \"Name3\"; Nombre none -> \"N3\""};
    // The version asked for is the one right after the first entry: Nombre "Ana" and no Edad yet.
    // So the put-back both restores the name and clears the age that the second entry had set.
    QTest::newRow("put a version back") << "put back" << QStringList{
        me + ": changed History 4: Nombre \"N4\" -> \"Ana\"",
        me + ": changed History 4: Nombre \"Ana\" -> \"Berta\"; Edad none -> \"7\"",
        me + ": version put back History 4 ({note}): Nombre \"Berta\" -> \"Ana\"; Edad \"7\" -> none",
        me + ": changed History 4: Nombre \"Ana\" -> \"Carla\""};
    // These three are written with plain SQL under another application name, so they are on record
    // only if the server itself makes the entries. History 40 names no Apellido1, and the entries
    // list none.
    QTest::newRow("another program's connection") << "other program" << QStringList{
        "{me} (otro-programa): changed History 5: Nombre \"N5\" -> \"Eva\"",
        "{me} (otro-programa): added History 40: Índice none -> \"40\"; Nombre none -> \"Luis\"",
        "{me} (otro-programa): erased History 40: Índice \"40\" -> none; Nombre \"Luis\" -> none"};
    // A place taken and rolled back is taken again: no gap, which would read as an
    // entry removed.
    QTest::newRow("a change rolled back, then one kept") << "rolled back" << QStringList{
        "{me} (otro-programa): changed History 1: Nombre \"N1\" -> \"Kept\""};
}

void TestServerRecord::eachChangeLeavesItsEntries()
{
    QFETCH(QString, sequence);
    QFETCH(QStringList, entries);
    const std::shared_ptr<store::Database> db = open();
    store::ChangeRecord* record = db->changeRecord();
    QVERIFY(record);
    // The entries are counted from here, so the case judges only what its own steps leave.
    const qint64 before = record->lastPlace();
    QString note;

    if (sequence == QLatin1String("add")) {
        // The number is taken from the store first and then written as the Índice text of the new
        // row, the two steps an addition is made of.
        const qint64 indice = db->takeNextIndice();
        db->insertRow(history({{"Índice", QString::number(indice)},
                               {"Apellido1", QStringLiteral("García")},
                               {"Nombre", QStringLiteral("Ana")},
                               {"Anamnesis", QString()}}));
    } else if (sequence == QLatin1String("change three")) {
        db->updateRow(rowidOf(1),
                      history({{"Nombre", QStringLiteral("Ana")},
                               {"Edad", QStringLiteral("40")},
                               {"Teléfono", QStringLiteral("600 11 22 33")}}),
                      only({"Teléfono", "Nombre", "Edad"}));
    } else if (sequence == QLatin1String("change note")) {
        db->updateRow(rowidOf(2), history({{"Evolución", QStringLiteral("Mejor.\nSin fiebre: 'bien'")}}),
                      only({"Evolución"}));
        db->updateRow(rowidOf(2), history({{"Evolución", QStringLiteral("Mejor.")}}), only({"Evolución"}));
    } else if (sequence == QLatin1String("same values")) {
        HistoryRecord now;
        QVERIFY(db->readRow(rowidOf(1), now));
        // The mask covers all fields, so the whole row is written with its own values, and the row
        // as read is passed along as the expected state. That no entry follows must come from
        // comparing values, not from an empty mask.
        std::array<bool, store::kFieldCount> all {};
        all.fill(true);
        QCOMPARE(db->updateRow(rowidOf(1), now, all, &now), store::Database::RowCheck::Same);
    } else if (sequence == QLatin1String("erase")) {
        QCOMPARE(db->deleteRow(rowidOf(3)), store::Database::RowCheck::Same);
    } else if (sequence == QLatin1String("erase several")) {
        // Both rows must be reported as handled; the order of their entries is checked further
        // down with the texts.
        QCOMPARE(db->deleteRows({rowidOf(4), rowidOf(2)}).size(), std::size_t(2));
    } else if (sequence == QLatin1String("bring back")) {
        HistoryRecord was;
        QVERIFY(db->readRow(rowidOf(3), was));
        db->deleteRow(rowidOf(3));
        // bringBack takes the history's number, while deleteRow takes the row id. It returns the
        // row id to use from now on, so the row is read again through that.
        const qint64 rowid = db->bringBack(3);
        HistoryRecord now;
        QVERIFY(db->readRow(rowid, now));
        // Compares the whole record, so a field that came back as an empty text instead of no
        // value would show up here.
        QCOMPARE(now, was);
    } else if (sequence == QLatin1String("put back")) {
        const qint64 rowid = rowidOf(4);
        db->updateRow(rowid, history({{"Nombre", QStringLiteral("Ana")}}), only({"Nombre"}));
        // The place of the entry that set Nombre to "Ana"; putVersionBack is given this place to
        // say which version is wanted.
        const qint64 first = record->lastPlace();
        db->updateRow(rowid, history({{"Nombre", QStringLiteral("Berta")}, {"Edad", QStringLiteral("7")}}),
                      only({"Nombre", "Edad"}));
        HistoryRecord now;
        QVERIFY(db->readRow(rowid, now));
        // Same speaks of the row being as the caller last read it, which is why now is read again
        // just before. It does not mean that nothing was written: this call changes two fields.
        QCOMPARE(db->putVersionBack(rowid, now, first), store::Database::RowCheck::Same);
        QVERIFY(db->readRow(rowid, now));
        QCOMPARE(now[3].text(), QStringLiteral("Ana"));
        // Edad does not appear in the chosen entry at all. It is cleared because a version is the
        // whole history as it stood at that place, not just the fields of one entry.
        QVERIFY(now[4].isNull());
        // The next write is a plain change again.
        db->updateRow(rowid, history({{"Nombre", QStringLiteral("Carla")}}), only({"Nombre"}));
        // The note quotes the time of the version put back, not the time of putting it back.
        // entriesAfter(first - 1) starts with exactly the entry at first.
        note = QStringLiteral("version of %1 put back").arg(localMinute(entriesAfter(*record, first - 1).front().atMs));
    } else if (sequence == QLatin1String("other program")) {
        // The second connection differs from the program's in its application name, which is the
        // part of the writer that tells the two apart.
        PgConnection other(address_ + QStringLiteral("&application_name=otro-programa"));
        const QString doing = QStringLiteral("another program");
        other.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = 'Eva' WHERE \"Índice\" = '5'", {}, doing);
        other.execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Nombre\") VALUES ('40', 'Luis')", {}, doing);
        other.execOrThrow("DELETE FROM \"CONSULTA\" WHERE \"Índice\" = '40'", {}, doing);
        // Its number is never given again.
        QVERIFY(db->takeNextIndice() > 40);
    } else if (sequence == QLatin1String("rolled back")) {
        PgConnection other(address_ + QStringLiteral("&application_name=otro-programa"));
        const QString doing = QStringLiteral("another program");
        // The update between BEGIN and ROLLBACK would have taken the next place. The kept one must
        // then get that same place and show "N1" as the value before, not "Dropped".
        other.execOrThrow("BEGIN", {}, doing);
        other.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = 'Dropped' WHERE \"Índice\" = '1'", {}, doing);
        other.execOrThrow("ROLLBACK", {}, doing);
        other.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = 'Kept' WHERE \"Índice\" = '1'", {}, doing);
    }

    QStringList got;
    qint64 place = before;
    for (const ChangeEntry& e : entriesAfter(*record, before)) {
        got << described(e);
        // The places must run on from before one by one, so a gap or a repeated place fails here
        // even when the texts agree.
        QCOMPARE(e.place, ++place);
    }
    // The placeholders are filled only now because the _data function runs before init() has read
    // the role, and because the note depends on a time known after the steps have run.
    for (QString& e : entries)
        e.replace(QLatin1String("{me}"), me_).replace(QLatin1String("{note}"), note);
    QCOMPARE(got, entries);
    const store::ChainReport chain = store::checkChain(*record);
    QVERIFY2(chain.whole(), qPrintable(chain.message));
}

void TestServerRecord::entriesAreWhatTheProgramEncodesAndSeals()
{
    // Values the stored text must keep apart: quotes, separators' look-alikes, line
    // breaks, an empty text beside no value, letters outside Latin-1.
    const std::shared_ptr<store::Database> db = open();
    // The five fields cover the hard cases at once: Apellido2 goes from none to an empty text,
    // Nombre from "N1" to none, and Anamnesis holds the very characters 0x1f and 0x1e that the
    // stored text uses between its parts, beside a bare NULL and a quote.
    db->updateRow(rowidOf(1),
                  history({{"Apellido1", QStringLiteral("O'Neill ''x''")},
                           {"Apellido2", QString()},
                           {"Nombre", FieldValue()},
                           {"Anamnesis", QStringLiteral("a\x1f" "b\x1e" "c\r\nNULL '")},
                           {"Observaciones", QStringLiteral("Ñandú \U0001F9B7 日本")}}),
                  only({"Apellido1", "Apellido2", "Nombre", "Anamnesis", "Observaciones"}));
    db->deleteRow(rowidOf(1));
    // The server keeps an application's name in ASCII only (it shows "?" for the rest).
    PgConnection other(address_ + QStringLiteral("&application_name=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Recepcion ' 2"))));
    other.execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Honorarios\") VALUES ('x7', '30,50')", {},
                      QStringLiteral("another program"));

    store::ChangeRecord& record = *db->changeRecord();
    const std::vector<ChangeEntry> entries = entriesAfter(record, 0);
    // One entry each for the update, the erasing and the other program's addition.
    QCOMPARE(entries.size(), std::size_t(3));
    QByteArray previous;
    for (const ChangeEntry& e : entries) {
        // Decodes what the server wrote and encodes it again with the program's code. Equal bytes
        // prove that both sides write the fields alike, which the hash depends on because it
        // covers this text.
        QCOMPARE(store::encodeFieldChanges(e.fields()), e.fieldsText);
        // Recomputes each hash from the one before it, with an empty one before the first entry.
        // The server's sealing must match the program's byte for byte, or checkChain would report
        // untouched entries as changed.
        QCOMPARE(e.hash, store::chainHash(previous, e));
        previous = e.hash;
    }
    const std::vector<store::FieldChange> changed = entries[0].fields();
    QCOMPARE(changed.size(), std::size_t(5));
    QCOMPARE(changed[0].before, FieldValue(QStringLiteral("Name1")));
    QCOMPARE(changed[0].after, FieldValue(QStringLiteral("O'Neill ''x''")));
    // No value and an empty text must stay apart: FieldValue() is none, while
    // FieldValue(QString()) is an empty text.
    QCOMPARE(changed[1].before, FieldValue());
    QCOMPARE(changed[1].after, FieldValue(QString()));
    QCOMPARE(changed[2].before, FieldValue(QStringLiteral("N1")));
    QCOMPARE(changed[2].after, FieldValue());
    // The literal is split after each escape because a hex escape takes in as many hex digits as
    // follow, and the letters b and c are hex digits.
    QCOMPARE(changed[3].after, FieldValue(QStringLiteral("a\x1f" "b\x1e" "c\r\nNULL '")));
    QCOMPARE(changed[4].after, FieldValue(QStringLiteral("Ñandú \U0001F9B7 日本")));
    QCOMPARE(entries[2].who, me_ + QStringLiteral(" (Recepcion ' 2)"));
    QCOMPARE(entries[2].indice, qint64(0)); // a text that is no number names no history
    // The time is the server's, to the millisecond, read back as it was hashed.
    const qint64 serverNow = text(*conn_, "SELECT (extract(epoch FROM now()) * 1000)::bigint").toLongLong();
    // Allows a minute between the write and this query. The millisecond value itself is covered by
    // the hash comparison above.
    QVERIFY(qAbs(serverNow - entries[2].atMs) < 60000);
    QVERIFY(store::checkChain(record).whole());
}

void TestServerRecord::chainCheckFindsWhatTheSuperuserDid_data()
{
    QTest::addColumn<QByteArray>("sql"); // run past the record's guard, on a record of places 1 to 6
    QTest::addColumn<int>("verdict");
    QTest::addColumn<qint64>("place");
    QTest::addColumn<QString>("says");
    using V = store::ChainReport::Verdict;
    // Entry 3 is the change of history 3 from 'N3' to 'Nuevo 3'. The edit alters its text and
    // leaves its hash, so the check must stop at place 3 itself and not at a later one.
    QTest::newRow("a value edited") << QByteArray("UPDATE tavolmera_changes SET fields = replace(fields, 'N3', 'N9') "
                                                  "WHERE place = 3")
                                    << int(V::Changed) << qint64(3) << "was changed after it was written";
    // The writer and the time are edited here and in the next case, to show that the hash covers
    // more than the fields.
    QTest::newRow("the writer edited") << QByteArray("UPDATE tavolmera_changes SET who = 'doctora (psql)' "
                                                     "WHERE place = 2")
                                       << int(V::Changed) << qint64(2) << "was changed after it was written";
    QTest::newRow("its time edited") << QByteArray("UPDATE tavolmera_changes SET at = at - interval '1 day' "
                                                   "WHERE place = 5")
                                     << int(V::Changed) << qint64(5) << "was changed after it was written";
    // The gap in the places, 3 followed by 5, gives the removal away, and the place reported is
    // the first one lacking.
    QTest::newRow("an entry deleted") << QByteArray("DELETE FROM tavolmera_changes WHERE place = 4") << int(V::Removed)
                                      << qint64(4) << "entry 4 was removed";
    QTest::newRow("two entries deleted") << QByteArray("DELETE FROM tavolmera_changes WHERE place IN (2, 3)")
                                         << int(V::Removed) << qint64(2) << "entries 2 to 3 were removed";
    // Entries 3 to 6 move to 103 to 106 and then down by 99 to 4 to 7, which frees place 3. Going
    // by way of the hundreds keeps two rows from holding one place while they move. The copy of
    // entry 2 put at 3 leaves no gap, so only the chain can show it.
    QTest::newRow("an entry slipped in")
        << QByteArray("UPDATE tavolmera_changes SET place = place + 100 WHERE place >= 3; "
                      "UPDATE tavolmera_changes SET place = place - 99 WHERE place >= 100; "
                      "INSERT INTO tavolmera_changes SELECT 3, at, who, \"Índice\", kind, note, "
                      "replace(fields, 'N2', 'N9'), hash FROM tavolmera_changes WHERE place = 2")
        << int(V::Inserted) << qint64(3) << "inserted out of order";
    // The swap goes through place -1 so that no place is held twice. Afterwards the places are
    // complete and each entry's text is as written; what no longer fits is the order, first seen
    // at place 3.
    QTest::newRow("two entries swapped")
        << QByteArray("UPDATE tavolmera_changes SET place = -1 WHERE place = 3; "
                      "UPDATE tavolmera_changes SET place = 3 WHERE place = 4; "
                      "UPDATE tavolmera_changes SET place = 4 WHERE place = -1")
        << int(V::Inserted) << qint64(3) << "inserted out of order";
}

void TestServerRecord::chainCheckFindsWhatTheSuperuserDid()
{
    QFETCH(QByteArray, sql);
    QFETCH(int, verdict);
    QFETCH(qint64, place);
    QFETCH(QString, says);
    std::optional<PgConnection> admin = superuser();
    if (!admin)
        QSKIP("this test server has no postgres login");
    const std::shared_ptr<store::Database> db = open();
    // One change for each history fills places 1 to 5 in the order of their numbers, and erasing
    // history 2 below takes place 6. The statements in the table count on exactly this layout.
    for (int i = 1; i <= 5; ++i)
        db->updateRow(rowidOf(i), history({{"Nombre", QStringLiteral("Nuevo %1").arg(i)}}), only({"Nombre"}));
    db->deleteRow(rowidOf(2));
    store::ChangeRecord& record = *db->changeRecord();
    QCOMPARE(record.lastPlace(), qint64(6));
    // Makes sure the record holds before it is edited, so that the verdict below can only come
    // from the edit.
    QVERIFY(store::checkChain(record).whole());

    // The superuser gets round the guard (triggers are not run for a replica's
    // session); nothing stops it but the chain shows it.
    const QString doing = QStringLiteral("the superuser");
    // SET LOCAL lasts until the transaction ends. The transaction therefore has to be open first,
    // and the superuser's session is back to normal after COMMIT.
    admin->execOrThrow("BEGIN", {}, doing);
    admin->execOrThrow("SET LOCAL session_replication_role = replica", {}, doing);
    // Splits at each semicolon without regard to quotes, so the statements in the table must not
    // have one inside a text.
    for (const QByteArray& statement : sql.split(';'))
        admin->execOrThrow(statement, {}, doing);
    admin->execOrThrow("COMMIT", {}, doing);

    // The same record object as before the edit is used: the check has to read the entries again
    // from the server to see what was done.
    const store::ChainReport report = store::checkChain(record);
    QCOMPARE(int(report.verdict), verdict);
    QCOMPARE(report.place, place);
    QVERIFY2(report.message.contains(says), qPrintable(report.message));
}

void TestServerRecord::nobodyChangesTheRecordDirectly_data()
{
    QTest::addColumn<bool>("desk"); // a desk's role, or the owner of the schema
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("says");
    // A copy of entry 1 under place 101, with its hash taken along.
    const QByteArray forged = "INSERT INTO tavolmera_changes SELECT place + 100, at, who, \"Índice\", kind, note, "
                              "fields, hash FROM tavolmera_changes WHERE place = 1";
    for (bool desk : {true, false}) {
        const char* who = desk ? "desk" : "owner";
        // The two are refused at different points. A desk lacks the right, so the server turns the
        // statement down before it runs; the owner has all rights on its own tables and is stopped
        // by the record's guard with the guard's own words.
        const QString refused = desk ? QStringLiteral("permission denied") : QStringLiteral("never changed or removed");
        QTest::addRow("%s: UPDATE", who) << desk << QByteArray("UPDATE tavolmera_changes SET note = 'x'") << refused;
        QTest::addRow("%s: DELETE", who) << desk << QByteArray("DELETE FROM tavolmera_changes WHERE place = 1")
                                         << refused;
        QTest::addRow("%s: TRUNCATE", who) << desk << QByteArray("TRUNCATE tavolmera_changes") << refused;
        QTest::addRow("%s: TRUNCATE of the histories", who)
            << desk << QByteArray("TRUNCATE \"CONSULTA\"")
            << (desk ? QStringLiteral("permission denied") : QStringLiteral("never with TRUNCATE"));
    }
    // A desk's writes do reach the record, but only by changing a history. An entry written
    // straight into the table is turned down.
    QTest::newRow("desk: INSERT") << true << forged << "permission denied";
}

void TestServerRecord::nobodyChangesTheRecordDirectly()
{
    QFETCH(bool, desk);
    QFETCH(QByteArray, sql);
    QFETCH(QString, says);
    // Leaves exactly one entry, so the statements have a row at place 1 to aim at and the count at
    // the end has a known value.
    open()->deleteRow(rowidOf(1));
    std::optional<PgConnection> admin;
    // Roles belong to the whole cluster and not to one database. The process id keeps two test
    // runs on the same server from using the same name.
    const QString role = QStringLiteral("tavolmera_desk_%1").arg(QCoreApplication::applicationPid());
    std::optional<PgConnection> writer;
    if (desk) {
        admin = superuser();
        if (!admin)
            QSKIP("roles cannot be made on this test server (no postgres login)");
        // A role of that name left behind is dropped first. The new role may do everything with
        // the histories' rows but only read the record, and it has no right to TRUNCATE.
        for (const QString& s : {QStringLiteral("DROP ROLE IF EXISTS %1").arg(role),
                                 QStringLiteral("CREATE ROLE %1 LOGIN").arg(role),
                                 QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"CONSULTA\" TO %1").arg(role),
                                 QStringLiteral("GRANT SELECT ON tavolmera_changes TO %1").arg(role)})
            QVERIFY2(admin->exec(s.toUtf8()).ok(), qPrintable(s));
        writer.emplace(address_ + QStringLiteral("&user=") + role);
    } else {
        writer.emplace(address_);
    }
    // Uses exec and not execOrThrow, because the refusal is the expected result and its message is
    // looked at next.
    const store::PgResult r = writer->exec(sql);
    QVERIFY2(!r.ok(), sql.constData());
    QVERIFY2(r.errorMessage().contains(says), qPrintable(r.errorMessage()));
    writer.reset();
    // The refused statement must have left the record as it was: still the one entry from the
    // start, and a chain that holds.
    QCOMPARE(text(*conn_, "SELECT count(*) FROM tavolmera_changes"), QByteArray("1"));
    QVERIFY(store::checkChain(*open()->changeRecord()).whole());
    if (admin) {
        // A role cannot be dropped while it still holds rights on tables. DROP OWNED takes back
        // the grants made above, and only then can DROP ROLE succeed.
        admin->exec(QStringLiteral("DROP OWNED BY %1").arg(role).toUtf8());
        admin->exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8());
    }
}

// A desk's role with the rights README.md gives it: its writes are on record under
// its own name, though it may only read the record.
void TestServerRecord::deskRoleAsTheReadmeMakesIt()
{
    std::optional<PgConnection> admin = superuser();
    if (!admin)
        QSKIP("roles cannot be made on this test server (no postgres login)");
    const QString role = QStringLiteral("tavolmera_recepcion_%1").arg(QCoreApplication::applicationPid());
    // Beside the rights on the two tables, the desk needs USAGE on the numbering sequence; without
    // it takeNextIndice() below could not give it a number.
    for (const QString& s : {QStringLiteral("DROP ROLE IF EXISTS %1").arg(role),
                             QStringLiteral("CREATE ROLE %1 LOGIN").arg(role),
                             QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"CONSULTA\" TO %1").arg(role),
                             QStringLiteral("GRANT USAGE ON SEQUENCE tavolmera_indice TO %1").arg(role),
                             QStringLiteral("GRANT SELECT ON tavolmera_changes TO %1").arg(role)})
        QVERIFY2(admin->exec(s.toUtf8()).ok(), qPrintable(s));
    // A second address file that differs from serverFile_ only in its user, so that the store
    // itself opens the server as the desk.
    const QString deskFile = dir_->filePath(QStringLiteral("Desk.server"));
    {
        QFile f(deskFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((address_ + QStringLiteral("&user=") + role + QLatin1Char('\n')).toUtf8());
    }
    // An empty message means that checkServer has nothing to complain of, so these grants must be
    // enough.
    QCOMPARE(store::checkServer(deskFile).message(), QString());
    {
        const std::shared_ptr<store::Database> desk = store::Database::open(deskFile, false);
        QVERIFY(!desk->readOnly());
        const qint64 indice = desk->takeNextIndice();
        desk->insertRow(history({{"Índice", QString::number(indice)}, {"Nombre", QStringLiteral("Nueva")}}));
        // rowidOf asks through the test's own connection, but the ids are those of the same table,
        // so they fit the desk's store.
        desk->deleteRow(rowidOf(2));
        desk->bringBack(2);
        QStringList got;
        for (const ChangeEntry& e : entriesAfter(*desk->changeRecord(), 0))
            got << QStringLiteral("%1: %2 History %3").arg(e.who, store::changeKindText(e.kind)).arg(e.indice);
        const QString who = role + QStringLiteral(" (tavolmera)");
        // The desk holds only SELECT on the record, yet its three changes are there and under its
        // own role. The numbers carry on from the fixture's five histories, hence 6.
        QCOMPARE(got, (QStringList{who + ": added History 6", who + ": erased History 2",
                                   who + ": brought back History 2"}));
        QVERIFY(store::checkChain(*desk->changeRecord()).whole());
    }
    // Without the right to read the record, the desk is told what to grant.
    QVERIFY(admin->exec(QStringLiteral("REVOKE SELECT ON tavolmera_changes FROM %1").arg(role).toUtf8()).ok());
    // With SELECT taken away the check must name the exact GRANT, role included, so that whoever
    // runs the server can copy it.
    const QString why = store::checkServer(deskFile).message();
    QVERIFY2(why.contains(QStringLiteral("GRANT SELECT ON tavolmera_changes TO %1").arg(role)), qPrintable(why));
    admin->exec(QStringLiteral("DROP OWNED BY %1").arg(role).toUtf8());
    admin->exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8());
}

void TestServerRecord::largeNoteRecordedWhole()
{
    // 5 MB of text that does not compress to nothing.
    QString note;
    note.reserve(5 * 1024 * 1024);
    // A fixed start value makes the same text in each run, so a failure can be repeated. The
    // multiplication is meant to wrap around at 32 bits.
    quint32 seed = 7;
    while (note.size() < 5 * 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        note += QChar(u'a' + int((seed >> 16) % 26));
        // About one round in 97 adds a quote and a line break, so the long text also holds many
        // characters that the stored form has to double or keep.
        if ((seed >> 8) % 97 == 0)
            note += QStringLiteral("'\n");
    }
    // Puts six letters in after the first thousand characters. The two texts are otherwise the
    // same, and the entry must still hold both of them whole, over ten million characters
    // together.
    const QString changed = note.left(1000) + QStringLiteral("CAMBIO") + note.mid(1000);
    const std::shared_ptr<store::Database> db = open();
    db->updateRow(rowidOf(1), history({{"Exploración", note}}), only({"Exploración"}));
    db->updateRow(rowidOf(1), history({{"Exploración", changed}}), only({"Exploración"}));
    store::ChangeRecord& record = *db->changeRecord();
    const std::vector<ChangeEntry> entries = record.entriesOf(1);
    QCOMPARE(entries.size(), std::size_t(2));
    // entriesOf gives the newest entry first, so front() is the second change, the one with a long
    // text both before and after.
    const std::vector<store::FieldChange> fields = entries.front().fields();
    QCOMPARE(fields.size(), std::size_t(1));
    QVERIFY(fields[0].before.text() == note);
    QVERIFY(fields[0].after.text() == changed);
    QVERIFY(store::checkChain(record).whole());
}

void TestServerRecord::walkHandsEveryEntryInOrder()
{
    // More entries than a walk reads at once, among them some too long to share a
    // chunk with many others.
    const int rows = store::PgChangeRecord::kWalkChunk * 2 + 500;
    const QString doing = QStringLiteral("filling");
    // One statement adds all rows, numbered 101 upwards to stay clear of the fixture's 1 to 5.
    // Each 400th row gets three million characters in Anamnesis, and the rest get no value there.
    conn_->execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Nombre\", \"Anamnesis\") SELECT (100 + g)::text, "
                       "'n' || g, CASE WHEN g % 400 = 0 THEN repeat('x', 3000000) END FROM generate_series(1, $1::int) g",
                       {QString::number(rows)}, doing);
    const std::shared_ptr<store::Database> db = open();
    store::ChangeRecord& record = *db->changeRecord();
    qint64 expected = 1;
    bool inOrder = true;
    record.walk([&](const ChangeEntry& e) {
        // The result is gathered in a flag because QVERIFY returns from the function it stands in,
        // which here would be the visitor and not the test.
        inOrder = inOrder && e.place == expected;
        ++expected;
        return true;
    });
    QVERIFY(inOrder);
    QCOMPARE(expected - 1, qint64(rows));
    QCOMPARE(record.lastPlace(), qint64(rows));
    // On the server the last entry is already sealed when the statement is done, so no unsealed
    // tail remains as it can in a file.
    QCOMPARE(record.sealedPlace(), qint64(rows));
    // A walk told to stop stops.
    int seen = 0;
    // The count goes 1, 2, 3 and the third call returns false, so exactly three entries may be
    // handed over even though a chunk holds more.
    record.walk([&](const ChangeEntry&) { return ++seen < 3; });
    QCOMPARE(seen, 3);
    QVERIFY(store::checkChain(record).whole());
    // The rows came in with their numbers written by hand, and the highest of them must still
    // count as given.
    QCOMPARE(record.highestIndiceGiven(), qint64(100 + rows));
}

void TestServerRecord::erasedHistoriesAreTheOnesNotBack()
{
    const std::shared_ptr<store::Database> db = open();
    // Histories 2, 4 and 5 are erased. History 4 returns through the store and 5 through a plain
    // INSERT, so only 2 is left as erased: what counts is whether a history with that number is
    // there, not whether an entry says it was brought back.
    db->deleteRow(rowidOf(2));
    db->deleteRow(rowidOf(4));
    db->deleteRow(rowidOf(5));
    db->bringBack(4);
    // Another program puts a history numbered 5 back by hand.
    conn_->execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Nombre\") VALUES ('5', 'Otra')", {},
                       QStringLiteral("another program"));
    store::ChangeRecord& record = *db->changeRecord();
    QStringList erased;
    for (const ChangeEntry& e : record.erasedHistories())
        erased << QStringLiteral("%1 History %2").arg(store::changeKindText(e.kind)).arg(e.indice);
    QCOMPARE(erased, QStringList{QStringLiteral("erased History 2")});
    // History 4 is there: it is not brought back a second time.
    const QString twice = testsupport::errorOf([&] { db->bringBack(4); });
    QVERIFY2(twice.contains(QLatin1String("is there now")), qPrintable(twice));
    // The refused second attempt must not have added a row, which would give two histories the
    // same number.
    QCOMPARE(text(*conn_, "SELECT count(*) FROM \"CONSULTA\" WHERE \"Índice\" = '4'"), QByteArray("1"));
    QVERIFY_THROWS_EXCEPTION(StoreError, db->bringBack(1)); // never erased
    const std::vector<ChangeEntry> of4 = record.entriesOf(4);
    QCOMPARE(of4.size(), std::size_t(2));
    QCOMPARE(of4[0].kind, ChangeKind::BroughtBack); // newest first
    QCOMPARE(of4[1].kind, ChangeKind::Erased);
}

void TestServerRecord::olderServerIsToldAndUpgraded()
{
    // A database with the schema an older version made: the table, the numbering
    // and the notices, no record.
    const QString name = QStringLiteral("tavolmera_older_%1").arg(QCoreApplication::applicationPid());
    // CREATE DATABASE fails if the name exists, so a leftover goes first. FORCE ends sessions that
    // are still connected and would otherwise block the drop.
    conn_->exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
    conn_->execOrThrow("CREATE DATABASE " + PgConnection::quotedIdentifier(name), {}, QStringLiteral("older"));
    const QString older = testsupport::testServer() + QStringLiteral("&dbname=") + name;
    {
        PgConnection conn(older);
        const QString doing = QStringLiteral("an older schema");
        // The table and the notices are laid out in one transaction, so commit() has to come
        // before the rows are inserted and the schema is looked at.
        store::PgTransaction tx(conn, doing);
        store::layOutServerTable(conn, doing);
        store::addServerNotices(conn, doing);
        tx.commit();
        conn.execOrThrow("INSERT INTO \"CONSULTA\" (\"Índice\", \"Nombre\") VALUES ('1', 'Ana'), ('2', 'Luis')", {},
                         doing);
        // The two histories were numbered by hand. Moving the numbering past 2 is what makes the
        // number taken after the upgrade 3.
        store::setIndiceSequencePast(conn, 2);
        // The check must tell the missing record apart from other faults of the schema and name
        // the option that adds it.
        const QString why = store::schemaProblem(conn).message();
        QVERIFY2(why.contains(QLatin1String("older version")) && why.contains(QLatin1String("--add-record")),
                 qPrintable(why));
    }
    // Without a superuser the role's steps are left out, but the upgrade itself is still tested,
    // since the test's own login makes and owns the older database.
    std::optional<PgConnection> admin = superuser();
    const QString role = QStringLiteral("tavolmera_doctora_%1").arg(QCoreApplication::applicationPid());
    if (admin) {
        admin->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role).toUtf8());
        QVERIFY(admin->exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role).toUtf8()).ok());
        // The owner grants what a desk needed before there was a record. The right to read the
        // record is left out here, as the upgrade has to see to that.
        PgConnection owner(older);
        QVERIFY(owner.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"CONSULTA\" TO %1").arg(role).toUtf8()).ok());
        QVERIFY(owner.exec(QStringLiteral("GRANT USAGE ON SEQUENCE tavolmera_indice TO %1").arg(role).toUtf8()).ok());
    }

    QString out;
    if (admin) { // only the owner of CONSULTA may add it
        // Run as the role that has rights on CONSULTA but does not own it. The exit code is 1 and
        // the message says who has to run the command.
        QCOMPARE(newdb({QStringLiteral("--server"), older + QStringLiteral("&user=") + role,
                        QStringLiteral("--add-record")},
                       &out),
                 1);
        QVERIFY2(out.contains(QLatin1String("owns the table CONSULTA")), qPrintable(out));
    }
    QCOMPARE(newdb({QStringLiteral("--server"), older, QStringLiteral("--add-record")}, &out), 0);
    QVERIFY2(out.contains(QLatin1String("was added")), qPrintable(out));
    // The role that could already use the histories is named in the output; the last part of the
    // test shows that it can read the record.
    if (admin)
        QVERIFY2(out.contains(role), qPrintable(out));

    {
        PgConnection conn(older);
        QCOMPARE(store::schemaProblem(conn).message(), QString());
        // The histories as they were; the record starts with the next change.
        QCOMPARE(text(conn, "SELECT string_agg(\"Índice\" || ' ' || \"Nombre\" || ' v' || version, ', ' ORDER BY id) "
                            "FROM \"CONSULTA\""),
                 QByteArray("1 Ana v1, 2 Luis v1"));
        QCOMPARE(text(conn, "SELECT count(*) FROM tavolmera_changes"), QByteArray("0"));
        // The upgrade must leave the numbering where it stood: 1 and 2 are used, so 3 comes next.
        QCOMPARE(store::takeIndice(conn), qint64(3));
        conn.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = 'Ana María' WHERE \"Índice\" = '1'", {},
                         QStringLiteral("a change"));
        // Kind 2 is a change and the 1 is the history's number. A single row is expected, since
        // the upgrade made no entries for the histories it found.
        QCOMPARE(text(conn, "SELECT kind || ' ' || \"Índice\" FROM tavolmera_changes"), QByteArray("2 1"));

        // A trigger switched off is told, and the same command puts it back, keeping the entries.
        conn.execOrThrow("ALTER TABLE \"CONSULTA\" DISABLE TRIGGER tavolmera_record", {}, QStringLiteral("switching off"));
        const QString why = store::schemaProblem(conn).message();
        QVERIFY2(why.contains(QLatin1String("switched off")) && why.contains(QLatin1String("--add-record")),
                 qPrintable(why));
    }
    // The command is run a second time on a server that already has the record, so it must mend
    // the trigger without starting the record anew.
    QCOMPARE(newdb({QStringLiteral("--server"), older, QStringLiteral("--add-record")}, &out), 0);
    QVERIFY2(out.contains(QLatin1String("made again")), qPrintable(out));
    {
        PgConnection conn(older);
        QCOMPARE(store::schemaProblem(conn).message(), QString());
        // The entry written before the trigger was switched off is still the only one.
        QCOMPARE(text(conn, "SELECT count(*) FROM tavolmera_changes"), QByteArray("1"));
    }
    if (admin) {
        // The desk reads the record it was given, and its change is on it.
        PgConnection desk(older + QStringLiteral("&user=") + role);
        QCOMPARE(store::schemaProblem(desk).message(), QString());
        desk.execOrThrow("DELETE FROM \"CONSULTA\" WHERE \"Índice\" = '2'", {}, QStringLiteral("a desk"));
        // Kind 3 is an erasing. The writer is the desk's role, though the record's table belongs
        // to the owner.
        QCOMPARE(text(desk, "SELECT who FROM tavolmera_changes WHERE kind = 3"), (role + QStringLiteral(" (tavolmera)")).toUtf8());
        store::PgChangeRecord record(desk);
        QVERIFY(store::checkChain(record).whole());
    }
    // The database goes before the role: the role's grants lie in this database and would keep
    // DROP ROLE from working.
    conn_->exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
    if (admin)
        admin->exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8());
}

void TestServerRecord::fileRecordCopiedEntryForEntry_data()
{
    QTest::addColumn<int>("sealed");      // the file's last sealed place; -1: the file keeps no record
    QTest::addColumn<QString>("alter");   // how the file's record was altered behind its back
    QTest::addColumn<QString>("refused"); // "": copied
    QTest::newRow("every entry sealed") << 4 << "" << "";
    // Places 3 and 4 come without hashes, and the copy has to seal them to carry on the chain.
    QTest::newRow("the last two written by another program") << 2 << "" << "";
    QTest::newRow("no record") << -1 << "" << "";
    // The last two rows break a record that was sealed to its end. The copy must check the chain
    // first and refuse as a whole.
    QTest::newRow("an entry changed in the file") << 4 << "change" << "does not hold";
    QTest::newRow("an entry missing in the file") << 4 << "remove" << "does not hold";
}

void TestServerRecord::fileRecordCopiedEntryForEntry()
{
    QFETCH(int, sealed);
    QFETCH(QString, alter);
    QFETCH(QString, refused);
    // Two histories; a third was erased (the file gave its number).
    const QString file = dir_->filePath(QStringLiteral("Copia.dat"));
    fixture::makeNumbered(file, 2);
    QVERIFY(testsupport::execSql(file, QStringLiteral("UPDATE TavolmeraStore SET Value = 3 WHERE Name = 'HighestIndice'")));
    FileRecord fileRecord;
    // Has to come before the add() calls, which decide entry by entry whether to seal. With -1
    // nothing is sealed, and the record is then not handed to the copy at all.
    fileRecord.sealed = sealed;
    // The odd 123 milliseconds show whether the copy keeps the full precision of the time; a cut
    // to seconds would also break the hashes.
    const qint64 t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30, 123), Qt::UTC).toMSecsSinceEpoch();
    // The stored form of the fields: name, 0x1f, before, 0x1f, after, and 0x1e to end the field.
    // NULL without quotes is no value, and a text stands in quotes with its own quotes doubled, as
    // in 'O''Brien' below. The literal is split after the escape because the A of Apellido1 would
    // be read as a hex digit.
    fileRecord.add(t0, QStringLiteral("maria on desk-1"), 1, ChangeKind::Added,
                   "Índice\x1fNULL\x1f'1'\x1e" "Apellido1\x1fNULL\x1f'Name1'\x1e" "Nombre\x1fNULL\x1f'N1'\x1e");
    fileRecord.add(t0 + 1, QStringLiteral("maria on desk-1"), 2, ChangeKind::Added,
                   "Índice\x1fNULL\x1f'2'\x1e" "Apellido1\x1fNULL\x1f'Name2'\x1e" "Nombre\x1fNULL\x1f'N2'\x1e");
    // 86400000 milliseconds are one day, so this entry falls on March 2 at the same time of day,
    // and the next one a millisecond later.
    fileRecord.add(t0 + 86400000, QStringLiteral("josé on desk-2"), 3, ChangeKind::Erased,
                   "Índice\x1f'3'\x1fNULL\x1e" "Nombre\x1f'O''Brien'\x1fNULL\x1e");
    fileRecord.add(t0 + 86400001, QStringLiteral("josé on desk-2"), 1, ChangeKind::VersionPutBack,
                   "Nombre\x1f'Ana'\x1f'N1'\x1e", QStringLiteral("version of 03/01/2026 10:15 put back"));
    // Index 1 is place 2. The hash made by add() stays, so it no longer fits the writer.
    if (alter == QLatin1String("change"))
        fileRecord.entries[1].who = QStringLiteral("someone else");
    // Takes out place 3 and leaves 1, 2 and 4, each with the hash it was given.
    if (alter == QLatin1String("remove"))
        fileRecord.entries.erase(fileRecord.entries.begin() + 2);

    // Despite its name this is the test's ordinary login and not the superuser; it only has to be
    // allowed to make databases.
    PgConnection admin(testsupport::testServer());
    const QString name = QStringLiteral("tavolmera_copy_%1").arg(QCoreApplication::applicationPid());
    admin.exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
    admin.execOrThrow("CREATE DATABASE " + PgConnection::quotedIdentifier(name), {}, QStringLiteral("copy"));
    {
        PgConnection conn(testsupport::testServer() + QStringLiteral("&dbname=") + name);
        if (!refused.isEmpty()) {
            try {
                store::copyFileToServer(file, conn, &fileRecord);
                QFAIL("a record that does not hold was copied");
            } catch (const StoreError& e) {
                QVERIFY2(e.message().contains(refused) && e.message().contains(QLatin1String("Nothing was copied")),
                         qPrintable(e.message()));
            }
            QVERIFY(!store::schemaProblem(conn).message().isEmpty()); // nothing made
        } else {
            // The number returned counts the histories copied, two in each case, and not the
            // entries. A null record stands for a file that keeps none.
            QCOMPARE(store::copyFileToServer(file, conn, sealed < 0 ? nullptr : &fileRecord), qint64(2));
            store::PgChangeRecord onServer(conn);
            const std::vector<ChangeEntry> copied = entriesAfter(onServer, 0);
            if (sealed < 0) {
                QVERIFY(copied.empty());
            } else {
                QCOMPARE(copied.size(), fileRecord.entries.size());
                QByteArray previous;
                for (std::size_t i = 0; i < copied.size(); ++i) {
                    // Works on a copy of the entry, because the hash it ought to have may have to
                    // be filled in first.
                    ChangeEntry expected = fileRecord.entries[i];
                    // What another program wrote is sealed on the way, as the file's next write seals it.
                    if (expected.hash.isEmpty())
                        expected.hash = store::chainHash(previous, expected);
                    QCOMPARE(copied[i].place, expected.place);
                    // The times are compared as UTC date and time, milliseconds included.
                    QCOMPARE(copied[i].at(), expected.at());
                    QCOMPARE(copied[i].who, expected.who);
                    QCOMPARE(copied[i].indice, expected.indice);
                    QCOMPARE(copied[i].kind, expected.kind);
                    QCOMPARE(copied[i].note, expected.note);
                    QCOMPARE(copied[i].fieldsText, expected.fieldsText);
                    QCOMPARE(copied[i].hash, expected.hash);
                    // Carries the hash on, whether it came from the file or was computed here, so
                    // with sealed = 2 the hash of place 3 builds on the file's own hash of place
                    // 2.
                    previous = expected.hash;
                }
                // Traces the time of the fourth entry by hand: March 1 at 09:15:30.123 plus one
                // day and one millisecond.
                QCOMPARE(copied[3].at().toString(Qt::ISODateWithMs), QStringLiteral("2026-03-02T09:15:30.124Z"));
            }
            QVERIFY(store::checkChain(onServer).whole());
            // The copied histories left no entries of their own; the first change after does.
            conn.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = 'Eva' WHERE \"Índice\" = '2'", {},
                             QStringLiteral("a change"));
            // With a copied record the new change follows place 4; without one it is the first
            // entry. Exactly one entry shows that filling the table was not itself recorded.
            const std::vector<ChangeEntry> after = entriesAfter(onServer, sealed < 0 ? 0 : 4);
            QCOMPARE(after.size(), std::size_t(1));
            QCOMPARE(described(after[0]), me_ + QStringLiteral(" (tavolmera): changed History 2: Nombre \"N2\" -> \"Eva\""));
            QVERIFY(store::checkChain(onServer).whole());
        }
    }
    admin.exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
}

// The file's record as the file's own store keeps it, through tavolmera-newdb: the
// same entries on the server as in the file.
void TestServerRecord::copyOfARecordMadeByTheFileStore()
{
    // Unlike the test before, which writes its entries by hand, this one lets the file's store
    // make them and runs the real command.
    const QString file = dir_->filePath(QStringLiteral("Registro.dat"));
    fixture::makeNumbered(file, 3);
    std::vector<ChangeEntry> inFile;
    {
        const std::shared_ptr<store::Database> fileStore = store::Database::open(file, false);
        if (!fileStore->changeRecord())
            QSKIP("the file's store keeps no record of changes in this build");
        // The row ids are given as plain numbers because these are rows of the file, while rowidOf
        // would ask the server.
        fileStore->updateRow(1, history({{"Nombre", QStringLiteral("Ana")}}), only({"Nombre"}));
        fileStore->deleteRow(2);
        // Read while the file is still open here. The store is let go at the end of this block,
        // before tavolmera-newdb opens the file.
        inFile = entriesAfter(*fileStore->changeRecord(), 0);
        QVERIFY(!inFile.empty());
    }
    const QString name = QStringLiteral("tavolmera_filecopy_%1").arg(QCoreApplication::applicationPid());
    conn_->exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
    conn_->execOrThrow("CREATE DATABASE " + PgConnection::quotedIdentifier(name), {}, QStringLiteral("copy"));
    const QString target = testsupport::testServer() + QStringLiteral("&dbname=") + name;
    QString out;
    QCOMPARE(newdb({QStringLiteral("--server"), target, QStringLiteral("--from"), file}, &out), 0);
    {
        PgConnection conn(target);
        store::PgChangeRecord onServer(conn);
        const std::vector<ChangeEntry> copied = entriesAfter(onServer, 0);
        QCOMPARE(copied.size(), inFile.size());
        for (std::size_t i = 0; i < copied.size(); ++i) {
            // Compares writer, kind, number, note and field values in words first, which makes a
            // failure readable; the exact time and stored text follow, and checkChain covers the
            // hashes.
            QCOMPARE(described(copied[i]), described(inFile[i]));
            QCOMPARE(copied[i].atMs, inFile[i].atMs);
            QCOMPARE(copied[i].fieldsText, inFile[i].fieldsText);
        }
        QVERIFY(store::checkChain(onServer).whole());
    }
    conn_->exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name) + " WITH (FORCE)");
}

// Makes a main with a QCoreApplication and no window system. The application object is needed for
// applicationDirPath(), by which newdb() finds its program.
QTEST_GUILESS_MAIN(TestServerRecord)
#include "tst_server_record.moc"
