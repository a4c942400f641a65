/*
 * Opens a statement's row set on a database file and keeps the bound controls in step with its
 * current row. A new database name, statement or read-only setting takes effect only at the next
 * refresh, which replaces the set and ties its handlers to this object's signals. Values go out to
 * the controls through show, and changed text comes back through setField just before an update.
 */
#include "store/DataSource.h"

#include "store/Database.h"
#include "store/FieldCatalogue.h"
#include "store/QueryParser.h"
#include "store/StoreError.h"

#include <QDir>

namespace store {

namespace {

struct Binding {
    int field;
    std::function<void(const FieldValue&)> show;
    std::function<QString()> read;
    QString lastShown; // what the control was last given, as text
};

} // namespace

struct DataSource::Impl {
    QString databaseName;
    QString recordSource = QStringLiteral("CONSULTA");
    bool readOnly = false;
    std::shared_ptr<Database> db;
    std::unique_ptr<RowSet> rows;
    std::vector<Binding> bindings;

    FieldValue shownValue(int field) const
    {
        if (!rows)
            return {};
        // Without a current row the value is empty, unless an edit is under way: then the row set
        // is asked even at a negative position.
        if (rows->editState() == EditState::None && rows->position() < 0)
            return {};
        return rows->field(field);
    }

    void show(Binding& b)
    {
        const FieldValue v = shownValue(b.field);
        // This text is the baseline writeChangedControls compares with, so it is renewed at every
        // showing.
        b.lastShown = v.text();
        b.show(v);
    }

    // At Update: a control whose text is not what it was given has been changed.
    void writeChangedControls()
    {
        if (!rows)
            return;
        // A control given 12 that still reads 12 is skipped; one that now reads 13 is stored. The
        // read function must return text in the form FieldValue::text gives, or an untouched
        // control would count as changed.
        for (Binding& b : bindings) {
            const QString text = b.read();
            if (text != b.lastShown)
                rows->setField(b.field, text);
        }
    }
};

DataSource::DataSource(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

DataSource::~DataSource() = default;

QString DataSource::databaseName() const { return d->databaseName; }
void DataSource::setDatabaseName(const QString& name) { d->databaseName = name; }

QString DataSource::recordSource() const { return d->recordSource; }
void DataSource::setRecordSource(const QString& source) { d->recordSource = source; }

bool DataSource::isReadOnly() const { return d->readOnly; }
void DataSource::setReadOnly(bool readOnly) { d->readOnly = readOnly; }

void DataSource::refresh()
{
    emit aboutToReset();
    // The old row set goes first, so that two sets of 100,000 keys never coexist
    // and a refused statement leaves no stale set open.
    d->rows.reset();
    try {
        if (d->databaseName.isEmpty())
            throw StoreError(QStringLiteral("No database file has been named for this data source."));
        const Query query = parseStatement(d->recordSource);
        // A relative name is resolved against the current directory at each refresh; an absolute
        // one stays as it is.
        const QString path = QDir::current().absoluteFilePath(d->databaseName);
        d->db = Database::open(path, d->readOnly);
        d->rows = std::make_unique<RowSet>(d->db, query);
    } catch (...) {
        // Listeners still get the reset that pairs with aboutToReset, and the controls go blank
        // because no row set is left. The caller then receives the original exception.
        d->rows.reset();
        emit reset();
        updateControls();
        throw;
    }
    d->rows->setRepositionHandler([this] {
        updateControls();
        emit repositioned();
    });
    d->rows->setRecordChangedHandler([this] { updateControls(); });
    d->rows->setBeforeUpdateHandler([this] { d->writeChangedControls(); });
    RowsListener listener;
    listener.aboutToRemove = [this](int first, int last) { emit rowsAboutToBeRemoved(first, last); };
    listener.removed = [this](int first, int last) { emit rowsRemoved(first, last); };
    listener.aboutToInsert = [this](int first, int last) { emit rowsAboutToBeInserted(first, last); };
    listener.inserted = [this](int first, int last) { emit rowsInserted(first, last); };
    listener.changed = [this](int first, int last) { emit rowsChanged(first, last); };
    d->rows->setRowsListener(std::move(listener));
    // The handlers were attached after the row set was built, so its starting position has not
    // been announced; these calls do that.
    emit reset();
    updateControls();
    emit repositioned();
}

bool DataSource::isOpen() const { return d->rows != nullptr; }

RowSet& DataSource::rowSet()
{
    // The reference holds only until the next refresh, which destroys this set.
    if (!d->rows)
        throw StoreError(QStringLiteral("The data source has no open set of Histories."));
    return *d->rows;
}

EditState DataSource::editState() const { return d->rows ? d->rows->editState() : EditState::None; }

void DataSource::bind(const QString& fieldName, std::function<void(const FieldValue&)> show,
                      std::function<QString()> read)
{
    int field = fieldPosition(fieldName);
    if (field < 0)
        throw StoreError(QStringLiteral("A control cannot be bound to \"%1\": there is no such field in CONSULTA.")
                             .arg(fieldName));
    d->bindings.push_back({field, std::move(show), std::move(read), QString()});
    // Shown at once, so that a control bound after a refresh need not wait for the next move to
    // get its value and baseline.
    d->show(d->bindings.back());
}

void DataSource::updateControls()
{
    for (Binding& b : d->bindings)
        d->show(b);
}

} // namespace store
