/*
 * Builds a plain main window with an Exit button, a data control and a File menu, and registers a
 * factory for it under the name Form3. Both ways out run the same guarded call. The data control's
 * source drives the caption: each Reposition signal makes the lambda compute it again from the row
 * set.
 */
#include "list/Form3.h"

#include "app/CommandButton.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "store/DataSource.h"
#include "store/Position.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace list {

// CustomizeWindowHint drops the default frame buttons and only the title is asked for, so leaving
// is offered by the button and the menu.
Form3::Form3(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Tavolmera") + QString(64, QLatin1Char(' ')) + QStringLiteral("Patients list"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFont(app::uiFont(QStringLiteral("MS Sans Serif"), 7.8));
    setCentralWidget(client);

    auto* salir = new app::CommandButton(QStringLiteral("Exit"), client);
    salir->setObjectName(QStringLiteral("cmdSalir"));
    // Measured in twips, 1440 to the inch: the left edge at 8640 is 6 inches in.
    salir->setGeometry(app::rectTwips(8640, 0, 732, 372));
    salir->setFont(app::uiFont(QStringLiteral("MS Sans Serif"), 9.6, true));
    salir->setBackColour(QColor(0, 255, 255));

    data2_ = new app::DataControl(client);
    data2_->setObjectName(QStringLiteral("Data2"));
    data2_->setGeometry(app::rectTwips(3120, 6120, 3132, 276));

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    setMenuBar(bar);
    QMenu* archivo = bar->addMenu(QStringLiteral("&File"));
    archivo->setObjectName(QStringLiteral("MenuArchivo"));
    QAction* archivoSalir = archivo->addAction(QStringLiteral("&Exit"));
    archivoSalir->setObjectName(QStringLiteral("ArchivoSalir"));
    archivoSalir->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));

    connect(salir, &QPushButton::clicked, this, [] { app::guarded(app::SalirDelPrograma); });
    connect(archivoSalir, &QAction::triggered, this, [] { app::guarded(app::SalirDelPrograma); });

    // Reposition of Data2: its caption, from its own row set.
    connect(&data2_->source(), &store::DataSource::Reposition, this, [this] {
        // The signal can find the source closed; the caption is then made from position -1 and
        // count 0, without touching a row set.
        store::DataSource& source = data2_->source();
        data2_->setCaption(source.isOpen() ? store::positionCaption(source.Recordset())
                                           : store::positionCaption(-1, 0));
    });

    app::placeMaximized(this, 840, 1428, 6444, 4548);
    app::routeCloseToExit(this);
}

Form3::~Form3() = default;

void registerForms()
{
    // A factory is passed, not a window: the form is built, without a parent, when the factory
    // runs.
    app::Forms::registerForm(QStringLiteral("Form3"), [] { return new Form3; });
}

} // namespace list
