// The documents kept with a history: added all or none, read back checked against
// their hash, removed and described on record, gone with an erased history and back
// with it, a damaged or missing one told as such, and the size limit.

#include "tests/store/StoreFixture.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/backup/Backups.h"
#include "store/backup/SealedCopy.h"
#include "store/files/DocumentFiles.h"
#include "store/sqlite/Compaction.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <stop_token>

using fixture::Source;
using store::ChangeEntry;
using store::DocumentInfo;
using store::NewDocument;

namespace {

// Opens the store under the name storePath gives for the path, so the same test can run on a file
// or on a server. Tests that touch files directly skip themselves on a server.
std::shared_ptr<store::Database> databaseOf(const QString& path)
{
    return store::Database::open(testsupport::storePath(path), false);
}

// A document whose bytes are already in memory. Description and date are left unset, and
// sourcePath too, which the tests of documents added from a file fill in instead of bytes.
NewDocument given(const QString& name, const QByteArray& bytes, const QString& kind = QStringLiteral("text/plain"))
{
    NewDocument d;
    d.name = name;
    d.bytes = bytes;
    d.kind = kind;
    return d;
}

// Any failure ends the whole run, since a test can't go on without its source file. The file is
// closed on return, so its bytes are written out before the caller uses the path.
QString fileWith(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Keeps the order of the list, which the tests compare as well as the names.
QStringList names(const std::vector<DocumentInfo>& docs)
{
    QStringList out;
    for (const DocumentInfo& d : docs)
        out << d.name;
    return out;
}

// A history's document entries as the Changes window names them, newest first:
// "document added: lab.pdf".
QStringList documentEntries(store::Database& db, qint64 indice)
{
    // An entry can hold a document as it was before the change and as it was after. A removal has
    // no state after it, so its name is read from the one before, and the other kinds are read
    // from the one after.
    QStringList out;
    for (const ChangeEntry& e : db.changeRecord()->entriesOf(indice))
        if (store::isDocumentChange(e.kind))
            out << QStringLiteral("%1: %2").arg(e.changeText(), store::documentOfEntry(e, e.kind != store::ChangeKind::DocumentRemoved).name);
    return out;
}

// SQL run by another program; false when SQLite refuses it.
bool execRaw(const QString& path, const char* sql)
{
    store::SqliteConnection db;
    return db.open(QFile::encodeName(path), false) == SQLITE_OK && db.exec(sql) == SQLITE_OK;
}

// Gives the 32 raw bytes, the form DocumentInfo holds. File names in the documents folder use the
// hex form, so tests that look there add toHex.
QByteArray sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

} // namespace

// Each test starts from a new folder and database made by init, so none depends on another's
// documents or on the order they run in. Most tests add documents through the store and then look
// from another side: the list of a history, its change record, or the files in the folder.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    void init();

    void addedReadBackAndListedInOrder();
    void addedFromFilesOnRecord();
    void removedAndDescribedOnRecord();
    void tooLargeAddsNone();
    void stoppedAddsNone();
    void unreadableSourceAddsNone();
    void historyGoneAddsNone();
    void damagedOrMissingBytesTold_data();
    void damagedOrMissingBytesTold();
    void erasedWithItsHistoryAndBroughtBack();
    void chainStaysWhole();
    void bytesOwnerOnlyAndKeptOnce();
    void changedInPlaceRefused();
    void compactionLeavesTheBytesWhereTheyAre();
    void travelWithACopyToAnotherMachine_data();
    void travelWithACopyToAnotherMachine();
    void backupBesideTheDatabaseCarriesNoBytes();

private:
    // Held by pointer so that init can replace it. The assignment there deletes the previous
    // test's folder with everything in it.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

// Qt Test calls this before each test and again for each row of a data-driven one. If a check here
// fails, the test itself is not run.
void TestDocuments::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
    // Gives the database its numbered histories. The tests use the ids 1, 2 and 3 directly, so the
    // count can't be lowered.
    fixture::makeNumbered(path_, 3);
    if (testsupport::serverStore())
        QVERIFY(!testsupport::copyToServer(path_).isEmpty());
}

void TestDocuments::addedReadBackAndListedInOrder()
{
    auto db = databaseOf(path_);
    store::DocumentStore* docs = db->documents();
    QVERIFY(docs);
    // A history without documents gives an empty list and no error.
    QCOMPARE(docs->documentsOf(2).size(), std::size_t(0));
    NewDocument lab = given(QStringLiteral("lab.pdf"), QByteArray("%PDF-1.4 lab"), QStringLiteral("application/pdf"));
    lab.description = QStringLiteral("Blood count");
    lab.date = QDate(2026, 12, 30);
    // 3,145,745 bytes. The odd 17 keep the length from being a round multiple, so the last piece
    // is a short one.
    const QByteArray big(3 * 1024 * 1024 + 17, 'x'); // more than one piece
    const auto added = docs->add(2, {lab, given(QStringLiteral("notes.txt"), big)}, {});
    QCOMPARE(added.size(), std::size_t(2));

    // A store opened afresh lists them as they were added, the second history only.
    db.reset();
    // The pointer in docs belonged to the store just closed and must be fetched again from the new
    // one before use.
    db = databaseOf(path_);
    docs = db->documents();
    const auto listed = docs->documentsOf(2);
    QCOMPARE(names(listed), (QStringList{QStringLiteral("lab.pdf"), QStringLiteral("notes.txt")}));
    QCOMPARE(docs->documentsOf(1).size(), std::size_t(0));
    QCOMPARE(docs->countOf(2), qint64(2));
    QCOMPARE(listed[0].description, QStringLiteral("Blood count"));
    QCOMPARE(listed[0].date, QDate(2026, 12, 30));
    QCOMPARE(listed[0].kind, QStringLiteral("application/pdf"));
    QCOMPARE(listed[1].size, qint64(big.size()));
    QCOMPARE(listed[1].sha256, sha(big));
    QVERIFY(!listed[0].addedBy.isEmpty());
    // The time of adding comes from the clock, so it is held to within a minute of now and not to
    // an exact value.
    QVERIFY(qAbs(listed[0].addedAtMs - QDateTime::currentMSecsSinceEpoch()) < 60000);
    QCOMPARE(docs->readAll(listed[0]), QByteArray("%PDF-1.4 lab"));
    QCOMPARE(docs->readAll(listed[1]), big);
}

void TestDocuments::addedFromFilesOnRecord()
{
    auto db = databaseOf(path_);
    const QString a = fileWith(dir_->filePath(QStringLiteral("a.jpg")), QByteArray(5000, 'a'));
    NewDocument d;
    // The bytes are read from this file, but the document goes by the name given next. The entry
    // must say lesion.jpg and not a.jpg.
    d.sourcePath = a;
    d.name = QStringLiteral("lesion.jpg");
    d.kind = QStringLiteral("image/jpeg");
    qint64 lastDone = 0, lastTotal = 0;
    store::JobControl job;
    // Keeps the last report only. At the end, done must have reached the total of 5000 bytes, so a
    // caller can show a finished bar.
    job.progress = [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
    };
    QCOMPARE(db->documents()->add(1, {d}, job).size(), std::size_t(1));
    QCOMPARE(lastDone, qint64(5000));
    QCOMPARE(lastTotal, qint64(5000));
    QCOMPARE(documentEntries(*db, 1), QStringList{QStringLiteral("document added: lesion.jpg")});
    // The entry names what was added: its size and the hash of its bytes.
    const ChangeEntry e = db->changeRecord()->entriesOf(1).front();
    const DocumentInfo recorded = store::documentOfEntry(e, true);
    QCOMPARE(recorded.size, qint64(5000));
    QCOMPARE(recorded.sha256, sha(QByteArray(5000, 'a')));
    QCOMPARE(recorded.kind, QStringLiteral("image/jpeg"));
}

void TestDocuments::removedAndDescribedOnRecord()
{
    auto db = databaseOf(path_);
    store::DocumentStore* docs = db->documents();
    const auto added = docs->add(3, {given(QStringLiteral("x-ray.png"), "png"), given(QStringLiteral("letter.txt"), "dear")}, {});
    // Four changes are made in a row: two added, one described, one removed. The record lists them
    // newest first, so entries[0] below is the removal and entries[1] the description.
    QVERIFY(docs->describe(added[0].id, QStringLiteral("Chest, front"), QDate(2027, 1, 2)));
    QVERIFY(docs->remove(added[1].id));
    // Removing a document twice answers false and doesn't throw.
    QVERIFY(!docs->remove(added[1].id)); // no longer there
    QCOMPARE(names(docs->documentsOf(3)), QStringList{QStringLiteral("x-ray.png")});
    QCOMPARE(docs->documentsOf(3)[0].description, QStringLiteral("Chest, front"));
    QCOMPARE(documentEntries(*db, 3), (QStringList{QStringLiteral("document removed: letter.txt"),
                                                   QStringLiteral("document described: x-ray.png"),
                                                   QStringLiteral("document added: letter.txt"),
                                                   QStringLiteral("document added: x-ray.png")}));
    const auto entries = db->changeRecord()->entriesOf(3);
    // The flag chooses the side of the change: false for the document before it, true for after.
    // The description is empty on the first and filled in on the second.
    const DocumentInfo before = store::documentOfEntry(entries[1], false);
    const DocumentInfo after = store::documentOfEntry(entries[1], true);
    QCOMPARE(before.description, QString());
    QCOMPARE(after.description, QStringLiteral("Chest, front"));
    QCOMPARE(after.date, QDate(2027, 1, 2));
    // A removal still records the hash and size of what was removed, here the four bytes of dear,
    // so the entry alone says which bytes it was about.
    const DocumentInfo removed = store::documentOfEntry(entries[0], false);
    QCOMPARE(removed.sha256, sha("dear"));
    QCOMPARE(removed.size, qint64(4));
    // Describing or removing never touches the history's fields.
    for (const ChangeEntry& entry : entries)
        QVERIFY(!store::isDocumentChange(entry.kind) || entry.fields().empty());
}

void TestDocuments::tooLargeAddsNone()
{
    auto db = databaseOf(path_);
    const QString huge = dir_->filePath(QStringLiteral("scan.tif"));
    {
        // The inner block closes the file before the store reads it.
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused. It is also why the
        // message below shows 200.0 MB for both figures, as the extra byte is lost in rounding to
        // one decimal.
        QVERIFY(f.resize(store::kMaxDocumentBytes + 1)); // sparse: no disk taken
    }
    NewDocument big;
    big.sourcePath = huge;
    big.name = QStringLiteral("scan.tif");
    big.kind = QStringLiteral("image/tiff");
    try {
        // The small document comes first and would be accepted alone. It shows that a refusal
        // further down the list takes the earlier ones with it, as the count of 0 after the catch
        // confirms.
        db->documents()->add(1, {given(QStringLiteral("small.txt"), "ok"), big}, {});
        QFAIL("a document over the limit was taken");
    } catch (const store::StoreError& e) {
        QCOMPARE(e.problem().message(), QStringLiteral("The document \"scan.tif\" cannot be added: it is 200.0 MB, "
                                                       "and a document may be at most 200.0 MB."));
    }
    QCOMPARE(db->documents()->countOf(1), qint64(0));
}

void TestDocuments::stoppedAddsNone()
{
    auto db = databaseOf(path_);
    // The token handed to the job and the callback that requests the stop share this one source,
    // so the stop comes from inside the adding itself, at a known point and without a second
    // thread.
    std::stop_source stop;
    store::JobControl job;
    job.stop = stop.get_token();
    job.progress = [&](qint64 done, qint64) {
        // The first document is exactly 1 MiB of the 4 MiB in all, so the stop is asked for once
        // that much is done, with the 3 MiB of the second still to come.
        if (done >= 1024 * 1024)
            stop.request_stop(); // Cancel pressed while the second is being kept
    };
    const auto added = db->documents()->add(
        1, {given(QStringLiteral("one.txt"), QByteArray(1024 * 1024, '1')), given(QStringLiteral("two.txt"), QByteArray(3 << 20, '2'))},
        job);
    // A stop is not an error: add returns an empty list where a failure would throw. Neither the
    // list nor the change record may show the first document.
    QVERIFY(added.empty());
    QCOMPARE(db->documents()->countOf(1), qint64(0));
    QVERIFY(documentEntries(*db, 1).isEmpty());
}

void TestDocuments::unreadableSourceAddsNone()
{
    auto db = databaseOf(path_);
    NewDocument gone;
    gone.sourcePath = dir_->filePath(QStringLiteral("not-there.pdf"));
    gone.name = QStringLiteral("not-there.pdf");
    gone.kind = QStringLiteral("application/pdf");
    // The readable document is listed before the absent one, so the error comes after a good
    // document was given, and that one must not stay listed.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, db->documents()->add(1, {given(QStringLiteral("a.txt"), "a"), gone}, {}));
    QCOMPARE(db->documents()->countOf(1), qint64(0));
}

void TestDocuments::historyGoneAddsNone()
{
    auto db = databaseOf(path_);
    Source s(path_);
    s.rs().moveLast();
    // The id is read before the row is erased, since afterwards the current row is no longer that
    // history.
    const qint64 last = s.rs().field("Índice").text().toLongLong();
    s.rs().remove();
    try {
        db->documents()->add(last, {given(QStringLiteral("late.txt"), "late")}, {});
        QFAIL("a document was listed on an erased history");
    } catch (const store::StoreError& e) {
        // The kind is checked and not only that something was thrown, so a caller can tell an
        // erased history from a bad document.
        QCOMPARE(e.problem().kind(), store::Problem::Kind::RowGone);
    }
    QCOMPARE(db->documents()->countOf(last), qint64(0));
}

void TestDocuments::damagedOrMissingBytesTold_data()
{
    // harm names what the test does to the kept file, kind is the problem expected, and starts is
    // only the beginning of the message, so its remaining words may change freely.
    QTest::addColumn<QString>("harm");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("starts");
    // The one harm that leaves the length as it was, so comparing sizes can't find it. The bytes
    // themselves have to be checked against the hash.
    QTest::newRow("a byte changed") << "flip" << int(store::Problem::Kind::Damaged)
                                    << "The document \"report.pdf\" is damaged";
    QTest::newRow("cut short") << "cut" << int(store::Problem::Kind::Damaged) << "The document \"report.pdf\" is damaged";
    QTest::newRow("grown") << "grow" << int(store::Problem::Kind::Damaged) << "The document \"report.pdf\" is damaged";
    QTest::newRow("gone") << "remove" << int(store::Problem::Kind::Missing) << "The document \"report.pdf\" is missing";
}

void TestDocuments::damagedOrMissingBytesTold()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    QFETCH(QString, harm);
    QFETCH(int, kind);
    QFETCH(QString, starts);
    auto db = databaseOf(path_);
    const QByteArray bytes = QByteArray("%PDF-1.4 ") + QByteArray(2 << 20, 'r');
    const DocumentInfo doc = db->documents()->add(1, {given(QStringLiteral("report.pdf"), bytes)}, {}).front();
    // The kept file is found through its hash, the same way the store names it, and harmed behind
    // the store's back while the database is open.
    const QString kept = store::whole::DocumentFiles(path_).pathOf(doc.sha256);
    QFile f(kept);
    // Gives the owner write access first, whatever permissions the store left on the file, because
    // the ReadWrite open below needs it.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    if (harm == QLatin1String("remove")) {
        QVERIFY(f.remove());
    } else {
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (harm == QLatin1String("flip")) {
            // Byte 1,048,576 lies well past the nine bytes of the heading, among the r's, so
            // writing R there is sure to change it.
            f.seek(1 << 20);
            f.write("R");
        } else if (harm == QLatin1String("cut")) {
            f.resize(bytes.size() - 1);
        } else {
            // Starts writing right after the last byte, so the file gets one byte longer and its
            // original content stays intact.
            f.seek(bytes.size());
            f.write("!");
        }
        // Closing writes out the buffered change. Without it readAll could still find the file
        // unharmed.
        f.close();
    }
    try {
        db->documents()->readAll(doc);
        QFAIL("damaged bytes were handed as the document");
    } catch (const store::StoreError& e) {
        QVERIFY2(e.problem().message().startsWith(starts), qPrintable(e.problem().message()));
        QCOMPARE(int(e.problem().kind()), kind);
    }
    // The start's cheap look finds only what is gone.
    QCOMPARE(db->documents()->missing().size(), std::size_t(harm == QLatin1String("remove") ? 1 : 0));
}

void TestDocuments::erasedWithItsHistoryAndBroughtBack()
{
    auto db = databaseOf(path_);
    // Two documents on the history to be erased and one on another, so the test can see that the
    // erase takes the first two and leaves the third.
    db->documents()->add(2, {given(QStringLiteral("a.txt"), "a"), given(QStringLiteral("b.txt"), "b")}, {});
    db->documents()->add(3, {given(QStringLiteral("other.txt"), "o")}, {});
    {
        Source s(path_);
        s.rs().moveFirst();
        s.rs().moveNext(); // History 2
        QCOMPARE(s.rs().field("Índice").text(), QStringLiteral("2"));
        s.rs().remove();
    }
    QCOMPARE(db->documents()->countOf(2), qint64(0));
    QCOMPARE(db->documents()->countOf(3), qint64(1));
    // The list of erased histories names the erase, not its documents.
    const auto erased = db->changeRecord()->erasedHistories();
    // The two documents went with the history, yet the list holds a single entry, of kind Erased.
    QCOMPARE(erased.size(), std::size_t(1));
    QCOMPARE(erased[0].kind, store::ChangeKind::Erased);

    // Bringing the history back lists its documents again in the order they were first added, and
    // their bytes can still be read.
    db->bringBack(2);
    const auto back = db->documents()->documentsOf(2);
    QCOMPARE(names(back), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    QCOMPARE(db->documents()->readAll(back[1]), QByteArray("b"));
    // The two newest entries are the documents added again by the bring-back. Newest first puts
    // b.txt, the second to return, ahead of a.txt. The older entries behind them are left out of
    // the comparison.
    QCOMPARE(documentEntries(*db, 2).mid(0, 2),
             (QStringList{QStringLiteral("document added: b.txt"), QStringLiteral("document added: a.txt")}));
}

void TestDocuments::chainStaysWhole()
{
    auto db = databaseOf(path_);
    // Counted before the changes, as the record needn't be empty at the start. Only the difference
    // is compared.
    const qint64 before = store::checkChain(*db->changeRecord()).entries;
    // The apostrophe here and the quoted word below put quote marks through the record, where text
    // that isn't kept exactly as given would show in the chain check.
    const auto added = db->documents()->add(1, {given(QStringLiteral("it's.txt"), "quote")}, {});
    db->documents()->describe(added[0].id, QStringLiteral("a 'quoted' word"), {});
    db->documents()->remove(added[0].id);
    const store::ChainReport check = store::checkChain(*db->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
    // Adding, describing and removing write exactly one entry each, hence 3.
    QCOMPARE(check.entries, before + 3);
}

void TestDocuments::bytesOwnerOnlyAndKeptOnce()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    auto db = databaseOf(path_);
    // The same four bytes under two names and on two histories. Both stay listed, but the folder
    // holds one file, because a file's name comes from its content.
    db->documents()->add(1, {given(QStringLiteral("a.txt"), "same")}, {});
    db->documents()->add(2, {given(QStringLiteral("copy of a.txt"), "same")}, {});
    const QString folder = store::whole::DocumentFiles::folderFor(path_);
    QCOMPARE(folder, dir_->filePath(QStringLiteral("Datos.documents")));
    // One file for the same bytes, named by their hash, nothing else left there.
    QCOMPARE(fixture::folderEntries(folder), QStringList{QString::fromLatin1(sha("same").toHex())});
    // Masks out the permissions that must not be set and expects none of them left: no reading by
    // group or others, and no entering of the folder by others.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + QString::fromLatin1(sha("same").toHex())).permissions()
                 & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
}

void TestDocuments::changedInPlaceRefused()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    auto db = databaseOf(path_);
    db->documents()->add(1, {given(QStringLiteral("a.txt"), "a")}, {});
    // The store is closed before the file is changed from outside, so the change can only be
    // noticed in the file itself when it is opened again.
    db.reset();
    // Another program may describe a document, never make it other bytes.
    QVERIFY(!execRaw(path_, "UPDATE TavolmeraDocuments SET Size = 2"));
    // Changing the description from outside is allowed, in contrast with the size just above.
    // Without a WHERE it touches every row, here the only one.
    QVERIFY(testsupport::execSql(path_, QStringLiteral("UPDATE TavolmeraDocuments SET Description = 'by hand'")));
    db = databaseOf(path_);
    QCOMPARE(db->documents()->documentsOf(1)[0].size, qint64(1));
    // The outside change is on record after the reopening, under the name of another program and
    // not of a user.
    QCOMPARE(documentEntries(*db, 1).front(), QStringLiteral("document described: a.txt"));
    QCOMPARE(db->changeRecord()->entriesOf(1).front().who, QStringLiteral("another program"));
}

// The start's compaction copies the database alone: the documents' bytes stay in
// their folder, and the compacted file lists them as before.
void TestDocuments::compactionLeavesTheBytesWhereTheyAre()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    const QByteArray photo(4 << 20, 'p');
    {
        // The inner block closes the store before its file is measured and compacted.
        auto db = databaseOf(path_);
        db->documents()->add(2, {given(QStringLiteral("photo.jpg"), photo, QStringLiteral("image/jpeg"))}, {});
    }
    const qint64 before = QFileInfo(path_).size();
    QVERIFY(before < 1 << 20); // the bytes are not in the file
    const QString compacted = dir_->filePath(QStringLiteral("Compacted.dat"));
    store::CompactDatabase(path_, compacted);
    QVERIFY(QFileInfo(compacted).size() < 1 << 20);
    // As the start does: the compacted file takes the database's name.
    QVERIFY(QFile::remove(path_));
    // The folder of documents is named after the database, Datos.documents for Datos.dat, so the
    // compacted file finds the bytes only under the old name. QFile::rename doesn't replace an
    // existing file, which is why the old one is removed first.
    QVERIFY(QFile::rename(compacted, path_));
    auto db = databaseOf(path_);
    QCOMPARE(db->documents()->readAll(db->documents()->documentsOf(2).front()), photo);
}

void TestDocuments::travelWithACopyToAnotherMachine_data()
{
    QTest::addColumn<bool>("sealed");
    QTest::newRow("Save a copy") << false;
    QTest::newRow("an encrypted copy") << true;
}

// A copy saved to a USB stick carries the documents' bytes (the folder beside the
// database stays behind); restored on another machine, every document is there,
// and the removed one too, which a bring-back may want.
void TestDocuments::travelWithACopyToAnotherMachine()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    QFETCH(bool, sealed);
    // A little over 3 MiB, set beside a second document of three bytes that is removed before the
    // copy is made. The copy has to carry both.
    const QByteArray report = QByteArray("%PDF-1.4\n") + QByteArray(3 << 20, 'r');
    {
        auto db = databaseOf(path_);
        const auto added = db->documents()->add(
            2, {given(QStringLiteral("report.pdf"), report, QStringLiteral("application/pdf")),
                given(QStringLiteral("old.txt"), "old")},
            {});
        db->documents()->remove(added[1].id);
    }
    QTemporaryDir stick;
    const QString copy = stick.filePath(sealed ? QStringLiteral("copy.tavolmera") : QStringLiteral("copy.dat"));
    QString typed = QStringLiteral("correct horse battery staple");
    const store::Secret passphrase = store::Secret::fromText(typed);
    const store::BackupOutcome saved = sealed
        ? store::saveSealedCopy(path_, copy, passphrase, store::Overwrite::Refuse)
        : store::saveVerifiedCopy(path_, copy, store::Overwrite::Refuse);
    QVERIFY2(saved.ok(), qPrintable(saved.error.message()));
    // The stick holds the copy and nothing else: no folder of documents beside it and no leftover
    // working file.
    QCOMPARE(fixture::folderEntries(stick.path()), QStringList{QFileInfo(copy).fileName()});

    QTemporaryDir other;
    const QString there = other.filePath(QStringLiteral("Datos.dat"));
    // The other machine already has a database, with a single history. Finding documents on
    // history 2 after the restore shows that the content came from the copy.
    fixture::makeNumbered(there, 1);
    QString staged = copy;
    // An encrypted copy is first opened into a plain file with its passphrase, and that file is
    // restored. The plain copy goes straight to the restore, so both rows share the steps that
    // follow.
    if (sealed) {
        staged = other.filePath(QStringLiteral("opened.dat"));
        const store::BackupOutcome opened = store::openSealedFile(copy, staged, passphrase, store::Overwrite::Refuse);
        QVERIFY2(opened.ok(), qPrintable(opened.error.message()));
    }
    const store::BackupOutcome restored = store::restoreBackup(staged, there, other.filePath(QStringLiteral("Backups")),
                                                               QDateTime::currentDateTime());
    QVERIFY2(restored.ok(), qPrintable(restored.error.message()));
    auto db = databaseOf(there);
    const auto docs = db->documents()->documentsOf(2);
    QCOMPARE(names(docs), QStringList{QStringLiteral("report.pdf")});
    QCOMPARE(db->documents()->readAll(docs.front()), report);
    QVERIFY(db->documents()->missing().empty());
    // The removed document is no longer listed, but its bytes must have arrived in the folder of
    // this machine all the same.
    QVERIFY(store::whole::DocumentFiles(there).has(sha("old")));
    // The restored database lists its documents; it does not carry them as well.
    store::SqliteConnection raw;
    QCOMPARE(raw.open(QFile::encodeName(there), true), SQLITE_OK);
    // A count gives one row even when nothing matches, so the step is expected to return a row and
    // the 0 in it shows that the table is absent.
    store::SqlStatement s = raw.prepare("SELECT count(*) FROM sqlite_master WHERE name = 'TavolmeraDocumentBytes'");
    QCOMPARE(s.stepCode(), SQLITE_ROW);
    QCOMPARE(s.int64(0), qint64(0));
}

// The day's backup kept beside the database in Backups/ costs no copy of the
// documents: restored, it finds them in the folder they never left.
void TestDocuments::backupBesideTheDatabaseCarriesNoBytes()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    // At 2 MiB it is twice the limit the backup's size is held to below, so a backup that carried
    // the bytes as they are would fail that check.
    const QByteArray scan(2 << 20, 's');
    {
        auto db = databaseOf(path_);
        db->documents()->add(1, {given(QStringLiteral("scan.png"), scan, QStringLiteral("image/png"))}, {});
    }
    const QString backups = dir_->filePath(QStringLiteral("Backups"));
    const store::BackupOutcome kept =
        store::keepCopyAsBackup(path_, backups, QDateTime::currentDateTime(), store::BackupKind::Exit);
    QVERIFY2(kept.ok(), qPrintable(kept.error.message()));
    QVERIFY(QFileInfo(kept.path).size() < 1 << 20);
    {
        // Removed after the backup was made, so the current database no longer lists it. The
        // restore has to bring the listing back and find the bytes still in the folder.
        auto db = databaseOf(path_);
        db->documents()->remove(db->documents()->documentsOf(1).front().id);
    }
    // The restore is given a time a minute after the present, so that it doesn't share the moment
    // of the backup just kept in the same folder.
    const store::BackupOutcome restored =
        store::restoreBackup(kept.path, path_, backups, QDateTime::currentDateTime().addSecs(60));
    QVERIFY2(restored.ok(), qPrintable(restored.error.message()));
    auto db = databaseOf(path_);
    QCOMPARE(db->documents()->readAll(db->documents()->documentsOf(1).front()), scan);
}

QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_documents.moc"
