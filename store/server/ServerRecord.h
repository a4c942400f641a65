#pragma once

#include "store/core/ChangeRecord.h"
#include "store/core/Record.h"
#include "store/server/PgConnection.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace store {

// The record of changes on a server (ServerSchema's tavolmera_changes), read with
// the statements of one connection: a desk's store, which connects again when its
// link is lost, or a copy inside its own transaction, which sees what it has
// written before committing it. The server seals every entry as its trigger writes
// it, so the sealed place is the last place.
class PgChangeRecord final : public ChangeRecord {
public:
    // Runs one statement with its parameters; StoreError saying doing when it fails.
    using Run = std::function<PgResult(const QByteArray& sql, const std::vector<FieldValue>& params,
                                       const QString& doing)>;
    explicit PgChangeRecord(Run run);
    // Over the connection as it stands (inside its transaction, when in one).
    explicit PgChangeRecord(PgConnection& conn);

    std::vector<ChangeEntry> entriesOf(qint64 indice) override;
    std::vector<ChangeEntry> erasedHistories() override;
    void walk(const std::function<bool(const ChangeEntry&)>& visit) override;
    qint64 sealedPlace() override;
    qint64 lastPlace() override;
    qint64 highestIndiceGiven() override;

    // The statement lastPlace runs, for a caller that sends it beside others, and
    // the place its result gives.
    static QByteArray lastPlaceSql();
    static qint64 placeOf(const PgResult& result);

    // Entries a walk reads per statement at most, and about how many bytes of field
    // changes: a walk over a million entries, some of them with notes of megabytes,
    // holds one chunk at a time.
    static constexpr int kWalkChunk = 1000;
    static constexpr qint64 kWalkChunkBytes = 8 * 1024 * 1024;

private:
    Run run_;
};

} // namespace store
