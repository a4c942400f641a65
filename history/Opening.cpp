#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "history/ChangeRecordWindows.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "history/Opening.h"

#include "history/DocumentsPage.h"
#include "store/core/DataSource.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QTabWidget>
#include <QTimer>

namespace history {

namespace {

const QString kTable = QStringLiteral("CONSULTA");

} // namespace

void openDatabase(HistoryForm& form)
{
    app::Files& files = app::services().files();
    files.setCurrentFolder(files.programFolder());

    form.tabs()->setCurrentIndex(2);

    store::DataSource& source = form.dataControl()->source();
    const QString location = app::storeLocation();
    try {
        source.setDatabaseName(location);
        source.setRecordSource(kTable);
        source.refresh();
        store::RowSet& rows = source.rowSet();
        store::countAndReturn(rows);
        // The list opens its own data source over the same table.
        if (const auto& databaseOpened = app::commands().databaseOpened)
            databaseOpened(location, kTable);
    } catch (const store::StoreError& error) {
        // Without its database the program cannot go on: a missing or damaged file
        // is told and the program ends, rather than leaving a form over nothing.
        app::fatalError(error.message());
        return;
    }

    showPosition(form);
    setFieldsLocked(form, true);
    // Told once the form is up: a record another tool left altered never keeps
    // anyone from the histories.
    QTimer::singleShot(0, &form, [] {
        checkChangeRecordAtStart();
        checkDocumentsAtStart();
    });
}

void showPosition()
{
    if (HistoryForm* form = historyForm())
        showPosition(*form);
}

void showPosition(HistoryForm& form)
{
    app::DataControl* data = form.dataControl();
    store::DataSource& source = data->source();
    data->setCaption(source.isOpen() ? store::positionCaption(source.rowSet()) : store::positionCaption(-1, 0));
}

bool databaseIsWritable()
{
    HistoryForm* form = historyForm();
    if (!form)
        return false;
    store::DataSource& source = form->dataControl()->source();
    if (source.isReadOnly())
        return false;
    return source.isOpen() && source.rowSet().isUpdatable();
}

} // namespace history
