#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "history/Form2.h"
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

void AbrirBaseDatos()
{
    Form2* form = Form2::instance();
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
        source1.Refresh();
        // A trip to the last row and back, so that the count covers the whole table.
        store::RowSet& rows = source1.Recordset();
        if (!rows.Bof() && !rows.Eof()) {
            rows.MoveLast();
            rows.MoveFirst();
        }

        if (data2) {
            data2->source().setRecordSource(kTable);
            data2->source().Refresh();
        }
    } catch (const store::StoreError& error) {
        // Without its database the program cannot go on: a missing or damaged file
        // is told and the program ends, rather than leaving a form over nothing.
        app::fatalError(error.message());
        return;
    }

    MostrarPosicion();
    BloquearCampos();
}

void MostrarPosicion()
{
    app::DataControl* data = data1();
    if (!data)
        return;
    store::DataSource& source = data->source();
    data->setCaption(source.isOpen() ? store::positionCaption(source.Recordset()) : store::positionCaption(-1, 0));
}

bool BaseModificable()
{
    app::DataControl* data = data1();
    if (!data)
        return false;
    store::DataSource& source = data->source();
    if (source.ReadOnly())
        return false;
    return source.isOpen() && source.Recordset().Updatable();
}

} // namespace history
