#include "list/CsvExport.h"

#include "app/DataControl.h"
#include "app/FieldTable.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Progress.h"
#include "app/SaveFile.h"
#include "app/Services.h"
#include "list/CsvFieldsDialog.h"
#include "list/PatientListWindow.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"
#include "store/files/DurableFile.h"
#include "store/files/FileModes.h"
#include "store/core/RowSet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace list {

namespace {

// What a spreadsheet may take for the start of a formula. A leading line break counts
// too: some importers drop it and then read what follows as the cell's start.
bool formulaStart(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// An apostrophe before the cell and before every part after a ';' that would begin a
// formula: in Spanish regional settings a spreadsheet opening a .csv may split it on
// ';', so "Calle Mayor 1;=HYPERLINK(...)" must not become a live cell there either.
QString guarded(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    bool partStart = true;
    for (const QChar c : value) {
        if (partStart && formulaStart(c))
            out += QLatin1Char('\'');
        out += c;
        partStart = c == QLatin1Char(';');
    }
    return out;
}

bool needsQuotes(const QString& value)
{
    for (const QChar c : value)
        if (c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n'))
            return true;
    return false;
}

void write(store::whole::DurableFile& file, const QString& path, const QByteArray& bytes)
{
    if (!file.write(bytes))
        throw CsvError(app::cannotWriteReason(path, store::whole::systemError(errno)));
}

const QString kNotExported = QStringLiteral("The list was not exported.\r\n");

} // namespace

std::vector<int> csvFieldPositions(CsvFields fields)
{
    std::vector<int> positions;
    if (fields == CsvFields::All) {
        for (const app::FieldView& field : app::fieldTable())
            positions.push_back(field.pos);
        return positions;
    }
    // What a letter or a call needs, and nothing of the clinical record.
    for (const char16_t* name : {u"Índice", u"Apellido1", u"Apellido2", u"Nombre", u"Dirección", u"CP",
                                 u"Población", u"Teléfono"})
        positions.push_back(store::fieldPosition(QStringView(name)));
    // The grid shows the fields in the table's column order.
    std::sort(positions.begin(), positions.end());
    return positions;
}

QString csvCell(const QString& value)
{
    // A NUL ends a row early in several importers, and no field means one: dropped.
    QString cell = guarded(QString(value).remove(QChar(0)));
    if (!needsQuotes(cell))
        return cell;
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QByteArray csvRecord(const QStringList& cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += csvCell(cells[i]);
    }
    line += QLatin1String("\r\n");
    return line.toUtf8();
}

void writeCsv(const QString& path, const QStringList& header, int rowCount,
              const std::function<QStringList(int)>& row, app::Progress* progress)
{
    // Written beside path and put in its place whole; given up, nothing is left.
    store::whole::DurableFile file;
    if (file.create(path))
        throw CsvError(app::cannotWriteReason(path, store::whole::systemError(errno)));
    // The names and notes of patients: the owner's alone, whatever the umask or the
    // file it replaces allowed.
    if (::fchmod(file.fd(), store::privateFileMode()) != 0)
        throw CsvError(app::cannotWriteReason(path, QString::fromLocal8Bit(std::strerror(errno))));
    write(file, path, QByteArrayLiteral("\xEF\xBB\xBF") + csvRecord(header));
    QByteArray chunk;
    for (int i = 0; i < rowCount; ++i) {
        chunk += csvRecord(row(i));
        if (chunk.size() >= (1 << 16)) {
            write(file, path, chunk);
            chunk.clear();
        }
        if (progress && !progress->advance(i + 1))
            throw app::Cancelled{};
    }
    write(file, path, chunk);
    // The user agreed in the save dialog to replace a file of that name.
    if (const int err = file.putInPlace(path, true); err != 0)
        throw CsvError(app::cannotWriteReason(path, store::whole::systemError(err)));
}

void exportListAsCsv()
{
    auto* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
    if (!list)
        return;
    // Asked before the file: a copy for a mailing must not carry the clinical record
    // unless the user says so.
    auto* dialog = list->findChild<CsvFieldsDialog*>(QStringLiteral("ExportarCSV"), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new CsvFieldsDialog(list);
    if (const std::optional<CsvFields> fields = dialog->ask())
        exportListFields(*fields);
}

void exportListFields(CsvFields fields)
{
    auto* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
    if (!list)
        return;
    const QString path = app::chooseSaveFile(QStringLiteral("Export list as CSV"), QStringLiteral("Patient list.csv"),
                                             QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;

    const std::vector<int> positions = csvFieldPositions(fields);
    QStringList header;
    for (const int pos : positions)
        header << app::fieldTable().at(std::size_t(pos)).gridHeading;
    store::RowSet& rows = list->dataControl()->source().rowSet();
    try {
        const int count = rows.count();
        app::Progress progress(QStringLiteral("Exporting the list..."), count);
        // Read by position: the list's current row stays where the user left it.
        writeCsv(path, header, count, [&rows, &positions](int i) {
            const store::HistoryRecord record = rows.recordAt(i);
            QStringList cells;
            cells.reserve(qsizetype(positions.size()));
            for (const int pos : positions)
                cells << record.at(std::size_t(pos)).text();
            return cells;
        }, &progress);
    } catch (const app::Cancelled&) {
    } catch (const CsvError& error) {
        app::MsgBox(kNotExported + error.message(), app::kStyleCritical);
    } catch (const std::exception& error) {
        app::MsgBox(kNotExported + app::failureMessage(error), app::kStyleCritical);
    }
}

} // namespace list
