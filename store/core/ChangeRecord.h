#pragma once

#include "store/core/Record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

// The record of every change to the histories, kept by each kind of store beside
// CONSULTA and written in the same transaction as the change it describes, so that
// neither is ever stored without the other. Each entry carries a SHA-256 over its
// own content and the entry before it: a chain, in which an entry changed, removed
// or slipped in behind the program's back shows.
namespace store {

// What a change did to a history. The numbers are what the stores keep.
enum class ChangeKind : int {
    Added = 1,
    Changed = 2,
    Erased = 3,
    BroughtBack = 4,
    VersionPutBack = 5,
    DocumentAdded = 6,
    DocumentRemoved = 7,
    DocumentDescribed = 8,
};
// Whether the change was to one of the history's documents (store/core/Documents.h),
// not to its fields.
inline bool isDocumentChange(ChangeKind kind)
{
    return kind == ChangeKind::DocumentAdded || kind == ChangeKind::DocumentRemoved
        || kind == ChangeKind::DocumentDescribed;
}

// "added", "changed", "erased", "brought back", "version put back", "document
// added", "document removed", "document described".
QString changeKindText(ChangeKind kind);

// A record's time as the user reads it, in local time: "01/04/2027 10:15", with
// ":42" seconds when asked.
QString shownTime(qint64 atMs, bool seconds);
// The kind a store's number names; Changed for a number no kind has.
ChangeKind changeKindFromNumber(qint64 number);

// One field's value before and after a change (no value: a null FieldValue). A new
// history lists every value it was given, an erased one every value it had.
struct FieldChange {
    int field = 0; // position in CONSULTA
    FieldValue before;
    FieldValue after;
    bool operator==(const FieldChange&) const = default;
};

// One entry as the store keeps it. fieldsText is the changes exactly as stored
// (decodeFieldChanges reads it): the chain is over the stored bytes, never over a
// text made again from them.
struct ChangeEntry {
    qint64 place = 0;      // 1, 2, 3... in the order written
    qint64 atMs = 0;       // when, in milliseconds since 1970 UTC
    QString who;           // on a file "login on machine"; on a server "role (application)"
    qint64 indice = 0;     // the history's Índice
    ChangeKind kind = ChangeKind::Changed;
    QString note;          // "version of 01/04/2027 10:15 put back"; empty otherwise
    QByteArray fieldsText;
    QByteArray hash;       // 32 bytes; empty while the store has not sealed it yet

    QDateTime at() const { return QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC); }
    std::vector<FieldChange> fields() const;
    // What the change was, as lists and printouts name it: the note of a version
    // put back, else the kind.
    QString changeText() const;
};

// The stored text of a list of field changes: per field its name, the value before
// and the value after, each value as SQL writes a text literal ('...' with quotes
// doubled) or NULL, separated by 0x1F, each field ended by 0x1E. What a file's
// trigger writes with quote(), and what a server's writes by hand.
QByteArray encodeFieldChanges(const std::vector<FieldChange>& changes);
std::vector<FieldChange> decodeFieldChanges(const QByteArray& text);

// What the chain hashes for an entry: place, time, who, Índice, kind, note and the
// field changes, in that order, as UTF-8 decimal and text separated by 0x1F.
QByteArray chainContent(const ChangeEntry& entry);
// SHA-256 of the previous entry's hash (nothing before the first) and the content.
QByteArray chainHash(const QByteArray& previous, const ChangeEntry& entry);

// What a history of the record holds now and in each version: read by the windows
// that show the record. Implemented by each kind of store over its own tables.
class ChangeRecord {
public:
    virtual ~ChangeRecord() = default;

    // Every entry for one history, newest first.
    virtual std::vector<ChangeEntry> entriesOf(qint64 indice) = 0;
    // The last entry of each history erased and not there now, newest first.
    virtual std::vector<ChangeEntry> erasedHistories() = 0;
    // Hands every entry in the order written until visit gives false.
    virtual void walk(const std::function<bool(const ChangeEntry&)>& visit) = 0;
    // How many entries the store has sealed into the chain (the place of the last
    // sealed one, as the store recorded it apart from the entries); entries after it
    // were written by another program and are sealed by the next write.
    virtual qint64 sealedPlace() = 0;
    // The highest place written: moves with every new entry, wherever it was made.
    virtual qint64 lastPlace() = 0;
    // The highest Índice the store ever gave (an entry naming a higher one names a
    // history that never existed); -1 when unknown.
    virtual qint64 highestIndiceGiven() = 0;
};

// What walking the chain found.
struct ChainReport {
    enum class Verdict {
        Whole,     // every entry is as written
        Changed,   // an entry's content is not what was sealed
        Removed,   // an entry is missing
        Inserted,  // an entry was slipped in, or moved out of its place
        Unknown,   // an entry names a history that was never given
    };
    Verdict verdict = Verdict::Whole;
    qint64 entries = 0;        // entries read
    qint64 firstAtMs = -1;     // the first entry's time, -1 when there is none
    qint64 place = 0;          // the entry found at fault
    QString message;           // the sentence to show
    bool whole() const { return verdict == Verdict::Whole; }
};

// Walks the whole record. Never raises for what it finds; StoreError only when the
// record cannot be read at all.
ChainReport checkChain(ChangeRecord& record);

// The values of a history as they stood right after the entry at place, worked
// back from what it holds now through the entries written since (newestFirst, as
// entriesOf gives them). Fields no entry since touched keep their value now.
HistoryRecord versionAfter(const HistoryRecord& now, const std::vector<ChangeEntry>& newestFirst, qint64 place);

// The values an erase entry recorded: every value the history had.
HistoryRecord valuesBeforeErase(const ChangeEntry& erased);

// The note of a version put back: "version of MM/DD/YYYY HH:MM put back", in local time.
QString putBackNote(const ChangeEntry& entry);

// "version from before MM/DD/YYYY HH:MM put back": the history as it stood before
// its first entry.
QString putBackNoteBefore(const ChangeEntry& first);

// "maria on desk-2": the login name and the machine, for a file's entries.
QString localWriter();

} // namespace store
