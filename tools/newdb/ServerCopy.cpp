#include "tools/newdb/ServerCopy.h"

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/Documents.h"
#include "store/core/StoreError.h"
#include "store/files/DocumentFiles.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerRecord.h"
#include "store/server/ServerSchema.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/SqlStatement.h"
#include "store/sqlite/SqliteConnection.h"

#include <QFile>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <vector>

namespace store {

namespace {

// Rows per INSERT: many rows to a round trip, within the server's 65535 parameters.
constexpr int kBatchRows = 500;

QByteArray insertSql(int rows)
{
    QByteArray sql = "INSERT INTO " + server::tableName() + " (" + server::fieldList() + ") VALUES ";
    int param = 1;
    for (int r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (int f = 0; f < kFieldCount; ++f) {
            if (f)
                sql += ',';
            sql += '$' + QByteArray::number(param++);
        }
        sql += ')';
    }
    return sql;
}

// Entries per INSERT: a batch of entries with a few clinical notes in them stays
// a statement of some megabytes.
constexpr int kBatchEntries = 100;
constexpr int kEntryColumns = 8;

QByteArray entryInsertSql(int rows)
{
    QByteArray sql = QByteArray("INSERT INTO ") + server::kRecordTable + " (place, at, who, "
        + PgConnection::quotedIdentifier(QStringLiteral("Índice")) + ", kind, note, fields, hash) VALUES ";
    for (int r = 0; r < rows; ++r) {
        const auto p = [&](int column) { return '$' + QByteArray::number(r * kEntryColumns + column); };
        // The time from its milliseconds exactly: the server gives back the same number.
        sql += (r ? ",(" : "(") + p(1) + "::bigint, timestamptz 'epoch' + " + p(2)
            + "::bigint * interval '1 millisecond', " + p(3) + ", " + p(4) + "::bigint, " + p(5) + "::smallint, "
            + p(6) + ", " + p(7) + ", decode(" + p(8) + ", 'hex'))";
    }
    return sql;
}

struct CopiedRecord {
    qint64 entries = 0;
    QByteArray lastHash;
};

// Copies every entry of the file's record as it stands. An entry past the file's
// last seal (another program wrote it, the file's next write would seal it) gets
// its seal here, since the server's record holds only sealed entries.
CopiedRecord copyRecord(ChangeRecord& from, PgConnection& conn, const QString& doing)
{
    CopiedRecord copied;
    const qint64 sealed = from.sealedPlace();
    std::vector<FieldValue> batch;
    batch.reserve(std::size_t(kBatchEntries) * kEntryColumns);
    const QByteArray fullBatch = entryInsertSql(kBatchEntries);
    auto flush = [&] {
        const int rows = int(batch.size()) / kEntryColumns;
        if (rows)
            conn.execOrThrow(rows == kBatchEntries ? fullBatch : entryInsertSql(rows), batch, doing);
        batch.clear();
    };
    from.walk([&](const ChangeEntry& e) {
        const QByteArray hash = e.place > sealed ? chainHash(copied.lastHash, e) : e.hash;
        batch.insert(batch.end(), {QString::number(e.place), QString::number(e.atMs), e.who,
                                   QString::number(e.indice), QString::number(int(e.kind)),
                                   e.note.isEmpty() ? FieldValue() : FieldValue(e.note),
                                   QString::fromUtf8(e.fieldsText), QString::fromLatin1(hash.toHex())});
        if (int(batch.size()) == kBatchEntries * kEntryColumns)
            flush();
        copied.lastHash = hash;
        ++copied.entries;
        return true;
    });
    flush();
    return copied;
}

// The copied record read back on the server, inside the copy's transaction: a chain
// that holds, as many entries as the file's, ending in the same seal.
void checkCopiedRecord(PgConnection& conn, ChangeRecord& fileRecord, const CopiedRecord& copied, const QString& doing)
{
    PgChangeRecord onServer(conn);
    const ChainReport report = checkChain(onServer);
    if (!report.whole()) {
        const ChainReport file = checkChain(fileRecord);
        if (!file.whole())
            throw StoreError(QStringLiteral("%1: the file's record of changes does not hold. %2 Nothing was copied.")
                                 .arg(doing, file.message));
        throw StoreError(QStringLiteral("%1: the record of changes arrived otherwise than the file holds it. %2 "
                                        "Nothing was copied.")
                             .arg(doing, report.message));
    }
    const QByteArray lastHash = QByteArray::fromHex(
        conn.execOrThrow(QByteArray("SELECT encode(hash, 'hex') FROM ") + server::kRecordTable
                             + " ORDER BY place DESC LIMIT 1",
                         {}, doing)
            .bytes(0, 0));
    if (report.entries != copied.entries || lastHash != copied.lastHash)
        throw StoreError(QStringLiteral("%1: the file's record of changes holds %2 entries but %3 arrived, or its "
                                        "last seal differs; nothing was copied.")
                             .arg(doing)
                             .arg(copied.entries)
                             .arg(report.entries));
}

// Copies the documents the file lists, keeping their ids (none is ever given
// again), and their bytes from the folder beside it, read a piece at a time and
// checked against their hash as the file's store reads them: bytes not what was
// added stop the copy; bytes gone from the folder leave the document listed as
// missing, on the server as in the file. Inside the file's read transaction. Gives
// the documents copied.
qint64 copyDocuments(const QString& path, SqliteConnection& db, PgConnection& conn, const QString& doing)
{
    SqlStatement there = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    there.bindText(1, QByteArray(detail::kDocumentsTable));
    if (there.stepCode() != SQLITE_ROW)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    if (there.int64(0) == 0)
        return 0; // a file of an older version: it has none
    SqlStatement rows = db.prepare(QByteArray("SELECT Id, \"Índice\", Name, Kind, Size, Hash, Added, AddedBy, "
                                              "Description, Date FROM ") + detail::kDocumentsTable + " ORDER BY Id");
    if (!rows)
        throw StoreError(QStringLiteral("%1: the file's documents cannot be read (%2).").arg(doing, db.errorMessage()));
    const QByteArray insertRow = QByteArray("INSERT INTO ") + server::kDocumentsTable + " (id, "
        + PgConnection::quotedIdentifier(QStringLiteral("Índice"))
        + ", name, kind, size, hash, added_at, added_by, description, date) OVERRIDING SYSTEM VALUE VALUES "
          "($1::bigint, $2::bigint, $3, $4, $5::bigint, $6, $7::bigint, $8, $9, $10)";
    const QByteArray insertPart = QByteArray("INSERT INTO ") + server::kPartsTable
        + " (hash, part, bytes) VALUES ($1, $2::integer, $3) ON CONFLICT (hash, part) DO NOTHING";
    const whole::DocumentFiles files(path);
    std::set<QByteArray> copiedBytes;
    qint64 copied = 0;
    qint64 highestId = 0;
    int rc;
    while ((rc = rows.stepCode()) == SQLITE_ROW) {
        DocumentInfo d;
        d.id = rows.int64(0);
        d.name = rows.string(2);
        d.size = rows.int64(4);
        d.sha256 = rows.blob(5);
        const FieldValue date = rows.isNull(9) ? FieldValue() : FieldValue(rows.string(9));
        const PgResult listed = conn.execValues(
            insertRow,
            {QString::number(d.id), QString::number(rows.int64(1)), d.name, rows.string(3), QString::number(d.size),
             PgValue::bytes(d.sha256), QString::number(rows.int64(6)), rows.string(7), rows.string(8), date},
            false);
        if (!listed.ok())
            throw StoreError(QStringLiteral("%1: the document \"%2\" cannot be listed: %3.")
                                 .arg(doing, d.name, listed.errorMessage()));
        highestId = std::max(highestId, d.id);
        ++copied;
        if (!copiedBytes.insert(d.sha256).second)
            continue; // kept once, whichever documents name them
        // The server's pieces, whatever pieces the folder hands.
        QByteArray piece;
        piece.reserve(server::kDocumentPiece);
        qint64 part = 0;
        const auto send = [&] {
            const PgResult r = conn.execValues(insertPart,
                                               {PgValue::bytes(d.sha256), QString::number(part), PgValue::bytes(piece)},
                                               false);
            if (!r.ok())
                throw StoreError(QStringLiteral("%1: %2.").arg(doing, r.errorMessage()));
            ++part;
            piece.clear();
        };
        const Problem problem = files.read(
            d.sha256, d.size, d.name,
            [&](const char* data, qsizetype size) {
                while (size > 0) {
                    const qsizetype n = std::min(size, server::kDocumentPiece - piece.size());
                    piece.append(data, n);
                    data += n;
                    size -= n;
                    if (piece.size() == server::kDocumentPiece)
                        send();
                }
                return true;
            },
            {}, {});
        if (problem.kind() == Problem::Kind::Missing)
            continue;
        if (problem)
            throw StoreError(QStringLiteral("%1: %2 Nothing was copied.").arg(doing, problem.message()));
        if (!piece.isEmpty() || part == 0)
            send();
    }
    if (rc != SQLITE_DONE)
        throw StoreError(QStringLiteral("%1: the file's documents cannot be read (%2).").arg(doing, db.errorMessage()));
    // Past every id the file ever gave, a removed document's too.
    SqlStatement given = db.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
    if (given) {
        given.bindText(1, QByteArray(detail::kDocumentsTable));
        if (given.stepCode() == SQLITE_ROW)
            highestId = std::max(highestId, given.int64(0));
    }
    if (highestId > 0)
        conn.execOrThrow(QByteArray("SELECT setval(pg_get_serial_sequence('") + server::kDocumentsTable
                             + "', 'id'), $1::bigint)",
                         {QString::number(highestId)}, doing);
    const qint64 arrived = conn.execOrThrow(QByteArray("SELECT count(*) FROM ") + server::kDocumentsTable, {}, doing)
                               .bytes(0, 0)
                               .toLongLong();
    if (arrived != copied)
        throw StoreError(QStringLiteral("%1: the file lists %2 documents but %3 arrived; nothing was copied.")
                             .arg(doing)
                             .arg(copied)
                             .arg(arrived));
    return copied;
}

qint64 copy(const QString& path, PgConnection& conn, bool recordFromFile, ChangeRecord* fileRecord)
{
    const QString doing = QStringLiteral("\"%1\" cannot be copied onto the server").arg(path);
    SqliteConnection db;
    if (!QFile::exists(path))
        throw StoreError(QStringLiteral("%1: there is no such file.").arg(doing));
    if (db.open(QFile::encodeName(path), true) != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    db.setBusyTimeout(2000);

    QByteArray select = "SELECT ";
    for (const FieldInfo& f : fieldCatalogue())
        select += (f.pos ? ", " : "") + bracketedIfNeeded(f.name).toUtf8();
    select += " FROM CONSULTA ORDER BY rowid";

    PgTransaction tx(conn, doing);
    layOutServerTable(conn, doing);

    // One read transaction on the file: the rows, the count and the high-water
    // mark all of one moment, even if a program writes the file meanwhile.
    if (db.exec("BEGIN") != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    SqlStatement st = db.prepare(select);
    if (!st)
        throw StoreError(QStringLiteral("%1: the file holds no table CONSULTA with Tavolmera's 23 fields (%2).")
                             .arg(doing, db.errorMessage()));
    std::vector<QByteArray> digests;
    // The highest Índice the file ever gave: an erased history keeps its number taken.
    qint64 highest = std::max<qint64>(detail::sideValue(db, detail::kHighestIndiceKey), 0);
    std::vector<FieldValue> batch;
    batch.reserve(std::size_t(kBatchRows) * kFieldCount);
    const QByteArray fullBatch = insertSql(kBatchRows);
    auto flush = [&] {
        const int rows = int(batch.size()) / kFieldCount;
        if (rows)
            conn.execOrThrow(rows == kBatchRows ? fullBatch : insertSql(rows), batch, doing);
        batch.clear();
    };
    int rc = SQLITE_ERROR;
    HistoryRecord row;
    while ((rc = st.stepCode()) == SQLITE_ROW) {
        for (int f = 0; f < kFieldCount; ++f)
            row[std::size_t(f)] = st.value(f);
        bool numeric = false;
        const qint64 indice = row[0].text().toLongLong(&numeric);
        if (numeric)
            highest = std::max(highest, indice);
        digests.push_back(server::rowDigest(row));
        batch.insert(batch.end(), row.begin(), row.end());
        if (int(batch.size()) == kBatchRows * kFieldCount)
            flush();
    }
    if (rc != SQLITE_DONE)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    flush();
    setIndiceSequencePast(conn, highest);

    // The file's record, read through its store, before the server's own trigger
    // exists (it would record the copied histories as added today). The file's read
    // transaction above is still open: in a file with a rollback journal, as the
    // store keeps it, no other program commits meanwhile, so the record is of the
    // same moment as the rows.
    std::shared_ptr<Database> fileStore;
    if (recordFromFile) {
        try {
            fileStore = Database::open(path, true);
        } catch (const StoreError& e) {
            throw StoreError(QStringLiteral("%1: %2").arg(doing, e.message()));
        }
        fileRecord = fileStore->changeRecord();
    }
    layOutServerRecord(conn, doing);
    const CopiedRecord copiedRecord = fileRecord ? copyRecord(*fileRecord, conn, doing) : CopiedRecord{};
    // Their entries are in the record copied: listed before the triggers that would
    // write them again.
    layOutServerDocuments(conn, doing);
    copyDocuments(path, db, conn, doing);
    addServerNotices(conn, doing);
    addServerRecordTrigger(conn, doing);
    addServerDocumentTriggers(conn, doing);

    // What arrived, read back: as many rows, each with the same values in the same
    // order.
    const qint64 copied = qint64(digests.size());
    const qint64 count = conn.execOrThrow("SELECT count(*) FROM " + server::tableName(), {}, doing).bytes(0, 0).toLongLong();
    if (count != copied)
        throw StoreError(QStringLiteral("%1: the file holds %2 histories but %3 arrived; nothing was copied.")
                             .arg(doing)
                             .arg(copied)
                             .arg(count));
    const PgResult arrived = conn.execOrThrow(
        "SELECT " + server::rowDigestSql() + ", " + PgConnection::quotedIdentifier(QStringLiteral("Índice"))
            + " FROM " + server::tableName() + " ORDER BY id",
        {}, doing);
    for (int r = 0; r < arrived.rows(); ++r)
        if (arrived.bytes(r, 0) != digests[std::size_t(r)])
            throw StoreError(QStringLiteral("%1: the history with Índice %2 (row %3 of the file) arrived with other "
                                            "values; nothing was copied.")
                                 .arg(doing, arrived.text(r, 1))
                                 .arg(r + 1));
    if (fileRecord)
        checkCopiedRecord(conn, *fileRecord, copiedRecord, doing);
    tx.commit();
    db.exec("ROLLBACK");
    // Marks the copied rows' pages all-visible, so that the index of short fields
    // answers without the table from the first search on; the server's own vacuum
    // would do it later.
    conn.exec("VACUUM (ANALYZE) " + server::tableName());
    return copied;
}

} // namespace

qint64 copyFileToServer(const QString& path, PgConnection& conn) { return copy(path, conn, true, nullptr); }

qint64 copyFileToServer(const QString& path, PgConnection& conn, ChangeRecord* fileRecord)
{
    return copy(path, conn, false, fileRecord);
}

} // namespace store
