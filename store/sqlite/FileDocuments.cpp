/*
 * Keeps the documents attached to histories in two places: their bytes in a folder handled by
 * files_, found again by hash, and one row each in a table of the database. Adding writes the
 * bytes first and lists them afterwards in a single transaction, so a row is inserted only once
 * its bytes have been kept. Changes made here follow one order: open the transaction, begin the
 * recorded write, change rows, end the recorded write, commit, and only then count the write and
 * tell of the change. Removing touches rows alone, and so a removed document can be listed again
 * while its bytes are still in the folder.
 */
#include "store/sqlite/FileDocuments.h"

#include "store/core/StoreError.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/SqliteDatabase.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

namespace store {

namespace {

// The order matters: documentAt reads these by position, from 0 (Id) to 9 (Date), so a column
// added or moved here must be moved there too.
const QByteArray kColumns = "Id, \"Índice\", Name, Kind, Size, Hash, Added, AddedBy, Description, Date";

// Expects a statement standing on a row and selecting exactly kColumns.
DocumentInfo documentAt(const SqlStatement& s)
{
    DocumentInfo d;
    d.id = s.int64(0);
    d.indice = s.int64(1);
    d.name = s.string(2);
    d.kind = s.string(3);
    d.size = s.int64(4);
    d.sha256 = s.blob(5);
    d.addedAtMs = s.int64(6);
    d.addedBy = s.string(7);
    d.description = s.string(8);
    d.date = documentDateFrom(s.string(9));
    return d;
}

QString tooLarge(const QString& name, qint64 size)
{
    return QStringLiteral("The document \"%1\" cannot be added: it is %2, and a document may be at most %3.")
        .arg(name, shownSize(size), shownSize(kMaxDocumentBytes));
}

} // namespace

FileDocuments::FileDocuments(SqliteDatabase& db) : db_(db), files_(db.path()) {}

// Looks the table up in the schema, so that readers can answer "none" for a file without it
// instead of failing when their own statement is prepared.
bool FileDocuments::tableThere()
{
    SqlStatement s = db_.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bindText(1, QByteArray(detail::kDocumentsTable));
    const int rc = s.stepCode();
    // count(*) gives one row even when nothing matches, so any other code is a real failure and
    // not an absent table.
    if (rc != SQLITE_ROW)
        db_.fail(QStringLiteral("The documents of \"%1\" cannot be read").arg(db_.path()), rc);
    return s.int64(0) > 0;
}

// The where text goes into the SQL as it stands, so it must be fixed text from this class, begin
// with a space and hold a single placeholder, to which value is bound. With an empty where, value
// is ignored and the whole table is listed, in the order of Id.
std::vector<DocumentInfo> FileDocuments::select(const QByteArray& where, qint64 value)
{
    std::vector<DocumentInfo> out;
    if (!tableThere())
        return out; // a file of an older version, not yet written: it has none
    SqlStatement s = db_.prepare("SELECT " + kColumns + " FROM " + detail::kDocumentsTable + where + " ORDER BY Id");
    if (!where.isEmpty())
        s.bindInt64(1, value);
    int rc = SQLITE_OK;
    while ((rc = s.stepCode()) == SQLITE_ROW)
        out.push_back(documentAt(s));
    // The loop ends on anything that is not a row. Only SQLITE_DONE means the list is whole;
    // without this check a read broken off halfway would pass for a shorter list.
    if (rc != SQLITE_DONE)
        db_.fail(QStringLiteral("The documents of \"%1\" cannot be read").arg(db_.path()), rc);
    return out;
}

std::vector<DocumentInfo> FileDocuments::documentsOf(qint64 indice)
{
    return select(" WHERE \"Índice\" = ?", indice);
}

qint64 FileDocuments::countOf(qint64 indice)
{
    if (!tableThere())
        return 0;
    SqlStatement s = db_.prepare(QByteArray("SELECT count(*) FROM ") + detail::kDocumentsTable + " WHERE \"Índice\" = ?");
    s.bindInt64(1, indice);
    const int rc = s.stepCode();
    if (rc != SQLITE_ROW)
        db_.fail(QStringLiteral("The documents of \"%1\" cannot be read").arg(db_.path()), rc);
    return s.int64(0);
}

// Works in three passes: measure everything, copy the bytes into the folder, then list all the
// documents in one transaction. It returns them with their new ids, or an empty list when the job
// is stopped before the listing begins.
std::vector<DocumentInfo> FileDocuments::add(qint64 indice, const std::vector<NewDocument>& documents,
                                             const JobControl& job)
{
    // Every limit is looked at before a byte is kept: one document too large and
    // none of them is added.
    std::vector<qint64> sizes;
    // The sum of the sizes as measured now, used for progress only: a source that grows or shrinks
    // before it is copied makes done end above or below it.
    qint64 total = 0;
    for (const NewDocument& d : documents) {
        qint64 size = d.bytes.size();
        if (!d.sourcePath.isEmpty()) {
            const QFileInfo info(d.sourcePath);
            if (!info.isFile())
                throw StoreError(QStringLiteral("The document \"%1\" cannot be added: \"%2\" is not a file that can be read.")
                                     .arg(d.name, whole::shown(d.sourcePath)));
            size = info.size();
        }
        if (size > kMaxDocumentBytes)
            throw StoreError(tooLarge(d.name, size));
        sizes.push_back(size);
        total += size;
    }

    std::vector<DocumentInfo> kept;
    qint64 done = 0;
    // One buffer of 1 MiB serves all the documents, so a large source file is never held whole in
    // memory. For bytes already in memory only its size is used, as the length of a step.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const NewDocument& d = documents[i];
        Problem problem;
        std::unique_ptr<whole::DocumentFiles::Incoming> in = files_.begin(d.name, problem);
        if (!in)
            throw StoreError(problem);
        const auto writeFailed = [&] {
            // Taken before anything else, as building the message can itself change errno.
            const int err = errno;
            throw StoreError(QStringLiteral("The document \"%1\" cannot be kept in the folder \"%2\": %3.")
                                 .arg(d.name, whole::shown(files_.folder()), whole::systemError(err)));
        };
        if (d.sourcePath.isEmpty()) {
            for (qsizetype at = 0; at < d.bytes.size(); at += piece.size()) {
                if (job.stop.stop_requested())
                    return {};
                // The last piece is whatever remains: 2,621,440 bytes go as 1,048,576 twice and
                // then 524,288. An empty document skips the loop and is kept with size 0.
                const qsizetype n = std::min<qsizetype>(piece.size(), d.bytes.size() - at);
                if (!in->write(d.bytes.constData() + at, n))
                    writeFailed();
                done += n;
                if (job.progress)
                    job.progress(done, total);
            }
        } else {
            whole::Fd source(whole::openForReading(d.sourcePath));
            if (source.get() < 0)
                throw StoreError(QStringLiteral("The document \"%1\" cannot be added: \"%2\" cannot be read: %3.")
                                     .arg(d.name, whole::shown(d.sourcePath), whole::systemError(errno)));
            while (true) {
                if (job.stop.stop_requested())
                    return {};
                const ssize_t n = whole::readSome(source.get(), piece.data(), std::size_t(piece.size()));
                if (n < 0)
                    throw StoreError(QStringLiteral("The document \"%1\" cannot be added: \"%2\" cannot be read: %3.")
                                         .arg(d.name, whole::shown(d.sourcePath), whole::systemError(errno)));
                if (n == 0)
                    break;
                // The size measured at the start no longer binds a file that is still being
                // written, so the limit is tested again before each piece is written.
                if (in->written() + n > kMaxDocumentBytes) // it grew while it was read
                    throw StoreError(tooLarge(d.name, in->written() + n));
                if (!in->write(piece.constData(), n))
                    writeFailed();
                done += n;
                if (job.progress)
                    job.progress(done, total);
            }
        }
        DocumentInfo info;
        info.indice = indice;
        info.name = d.name;
        info.kind = d.kind;
        // The count of bytes actually written, not the size measured earlier, so that the row
        // agrees with what was kept even if the source changed meanwhile.
        info.size = in->written();
        info.description = d.description;
        info.date = d.date;
        // keep also fills in info.sha256, the key by which the bytes are found later, so it must
        // come before info is moved into kept.
        if (Problem p = in->keep(d.name, info.sha256))
            throw StoreError(p);
        kept.push_back(std::move(info));
    }
    // The last point at which a stop is heeded: from here on the listing runs to its end or fails.
    if (job.stop.stop_requested())
        return {};

    const QString doing = QStringLiteral("The documents cannot be added to History %1 in \"%2\"").arg(indice).arg(db_.path());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // All the documents of one call share one time and one writer.
    for (DocumentInfo& info : kept) {
        info.addedAtMs = now;
        info.addedBy = db_.writer_;
    }
    const std::vector<qint64> ids = insertKept(indice, kept, {}, doing);
    // insertKept gives the ids in the order of its documents, so the same position matches in both
    // lists.
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i].id = ids[i];
    return kept;
}

// Nothing when no row has this id, which the callers treat as an ordinary answer; a failed read
// goes to fail with the caller's own sentence.
std::optional<qint64> FileDocuments::indiceOf(qint64 id, const QString& doing)
{
    SqlStatement s = db_.prepare(QByteArray("SELECT \"Índice\" FROM ") + detail::kDocumentsTable + " WHERE Id = ?");
    s.bindInt64(1, id);
    const int rc = s.stepCode();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        db_.fail(doing, rc);
    return s.int64(0);
}

// Deletes the row and leaves the bytes in the folder. False means there was no such document.
bool FileDocuments::remove(qint64 id)
{
    const QString doing = QStringLiteral("The document cannot be removed from \"%1\"").arg(db_.path());
    if (!tableThere())
        return false;
    Transaction tx(db_, doing);
    db_.beginRecordedWrite(ChangeKind::DocumentRemoved);
    // Read before the delete, since the row is what tells which history to report as changed.
    // Leaving here commits nothing.
    const std::optional<qint64> indice = indiceOf(id, doing);
    if (!indice)
        return false;
    SqlStatement del = db_.prepare(QByteArray("DELETE FROM ") + detail::kDocumentsTable + " WHERE Id = ?");
    del.bindInt64(1, id);
    if (const int rc = del.stepCode(); rc != SQLITE_DONE)
        db_.fail(doing, rc);
    db_.endRecordedWrite();
    tx.commit();
    db_.countDocumentWrite();
    tellChanged(*indice);
    return true;
}

// Replaces both description and date: an invalid date clears the one stored, so a caller changing
// only the text must pass the present date as well.
bool FileDocuments::describe(qint64 id, const QString& description, const QDate& date)
{
    const QString doing = QStringLiteral("The document cannot be described in \"%1\"").arg(db_.path());
    if (!tableThere())
        return false;
    Transaction tx(db_, doing);
    db_.beginRecordedWrite(ChangeKind::DocumentDescribed);
    const std::optional<qint64> indice = indiceOf(id, doing);
    if (!indice)
        return false;
    SqlStatement up = db_.prepare(QByteArray("UPDATE ") + detail::kDocumentsTable
                                  + " SET Description = ?, Date = ? WHERE Id = ?");
    up.bindText(1, description);
    if (date.isValid())
        up.bindText(2, documentDateText(date));
    else
        up.bindNull(2);
    up.bindInt64(3, id);
    if (const int rc = up.stepCode(); rc != SQLITE_DONE)
        db_.fail(doing, rc);
    db_.endRecordedWrite();
    tx.commit();
    db_.countDocumentWrite();
    tellChanged(*indice);
    return true;
}

void FileDocuments::read(const DocumentInfo& document, const Sink& sink, const JobControl& job)
{
    if (Problem p = files_.read(document.sha256, document.size, document.name, sink, job.stop, job.progress))
        throw StoreError(p);
}

QByteArray FileDocuments::thumbnail(const DocumentInfo& document) { return files_.thumbnail(document.sha256); }

// On a database open for reading only the image is silently dropped, and the caller is not told.
void FileDocuments::keepThumbnail(const DocumentInfo& document, const QByteArray& image)
{
    if (!db_.readOnly())
        files_.keepThumbnail(document.sha256, image);
}

// Lists every document of every history whose bytes the folder does not have. Each entry is moved
// out of the temporary list, which is not used again.
std::vector<DocumentInfo> FileDocuments::missing()
{
    std::vector<DocumentInfo> out;
    for (DocumentInfo& d : select({}, 0))
        if (!files_.has(d.sha256))
            out.push_back(std::move(d));
    return out;
}

// Opens no transaction, commits nothing and tells nobody: that is left to the caller, whose erase
// of the history this belongs to. True when at least one row went.
bool FileDocuments::removeAllOf(qint64 indice, const QString& doing)
{
    if (!tableThere())
        return false;
    SqlStatement del = db_.prepare(QByteArray("DELETE FROM ") + detail::kDocumentsTable + " WHERE \"Índice\" = ?");
    del.bindInt64(1, indice);
    if (const int rc = del.stepCode(); rc != SQLITE_DONE)
        db_.fail(doing, rc);
    return db_.conn_.changes() > 0;
}

// Expects the entries newest first and looks at the first erase among them only.
void FileDocuments::bringBackWith(const std::vector<ChangeEntry>& newestFirst)
{
    // The erase's own removals are the entries right before it, of the same writer:
    // the erase's transaction wrote them just before the history's row went.
    std::vector<DocumentInfo> back;
    auto erased = std::find_if(newestFirst.begin(), newestFirst.end(),
                               [](const ChangeEntry& e) { return e.kind == ChangeKind::Erased; });
    if (erased == newestFirst.end())
        return;
    qint64 place = erased->place;
    // Places must run down without a gap. With the erase at place 40 and removals at 39 and 38 by
    // the same writer, both are taken; an entry of another kind at 37 ends the run, so a document
    // removed separately before it stays removed.
    for (auto it = erased + 1; it != newestFirst.end(); ++it) {
        if (it->kind != ChangeKind::DocumentRemoved || it->place != place - 1 || it->who != erased->who)
            break;
        place = it->place;
        back.push_back(documentOfEntry(*it, false));
    }
    if (back.empty())
        return;
    const qint64 indice = erased->indice;
    std::reverse(back.begin(), back.end()); // in the order they were added
    insertKept(indice, back, QStringLiteral("brought back with the history"),
               QStringLiteral("The documents of History %1 cannot be brought back in \"%2\"").arg(indice).arg(db_.path()));
}

// Lists a removed document again under a new id, with its first time and writer. The bytes are
// looked for first, so that no row is made for a document that could not be opened.
qint64 FileDocuments::relist(const DocumentInfo& document, const QString& note)
{
    if (!files_.has(document.sha256))
        throw StoreError(QStringLiteral("The document \"%1\" cannot be put back: its bytes are no longer in the "
                                        "folder \"%2\".")
                             .arg(document.name, whole::shown(files_.folder())),
                         Problem::Kind::Missing);
    return insertKept(document.indice, {document}, note,
                      QStringLiteral("The document \"%1\" cannot be put back in \"%2\"").arg(document.name, db_.path()))
        .front();
}

// The single way in for new rows, shared by add, bringBackWith and relist. All the documents go in
// together or none do, and addedAtMs and addedBy are stored as given, so old documents keep
// theirs.
std::vector<qint64> FileDocuments::insertKept(qint64 indice, const std::vector<DocumentInfo>& documents,
                                              const QString& note, const QString& doing)
{
    std::vector<qint64> ids;
    Transaction tx(db_, doing);
    db_.describeNextWrite(ChangeKind::DocumentAdded, note);
    db_.beginRecordedWrite(ChangeKind::DocumentAdded);
    {
        // Asked inside the transaction: the history may have been erased while the bytes were
        // being copied, and its documents would then belong to nothing.
        SqlStatement there = db_.prepare("SELECT count(*) FROM CONSULTA WHERE " + db_.column(0) + " = ?");
        there.bindInt64(1, indice);
        if (const int rc = there.stepCode(); rc != SQLITE_ROW)
            db_.fail(doing, rc);
        if (there.int64(0) == 0)
            throw StoreError(QStringLiteral("%1: the History is no longer in the database.").arg(doing),
                             Problem::Kind::RowGone);
    }
    SqlStatement insert = db_.prepare(QByteArray("INSERT INTO ") + detail::kDocumentsTable
                                      + " (\"Índice\", Name, Kind, Size, Hash, Added, AddedBy, Description, Date) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const DocumentInfo& d : documents) {
        insert.bindInt64(1, indice);
        insert.bindText(2, d.name);
        insert.bindText(3, d.kind);
        insert.bindInt64(4, d.size);
        insert.bindBlob(5, d.sha256);
        insert.bindInt64(6, d.addedAtMs);
        insert.bindText(7, d.addedBy);
        insert.bindText(8, d.description);
        // Null is bound explicitly because the statement is used again for each document: a date
        // bound for the one before must not carry over.
        if (d.date.isValid())
            insert.bindText(9, documentDateText(d.date));
        else
            insert.bindNull(9);
        const int rc = insert.stepCode();
        // Reset before the result is looked at, so that the statement can take new values on the
        // next round; rc already holds the outcome.
        insert.reset();
        if (rc != SQLITE_DONE)
            db_.fail(doing, rc);
        // Must be read straight after its own insert, as the next one replaces it.
        ids.push_back(db_.conn_.lastInsertRowid());
    }
    db_.endRecordedWrite();
    tx.commit();
    db_.countDocumentWrite();
    tellChanged(indice);
    return ids;
}

} // namespace store
