// Times the history form showing a history whose every text field holds a very
// long text, beside reading the same row with the plain SQLite C API, and the peak
// memory of the process while it does so.
//
// The database holds three histories: a short one, the long one and a short one.
// Each measure moves from the first history to the long one and waits until the
// form has been painted. Two shapes of long text are tried: one unbroken line, and
// lines of about 80 characters (CR LF between them). TAVOLMERA_SHOW_BYTES sets the
// size of each field (default 1 MB).
//
// Prints one line per shape,
//   NAME: tavolmera T1 ms, sqlite T2 ms, ratio R
// then the peak resident memory, and checks that every field shown gives back the
// stored text unchanged (exit code 1 otherwise). The argument "line" or "lines"
// runs one shape alone, so that the memory figure is that shape's only.

#include "app/DataControl.h"
#include "app/FieldText.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "store/sqlite/Compaction.h"
#include "store/core/FieldCatalogue.h"
#include "store/sqlite/SqliteConnection.h"
#include "tests/support/TestServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray longText(qsizetype bytes, bool lines, char seed)
{
    QByteArray text;
    text.reserve(bytes);
    int column = 0;
    int word = 0;
    while (text.size() < bytes) {
        if (lines && column >= 78) {
            text += "\r\n";
            column = 0;
            continue;
        }
        const char c = (word % 7 == 6) ? ' ' : char('a' + (seed + word * 5 + column) % 26);
        text += c;
        ++column;
        ++word;
    }
    text.truncate(bytes);
    if (lines && text.endsWith('\r'))
        text.chop(1);
    return text;
}

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident peak since resetPeak() (VmHWM), in kB.
long residentPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void fillDatabase(const QString& path, qsizetype bytes, bool lines)
{
    store::createDemoDatabase(path, 3, 1);
    store::SqliteConnection db;
    db.open(QFile::encodeName(path), false);
    QByteArray sql = "UPDATE CONSULTA SET ";
    for (int f = 1; f < store::kFieldCount; ++f) {
        if (f > 1)
            sql += ',';
        sql += '"' + store::fieldCatalogue()[std::size_t(f)].name.toUtf8() + "\"=?";
    }
    sql += " WHERE \"Índice\" = 2";
    store::SqlStatement st = db.prepare(sql);
    for (int f = 1; f < store::kFieldCount; ++f)
        st.bindText(f, longText(bytes, lines, char(f)));
    if (!st || st.stepCode() != SQLITE_DONE)
        std::fprintf(stderr, "bench-show: %s\n", qPrintable(db.errorMessage()));
}

double sqliteReadMs(const QString& path)
{
    store::SqliteConnection db;
    db.open(QFile::encodeName(path), true);
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    {
        store::SqlStatement st = db.prepare("SELECT * FROM CONSULTA WHERE rowid = 2");
        if (st && st.stepCode() == SQLITE_ROW)
            for (int c = 0; c < st.columnCount(); ++c)
                total += st.string(c).size();
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    return total > 0 ? ms : -1;
}

// Moves Data1 from the first history to the long one and paints the form.
double showMs(QWidget* form2)
{
    app::DataControl* data1 = history::historyForm()->dataControl();
    data1->moveFirst();
    QCoreApplication::processEvents();
    form2->repaint();
    QElapsedTimer clock;
    clock.start();
    data1->moveNext();
    form2->repaint();
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// Every bound control gives back the stored text, and shows all of it.
bool shownWhole(const QString& path)
{
    store::SqliteConnection db;
    db.open(QFile::encodeName(path), true);
    store::SqlStatement st = db.prepare("SELECT * FROM CONSULTA WHERE rowid = 2");
    bool ok = st && st.stepCode() == SQLITE_ROW;
    for (int f = 1; ok && f < store::kFieldCount; ++f) {
        const QString stored = st.string(f);
        const QString& name = store::fieldCatalogue()[std::size_t(f)].name;
        QWidget* control = history::historyForm()->fieldControl(name);
        if (!control)
            continue;
        if (app::boundText(control) != stored) {
            std::fprintf(stderr, "bench-show: %s does not give back its stored text\n", qPrintable(name));
            ok = false;
        }
        const QString shown = app::shownText(control);
        if (shown != stored) {
            std::fprintf(stderr, "bench-show: %s shows %lld of %lld characters\n", qPrintable(name),
                         qlonglong(shown.size()), qlonglong(stored.size()));
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    const qsizetype bytes = qEnvironmentVariableIsSet("TAVOLMERA_SHOW_BYTES")
        ? qEnvironmentVariable("TAVOLMERA_SHOW_BYTES").toLongLong()
        : qsizetype(1) << 20;

    bool ok = true;
    const long before = peakKb();
    std::printf("long histories, %lld bytes in each of the 22 text fields:\n", qlonglong(bytes));
    // "line" or "lines" runs one shape only, so that its memory is measured alone.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (bool lines : {false, true}) {
        if (!only.isEmpty() && (only == QLatin1String("lines")) != lines)
            continue;
        testsupport::TestEnvironment env(testsupport::TestEnvironment::kNoDatabase);
        const QString path = env.path(QStringLiteral("Datos.dat"));
        fillDatabase(path, bytes, lines);
        resetPeak();
        const long base = residentKb();
        QWidget* form2 = app::Forms::form(app::FormId::History);
        form2->show();
        QCoreApplication::processEvents();
        double best = 1e9;
        for (int run = 0; run < 3; ++run)
            best = std::min(best, showMs(form2));
        const long peak = residentPeakKb();
        const double plain = sqliteReadMs(path);
        ok = shownWhole(path) && ok;
        std::printf("show long history (%s): tavolmera %.2f ms, sqlite %.2f ms, ratio %.2f\n",
                    lines ? "80-character lines" : "one line", best, plain, best / plain);
        std::printf("  resident memory: %.1f MB at the peak of the form's life, from %.1f MB before it\n",
                    peak / 1024.0, base / 1024.0);
    }
    std::printf("peak resident memory of the whole run, the making of the file and the checks included: %.1f MB "
                "(%.1f MB at the start)\n",
                peakKb() / 1024.0, before / 1024.0);
    std::printf("targets: each show within 1000 ms, peak under 200 MB\n");
    return ok ? 0 : 1;
}
