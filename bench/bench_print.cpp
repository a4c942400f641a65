// Times the patient list's printout of a whole database: the real forms, the real
// print command, Qt's print support. Usage:
//
//     tavolmera-printbench [rows] [pdf FILE | printer]
//
// rows defaults to 100,000 made-up histories (built once in the temporary folder as
// tavolmera-printbench-<rows>.dat and copied for each run). "pdf FILE" (the default,
// FILE tavolmera-list.pdf in the temporary folder) writes the job to a PDF file;
// "printer" sends it to the system's default printer (a cups-pdf queue, say).
// The program prints the time the command took, from the click to the job being
// handed over, and the pages and size of a PDF file. Run it with a display, or with
// QT_QPA_PLATFORM=offscreen.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/QtServices.h"
#include "app/Twips.h"
#include "bench/BenchServices.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "print/Printing.h"
#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::BenchFiles;
using bench::TerminalMessages;

class BenchServices : public app::QtServices {
public:
    explicit BenchServices(const QString& folder) : files_(folder) {}
    app::MessageBoxService& messageBox() override { return messages; }
    app::Printer& printer() override { return qtPrinter; }
    app::Files& files() override { return files_; }

    TerminalMessages messages;
    app::QtPrinter qtPrinter;

private:
    BenchFiles files_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    const QStringList args = application.arguments().mid(1);
    const int rows = args.value(0, QStringLiteral("100000")).toInt();
    const bool toPrinter = args.value(1) == QStringLiteral("printer");
    const QString pdf = toPrinter ? QString()
                                  : args.value(2, QDir::temp().filePath(QStringLiteral("tavolmera-list.pdf")));
    if (rows < 0) {
        std::fprintf(stderr, "usage: tavolmera-printbench [rows] [pdf FILE | printer]\n");
        return 2;
    }

    const QString cached = QDir::temp().filePath(QStringLiteral("tavolmera-printbench-%1.dat").arg(rows));
    if (!QFile::exists(cached)) {
        std::printf("building %d histories in %s\n", rows, qPrintable(cached));
        store::createDemoDatabase(cached, rows, 1, 600);
    }
    QTemporaryDir folder;
    if (!QFile::copy(cached, folder.filePath(QStringLiteral("Datos.dat")))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(cached));
        return 1;
    }

    auto* services = new BenchServices(folder.path());
    if (!pdf.isEmpty()) {
        QFile::remove(pdf);
        services->qtPrinter.setOutputFileName(pdf);
    }
    app::installServices(std::unique_ptr<app::Services>(services));

    history::registerForms();
    list::registerForms();
    print::registerForms();
    app::Forms::form(app::FormId::History);
    auto* form3 = app::Forms::get<list::PatientListWindow>(app::FormId::PatientList);
    if (!form3 || !form3->dataControl()->source().isOpen()) {
        std::fprintf(stderr, "the list did not open\n");
        return 1;
    }
    form3->show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    app::runCommand(&app::Commands::printList);
    const qint64 ms = timer.elapsed();

    store::RowSet& set = form3->dataControl()->source().rowSet();
    std::printf("rows: %d\nprinted to: %s\ntime: %lld ms\nlist afterwards: %s (position %d)\n", set.count(),
                pdf.isEmpty() ? "the default printer" : qPrintable(pdf), ms, qPrintable(form3->dataControl()->caption()),
                set.position() + 1);
    if (!pdf.isEmpty())
        std::printf("pdf size: %lld bytes\n", QFileInfo(pdf).size());
    const int failures = services->messages.shown;
    app::Forms::unloadAll();
    app::installServices(nullptr);
    return failures ? 1 : 0;
}
