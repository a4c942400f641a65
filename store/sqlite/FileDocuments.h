#pragma once

#include "store/core/Documents.h"
#include "store/files/DocumentFiles.h"

#include <QString>
#include <optional>
#include <vector>

namespace store {

class SqliteDatabase;

// The documents of a database file: their facts in its table TavolmeraDocuments,
// written in the file's own recorded transactions, their bytes in the documents'
// folder beside it (whole::DocumentFiles), which the start-up's compaction never
// copies. Bytes are kept before the transaction that lists them: a cut between the
// two leaves bytes nobody lists, never a document without its bytes.
class FileDocuments final : public DocumentStore {
public:
    explicit FileDocuments(SqliteDatabase& db);

    std::vector<DocumentInfo> documentsOf(qint64 indice) override;
    qint64 countOf(qint64 indice) override;
    std::vector<DocumentInfo> add(qint64 indice, const std::vector<NewDocument>& documents,
                                  const JobControl& job) override;
    bool remove(qint64 id) override;
    bool describe(qint64 id, const QString& description, const QDate& date) override;
    void read(const DocumentInfo& document, const Sink& sink, const JobControl& job) override;
    QByteArray thumbnail(const DocumentInfo& document) override;
    void keepThumbnail(const DocumentInfo& document, const QByteArray& image) override;
    std::vector<DocumentInfo> missing() override;
    void bringBackWith(const std::vector<ChangeEntry>& newestFirst) override;
    qint64 relist(const DocumentInfo& document, const QString& note) override;

    const whole::DocumentFiles& files() const { return files_; }
    // Inside an erase's transaction, before its row goes: the history's documents go
    // with it, each an entry just before the erase's. Whether it had any.
    bool removeAllOf(qint64 indice, const QString& doing);
    // After that transaction committed.
    void told(qint64 indice) { tellChanged(indice); }

private:
    bool tableThere();
    // Inside a write: the history of the document, none when it is no longer there.
    std::optional<qint64> indiceOf(qint64 id, const QString& doing);
    // Lists documents whose bytes are kept, with their facts, in one recorded
    // transaction whose entries carry the note; their new ids.
    std::vector<qint64> insertKept(qint64 indice, const std::vector<DocumentInfo>& documents, const QString& note,
                                   const QString& doing);
    std::vector<DocumentInfo> select(const QByteArray& where, qint64 value);

    SqliteDatabase& db_;
    whole::DocumentFiles files_;
};

} // namespace store
