#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "history/Procedures.h"
#include "store/DataSource.h"
#include "store/Position.h"
#include "store/RowSet.h"
#include "store/StoreError.h"

#include <QTabWidget>

namespace history {

namespace {

const QString kDatabaseFile = QStringLiteral("Datos.dat");
const QString kTable = QStringLiteral("CONSULTA");

} // namespace

void openDatabase()
{
    HistoryForm* form = HistoryForm::instance();
    if (!form)
        return;

    app::Files& files = app::services().files();
    files.setCurrentFolder(files.programFolder());

    form->sstab()->setCurrentIndex(2);

    store::DataSource& source1 = form->data1()->source();
    try {
        source1.setDatabaseName(kDatabaseFile);
        // The list form is loaded here, hidden, to give its data source the file too.
        app::DataControl* data2 = nullptr;
        if (QWidget* form3 = app::Forms::form(QStringLiteral("Form3")))
            data2 = form3->findChild<app::DataControl*>(QStringLiteral("Data2"));
        if (data2)
            data2->source().setDatabaseName(kDatabaseFile);

        source1.setRecordSource(kTable);
        source1.refresh();
        store::RowSet& rows = source1.rowSet();
        store::countAndReturn(rows);

        if (data2) {
            data2->source().setRecordSource(kTable);
            data2->source().refresh();
        }
    } catch (const store::StoreError& error) {
        // Without its database the program cannot go on: a missing or damaged file
        // is told and the program ends, rather than leaving a form over nothing.
        app::fatalError(error.message());
        return;
    }

    showPosition();
    lockFields();
}

void showPosition()
{
    app::DataControl* data = data1();
    if (!data)
        return;
    store::DataSource& source = data->source();
    data->setCaption(source.isOpen() ? store::positionCaption(source.rowSet()) : store::positionCaption(-1, 0));
}

bool databaseIsWritable()
{
    app::DataControl* data = data1();
    if (!data)
        return false;
    store::DataSource& source = data->source();
    if (source.isReadOnly())
        return false;
    return source.isOpen() && source.rowSet().isUpdatable();
}

} // namespace history
