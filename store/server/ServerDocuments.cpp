/*
 * Stores a history's documents in PostgreSQL as one row of facts each, with their bytes as
 * numbered pieces filed under the SHA-256 of the whole, so equal contents share the same pieces.
 * Adding hashes a document, sends the pieces not yet there and inserts the rows last, in the same
 * transaction; reading walks the pieces in order and hashes them again. Removed documents can be
 * listed again from the record's entries as long as their pieces remain. Writes tell the watchers
 * only after their transaction, while changes made elsewhere are found by reading the record from
 * the last place looked at.
 */
#include "store/server/ServerDocuments.h"

#include "store/core/StoreError.h"
#include "store/files/DurableFile.h"
#include "store/server/PgDatabase.h"
#include "store/server/ServerSchema.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace store {

namespace {

QByteArray indiceColumn() { return PgConnection::quotedIdentifier(QStringLiteral("Índice")); }

// The order here is a contract with documentAt, which reads by position: a column added or moved
// must change both. The hash travels as hex text and is decoded there.
QByteArray columns()
{
    return "id, " + indiceColumn() + ", name, kind, size, encode(hash, 'hex'), added_at, added_by, description, date";
}

DocumentInfo documentAt(const PgResult& r, int row)
{
    // Positions follow columns(): 0 is the id, 1 the history, 5 the hash in hex, 9 the date as
    // text.
    DocumentInfo d;
    d.id = r.bytes(row, 0).toLongLong();
    d.indice = r.bytes(row, 1).toLongLong();
    d.name = r.text(row, 2);
    d.kind = r.text(row, 3);
    d.size = r.bytes(row, 4).toLongLong();
    d.sha256 = QByteArray::fromHex(r.bytes(row, 5));
    d.addedAtMs = r.bytes(row, 6).toLongLong();
    d.addedBy = r.text(row, 7);
    d.description = r.text(row, 8);
    d.date = documentDateFrom(r.text(row, 9));
    return d;
}

// How many pieces the bytes of a document of that size are kept in: one, empty, for
// an empty document, so that every document kept has a first piece.
qint64 piecesFor(qint64 size) { return std::max<qint64>(1, (size + server::kDocumentPiece - 1) / server::kDocumentPiece); }

QString tooLarge(const QString& name, qint64 size)
{
    return QStringLiteral("The document \"%1\" cannot be added: it is %2, and a document may be at most %3.")
        .arg(name, shownSize(size), shownSize(kMaxDocumentBytes));
}

QString unreadable(const NewDocument& d, int err)
{
    return QStringLiteral("The document \"%1\" cannot be added: \"%2\" cannot be read: %3.")
        .arg(d.name, whole::shown(d.sourcePath), whole::systemError(err));
}

// An invalid date is the way callers say "no date", so it becomes a default FieldValue and is
// never turned into text.
FieldValue dateValue(const QDate& date) { return date.isValid() ? FieldValue(documentDateText(date)) : FieldValue(); }

// The bytes of a document being added, a piece at a time, each the piece the
// server keeps (the last one shorter): from memory as given, or read from its file.
class Pieces {
public:
    // Keeps a reference, so the document must outlive this object. The buffer is made only for a
    // document read from a file; one given in memory is viewed in place.
    explicit Pieces(const NewDocument& d) : d_(d)
    {
        if (!d.sourcePath.isEmpty())
            buffer_.resize(server::kDocumentPiece);
    }

    // From the start again; StoreError when the file cannot be opened.
    void rewind()
    {
        // Must run before the first next() for a file, since the descriptor is opened only here.
        // Each rewind opens the path anew, so a second reading can meet other contents than the
        // first; add() compares the two.
        at_ = 0;
        if (d_.sourcePath.isEmpty())
            return;
        fd_.reset(whole::openForReading(d_.sourcePath));
        if (fd_.get() < 0)
            throw StoreError(unreadable(d_, errno));
    }

    // The next piece; empty at the end. StoreError when the file cannot be read.
    QByteArrayView next()
    {
        if (d_.sourcePath.isEmpty()) {
            // At the end the remainder is 0, which gives the empty view that tells the caller to
            // stop.
            const qsizetype n = std::min<qsizetype>(server::kDocumentPiece, d_.bytes.size() - at_);
            const QByteArrayView piece(d_.bytes.constData() + at_, n);
            at_ += n;
            return piece;
        }
        qsizetype filled = 0;
        // One read may return fewer bytes than asked, so reading goes on until the buffer is full
        // or the file ends. Without this a short read would shift every later piece, and the piece
        // numbers and lengths would no longer match piecesFor.
        while (filled < buffer_.size()) {
            const ssize_t n = whole::readSome(fd_.get(), buffer_.data() + filled, std::size_t(buffer_.size() - filled));
            if (n < 0)
                throw StoreError(unreadable(d_, errno));
            if (n == 0)
                break;
            filled += n;
        }
        at_ += filled;
        // The view points into the shared buffer and holds only until the next call of next(),
        // which overwrites it.
        return QByteArrayView(buffer_.constData(), filled);
    }

private:
    const NewDocument& d_;
    QByteArray buffer_;
    whole::Fd fd_;
    qsizetype at_ = 0;
};

} // namespace

ServerDocuments::ServerDocuments(PgDatabase& db, qint64 lookedUpTo) : db_(db), lookedUpTo_(lookedUpTo) {}

// The text of where is spliced into the statement as it stands, so it must begin with a space and
// carry values only as $1, $2 and so on, filled from params. Ordering by id lists documents in the
// order their rows were inserted.
std::vector<DocumentInfo> ServerDocuments::select(const QByteArray& where, const std::vector<FieldValue>& params)
{
    const QString doing = QStringLiteral("The documents cannot be read from the server");
    const PgResult r = db_.readValues("SELECT " + columns() + " FROM " + server::kDocumentsTable + where + " ORDER BY id",
                                      std::vector<PgValue>(params.begin(), params.end()), false, doing);
    std::vector<DocumentInfo> out;
    out.reserve(std::size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(documentAt(r, i));
    return out;
}

std::vector<DocumentInfo> ServerDocuments::documentsOf(qint64 indice)
{
    return select(" WHERE " + indiceColumn() + " = $1::bigint", {QString::number(indice)});
}

qint64 ServerDocuments::countOf(qint64 indice)
{
    // An aggregate without GROUP BY returns one row even when nothing matches, so row 0 can be
    // read for a history without documents.
    return db_
        .readValues(QByteArray("SELECT count(*) FROM ") + server::kDocumentsTable + " WHERE " + indiceColumn()
                        + " = $1::bigint",
                    {QString::number(indice)}, false, QStringLiteral("The documents cannot be read from the server"))
        .bytes(0, 0)
        .toLongLong();
}

std::vector<DocumentInfo> ServerDocuments::add(qint64 indice, const std::vector<NewDocument>& documents,
                                               const JobControl& job)
{
    const QString doing = QStringLiteral("The documents cannot be added to History %1 on the server").arg(indice);
    // Every limit is looked at before a byte is sent: one document too large and
    // none of them is added.
    qint64 total = 0;
    for (const NewDocument& d : documents) {
        // A document comes either as bytes in memory or as a path; a path that is set wins, and
        // the size is then the file's.
        qint64 size = d.bytes.size();
        if (!d.sourcePath.isEmpty()) {
            const QFileInfo info(d.sourcePath);
            if (!info.isFile())
                throw StoreError(
                    QStringLiteral("The document \"%1\" cannot be added: \"%2\" is not a file that can be read.")
                        .arg(d.name, whole::shown(d.sourcePath)));
            size = info.size();
        }
        // A document of exactly the limit passes. This size is only a first look: a file can still
        // grow, so the hashing pass below counts again.
        if (size > kMaxDocumentBytes)
            throw StoreError(tooLarge(d.name, size));
        total += size;
    }
    if (db_.readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));

    std::vector<DocumentInfo> kept;
    // Counts the bytes of the second pass only, so the hashing pass reports no progress. The total
    // comes from the sizes looked at above.
    qint64 done = 0;
    const QByteArray partsPresent =
        QByteArray("SELECT part FROM ") + server::kPartsTable + " WHERE hash = $1 ORDER BY part";
    // Another desk may store the same contents between the look at the present pieces and this
    // insert; the conflict clause then keeps the piece already there, which has the same hash and
    // number.
    const QByteArray insertPart = QByteArray("INSERT INTO ") + server::kPartsTable
        + " (hash, part, bytes) VALUES ($1, $2::integer, $3) ON CONFLICT (hash, part) DO NOTHING";
    // The id, the time and the author are not given but returned, so the server decides them and
    // the caller still gets complete facts.
    const QByteArray insertRow = QByteArray("INSERT INTO ") + server::kDocumentsTable + " (" + indiceColumn()
        + ", name, kind, size, hash, description, date) VALUES ($1::bigint, $2, $3, $4::bigint, $5, $6, $7) "
          "RETURNING id, added_at, added_by";
    // Returning false from the body, as a stop request does, leaves committed false and add()
    // answers with an empty list. A StoreError thrown inside leaves add() as an exception instead.
    const bool committed = db_.writeTransaction(doing, [&] {
        for (const NewDocument& d : documents) {
            // The pieces are named by the hash of the whole: a first reading takes it,
            // a second sends what the server does not hold yet and checks that the
            // bytes are still those.
            Pieces pieces(d);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            qint64 size = 0;
            pieces.rewind();
            // An empty piece ends this loop at once for an empty document, leaving size 0 and the
            // hash of no bytes.
            for (QByteArrayView piece = pieces.next(); !piece.isEmpty(); piece = pieces.next()) {
                if (job.stop.stop_requested())
                    return false;
                size += piece.size();
                if (size > kMaxDocumentBytes) // it grew since it was looked at
                    throw StoreError(tooLarge(d.name, size));
                hash.addData(piece);
            }
            const QByteArray sha256 = hash.result();
            // The pieces the server already holds for this hash. When one call adds the same
            // contents twice, the second document finds the pieces sent for the first, because a
            // transaction sees its own writes.
            std::set<qint64> present;
            const PgResult have = db_.runValues(partsPresent, {PgValue::bytes(sha256)}, false, doing);
            for (int i = 0; i < have.rows(); ++i)
                present.insert(have.bytes(i, 0).toLongLong());

            QCryptographicHash again(QCryptographicHash::Sha256);
            qint64 sent = 0;
            pieces.rewind();
            // Runs by count and not until an empty piece, so that an empty document still stores
            // its piece 0. With a piece length of P, a document of 2P + 1 bytes gives (3P) / P = 3
            // pieces, numbered 0 to 2, the last holding one byte.
            for (qint64 part = 0; part < piecesFor(size); ++part) {
                if (job.stop.stop_requested())
                    return false;
                const QByteArrayView piece = pieces.next();
                // Hashed even when the piece is already on the server, as the comparison below
                // needs the whole second reading.
                again.addData(piece);
                sent += piece.size();
                if (!present.count(part))
                    db_.runValues(insertPart, {PgValue::bytes(sha256), QString::number(part), PgValue::bytes(piece)},
                                  false, doing);
                // Pieces skipped because the server has them count as done too, so progress still
                // reaches the end.
                done += piece.size();
                if (job.progress)
                    job.progress(done, total);
            }
            // Three ways the source can differ from the first reading: it became shorter (sent
            // falls below size), longer (a further piece is not empty), or kept its length with
            // other bytes (the hashes differ). Pieces already sent were filed under the first
            // hash, so the throw must come before the transaction can commit them.
            if (sent != size || !pieces.next().isEmpty() || again.result() != sha256)
                throw StoreError(QStringLiteral("The document \"%1\" cannot be added: \"%2\" changed while it was "
                                                "being read. Add it again once it is whole.")
                                     .arg(d.name, whole::shown(d.sourcePath)));

            // The id, time and author stay unset until the row is inserted below.
            DocumentInfo info;
            info.indice = indice;
            info.name = d.name;
            info.kind = d.kind;
            info.size = size;
            info.sha256 = sha256;
            info.description = d.description;
            info.date = d.date;
            kept.push_back(std::move(info));
        }
        if (job.stop.stop_requested())
            return false;
        // Only now the history, held until the commit: an Update of it at another
        // desk never waits for the bytes, and an erase waits for the rows and then
        // takes them with it.
        const PgResult there = db_.runValues("SELECT 1 FROM " + server::tableName() + " WHERE " + indiceColumn()
                                                 + " = $1 FOR KEY SHARE",
                                             {QString::number(indice)}, false, doing);
        // The key-share lock taken by the query above holds only if a row was found. Without one
        // there is no history to attach to, and the throw gives up the pieces along with the rows.
        if (there.rows() == 0)
            throw StoreError(QStringLiteral("%1: the History is no longer on the server.").arg(doing),
                             Problem::Kind::RowGone);
        // Taken by reference because the values the server returns are written back into the list
        // handed to the caller.
        for (DocumentInfo& info : kept) {
            const PgResult row = db_.runValues(insertRow,
                                               {QString::number(indice), info.name, info.kind, QString::number(info.size),
                                                PgValue::bytes(info.sha256), info.description, dateValue(info.date)},
                                               false, doing);
            info.id = row.bytes(0, 0).toLongLong();
            info.addedAtMs = row.bytes(0, 1).toLongLong();
            info.addedBy = row.text(0, 2);
        }
        return true;
    });
    if (!committed)
        return {};
    // Reached only after the commit, so a watcher that reads the documents in answer finds the new
    // rows.
    tellChanged(indice);
    return kept;
}

bool ServerDocuments::remove(qint64 id)
{
    const QString doing = QStringLiteral("The document cannot be removed on the server");
    if (db_.readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    // Stays -1 when no row has that id, which is how the code after the transaction tells "nothing
    // removed" from a removal.
    qint64 indice = -1;
    db_.writeTransaction(doing, [&] {
        // The statement deletes the row alone and names no pieces: other documents may share them,
        // and relist() needs them to put the document back. RETURNING gives the history to tell
        // about, which the caller did not pass.
        const PgResult r = db_.runValues(QByteArray("DELETE FROM ") + server::kDocumentsTable + " WHERE id = $1::bigint "
                                             "RETURNING " + indiceColumn(),
                                         {QString::number(id)}, false, doing);
        if (r.rows() > 0)
            indice = r.bytes(0, 0).toLongLong();
        return true;
    });
    if (indice < 0)
        return false;
    tellChanged(indice);
    return true;
}

bool ServerDocuments::describe(qint64 id, const QString& description, const QDate& date)
{
    const QString doing = QStringLiteral("The document cannot be described on the server");
    if (db_.readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    qint64 indice = -1;
    db_.writeTransaction(doing, [&] {
        // Both facts are replaced together, so a caller changing one must pass the other as it
        // was; an invalid date takes the date away. A row given the values it already had still
        // counts as matched, so the result is true and the watchers are told.
        const PgResult r = db_.runValues(QByteArray("UPDATE ") + server::kDocumentsTable
                                             + " SET description = $1, date = $2 WHERE id = $3::bigint RETURNING "
                                             + indiceColumn(),
                                         {description, dateValue(date), QString::number(id)}, false, doing);
        if (r.rows() > 0)
            indice = r.bytes(0, 0).toLongLong();
        return true;
    });
    if (indice < 0)
        return false;
    tellChanged(indice);
    return true;
}

// The sink receives bytes before the whole has been checked, so what it gathered may be relied on
// only when the reading reached the end without a throw. A stop request or a sink answering false
// also returns normally, with the hash unchecked, and the caller has to remember that it ended the
// reading itself.
void ServerDocuments::read(const DocumentInfo& document, const Sink& sink, const JobControl& job)
{
    const QString doing = QStringLiteral("The document \"%1\" cannot be read from the server").arg(document.name);
    const QByteArray sql = QByteArray("SELECT bytes FROM ") + server::kPartsTable + " WHERE hash = $1 AND part = $2::integer";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 done = 0;
    const auto damaged = [&] {
        return StoreError(QStringLiteral("The document \"%1\" is damaged: its bytes on the server are not the ones "
                                         "that were added. Restore the server's backup to get it back.")
                              .arg(document.name),
                          Problem::Kind::Damaged);
    };
    // An empty document still asks for piece 0, so its missing bytes are noticed like those of a
    // longer one.
    for (qint64 part = 0; part < piecesFor(document.size); ++part) {
        if (job.stop.stop_requested())
            return;
        const PgResult r = db_.readValues(sql, {PgValue::bytes(document.sha256), QString::number(part)}, true, doing);
        if (r.rows() == 0)
            throw StoreError(QStringLiteral("The document \"%1\" is missing: its bytes are not on the server. "
                                            "Restore the server's backup to get it back.")
                                 .arg(document.name),
                             Problem::Kind::Missing);
        const char* data = r.data(0, 0);
        const int length = r.length(0, 0);
        done += length;
        // Looked at before the sink is called, so the sink never gets more bytes in total than the
        // document's size.
        if (done > document.size)
            throw damaged();
        hash.addData(QByteArrayView(data, length));
        const bool more = sink(data, length);
        if (job.progress)
            job.progress(done, document.size);
        if (!more)
            return; // the reader has what it wanted
    }
    // The length catches pieces that came too short, the hash those of the right length with other
    // bytes.
    if (done != document.size || hash.result() != document.sha256)
        throw damaged();
}

// An empty result means either that none is kept or that the server could not be asked; callers
// cannot tell the two apart. Thumbnails are found by hash, so documents with equal contents share
// one.
QByteArray ServerDocuments::thumbnail(const DocumentInfo& document)
{
    // Made again by the views when it cannot be had: never the user's concern.
    try {
        const PgResult r = db_.readValues(QByteArray("SELECT image FROM ") + server::kThumbnailsTable + " WHERE hash = $1",
                                          {PgValue::bytes(document.sha256)}, true,
                                          QStringLiteral("The thumbnail cannot be read from the server"));
        if (r.rows() == 0)
            return {};
        // Copies the image, because the data belongs to the result, which ends with this block.
        return QByteArray(r.data(0, 0), r.length(0, 0));
    } catch (const StoreError&) {
        return {};
    }
}

// The first thumbnail kept for a hash stays; a later one is dropped without an error. A StoreError
// is swallowed as well, so a caller gets no sign of whether the image was stored.
void ServerDocuments::keepThumbnail(const DocumentInfo& document, const QByteArray& image)
{
    try {
        db_.readValues(QByteArray("INSERT INTO ") + server::kThumbnailsTable
                           + " (hash, image) VALUES ($1, $2) ON CONFLICT (hash) DO NOTHING",
                       {PgValue::bytes(document.sha256), PgValue::bytes(image)}, false,
                       QStringLiteral("The thumbnail cannot be kept on the server"));
    } catch (const StoreError&) {
    }
}

std::vector<DocumentInfo> ServerDocuments::missing()
{
    // The lengths of the pieces as stored, their bytes never read.
    const QByteArray parts = server::kPartsTable;
    // A document is listed when piece 0 is absent or its pieces do not add up to its size. The
    // first test is needed for empty documents: with no pieces the sum is 0, equal to their size,
    // and the second test alone would pass them. The greatest(1, ...) expression repeats piecesFor
    // in SQL and must change with it. Bytes altered without a change of length are not seen here,
    // only by read().
    return select(" d WHERE NOT EXISTS (SELECT 1 FROM " + parts
                      + " p WHERE p.hash = d.hash AND p.part = 0) OR (SELECT coalesce(sum(octet_length(p.bytes)), 0) "
                        "FROM " + parts + " p WHERE p.hash = d.hash AND p.part < greatest(1, (d.size + $1::bigint - 1) / "
                        "$1::bigint)) <> d.size",
                  {QString::number(server::kDocumentPiece)});
}

void ServerDocuments::bringBackWith(const std::vector<ChangeEntry>& newestFirst)
{
    // The erase's own removals are the history's entries right before it, marked as
    // its own by the server's trigger.
    auto erased = std::find_if(newestFirst.begin(), newestFirst.end(),
                               [](const ChangeEntry& e) { return e.kind == ChangeKind::Erased; });
    if (erased == newestFirst.end())
        return;
    std::vector<DocumentInfo> back;
    // The erase's removals form one unbroken run, so the first entry of another kind, note or
    // author ends it. For Erased, Removed 12, Removed 9, Described, the documents 12 and 9 are
    // taken; a removal made by hand before the erase has another note and stays removed.
    for (auto it = erased + 1; it != newestFirst.end(); ++it) {
        if (it->kind != ChangeKind::DocumentRemoved || it->note != QLatin1String(server::kRemovedWithHistory)
            || it->who != erased->who)
            break;
        back.push_back(documentOfEntry(*it, false));
    }
    if (back.empty())
        return;
    // Listed again in the order they were first added.
    std::sort(back.begin(), back.end(), [](const DocumentInfo& a, const DocumentInfo& b) { return a.id < b.id; });
    const qint64 indice = erased->indice;
    insertKept(indice, back, QString::fromLatin1(server::kBroughtBackWithHistory),
               QStringLiteral("The documents of History %1 cannot be brought back on the server").arg(indice));
}

qint64 ServerDocuments::relist(const DocumentInfo& document, const QString& note)
{
    const QString doing = QStringLiteral("The document \"%1\" cannot be put back on the server").arg(document.name);
    // The same cheap look as missing(): its first piece there, its pieces as long
    // as the document.
    const PgResult kept = db_.readValues(
        QByteArray("SELECT coalesce(sum(octet_length(bytes)), 0), count(*) FILTER (WHERE part = 0) FROM ")
            + server::kPartsTable + " WHERE hash = $1 AND part < $2::integer",
        {PgValue::bytes(document.sha256), QString::number(piecesFor(document.size))}, false, doing);
    if (kept.bytes(0, 1) != "1" || kept.bytes(0, 0).toLongLong() != document.size)
        throw StoreError(QStringLiteral("%1: its bytes are no longer on the server.").arg(doing),
                         Problem::Kind::Missing);
    // One document goes in, so exactly one id comes back and front() has an element.
    return insertKept(document.indice, {document}, note, doing).front();
}

std::vector<qint64> ServerDocuments::insertKept(qint64 indice, const std::vector<DocumentInfo>& documents,
                                                const QString& note, const QString& doing)
{
    if (db_.readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    std::vector<qint64> ids;
    db_.writeTransaction(doing, [&] {
        // Each run of the body starts from an empty list, so the ids match the documents one for
        // one, in the order given.
        ids.clear();
        // The key-share lock keeps the history's row from being deleted until the transaction
        // ends, so the rows below cannot be left without it.
        const PgResult there = db_.runValues("SELECT 1 FROM " + server::tableName() + " WHERE " + indiceColumn()
                                                 + " = $1 FOR KEY SHARE",
                                             {QString::number(indice)}, false, doing);
        if (there.rows() == 0)
            throw StoreError(QStringLiteral("%1: the History is no longer on the server.").arg(doing),
                             Problem::Kind::RowGone);
        // Must come before the inserts, whose record entries take their kind and note from these
        // settings. The last argument, true, limits them to this transaction; otherwise later
        // writes over the same connection would carry them too.
        db_.runValues("SELECT set_config($1, $2, true), set_config($3, $4, true)",
                      {QString::fromLatin1(server::kKindSetting), QString::number(int(ChangeKind::DocumentAdded)),
                       QString::fromLatin1(server::kNoteSetting), note},
                      false, doing);
        for (const DocumentInfo& d : documents) {
            // Unlike the insert in add(), this one gives the time and author itself, so the
            // document keeps its first ones. Only the id is new.
            const PgResult r = db_.runValues(
                QByteArray("INSERT INTO ") + server::kDocumentsTable + " (" + indiceColumn()
                    + ", name, kind, size, hash, added_at, added_by, description, date) VALUES ($1::bigint, $2, $3, "
                      "$4::bigint, $5, $6::bigint, $7, $8, $9) RETURNING id",
                {QString::number(indice), d.name, d.kind, QString::number(d.size), PgValue::bytes(d.sha256),
                 QString::number(d.addedAtMs), d.addedBy, d.description, dateValue(d.date)},
                false, doing);
            ids.push_back(r.bytes(0, 0).toLongLong());
        }
        return true;
    });
    tellChanged(indice);
    return ids;
}

void ServerDocuments::lookForChanges()
{
    const QString doing = QStringLiteral("The record of changes cannot be read from the server");
    // The upper end is fixed before the query: entries written meanwhile lie beyond it and are
    // left for the next look. If nothing was added since the last look, no query is made.
    const qint64 upTo = db_.lastPlace();
    if (upTo <= lookedUpTo_)
        return;
    // The range leaves out its lower end and includes its upper one: after a look up to 40, with
    // the last place now 57, it covers 41 to 57. DISTINCT gives one notice for each history
    // however many of its documents changed.
    const PgResult r = db_.readValues("SELECT DISTINCT " + indiceColumn() + " FROM " + server::kRecordTable
                                          + " WHERE place > $1::bigint AND place <= $2::bigint AND kind IN ("
                                          + QByteArray::number(int(ChangeKind::DocumentAdded)) + ", "
                                          + QByteArray::number(int(ChangeKind::DocumentRemoved)) + ", "
                                          + QByteArray::number(int(ChangeKind::DocumentDescribed)) + ") ORDER BY 1",
                                      {QString::number(lookedUpTo_), QString::number(upTo)}, false, doing);
    // Moved on only once the query has succeeded, so after a throw the next look covers the same
    // entries again.
    lookedUpTo_ = upTo;
    for (int i = 0; i < r.rows(); ++i)
        tellChanged(r.bytes(i, 0).toLongLong());
}

} // namespace store
