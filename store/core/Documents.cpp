/*
 * Turns the named facts of a document's record entry into a DocumentInfo or into display text, and
 * supplies the parts of DocumentStore that do not depend on where bytes are kept. Both conversions
 * decode the entry's fieldsText and go by fact name, so the names in documentField have to match
 * those stored. The store part builds readAll on the virtual read and keeps the watchers that
 * tellChanged calls with a history's Índice.
 */
#include "store/core/Documents.h"

#include "store/core/StoreError.h"

#include <QLocale>

namespace store {

DocumentInfo documentOfEntry(const ChangeEntry& entry, bool after)
{
    DocumentInfo d;
    if (!isDocumentChange(entry.kind))
        return d;
    d.indice = entry.indice;
    // Facts missing from the entry keep their defaults, and a null value reads as empty text,
    // which gives 0 for numbers and an invalid date. Unknown names are passed over.
    for (const NamedChange& c : decodeNamedChanges(entry.fieldsText)) {
        const FieldValue& v = after ? c.after : c.before;
        const QString text = v.isNull() ? QString() : v.text();
        namespace f = documentField;
        if (c.name == f::kId)
            d.id = text.toLongLong();
        else if (c.name == f::kName)
            d.name = text;
        else if (c.name == f::kKind)
            d.kind = text;
        else if (c.name == f::kSize)
            d.size = text.toLongLong();
        else if (c.name == f::kHash)
            d.sha256 = QByteArray::fromHex(text.toLatin1());
        else if (c.name == f::kDescription)
            d.description = text;
        else if (c.name == f::kDate)
            d.date = documentDateFrom(text);
        else if (c.name == f::kAdded)
            d.addedAtMs = text.toLongLong();
        else if (c.name == f::kAddedBy)
            d.addedBy = text;
    }
    return d;
}

std::vector<NamedChange> shownDocumentFacts(const ChangeEntry& entry)
{
    std::vector<NamedChange> out;
    if (!isDocumentChange(entry.kind))
        return out;
    namespace f = documentField;
    const auto shown = [](const QString& name, const FieldValue& v) -> FieldValue {
        // A null stays null, so a fact that was absent is not shown as "0 bytes" or as a time in
        // 1970.
        if (v.isNull())
            return v;
        if (name == f::kSize)
            return FieldValue(shownSize(v.text().toLongLong()));
        if (name == f::kDate) {
            const QDate d = documentDateFrom(v.text());
            // Stored "2027-01-04" is shown as "01/04/2027"; text that does not parse as a date is
            // shown as it was stored.
            return d.isValid() ? FieldValue(d.toString(QStringLiteral("MM/dd/yyyy"))) : v;
        }
        if (name == f::kAdded)
            return FieldValue(shownTime(v.text().toLongLong(), true));
        return v;
    };
    for (NamedChange& c : decodeNamedChanges(entry.fieldsText)) {
        if (c.name == f::kId)
            continue;
        c.before = shown(c.name, c.before);
        c.after = shown(c.name, c.after);
        out.push_back(std::move(c));
    }
    return out;
}

QString documentDateText(const QDate& date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QDate documentDateFrom(const QString& text)
{
    return QDate::fromString(text, Qt::ISODate);
}

QString shownSize(qint64 bytes)
{
    const QLocale c = QLocale::c();
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    // Adding 512 rounds to the nearest KB: 1536 bytes gives 2048 / 1024, so "2 KB".
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 512) / 1024);
    // The C locale keeps the decimal point a point whatever the user's settings: 1468006 bytes
    // gives "1.4 MB".
    return QStringLiteral("%1 MB").arg(c.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

QString hashText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex());
}

QByteArray DocumentStore::readAll(const DocumentInfo& document)
{
    QByteArray out;
    out.reserve(qsizetype(document.size));
    // The sink never stops the read and the empty job carries no stop request, so the bytes come
    // whole or read throws, and then the partial copy is dropped with out.
    read(document, [&](const char* data, qsizetype size) {
        out.append(data, size);
        return true;
    }, {});
    return out;
}

qint64 DocumentStore::relist(const DocumentInfo& document, const QString&)
{
    // The default refuses; a store that can list a removed document again overrides this.
    throw StoreError(QStringLiteral("The document \"%1\" cannot be put back: this store cannot list a removed "
                                    "document again.").arg(document.name));
}

int DocumentStore::watch(Watcher watcher)
{
    // Numbers only go up and are not reused, so a late unwatch with an old number cannot remove a
    // newer watcher.
    const int id = nextWatcher_++;
    watchers_.emplace(id, std::move(watcher));
    return id;
}

void DocumentStore::unwatch(int id)
{
    watchers_.erase(id);
}

void DocumentStore::tellChanged(qint64 indice)
{
    // A watcher may unwatch itself, or another, while being told.
    std::vector<int> ids;
    for (const auto& [id, w] : watchers_)
        ids.push_back(id);
    // Each number is looked up again just before its call, so a watcher removed by an earlier one
    // is skipped, and one added during the round waits for the next change.
    for (int id : ids)
        if (auto it = watchers_.find(id); it != watchers_.end()) {
            // Called through a copy, because a watcher that unwatches itself destroys the stored
            // function while it is still running.
            Watcher w = it->second;
            w(indice);
        }
}

} // namespace store
