#pragma once

#include "store/core/ChangeRecord.h"
#include "store/core/JobControl.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <vector>

// The documents kept with a history: scans, lab reports, photographs. A document is
// never changed in place; it is added, described, and removed, and each of those is
// an entry in the history's record of changes, written in the same transaction. Its
// bytes are kept by their SHA-256 and checked against it whenever they are read, so
// that a damaged document is told as damaged and never shown as another.
namespace store {

// The largest document taken: one beyond it is refused with this limit named.
inline constexpr qint64 kMaxDocumentBytes = 200LL * 1024 * 1024;

struct DocumentInfo {
    qint64 id = 0;          // the store's own number, never given twice
    qint64 indice = 0;      // the history's Índice
    QString name;           // the file's name as added, without its folder
    QString kind;           // a MIME type: "application/pdf", "image/jpeg"
    qint64 size = 0;        // bytes
    QByteArray sha256;      // 32 bytes
    qint64 addedAtMs = 0;   // milliseconds since 1970 UTC
    QString addedBy;        // as the record names writers
    QString description;    // a short text of the user's, may be empty
    QDate date;             // the date of the report; null when none was given
    bool operator==(const DocumentInfo&) const = default;
};

// A document to add: its bytes from a file (sourcePath) or given (bytes: a pasted
// picture, a scan).
struct NewDocument {
    QString sourcePath;
    QByteArray bytes;
    QString name;
    QString kind;
    QString description;
    QDate date;
};

// The record entry's names for a document's facts, as the entries of kinds
// DocumentAdded, DocumentRemoved and DocumentDescribed store them (in the same text
// as field changes, store::encodeNamedChanges).
namespace documentField {
inline const QString kName = QStringLiteral("Document");
inline const QString kKind = QStringLiteral("Kind");
inline const QString kSize = QStringLiteral("Size");
inline const QString kHash = QStringLiteral("SHA-256");
inline const QString kDescription = QStringLiteral("Description");
inline const QString kDate = QStringLiteral("Date");
inline const QString kAdded = QStringLiteral("Added");
inline const QString kAddedBy = QStringLiteral("Added by");
inline const QString kId = QStringLiteral("Id");
} // namespace documentField

// One fact of a record entry by its name, before and after.
struct NamedChange {
    QString name;
    FieldValue before;
    FieldValue after;
    bool operator==(const NamedChange&) const = default;
};
QByteArray encodeNamedChanges(const std::vector<NamedChange>& changes);
std::vector<NamedChange> decodeNamedChanges(const QByteArray& text);
// The document an entry of a document's kind names, as it stood before (removed,
// described) or after (added, described) the change; id 0 when the entry names none.
DocumentInfo documentOfEntry(const ChangeEntry& entry, bool after);
// A document entry's facts as the record's windows and printouts show them, by
// their labels ("Document", "Size", "SHA-256"...), each before and after in words:
// the size in KB or MB, the date mm/dd/yyyy, the time added in local time.
std::vector<NamedChange> shownDocumentFacts(const ChangeEntry& entry);
// What a date of a report is stored as ("2027-01-04") and read back from.
QString documentDateText(const QDate& date);
QDate documentDateFrom(const QString& text);
// "1.4 MB", "820 KB", "312 bytes".
QString shownSize(qint64 bytes);
// The SHA-256 as 64 lower-case hexadecimal digits.
QString hashText(const QByteArray& sha256);

class DocumentStore {
public:
    virtual ~DocumentStore() = default;

    // The documents of a history, in the order they were added. StoreError when
    // they cannot be read.
    virtual std::vector<DocumentInfo> documentsOf(qint64 indice) = 0;
    virtual qint64 countOf(qint64 indice) = 0;
    // Keeps every document's bytes and then lists them all on the history in one
    // transaction: all of them or none. Empty (none added) when the job was stopped.
    // StoreError when a document is over kMaxDocumentBytes (naming it and the limit),
    // its file cannot be read, the disk fails or is full, or the history is gone.
    virtual std::vector<DocumentInfo> add(qint64 indice, const std::vector<NewDocument>& documents,
                                          const JobControl& job) = 0;
    // False when the document was no longer there.
    virtual bool remove(qint64 id) = 0;
    virtual bool describe(qint64 id, const QString& description, const QDate& date) = 0;
    // Hands the bytes a piece at a time until sink gives false, checking them
    // against the SHA-256 as they go: StoreError of kind Damaged, naming the
    // document, when they are not what was added (what was handed is then not the
    // document), Missing when the bytes are gone.
    using Sink = std::function<bool(const char* data, qsizetype size)>;
    virtual void read(const DocumentInfo& document, const Sink& sink, const JobControl& job) = 0;
    // The whole document, checked; the same errors as read.
    QByteArray readAll(const DocumentInfo& document);
    // A small picture made once by the views and kept beside the document; empty
    // when none was kept yet. Keeping one is never a change of the history.
    virtual QByteArray thumbnail(const DocumentInfo& document) = 0;
    virtual void keepThumbnail(const DocumentInfo& document, const QByteArray& image) = 0;
    // The documents listed on any history whose bytes are not kept: a look at what
    // is there, no byte read.
    virtual std::vector<DocumentInfo> missing() = 0;
    // Lists a removed document again on its history (document.indice), with the
    // facts it had, as an entry "document added" with the note; its bytes must still
    // be kept (StoreError of kind Missing otherwise). Gives its new id.
    virtual qint64 relist(const DocumentInfo& document, const QString& note);
    // Lists again, on a history brought back, the documents its erase took with it
    // (the removals recorded with the erase entry): inside the bring-back's own write.
    virtual void bringBackWith(const std::vector<ChangeEntry>& newestFirst) = 0;

    // Told whenever the documents of a history change, here or on another desk:
    // its Índice. A watcher may be called from the store's event loop only.
    using Watcher = std::function<void(qint64 indice)>;
    int watch(Watcher watcher);
    void unwatch(int id);

protected:
    void tellChanged(qint64 indice);

private:
    std::map<int, Watcher> watchers_;
    int nextWatcher_ = 1;
};

} // namespace store
