#include "store/server/ServerRecord.h"

#include "store/server/ServerSchema.h"

#include <utility>

namespace store {

namespace {

const QString kReading = QStringLiteral("The record of changes cannot be read from the server");

ChangeEntry entryOf(const PgResult& r, int row)
{
    ChangeEntry e;
    e.place = r.bytes(row, 0).toLongLong();
    e.atMs = r.bytes(row, 1).toLongLong();
    e.who = r.text(row, 2);
    e.indice = r.bytes(row, 3).toLongLong(); // no number: 0, as the chain counts it
    e.kind = changeKindFromNumber(r.bytes(row, 4).toLongLong());
    e.note = r.text(row, 5);
    e.fieldsText = r.bytes(row, 6);
    e.hash = QByteArray::fromHex(r.bytes(row, 7));
    return e;
}

std::vector<ChangeEntry> entriesIn(const PgResult& r)
{
    std::vector<ChangeEntry> out;
    out.reserve(std::size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(entryOf(r, i));
    return out;
}

QByteArray indiceColumn() { return PgConnection::quotedIdentifier(QStringLiteral("Índice")); }

// A history's Índice as a number, as the trigger takes it; none for any other text.
QByteArray indiceNumber(const QByteArray& column)
{
    return "CASE WHEN " + column + " ~ '^[0-9]{1,18}$' THEN " + column + "::bigint END";
}

} // namespace

PgChangeRecord::PgChangeRecord(Run run) : run_(std::move(run)) {}

PgChangeRecord::PgChangeRecord(PgConnection& conn)
    : run_([&conn](const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing) {
          return conn.execOrThrow(sql, params, doing);
      })
{
}

std::vector<ChangeEntry> PgChangeRecord::entriesOf(qint64 indice)
{
    return entriesIn(run_("SELECT " + server::entryColumns() + " FROM " + server::kRecordTable + " WHERE "
                              + indiceColumn() + " = $1::bigint ORDER BY place DESC",
                          {QString::number(indice)}, kReading));
}

std::vector<ChangeEntry> PgChangeRecord::erasedHistories()
{
    // The last entry of each history, where that is an erase and nothing in CONSULTA
    // bears the number now.
    const QByteArray indice = indiceColumn();
    return entriesIn(run_("SELECT " + server::entryColumns() + " FROM (SELECT DISTINCT ON (" + indice + ") * FROM "
                              + server::kRecordTable + " WHERE " + indice + " IS NOT NULL ORDER BY " + indice
                              + " DESC, place DESC) e WHERE kind = " + QByteArray::number(int(ChangeKind::Erased))
                              + " AND NOT EXISTS (SELECT 1 FROM " + server::tableName() + " c WHERE "
                              + indiceNumber("c." + indice) + " = e." + indice + ") ORDER BY place DESC",
                          {}, kReading));
}

void PgChangeRecord::walk(const std::function<bool(const ChangeEntry&)>& visit)
{
    // Up to kWalkChunk entries after the last one handed, cut where their field
    // changes pass kWalkChunkBytes (the first is always taken, however long); the
    // lengths are the stored ones, read without the values.
    const QByteArray sql = "SELECT " + server::entryColumns()
        + " FROM (SELECT *, sum(octet_length(fields)) OVER (ORDER BY place) AS upto FROM (SELECT * FROM "
        + server::kRecordTable + " WHERE place > $1::bigint ORDER BY place LIMIT " + QByteArray::number(kWalkChunk)
        + ") c) s WHERE upto - octet_length(fields) < " + QByteArray::number(kWalkChunkBytes) + " ORDER BY place";
    qint64 after = 0;
    for (;;) {
        const PgResult r = run_(sql, {QString::number(after)}, kReading);
        if (r.rows() == 0)
            return;
        for (int i = 0; i < r.rows(); ++i) {
            const ChangeEntry e = entryOf(r, i);
            if (!visit(e))
                return;
            after = e.place;
        }
    }
}

qint64 PgChangeRecord::sealedPlace() { return lastPlace(); }

QByteArray PgChangeRecord::lastPlaceSql()
{
    return QByteArray("SELECT coalesce(max(place), 0) FROM ") + server::kRecordTable;
}

qint64 PgChangeRecord::placeOf(const PgResult& result) { return result.bytes(0, 0).toLongLong(); }

qint64 PgChangeRecord::lastPlace() { return placeOf(run_(lastPlaceSql(), {}, kReading)); }

qint64 PgChangeRecord::highestIndiceGiven()
{
    // What the numbering gave, or a higher number that stands in CONSULTA.
    return run_("SELECT greatest(coalesce(pg_sequence_last_value('tavolmera_indice'), 0), coalesce((SELECT max("
                    + indiceNumber(indiceColumn()) + ") FROM " + server::tableName() + "), 0))",
                {}, kReading)
        .bytes(0, 0)
        .toLongLong();
}

} // namespace store
