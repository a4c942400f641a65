#include "app/Help.h"

#include "app/Commands.h"
#include "app/Form1.h"
#include "app/Form7.h"
#include "app/Forms.h"
#include "app/Services.h"

#include <QDir>

namespace app {

void registerHelpForms()
{
    Forms::registerForm(QStringLiteral("Form7"), [] { return new Form7; });
    commands().ayuda = MostrarAyuda;
    commands().acercaDe = MostrarAcercaDe;
}

void MostrarAyuda()
{
    const QDir folder(services().files().programFolder());
    const QString viewer = folder.filePath(kHelpViewer);
    // The full path, so that the viewer finds the file whatever its own current folder.
    const QString helpFile = folder.filePath(kHelpFile);
    if (!services().programStart().start(viewer, {helpFile}))
        MsgBox(QStringLiteral("The help viewer could not be started:\r\n") + QDir::toNativeSeparators(viewer),
               kStyleCritical);
}

void MostrarAcercaDe()
{
    if (auto* form7 = Forms::get<Form7>(QStringLiteral("Form7")))
        form7->showModal();
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Form1::picture(size));
    return icon;
}

} // namespace app
