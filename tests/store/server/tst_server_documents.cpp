// The documents on a server where it differs from a file: another desk told within a
// second, and only of what the record bears out; a document listed by hand in SQL on
// record as any; a large document in pieces of 1 MB, its bytes kept once; bytes
// harmed on the server told as damaged or missing; a document's facts never changed
// in place; a history erased by any client taking its documents and a bring-back
// giving them back; what a desk's role may do; and a server an older version made
// given the documents. Runs only when the test run has a server
// (TAVOLMERA_TEST_SERVER).

#include "tests/store/StoreFixture.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include <optional>

using fixture::Source;
using store::ChangeEntry;
using store::DocumentInfo;
using store::NewDocument;
using store::StoreError;

namespace {

// A notice from another desk is to show within a second.
constexpr int kWithinASecond = 1000;

// Builds a document from bytes held in memory. The source path, description and date stay unset,
// so a test that wants them sets them on the result, as removedDocumentPutBack() does.
// largeDocumentInPiecesKeptOnce() fills its own NewDocument, because there the store is to read
// the bytes from a path.
NewDocument given(const QString& name, const QByteArray& bytes)
{
    NewDocument d;
    d.name = name;
    d.bytes = bytes;
    d.kind = QStringLiteral("application/octet-stream");
    return d;
}

// Hashed by Qt, apart from the store and from the server's own sha256(), so a comparison with it
// checks that they agree on the same bytes.
QByteArray sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// Reads the connection address a .server file holds as text; a file that cannot be opened gives an
// empty string. The trim matters, because callers append "&name=value" to the result and a line
// end left in the middle would break the address. Appending with "&" also needs the address to
// have a query part already.
QString addressIn(const QString& serverFile)
{
    QFile f(serverFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll().trimmed());
}

// Takes the first column of the first row, so the query has to give at least one row. Text that is
// not a number reads as 0 and shows as a failed comparison, not as an error.
qint64 scalar(store::PgConnection& conn, const QByteArray& sql, const std::vector<store::FieldValue>& params = {})
{
    return conn.execOrThrow(sql, params, QStringLiteral("reading")).bytes(0, 0).toLongLong();
}

// Keeps the order the store gave, so the comparisons made with it check the order of the list as
// well as what is in it.
QStringList names(const std::vector<DocumentInfo>& docs)
{
    QStringList out;
    for (const DocumentInfo& d : docs)
        out << d.name;
    return out;
}

// A history's entries as the Changes window names them, newest first, with their
// note where there is one: "document removed: a.txt (removed with the history)".
QStringList entriesShown(store::Database& db, qint64 indice)
{
    QStringList out;
    for (const ChangeEntry& e : db.changeRecord()->entriesOf(indice)) {
        QString line = e.changeText();
        // The flag picks the side of the change: true reads the facts after it, false those before
        // it. A removal has nothing after it, so its document is read from the side before.
        if (store::isDocumentChange(e.kind))
            line += QStringLiteral(": ") + store::documentOfEntry(e, e.kind != store::ChangeKind::DocumentRemoved).name;
        if (!e.note.isEmpty())
            line += QStringLiteral(" (%1)").arg(e.note);
        out << line;
    }
    return out;
}

} // namespace

// Two desks on one server database. QtTest runs init() before each test function and each data
// row, and cleanup() after it, so a test starts with three histories and no documents, whatever
// the one before it harmed or switched off. Tests work through the store as a desk would, and
// through bare PgConnections where another program or the owner is to act behind the store's back.
class TestServerDocuments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void anotherDeskToldWithinASecond();
    void forgedNoticeTellsNothing();
    void listedBySqlIsOnRecord();
    void largeDocumentInPiecesKeptOnce();
    void harmedBytesTold_data();
    void harmedBytesTold();
    void changedInPlaceRefused_data();
    void changedInPlaceRefused();
    void erasedByAnyClientAndBroughtBack();
    void removedDocumentPutBack();
    void deskRoleRights_data();
    void deskRoleRights();
    void olderServerGivenTheDocuments();
    void triggerSwitchedOffTold_data();
    void triggerSwitchedOffTold();

private:
    // Opens a new Database at each call. Used inside one statement, the temporary pointer keeps
    // the database open until that statement ends, so what is kept from it has to be a copy, such
    // as a DocumentInfo.
    std::shared_ptr<store::Database> desk(const QString& serverFile) { return store::Database::open(serverFile, false); }
    // Holds the data file and the .server files, so the paths in deskA_ and deskB_ are good only
    // while it lives. It stays empty when init() skips, and a reset of an empty pointer does
    // nothing.
    std::unique_ptr<QTemporaryDir> dir_;
    QString deskA_;
    QString deskB_;
};

void TestServerDocuments::init()
{
    // A skip here in init() keeps the test function from running, so no test needs to ask for the
    // server itself.
    if (testsupport::testServer().isEmpty())
        QSKIP("no test server (TAVOLMERA_TEST_SERVER is not set)");
    dir_ = std::make_unique<QTemporaryDir>();
    const QString file = dir_->filePath(QStringLiteral("Datos.dat"));
    // Three histories, numbered 1 to 3. Tests count on these numbers, and on 99 being free.
    fixture::makeNumbered(file, 3);
    deskA_ = testsupport::copyToServer(file, QStringLiteral("DeskA.server"));
    QVERIFY(!deskA_.isEmpty());
    // Only the small file with the address is copied, not the database: both desks open the same
    // one, which is what lets B hear of A's changes.
    deskB_ = dir_->filePath(QStringLiteral("DeskB.server"));
    QVERIFY(QFile::copy(deskA_, deskB_));
}

void TestServerDocuments::cleanup() { dir_.reset(); }

// Follows one document through being added, described and removed at desk A, and looks after each
// step at what desk B was told and what it then reads.
void TestServerDocuments::anotherDeskToldWithinASecond()
{
    auto a = desk(deskA_);
    auto b = desk(deskB_);
    QVERIFY(a->documents() && b->documents());
    QList<qint64> toldB;
    // The callback runs from B's event handling, so nothing arrives while the test just runs on;
    // the QTRY macros below turn the event loop while they wait.
    b->documents()->watch([&](qint64 indice) { toldB << indice; });

    const DocumentInfo added = a->documents()->add(2, {given(QStringLiteral("lab.pdf"), "lab")}, {}).front();
    QTRY_COMPARE_WITH_TIMEOUT(toldB, QList<qint64>{2}, kWithinASecond);
    QCOMPARE(names(b->documents()->documentsOf(2)), QStringList{QStringLiteral("lab.pdf")});
    QCOMPARE(b->documents()->readAll(b->documents()->documentsOf(2).front()), QByteArray("lab"));

    QVERIFY(a->documents()->describe(added.id, QStringLiteral("Blood count"), QDate(2027, 1, 3)));
    // The same history is told each time, so the number of notices is what shows the new one: one
    // after the add, two after the description, three after the removal.
    QTRY_COMPARE_WITH_TIMEOUT(toldB.size(), 2, kWithinASecond);
    QCOMPARE(b->documents()->documentsOf(2).front().description, QStringLiteral("Blood count"));

    QVERIFY(a->documents()->remove(added.id));
    QTRY_COMPARE_WITH_TIMEOUT(toldB.size(), 3, kWithinASecond);
    QCOMPARE(b->documents()->countOf(2), qint64(0));
    // The full list at the end shows that each change was told once and that no other history was
    // named.
    QCOMPARE(toldB, (QList<qint64>{2, 2, 2}));
}

// Sends a notice on the histories' channel with no change behind it, then makes a real change, and
// expects desk B to pass on the real one alone.
void TestServerDocuments::forgedNoticeTellsNothing()
{
    auto a = desk(deskA_);
    auto b = desk(deskB_);
    QList<qint64> toldB;
    b->documents()->watch([&](qint64 indice) { toldB << indice; });
    store::PgConnection forger(addressIn(deskA_));
    forger.execOrThrow("SELECT pg_notify('tavolmera_consulta', 'X 1')", {}, QStringLiteral("a notice"));
    // A real change after it: once B is told of it, B has handled the forged one too.
    a->documents()->add(3, {given(QStringLiteral("real.txt"), "real")}, {});
    // Waiting a fixed time for nothing to happen would prove little. Postgres delivers notices in
    // the order their transactions committed, so the forged one reaches B before the real one. Had
    // B passed it on, the list would hold an entry besides the 3.
    QTRY_VERIFY_WITH_TIMEOUT(!toldB.isEmpty(), kWithinASecond);
    QCOMPARE(toldB, QList<qint64>{3});
}

void TestServerDocuments::listedBySqlIsOnRecord()
{
    // The application name goes into the record next to the login, which is why the entries below
    // are expected to read "tavolmera_test (psql)".
    store::PgConnection psql(addressIn(deskA_) + QStringLiteral("&application_name=psql"));
    const QByteArray bytes = "by hand";
    psql.execOrThrow("INSERT INTO tavolmera_document_parts (hash, part, bytes) VALUES (sha256($1::bytea), 0, $1::bytea)",
                     {QString::fromLatin1(bytes)}, QStringLiteral("a piece by hand"));
    // The size is the 7 bytes of "by hand", and the hash is computed from the same parameter as
    // the piece's, so the row finds its bytes. No adder is given: the server fills that in.
    psql.execOrThrow("INSERT INTO tavolmera_documents (\"Índice\", name, kind, size, hash, date) "
                     "VALUES (1, 'scan.png', 'image/png', 7, sha256($1::bytea), '2027-01-02')",
                     {QString::fromLatin1(bytes)}, QStringLiteral("a document by hand"));
    // Not on a history that is not there.
    QVERIFY(!psql.exec("INSERT INTO tavolmera_documents (\"Índice\", name, kind, size, hash) "
                       "VALUES (99, 'stray.png', 'image/png', 7, sha256('x'))")
                 .ok());

    auto a = desk(deskA_);
    const std::vector<ChangeEntry> entries = a->changeRecord()->entriesOf(1);
    QCOMPARE(entries.front().kind, store::ChangeKind::DocumentAdded);
    QCOMPARE(entries.front().who, QStringLiteral("tavolmera_test (psql)"));
    const DocumentInfo recorded = store::documentOfEntry(entries.front(), true);
    const DocumentInfo listed = a->documents()->documentsOf(1).front();
    // The entry holds the row's facts in full, its id included, so the record alone can tell what
    // was listed.
    QCOMPARE(recorded, listed);
    QCOMPARE(listed.sha256, sha(bytes));
    QCOMPARE(listed.date, QDate(2027, 1, 2));
    QCOMPARE(listed.addedBy, QStringLiteral("tavolmera_test (psql)"));
    QCOMPARE(a->documents()->readAll(listed), bytes);
    // The entry was made on the server, not by the store, and still has to fit the chain of hashes
    // the store checks.
    const store::ChainReport check = store::checkChain(*a->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
}

void TestServerDocuments::largeDocumentInPiecesKeptOnce()
{
    const QString path = dir_->filePath(QStringLiteral("scan.tif"));
    // Twenty full pieces and 5 bytes over, so the cut has to leave a short last piece: 21 pieces,
    // numbered 0 to 20.
    QByteArray bytes(20 * 1024 * 1024 + 5, Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes and would make all the full pieces alike, so pieces read
    // in the wrong order would go unseen. The i / 4093 part shifts the pattern: 1048576 is 256 *
    // 4093 + 768, so the shifts fall at other places in each piece than in the one before.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    {
        // The inner block closes the file, and so writes out what is still buffered, before the
        // store reads it by its path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    auto a = desk(deskA_);
    NewDocument scan;
    scan.sourcePath = path;
    scan.name = QStringLiteral("scan.tif");
    scan.kind = QStringLiteral("image/tiff");
    const DocumentInfo added = a->documents()->add(1, {scan}, {}).front();
    QCOMPARE(added.size, bytes.size());
    QCOMPARE(added.sha256, sha(bytes));

    store::PgConnection conn(addressIn(deskA_));
    QCOMPARE(scalar(conn, "SELECT count(*) FROM tavolmera_document_parts"), 21);
    QCOMPARE(scalar(conn, "SELECT max(octet_length(bytes)) FROM tavolmera_document_parts"), 1024 * 1024);
    // Part numbers start at 0, so part 20 is the twenty-first piece and holds the 5 bytes left
    // over.
    QCOMPARE(scalar(conn, "SELECT octet_length(bytes) FROM tavolmera_document_parts WHERE part = 20"), 5);

    // Read back a piece at a time, never more than a piece in one hand.
    qsizetype largest = 0;
    QByteArray back;
    a->documents()->read(added, [&](const char* data, qsizetype size) {
        largest = std::max(largest, size);
        back.append(data, size);
        return true;
    }, {});
    // The largest block handed over is exactly one piece: neither the whole document at once nor
    // pieces joined together.
    QCOMPARE(largest, qsizetype(1024 * 1024));
    QVERIFY(back == bytes);

    // The same bytes on another history are the same pieces.
    a->documents()->add(2, {given(QStringLiteral("copy.tif"), bytes)}, {});
    // Still 21, not 42. Pieces are stored under the hash of the whole document, so the second add
    // finds them there, although its bytes came from memory and the first one's from a file.
    QCOMPARE(scalar(conn, "SELECT count(*) FROM tavolmera_document_parts"), 21);
    QCOMPARE(a->documents()->countOf(2), qint64(1));
}

// The document harmed has three pieces: parts 0 and 1 of 1 MB and part 2 of 9 bytes. The rows
// touch part 1 or 2, or all of them.
void TestServerDocuments::harmedBytesTold_data()
{
    QTest::addColumn<QString>("harm");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("missing"); // the start's cheap look finds it
    // The kinds travel as int, a type QtTest's columns take as it is; the test casts the caught
    // kind the same way to compare.
    const int damaged = int(store::Problem::Kind::Damaged);
    const int gone = int(store::Problem::Kind::Missing);
    // Part 1 holds nothing but 'r', so an 'R' at byte 100 changes the content and leaves the
    // length alone. Reading the document finds it by its bytes, but missing() does not, hence
    // false.
    QTest::newRow("a byte changed") << "UPDATE tavolmera_document_parts SET bytes = overlay(bytes PLACING 'R' FROM 100) "
                                       "WHERE part = 1"
                                    << damaged << false;
    // 1000 bytes are left of 1 MB. The piece is there, so the document is damaged and not missing,
    // yet the wrong length is enough for missing() to list it.
    QTest::newRow("a piece cut short") << "UPDATE tavolmera_document_parts SET bytes = substr(bytes, 1, 1000) "
                                          "WHERE part = 1"
                                       << damaged << true;
    QTest::newRow("a piece grown") << "UPDATE tavolmera_document_parts SET bytes = bytes || '!'::bytea WHERE part = 2"
                                   << damaged << true;
    QTest::newRow("a piece gone") << "DELETE FROM tavolmera_document_parts WHERE part = 1" << gone << true;
    QTest::newRow("every piece gone") << "DELETE FROM tavolmera_document_parts" << gone << true;
}

// Adds a sound document, harms its pieces in SQL, and expects the read to throw with the right
// kind of problem instead of handing over the bytes.
void TestServerDocuments::harmedBytesTold()
{
    QFETCH(QString, harm);
    QFETCH(int, kind);
    QFETCH(bool, missing);
    auto a = desk(deskA_);
    // 9 bytes of heading and 2 MB of 'r' make 2097161 bytes: two full pieces and one of 9 bytes.
    const QByteArray bytes = QByteArray("%PDF-1.4 ") + QByteArray(2 << 20, 'r');
    const DocumentInfo doc = a->documents()->add(1, {given(QStringLiteral("report.pdf"), bytes)}, {}).front();
    {
        // Behind the guard, as only the schema's owner could.
        store::PgConnection owner(addressIn(deskA_));
        // With the guard on, an UPDATE of a piece is refused, as changedInPlaceRefused() shows,
        // and the harm could not be done.
        owner.execOrThrow("ALTER TABLE tavolmera_document_parts DISABLE TRIGGER tavolmera_keep_parts", {},
                          QStringLiteral("the guard off"));
        owner.execOrThrow(harm.toUtf8(), {}, QStringLiteral("harming the bytes"));
    }
    try {
        a->documents()->readAll(doc);
        // Reached only when readAll() returns. QFAIL leaves the test function, so it does not end
        // up in the catch below.
        QFAIL("harmed bytes were handed as the document");
    } catch (const StoreError& e) {
        QVERIFY2(e.problem().message().startsWith(QStringLiteral("The document \"report.pdf\" is ")),
                 qPrintable(e.problem().message()));
        QCOMPARE(int(e.problem().kind()), kind);
    }
    // missing() may name the document even when the read calls it damaged: it lists a piece of the
    // wrong length as well as one that is gone. It says nothing of a changed byte that keeps the
    // length.
    QCOMPARE(names(a->documents()->missing()), missing ? QStringList{QStringLiteral("report.pdf")} : QStringList());
}

// The description is the one fact here that may change in place; the other rows have to be refused
// by the server itself.
void TestServerDocuments::changedInPlaceRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("refused");
    QTest::newRow("its size") << "UPDATE tavolmera_documents SET size = 2" << true;
    QTest::newRow("its name") << "UPDATE tavolmera_documents SET name = 'other.txt'" << true;
    QTest::newRow("its hash") << "UPDATE tavolmera_documents SET hash = sha256('b')" << true;
    QTest::newRow("its history") << "UPDATE tavolmera_documents SET \"Índice\" = 2" << true;
    QTest::newRow("who added it") << "UPDATE tavolmera_documents SET added_by = 'someone'" << true;
    QTest::newRow("its bytes") << "UPDATE tavolmera_document_parts SET bytes = 'b'" << true;
    QTest::newRow("its description") << "UPDATE tavolmera_documents SET description = 'by hand'" << false;
}

void TestServerDocuments::changedInPlaceRefused()
{
    QFETCH(QString, sql);
    QFETCH(bool, refused);
    auto a = desk(deskA_);
    a->documents()->add(1, {given(QStringLiteral("a.txt"), "a")}, {});
    // Even the schema's owner, by a slip.
    store::PgConnection psql(addressIn(deskA_) + QStringLiteral("&application_name=psql"));
    // This has to come before the list is read: had the row "its history" gone through,
    // documentsOf(1) would be empty and front() below would have nothing to give. QCOMPARE leaves
    // the test first.
    QCOMPARE(!psql.exec(sql.toUtf8()).ok(), refused);
    const DocumentInfo now = a->documents()->documentsOf(1).front();
    QCOMPARE(now.name, QStringLiteral("a.txt"));
    QCOMPARE(a->documents()->readAll(now), QByteArray("a"));
    // Entries come newest first. A refused statement is undone as a whole, so the newest one is
    // still the add; the description that went through leaves its own entry, with the psql client
    // as who did it.
    const ChangeEntry last = a->changeRecord()->entriesOf(1).front();
    if (refused) {
        QCOMPARE(last.kind, store::ChangeKind::DocumentAdded);
    } else {
        QCOMPARE(last.kind, store::ChangeKind::DocumentDescribed);
        QCOMPARE(last.who, QStringLiteral("tavolmera_test (psql)"));
        QCOMPARE(store::documentOfEntry(last, true).description, QStringLiteral("by hand"));
        QCOMPARE(now.description, QStringLiteral("by hand"));
    }
}

// Erases in SQL, outside the store, so taking the documents along and recording it has to happen
// on the server. The bring-back then has to tell the documents that erase took from the one
// removed by hand before it.
void TestServerDocuments::erasedByAnyClientAndBroughtBack()
{
    auto a = desk(deskA_);
    a->documents()->add(2, {given(QStringLiteral("a.txt"), "a"), given(QStringLiteral("b.txt"), "b")}, {});
    const DocumentInfo alone = a->documents()->add(2, {given(QStringLiteral("removed first.txt"), "r")}, {}).front();
    a->documents()->add(3, {given(QStringLiteral("other.txt"), "o")}, {});
    QVERIFY(a->documents()->remove(alone.id));
    // Two histories erased in one statement by another program: each takes its own.
    store::PgConnection psql(addressIn(deskA_) + QStringLiteral("&application_name=psql"));
    psql.execOrThrow("DELETE FROM \"CONSULTA\" WHERE \"Índice\" IN ('2', '3')", {}, QStringLiteral("erasing"));
    QCOMPARE(a->documents()->countOf(2), qint64(0));
    QCOMPARE(a->documents()->countOf(3), qint64(0));
    // Newest first, so read from the bottom: a.txt removed, b.txt removed, then the history
    // erased. mid(0, 3) leaves out the older entries of the adds and of the single removal.
    QCOMPARE(entriesShown(*a, 2).mid(0, 3),
             (QStringList{QStringLiteral("erased"),
                          QStringLiteral("document removed: b.txt (removed with the history)"),
                          QStringLiteral("document removed: a.txt (removed with the history)")}));

    a->bringBack(2);
    const auto back = a->documents()->documentsOf(2);
    // Only what the erase took: the one removed before stays removed.
    QCOMPARE(names(back), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // The adder is still the desk, not the psql client that did the erasing.
    QCOMPARE(back[0].addedBy, QStringLiteral("tavolmera_test (tavolmera)"));
    QCOMPARE(a->documents()->readAll(back[1]), QByteArray("b"));
    // The other way round from the erase: the history comes back first, then its documents in
    // their old order.
    QCOMPARE(entriesShown(*a, 2).mid(0, 3),
             (QStringList{QStringLiteral("document added: b.txt (brought back with the history)"),
                          QStringLiteral("document added: a.txt (brought back with the history)"),
                          QStringLiteral("brought back")}));
    // History 3 was erased by the same statement, but bringing back 2 leaves it and its document
    // erased.
    QCOMPARE(a->documents()->countOf(3), qint64(0));
    const store::ChainReport check = store::checkChain(*a->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
}

// The Changes window puts a removed document back from its removal's entry: listed
// again with the facts it had, on record with the window's note; not when its
// bytes are gone from the server.
void TestServerDocuments::removedDocumentPutBack()
{
    auto a = desk(deskA_);
    NewDocument lab = given(QStringLiteral("lab.pdf"), "lab");
    lab.description = QStringLiteral("Blood count");
    lab.date = QDate(2026, 12, 30);
    // front() is lab.pdf, the first of the two given; gone.txt stays listed for the second half of
    // the test.
    const DocumentInfo added = a->documents()->add(2, {lab, given(QStringLiteral("gone.txt"), "gone")}, {}).front();
    QVERIFY(a->documents()->remove(added.id));
    const ChangeEntry removal = a->changeRecord()->entriesOf(2).front();
    QCOMPARE(removal.kind, store::ChangeKind::DocumentRemoved);

    // The facts are read from before the removal (false), the side on which a removal still has
    // its document.
    const qint64 id = a->documents()->relist(store::documentOfEntry(removal, false), QStringLiteral("put back"));
    // The document is listed as a new row with a new id; the old id is not used again. That also
    // puts it behind gone.txt, although it was added first.
    QVERIFY(id > added.id);
    const auto listed = a->documents()->documentsOf(2);
    QCOMPARE(names(listed), (QStringList{QStringLiteral("gone.txt"), QStringLiteral("lab.pdf")}));
    // All facts but the id have to match the first listing, among them the description, the date
    // and who added it.
    DocumentInfo expected = added;
    expected.id = id;
    QCOMPARE(listed[1], expected);
    QCOMPARE(entriesShown(*a, 2).front(), QStringLiteral("document added: lab.pdf (put back)"));

    const DocumentInfo gone = listed[0];
    QVERIFY(a->documents()->remove(gone.id));
    {
        store::PgConnection owner(addressIn(deskA_));
        // Done after the document is off the list and with the guard trigger left on, unlike in
        // harmedBytesTold(). A refused delete would throw and fail the test here, not further
        // down.
        owner.execOrThrow("DELETE FROM tavolmera_document_parts WHERE hash = sha256('gone')", {},
                          QStringLiteral("losing the bytes"));
    }
    try {
        a->documents()->relist(gone, QStringLiteral("put back"));
        QFAIL("a document was listed without its bytes");
    } catch (const StoreError& e) {
        QCOMPARE(e.problem().kind(), store::Problem::Kind::Missing);
    }
    // The failed relist left no half-made row: lab.pdf alone is listed.
    QCOMPARE(a->documents()->countOf(2), qint64(1));
}

void TestServerDocuments::deskRoleRights_data()
{
    QTest::addColumn<bool>("writes");
    QTest::newRow("a desk that changes histories") << true;
    QTest::newRow("a desk that only reads") << false;
}

// A desk's role as README.md sets it up: the documents added, described, removed
// and read; the bytes only added and read; the record only read.
void TestServerDocuments::deskRoleRights()
{
    QFETCH(bool, writes);
    const QString address = addressIn(deskA_);
    // Roles belong to the whole Postgres server and not to one database, so the process id keeps
    // two test runs on one server from sharing a name.
    const QString role = QStringLiteral("tavolmera_docs_%1").arg(QCoreApplication::applicationPid());
    // Optional because the connection can fail: it is made inside the try, where a failure skips
    // the test, and is used after it.
    std::optional<store::PgConnection> admin;
    try {
        admin.emplace(address + QStringLiteral("&user=postgres"));
    } catch (const StoreError&) {
        QSKIP("roles cannot be made on this test server (no postgres login)");
    }
    // UPDATE is given on two columns only, so other facts stay closed even to a desk that writes.
    // Neither desk may insert into tavolmera_changes, yet the writing desk's changes come on
    // record, so the entries are not written with the desk's own rights. Both may add thumbnails,
    // since a desk that only reads keeps them too.
    const QStringList grants =
        writes ? QStringList{QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON \"CONSULTA\" TO %1"),
                             QStringLiteral("GRANT USAGE ON SEQUENCE tavolmera_indice TO %1"),
                             QStringLiteral("GRANT SELECT ON tavolmera_changes TO %1"),
                             QStringLiteral("GRANT SELECT, INSERT, DELETE, UPDATE (description, date) ON "
                                            "tavolmera_documents TO %1"),
                             QStringLiteral("GRANT SELECT, INSERT ON tavolmera_document_parts, "
                                            "tavolmera_document_thumbnails TO %1")}
               : QStringList{QStringLiteral("GRANT SELECT ON \"CONSULTA\", tavolmera_changes, tavolmera_documents, "
                                            "tavolmera_document_parts TO %1"),
                             QStringLiteral("GRANT SELECT, INSERT ON tavolmera_document_thumbnails TO %1")};
    // The old role is dropped first, in case a run that stopped early left one of the same name.
    for (const QString& sql : QStringList{QStringLiteral("DROP ROLE IF EXISTS %1"), QStringLiteral("CREATE ROLE %1 LOGIN")}
                                  + grants)
        QVERIFY2(admin->exec(sql.arg(role).toUtf8()).ok(), qPrintable(sql));
    const DocumentInfo before = desk(deskA_)->documents()->add(1, {given(QStringLiteral("old.txt"), "old")}, {}).front();
    const QString deskFile = dir_->filePath(QStringLiteral("Desk.server"));
    {
        QFile f(deskFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((address + QStringLiteral("&user=") + role + QLatin1Char('\n')).toUtf8());
    }
    {
        // The block closes the desk before the role is dropped at the end. Reading and keeping a
        // thumbnail are tried for both rows; adding and removing have to work for one and throw
        // for the other.
        auto d = desk(deskFile);
        store::DocumentStore* docs = d->documents();
        QVERIFY(docs);
        QCOMPARE(docs->readAll(docs->documentsOf(1).front()), QByteArray("old"));
        docs->keepThumbnail(before, "png");
        QCOMPARE(docs->thumbnail(before), QByteArray("png"));
        if (writes) {
            const DocumentInfo added = docs->add(2, {given(QStringLiteral("new.txt"), "new")}, {}).front();
            QVERIFY(docs->describe(added.id, QStringLiteral("described"), {}));
            QVERIFY(docs->remove(before.id));
            QCOMPARE(names(docs->documentsOf(2)), QStringList{QStringLiteral("new.txt")});
            QCOMPARE(d->changeRecord()->entriesOf(2).front().who, role + QStringLiteral(" (tavolmera)"));
        } else {
            QVERIFY_THROWS_EXCEPTION(StoreError, docs->add(2, {given(QStringLiteral("new.txt"), "new")}, {}));
            QVERIFY_THROWS_EXCEPTION(StoreError, docs->remove(before.id));
        }
    }
    // Straight in SQL, nothing beyond those rights.
    store::PgConnection asDesk(address + QStringLiteral("&user=") + role);
    // Refused for both rows, the desk that writes included.
    for (const char* sql : {"UPDATE tavolmera_documents SET name = 'x'", "UPDATE tavolmera_document_parts SET part = 9",
                            "DELETE FROM tavolmera_document_parts", "DELETE FROM tavolmera_changes",
                            "INSERT INTO tavolmera_changes (place, at, who, kind, fields, hash) "
                            "VALUES (9999, now(), 'me', 6, '', '')"})
        QVERIFY2(!asDesk.exec(sql).ok(), sql);
    // The one statement on which the two desks differ: the description is among the columns the
    // writing desk may update.
    QCOMPARE(asDesk.exec("UPDATE tavolmera_documents SET description = 'by the desk'").ok(), writes);
    // Puts an empty connection in its place, which lets go of the role's session before the role
    // is dropped.
    asDesk = store::PgConnection();
    // Postgres does not drop a role that still holds rights. DROP OWNED takes back those given in
    // this database, so it has to come before DROP ROLE.
    admin->exec(QStringLiteral("DROP OWNED BY %1").arg(role).toUtf8());
    admin->exec(QStringLiteral("DROP ROLE %1").arg(role).toUtf8());
}

// Takes the documents' tables, triggers and functions off the server, shows that the histories
// still work, then has tavolmera-newdb add the documents, twice over.
void TestServerDocuments::olderServerGivenTheDocuments()
{
    const QString address = addressIn(deskA_);
    {
        // What a version without documents made.
        store::PgConnection owner(address);
        // The order counts: Postgres does not drop a function a trigger still uses. The trigger on
        // CONSULTA goes first, the tables take their own triggers with them, and the functions go
        // last.
        for (const char* sql : {"DROP TRIGGER tavolmera_erase_documents ON \"CONSULTA\"",
                                "DROP TABLE tavolmera_documents, tavolmera_document_parts, tavolmera_document_thumbnails",
                                "DROP FUNCTION tavolmera_erase_documents(), tavolmera_record_document(), "
                                "tavolmera_document_of_history(), tavolmera_keep_document(), tavolmera_keep_parts()"})
            owner.execOrThrow(sql, {}, QStringLiteral("making an older server"));
    }
    // A desk's role that reads the histories, where roles can be made.
    std::optional<store::PgConnection> admin;
    try {
        admin.emplace(address + QStringLiteral("&user=postgres"));
        for (const char* sql : {"DROP ROLE IF EXISTS tavolmera_older_desk", "CREATE ROLE tavolmera_older_desk",
                                "GRANT SELECT ON \"CONSULTA\" TO tavolmera_older_desk"})
            admin->execOrThrow(sql, {}, QStringLiteral("a desk's role"));
    } catch (const StoreError&) {
        // The login may have worked and a later statement failed. The reset makes a set admin mean
        // that the role is there with its right, which the checks further down rely on.
        admin.reset();
    }
    {
        auto a = desk(deskA_);
        QVERIFY(!a->documents()); // the histories work as before, without documents
        // With its trigger gone, an erase has to work without the documents' tables. One of the
        // three histories goes; history 2 has to stay, as a document is added to it below.
        Source s(deskA_);
        s.rs().moveFirst();
        s.rs().remove(); // an erase with nothing to take along
        QCOMPARE(s.rs().count(), 2);
    }
    // Runs the program that lies beside the test, hands back what it printed on both outputs, and
    // returns its exit code.
    const auto newdb = [&](QString* out) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-newdb"),
                {QStringLiteral("--server"), address, QStringLiteral("--add-documents")});
        p.waitForFinished(60000);
        *out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    };
    QString said;
    QCOMPARE(newdb(&said), 0);
    QVERIFY2(said.contains(QLatin1String("The documents were added on the server.")), qPrintable(said));
    if (admin)
        QVERIFY2(said.contains(QLatin1String("These roles may use them: tavolmera_older_desk.")), qPrintable(said));
    // A second run changes nothing and is no error: it says the documents are there and exits with
    // 0.
    QCOMPARE(newdb(&said), 0);
    QVERIFY2(said.contains(QLatin1String("had the documents")), qPrintable(said));
    {
        // Opened anew after the command has run; the desk opened before it had no documents to
        // offer.
        auto a = desk(deskA_);
        QVERIFY(a->documents());
        a->documents()->add(2, {given(QStringLiteral("a.txt"), "a")}, {});
        QCOMPARE(store::documentOfEntry(a->changeRecord()->entriesOf(2).front(), true).name, QStringLiteral("a.txt"));
    }
    if (!admin)
        return;
    // A role that only reads the histories reads the documents, and keeps thumbnails.
    QCOMPARE(admin->execOrThrow("SELECT has_table_privilege('tavolmera_older_desk', 'tavolmera_documents', 'SELECT')::text "
                                "|| has_table_privilege('tavolmera_older_desk', 'tavolmera_documents', 'INSERT')::text "
                                "|| has_table_privilege('tavolmera_older_desk', 'tavolmera_document_thumbnails', "
                                "'INSERT')::text",
                                {}, QStringLiteral("rights"))
                 .text(0, 0),
             QStringLiteral("truefalsetrue"));
    admin->exec("DROP OWNED BY tavolmera_older_desk");
    admin->exec("DROP ROLE tavolmera_older_desk");
}

// Two triggers are switched off and two dropped, and the message has to tell which it is: "is
// switched off" or "is missing".
void TestServerDocuments::triggerSwitchedOffTold_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("says");
    QTest::newRow("the record's") << "ALTER TABLE tavolmera_documents DISABLE TRIGGER tavolmera_record_document"
                                  << "the trigger tavolmera_record_document on tavolmera_documents is switched off";
    QTest::newRow("the guard of a document's facts")
        << "ALTER TABLE tavolmera_documents DISABLE TRIGGER tavolmera_keep_document"
        << "the trigger tavolmera_keep_document on tavolmera_documents is switched off";
    QTest::newRow("the guard of the bytes") << "DROP TRIGGER tavolmera_keep_parts ON tavolmera_document_parts"
                                            << "the trigger tavolmera_keep_parts on tavolmera_document_parts is missing";
    QTest::newRow("an erase's") << "DROP TRIGGER tavolmera_erase_documents ON \"CONSULTA\""
                                << "the trigger tavolmera_erase_documents on \"CONSULTA\" is missing";
}

// A server whose documents would change off the record is not used until it is
// whole again, as one whose record's trigger is off; the same command mends it.
void TestServerDocuments::triggerSwitchedOffTold()
{
    QFETCH(QString, sql);
    QFETCH(QString, says);
    // Added while all is whole, to show at the end that the mending kept the documents already
    // listed.
    desk(deskA_)->documents()->add(1, {given(QStringLiteral("a.txt"), "a")}, {});
    const QString address = addressIn(deskA_);
    store::PgConnection owner(address);
    owner.execOrThrow(sql.toUtf8(), {}, QStringLiteral("switching off"));
    // Asked over a bare connection, since a desk cannot be opened in this state. The message has
    // to name the trigger and also the option that mends it.
    const QString why = store::schemaProblem(owner).message();
    QVERIFY2(why.contains(says) && why.contains(QLatin1String("--add-documents")), qPrintable(why));
    QVERIFY_THROWS_EXCEPTION(StoreError, desk(deskA_));

    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-newdb"),
            {QStringLiteral("--server"), address, QStringLiteral("--add-documents")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardOutput().contains("their triggers were made again"), "");
    // The same connection is asked again and now gives an empty message, which stands for no
    // problem.
    QCOMPARE(store::schemaProblem(owner).message(), QString());
    QCOMPARE(names(desk(deskA_)->documents()->documentsOf(1)), QStringList{QStringLiteral("a.txt")});
}

// Starts a QCoreApplication without a display. The tests need one for the event loop that brings
// the notices and for the folder where tavolmera-newdb is found.
QTEST_GUILESS_MAIN(TestServerDocuments)
#include "tst_server_documents.moc"
