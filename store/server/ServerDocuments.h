#pragma once

#include "store/core/Documents.h"

#include <QString>
#include <vector>

namespace store {

class PgDatabase;

// The documents of a server's histories (ServerSchema's tavolmera_documents and
// their bytes in tavolmera_document_parts), over the desk's one connection. A
// document's bytes cross the link a piece at a time, and are never held whole:
// added, every piece of every document and then their rows in one transaction, all
// of them or none; read, a piece per round trip, checked against the hash as they
// come. The server's triggers write the record's entries and tell the other desks,
// whose stores look at the record for what changed before telling their watchers.
class ServerDocuments final : public DocumentStore {
public:
    // lookedUpTo: the record's last place when the store connected; what changed
    // after it is looked for.
    ServerDocuments(PgDatabase& db, qint64 lookedUpTo);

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

    // From the event loop, on another desk's notice or a link made again: tells the
    // watchers of every history whose documents the record says changed since the
    // last look (a notice alone proves nothing).
    void lookForChanges();
    // After this desk's own write that took a history's documents (an erase).
    void told(qint64 indice) { tellChanged(indice); }

private:
    std::vector<DocumentInfo> select(const QByteArray& where, const std::vector<FieldValue>& params);
    // Lists documents whose bytes are kept again on a history, with the facts they
    // had, in one transaction whose entries carry the note; their new ids.
    std::vector<qint64> insertKept(qint64 indice, const std::vector<DocumentInfo>& documents, const QString& note,
                                   const QString& doing);

    PgDatabase& db_;
    qint64 lookedUpTo_ = 0; // the record's last place at the last look
};

} // namespace store
