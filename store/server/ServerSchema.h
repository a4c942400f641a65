#pragma once

#include "store/core/Problem.h"

#include "store/core/Record.h"
#include "store/server/PgConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace store {


// The histories on a PostgreSQL server: the table CONSULTA with the 23 fields as
// text, named as in the file, plus
//   id        the row's bookmark, given by the server and never reused (as SQLite's
//             rowid is for a file);
//   version   1 when written, one more at every change: a write can tell whether
//             someone changed the row since it was read;
// the sequence tavolmera_indice that gives each new history its Índice, and a
// notice on the channel tavolmera_consulta for every row added ("I id"), changed
// ("U id") or erased ("D id"), for the other desks to follow; and the record of
// every change, tavolmera_changes, which a trigger on CONSULTA writes whoever makes
// the change (this program, psql, another program), one entry per row written.
namespace server {

inline constexpr char kNotifyChannel[] = "tavolmera_consulta";
inline constexpr char kRecordTable[] = "tavolmera_changes";
// The settings a write of this program sets for its own transaction alone (SET
// LOCAL, through set_config(name, value, true)) when its entry is not of the plain
// kind: the kind's number (4 brought back, 5 version put back) and the note.
inline constexpr char kKindSetting[] = "tavolmera.change_kind";
inline constexpr char kNoteSetting[] = "tavolmera.change_note";
// The advisory lock every entry takes its place under, until its transaction ends:
// the letters of "tavolmer" as one number.
inline constexpr qint64 kRecordLock = 8386114202073130354;

// The documents kept with the histories (store/core/Documents.h): their facts, one
// row each, never reused ids; their bytes by SHA-256, in pieces of kDocumentPiece
// (the same bytes kept once, whichever histories list them, and kept on after a
// removal, which the record names and a bring-back may list again); and the small
// pictures the views make of them. A trigger writes each document added, removed
// or described into the record, and sends "X Índice" on kNotifyChannel.
inline constexpr char kDocumentsTable[] = "tavolmera_documents";
inline constexpr char kPartsTable[] = "tavolmera_document_parts";
inline constexpr char kThumbnailsTable[] = "tavolmera_document_thumbnails";
inline constexpr qsizetype kDocumentPiece = 1 << 20;
// Set by the erase of a history around the removal of its documents: their entries
// carry kRemovedWithHistory as their note, for a bring-back to find them.
inline constexpr char kErasingSetting[] = "tavolmera.erasing_history";
inline constexpr char kRemovedWithHistory[] = "removed with the history";
inline constexpr char kBroughtBackWithHistory[] = "brought back with the history";

// The table's name as it stands in a statement (quoted: the name keeps its case).
QByteArray tableName();
// The 23 fields, quoted and in column order, separated by commas.
QByteArray fieldList();
// An expression giving, for the row at hand, the hex MD5 of its 23 values; equal to
// rowDigest() of the same values. No value and the empty text differ; no two rows of
// different values can give one text to hash.
QByteArray rowDigestSql();
QByteArray rowDigest(const HistoryRecord& row);

// The columns of the record's entries, in ChangeEntry's order (place, the time in
// milliseconds since 1970 as the stored time gives it, who, Índice, kind, note,
// fields, the hash in hex), for a statement FROM the record.
QByteArray entryColumns();

// The search keys the server keeps beside each short field, written by
// the server itself for every row whoever writes it (generated columns), so that a
// search, a filter or an order is answered there as the store would answer it:
//   tavolmera_fold_N  the value folded as the store's Like folds it (letter case
//                     and accents dropped, ñ kept; store/core/Collation.h), or
//                     kLongFold for a value of more than kFoldedBytes bytes, which
//                     the desk matches itself;
//   tavolmera_key_N   a text whose order under the collation "C" is the store's
//                     order of the values (empty, numbers, dates, texts; the first
//                     255 bytes of a text), equal where the store's sort keys are.
// Kept in two indexes: the folded texts beside the id, read in id order; and each
// key with the id, read in the order asked.
const std::vector<int>& keyedFields();
bool isKeyed(int field);
QByteArray foldColumn(int field);
QByteArray keyColumn(int field);
inline constexpr int kFoldedBytes = 100;
// A folded text never holds a capital letter.
inline constexpr char kLongFold[] = "L";
// True for a row with any value too long to be kept folded: what the index of
// such rows holds.
QByteArray anyLongFold();
// What tells whether the server folds and orders as this program does: the hash of
// the functions that do it, which hold this program's table of folded characters.
QByteArray searchKeysVersion();

} // namespace server

// Makes the schema, in one transaction, on a database that holds none of it. Raises
// StoreError (nothing made) when the database already has a table CONSULTA or the
// sequence, does not keep its texts in UTF-8, or the server refuses.
void createServerSchema(PgConnection& conn);

// What the program would miss on the server, in plain English (no table, fields
// missing, no sequence, no record of changes or its trigger switched off, a
// trigger of the documents missing or switched off, a role that may not read the
// record), with what to do; none when the schema is complete. A schema without
// the documents' tables at all lacks nothing: the store then keeps none.
Problem schemaProblem(PgConnection& conn);

// What a desk learns of the server's database when it connects, read in one
// statement: what schemaProblem judges, whether the documents and the search keys
// are kept, and whether the role may write the histories.
struct ServerFacts {
    bool table = false;
    QStringList columns;
    bool sequence = false;
    bool record = false;
    QByteArray recordTrigger;   // its tgenabled; empty when missing
    bool documents = false;     // serverKeepsDocuments
    std::vector<QByteArray> documentTriggers;
    bool mayReadRecord = false;
    QString user;
    bool mayWrite = false;      // INSERT, UPDATE and DELETE on CONSULTA
    bool searchKeys = false;    // serverKeepsSearchKeys
};
ServerFacts readServerFacts(PgConnection& conn);
// The same in two halves, for a caller that sends the statement beside others:
// the statement, and what its result says (StoreError when it failed).
PgConnection::Statement serverFactsStatement();
ServerFacts serverFactsOf(const PgResult& result);
Problem schemaProblem(const ServerFacts& facts);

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

// The record of changes in two halves as well: its table, empty, with its index and
// the guard that refuses to change or remove its entries, which a copy fills with a
// file's record; then the trigger on CONSULTA that writes an entry for every row
// added, changed or erased from then on.
void layOutServerRecord(PgConnection& conn, const QString& doing);
void addServerRecordTrigger(PgConnection& conn, const QString& doing);

// The documents in two halves as well: their tables, empty, which a copy fills;
// then their triggers: the guards that refuse changing a document's facts other
// than its description and date, or a piece of its bytes, or listing one on a
// history that is not there; the one that writes the record's entries of documents
// and their notices; and the one that takes a history's documents with it when it
// is erased.
void layOutServerDocuments(PgConnection& conn, const QString& doing);
void addServerDocumentTriggers(PgConnection& conn, const QString& doing);
// Whether the database keeps documents (a schema of an older version keeps none).
bool serverKeepsDocuments(PgConnection& conn);

// The search keys (server::keyedFields): the functions that fold and order, the
// generated columns and their indexes, on a table CONSULTA the caller's
// transaction holds (its rows, if any, get their keys at once).
void addServerSearchKeyColumns(PgConnection& conn, const QString& doing);
// Whether the server keeps the search keys, made by functions that fold and order
// as this program does (a server made by an older version keeps none; one whose
// keys a version of other rules made is searched as if it kept none).
bool serverKeepsSearchKeys(PgConnection& conn);
// Adds the search keys to a schema an older version made without them, or makes
// them again where another version's rules made them, in one transaction: every
// history gets its keys. Nothing else is touched; no entry is written to the
// record. Must run as the role that owns CONSULTA; StoreError, nothing done,
// otherwise. True when they were made; false when the server had them already.
bool addServerSearchKeys(PgConnection& conn);

// What addServerRecord did.
struct RecordAdded {
    bool tableMade = false;       // false: the record was there, its trigger made again
    QStringList rolesGivenReading; // the roles with rights on CONSULTA, given SELECT on the record
};

// Adds the record of changes to a schema that an older version made without it, in
// one transaction: the table (kept with its entries when it is there), the trigger
// (made again), and the right to read the record for every role that has rights on
// CONSULTA. Nothing else of the schema is touched: the histories, their ids and
// versions, the numbering and the notices stay as they are. Must run as the role
// that owns CONSULTA (the trigger writes as that role); StoreError, nothing done,
// otherwise or when there is no CONSULTA.
RecordAdded addServerRecord(PgConnection& conn);

// What addServerDocuments did.
struct DocumentsAdded {
    bool tablesMade = false;   // false: they were there, their triggers made again
    QStringList rolesGiven;    // the roles with rights on CONSULTA, given the documents
};

// Adds the documents to a schema that an older version made without them, in one
// transaction: the tables (kept with their rows when there), the triggers (made
// again), and for every role with rights on CONSULTA the rights a desk needs on
// them: as it may write CONSULTA, reading, adding, removing and describing
// documents, or only reading them. Needs the record of changes (addServerRecord
// first); must run as the role that owns CONSULTA; StoreError, nothing done,
// otherwise.
DocumentsAdded addServerDocuments(PgConnection& conn);

} // namespace store
