#pragma once

#include "store/core/Problem.h"

#include "store/core/Record.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace store {

class PgConnection;

// The histories on a PostgreSQL server: the table CONSULTA with the 23 fields as
// text, named as in the file, plus
//   id        the row's bookmark, given by the server and never reused (as SQLite's
//             rowid is for a file);
//   version   1 when written, one more at every change: a write can tell whether
//             someone changed the row since it was read;
// the sequence tavolmera_indice that gives each new history its Índice, and a
// notice on the channel tavolmera_consulta for every row added ("I id"), changed
// ("U id") or erased ("D id"), for the other desks to follow.
namespace server {

inline constexpr char kNotifyChannel[] = "tavolmera_consulta";

// The table's name as it stands in a statement (quoted: the name keeps its case).
QByteArray tableName();
// The 23 fields, quoted and in column order, separated by commas.
QByteArray fieldList();
// An expression giving, for the row at hand, the hex MD5 of its 23 values; equal to
// rowDigest() of the same values. No value and the empty text differ; no two rows of
// different values can give one text to hash.
QByteArray rowDigestSql();
QByteArray rowDigest(const HistoryRecord& row);

} // namespace server

// Makes the schema, in one transaction, on a database that holds none of it. Raises
// StoreError (nothing made) when the database already has a table CONSULTA or the
// sequence, does not keep its texts in UTF-8, or the server refuses.
void createServerSchema(PgConnection& conn);

// What the program would miss on the server, in plain English (no table, fields
// missing, no sequence), with what to do; none when the schema is complete.
Problem schemaProblem(PgConnection& conn);

// Makes the sequence's next number highest + 1 (1 for 0 or less).
void setIndiceSequencePast(PgConnection& conn, qint64 highest);
// Takes the next Índice from the sequence: a number never given before.
qint64 takeIndice(PgConnection& conn);

// The two halves of createServerSchema, for a copy that fills the table between
// them inside its own transaction: the table, its sequence, the trigger that counts
// versions and the index of short fields (refused as createServerSchema refuses);
// then the notices for the other desks, made once the copied rows are in, which
// nobody follows yet.
void layOutServerTable(PgConnection& conn, const QString& doing);
void addServerNotices(PgConnection& conn, const QString& doing);

} // namespace store
