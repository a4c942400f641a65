// Times the list and a history saved as files: the list as CSV, the list as PDF and
// one history as PDF, through the real commands over TAVOLMERA_BENCH_ROWS made-up
// histories (default 100,000, built once in the temporary folder as
// tavolmera-exportbench-<rows>.dat and copied for the run). Prints each time, from
// the command to the file being in place, and the file's size. Run it with a
// display, or with QT_QPA_PLATFORM=offscreen.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/QtServices.h"
#include "app/Twips.h"
#include "bench/BenchServices.h"
#include "history/HistoryForm.h"
#include "list/CsvExport.h"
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
#include <cstdlib>

namespace {

using bench::BenchFiles;
using bench::TerminalMessages;

// The save dialog answered with the path the bench sets.
class FixedChooser : public app::FileChooser {
public:
    QString saveFileName(const QString&, const QString&, const QString&) override { return path; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString path;
};

class BenchServices : public app::QtServices {
public:
    explicit BenchServices(const QString& folder) : files_(folder) {}
    app::MessageBoxService& messageBox() override { return messages; }
    app::Files& files() override { return files_; }
    app::FileChooser& fileChooser() override { return chooser; }

    TerminalMessages messages;
    FixedChooser chooser;

private:
    BenchFiles files_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    const char* rowsSetting = std::getenv("TAVOLMERA_BENCH_ROWS");
    const int rows = rowsSetting ? std::atoi(rowsSetting) : 100000;
    if (rows <= 0) {
        std::fprintf(stderr, "TAVOLMERA_BENCH_ROWS must be a number of histories\n");
        return 2;
    }

    const QString cached = QDir::temp().filePath(QStringLiteral("tavolmera-exportbench-%1.dat").arg(rows));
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
    app::installServices(std::unique_ptr<app::Services>(services));

    history::registerForms();
    list::registerForms();
    print::registerForms();
    app::Forms::form(app::FormId::History);
    auto* list = app::Forms::get<list::PatientListWindow>(app::FormId::PatientList);
    if (!list || !list->dataControl()->source().isOpen()) {
        std::fprintf(stderr, "the list did not open\n");
        return 1;
    }
    list->show();
    QCoreApplication::processEvents();
    std::printf("histories: %d\n", list->dataControl()->source().rowSet().count());

    struct Job {
        const char* name;
        const char* file;
        std::function<void()> run;
    };
    const Job jobs[] = {
        // Every field, the largest file; the question of which fields is the user's.
        {"list as CSV", "list.csv", [] { app::guarded([] { list::exportListFields(list::CsvFields::All); }); }},
        {"list as PDF", "list.pdf", [] { app::runCommand(&app::Commands::saveListAsPdf); }},
        {"history as PDF", "history.pdf", [] { app::runCommand(&app::Commands::saveHistoryAsPdf); }},
    };
    for (const Job& job : jobs) {
        services->chooser.path = folder.filePath(QString::fromLatin1(job.file));
        QElapsedTimer timer;
        timer.start();
        job.run();
        const qint64 ms = timer.elapsed();
        std::printf("%-15s %8lld ms %12lld bytes\n", job.name, ms, QFileInfo(services->chooser.path).size());
    }
    const int failures = services->messages.shown;
    app::Forms::unloadAll();
    app::installServices(nullptr);
    return failures ? 1 : 0;
}
