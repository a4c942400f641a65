#include "store/core/DataSource.h"

#include "store/core/Database.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/QueryParser.h"
#include "store/core/RowSetObserver.h"
#include "store/core/StoreError.h"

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

// The data source is the observer of its row set: it shows the current row in
// its controls and passes every notice on as its own signals.
struct DataSource::Impl final : RowSetObserver {
    explicit Impl(DataSource* source) : q(source) {}

    DataSource* q;
    QString databaseName;
    QString recordSource = QStringLiteral("CONSULTA");
    bool readOnly = false;
    std::shared_ptr<Database> db;
    std::unique_ptr<RowSet> rows;
    std::vector<Binding> bindings;
    ShownRow shown;
    HistoryRecord unstored; // what the controls show while no stored row is shown

    // What the controls are to show, read whole; empty values without a row. A
    // stored row is read once into the row shown, which is what is handed back.
    const HistoryRecord& rowToShow()
    {
        if (!rows) {
            shown = {};
            unstored = {};
            return unstored;
        }
        switch (rows->editState()) {
        case EditState::Adding:
            shown = {};
            unstored = rows->currentRecord();
            return unstored;
        case EditState::Editing:
            unstored = rows->currentRecord(); // the edited row stays the one shown
            return unstored;
        case EditState::None:
            break;
        }
        if (rows->position() < 0) {
            shown = {};
            unstored = {};
            return unstored;
        }
        shown.valid = true;
        shown.row = rows->bookmark();
        shown.values = rows->currentRecord();
        return shown.values;
    }

    void show(Binding& b, const FieldValue& v)
    {
        b.lastShown = v.text();
        b.show(v);
    }

    // A refused write: when the row changed meanwhile, the controls show it as stored now.
    template <class Write> auto namingShown(Write write, const QString& what)
    {
        if (!rows)
            throw StoreError(QStringLiteral("The data source has no open set of Histories."));
        if (!shown.valid)
            throw StoreError(QStringLiteral("There is no History shown to %1.").arg(what));
        try {
            return write(*rows);
        } catch (const StoreError& error) {
            if (error.kind() == StoreError::Kind::RowChanged)
                showAll();
            throw;
        }
    }

    void showAll()
    {
        const HistoryRecord& values = rowToShow();
        for (Binding& b : bindings)
            show(b, values[std::size_t(b.field)]);
    }

    void rowsAboutToBeRemoved(int first, int last) override { emit q->rowsAboutToBeRemoved(first, last); }
    void rowsRemoved(int first, int last) override { emit q->rowsRemoved(first, last); }
    void rowsAboutToBeInserted(int first, int last) override { emit q->rowsAboutToBeInserted(first, last); }
    void rowsInserted(int first, int last) override { emit q->rowsInserted(first, last); }
    void rowsChanged(int first, int last) override { emit q->rowsChanged(first, last); }

    void repositioned() override
    {
        showAll();
        emit q->repositioned();
    }
    void recordChanged() override { showAll(); }

    // At Update: a control whose text is not what it was given has been changed.
    void beforeUpdate() override
    {
        if (!rows)
            return;
        for (Binding& b : bindings) {
            const QString text = b.read();
            if (text != b.lastShown)
                rows->setField(b.field, text);
        }
    }
};

DataSource::DataSource(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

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
        const QString path = QDir::current().absoluteFilePath(d->databaseName);
        d->db = Database::open(path, d->readOnly);
        d->rows = std::make_unique<RowSet>(d->db, query);
    } catch (...) {
        d->rows.reset();
        emit reset();
        updateControls();
        throw;
    }
    d->rows->setObserver(d.get());
    emit reset();
    updateControls();
    emit repositioned();
}

bool DataSource::isOpen() const { return d->rows != nullptr; }

RowSet& DataSource::rowSet()
{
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
    const HistoryRecord& values = d->rowToShow();
    d->show(d->bindings.back(), values[std::size_t(field)]);
}

void DataSource::updateControls() { d->showAll(); }

const DataSource::ShownRow& DataSource::shownRow() const { return d->shown; }

void DataSource::editShown()
{
    const ShownRow target = d->shown; // a copy: the write shows rows as it goes
    d->namingShown([&target](RowSet& rows) { rows.edit(target.row, target.values); }, QStringLiteral("edit"));
}

bool DataSource::deleteShown()
{
    const ShownRow target = d->shown;
    return d->namingShown([&target](RowSet& rows) { return rows.remove(target.row, target.values); },
                          QStringLiteral("delete"));
}

} // namespace store
