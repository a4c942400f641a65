// Times the patient grid over a large file: opening it, painting its first screen,
// going to the last row and back, and dragging through the whole list page by page,
// and tells the process's resident memory after each step. A measure, not a test.
//
//     tavolmera-bench-list FILE [PAGES [ERASE]]
//
// FILE is a database such as the one tavolmera-newdb or tavolmera-bench makes
// (/tmp/tavolmera-bench-100000.dat); PAGES (default 400) is how many screens are
// painted on the way from the first row to the last. ERASE (default 0) rows from
// the middle of the list are then selected and erased, as Erase Histories does,
// with a second data source on the file following: this changes FILE, so give it
// a copy. Each line reads
//     STEP: T ms, VmRSS R MB, VmHWM H MB
// Run it with QT_QPA_PLATFORM=offscreen or on a virtual display.

#include "app/DataControl.h"
#include "app/Twips.h"
#include "list/PatientGrid.h"
#include "store/core/DataSource.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <cstdio>

namespace {

double statusMegabytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void report(const char* step, double ms)
{
    std::printf("%s: %.1f ms, VmRSS %.1f MB, VmHWM %.1f MB\n", step, ms, statusMegabytes("VmRSS"),
                statusMegabytes("VmHWM"));
    std::fflush(stdout);
}

void paintNow(QWidget* w)
{
    w->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavolmera-bench-list FILE [PAGES]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 400;
    const int erase = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    report("start", 0);

    try {
        QWidget window;
        window.resize(app::rectTwips(0, 0, 9600, 7000).size());
        app::DataControl data2(&window);
        data2.setGeometry(app::rectTwips(3120, 6120, 3132, 276));
        list::PatientGrid grid(data2.source(), &window);
        grid.setGeometry(app::rectTwips(0, 480, 9552, 5436));
        QObject::connect(&data2.source(), &store::DataSource::repositioned, &grid, [&] {
            grid.showCurrentRow(data2.source().rowSet().position());
        });
        window.show();
        QCoreApplication::processEvents();
        report("empty grid shown", 0);

        QElapsedTimer t;
        t.start();
        data2.source().setDatabaseName(path);
        data2.source().setRecordSource(QStringLiteral("CONSULTA"));
        data2.source().refresh();
        const double opened = double(t.nsecsElapsed()) / 1e6;
        paintNow(grid.viewport());
        std::printf("rows: %d\n", data2.source().rowSet().count());
        report("open and first screen", double(t.nsecsElapsed()) / 1e6);
        std::printf("  of which Refresh: %.1f ms\n", opened);

        t.restart();
        data2.source().rowSet().moveLast();
        paintNow(grid.viewport());
        report("to the last row and paint", double(t.nsecsElapsed()) / 1e6);

        t.restart();
        data2.source().rowSet().moveFirst();
        paintNow(grid.viewport());
        report("back to the first row and paint", double(t.nsecsElapsed()) / 1e6);

        QScrollBar* bar = grid.verticalScrollBar();
        t.restart();
        for (int i = 0; i <= pages; ++i) {
            bar->setValue(int(qint64(bar->maximum()) * i / pages));
            paintNow(grid.viewport());
        }
        const double dragged = double(t.nsecsElapsed()) / 1e6;
        report("scrolled end to end", dragged);
        std::printf("  per screen: %.2f ms over %d screens\n", dragged / (pages + 1), pages + 1);

        t.restart();
        for (int i = pages; i >= 0; --i) {
            bar->setValue(int(qint64(bar->maximum()) * i / pages));
            paintNow(grid.viewport());
        }
        report("scrolled back to the top", double(t.nsecsElapsed()) / 1e6);

        if (erase > 0) {
            store::DataSource data1;
            data1.setDatabaseName(path);
            data1.setRecordSource(QStringLiteral("CONSULTA"));
            data1.refresh();
            store::RowSet& rows = data2.source().rowSet();
            const int first = std::max(0, rows.count() / 2 - erase / 2);
            const int last = std::min(rows.count() - 1, first + erase - 1);
            grid.selectionModel()->select(
                QItemSelection(grid.model()->index(first, 0), grid.model()->index(last, 0)),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            t.restart();
            std::vector<store::Bookmark> marks;
            for (int row : grid.selectedRowsInOrder())
                marks.push_back(rows.bookmarkAt(row));
            const int erased = rows.removeRows(marks);
            rows.setPosition(std::min(first, rows.count() - 1));
            paintNow(grid.viewport());
            std::printf("erased %d rows; %d left in the list, %d in the other data source\n", erased,
                        rows.count(), data1.rowSet().count());
            report("erase the selected rows and paint", double(t.nsecsElapsed()) / 1e6);
        }
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
