#include "print/Printing.h"

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Progress.h"
#include "app/Services.h"
#include "list/PatientListWindow.h"
#include "print/PrintCommon.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/RowSet.h"

#include <QSignalBlocker>
#include <QStringView>
#include <array>
#include <functional>

namespace print {

namespace {

struct Column {
    QStringView field;
    int x;
};

// The date's column is 9923 twips in, not a round 9920.
constexpr std::array kColumns = {
    Column{u"Índice", 630},    Column{u"Apellido1", 1440}, Column{u"Apellido2", 3800},
    Column{u"Nombre", 6100},   Column{u"Teléfono", 7900},  Column{u"Fecha", 9923},
};

const QString kHeading = QStringLiteral("Index\tLast Name, 1st\t   Last Name, 2nd\t\tName\t\tTelephone\t     Date");

app::DataControl* listControl()
{
    auto* list = app::Forms::get<list::PatientListWindow>(app::FormId::PatientList);
    return list ? list->dataControl() : nullptr;
}

// Tells the grid and the caption where the list stands after a walk cut short, so
// that the list goes on from there. A store failing again here is told by the
// list's next command; the user hears of the first failure.
void showCurrentRow(store::DataSource& source)
{
    try {
        store::RowSet& rows = source.rowSet();
        const int position = rows.position();
        if (position >= 0)
            rows.setPosition(position);
        else
            emit source.repositioned();
    } catch (const std::exception&) {
    }
}

} // namespace

int listRowCount()
{
    app::DataControl* data = listControl();
    return data ? data->source().rowSet().count() : 0;
}

void printPatientList()
{
    printPatientList(app::services().printer(), nullptr);
}

namespace {

void printHeading(app::Printer& printer)
{
    printer.setCopies(1);
    printer.setFontSize(10);
    printer.print(QString()); // begins the page; the position is set next
    printer.setFontSize(12);
    printer.setFontBold(true);
    printer.setCurrentX(500);
    printer.setCurrentY(1000);
    printer.print(kHeading);
    printer.setFontSize(10);
    printer.setFontBold(false);
    printer.print(QString()); // a blank line under the heading
}

// The columns' fields by position, found once rather than by name on every row.
std::array<int, kColumns.size()> columnFields()
{
    std::array<int, kColumns.size()> fields{};
    for (std::size_t c = 0; c < kColumns.size(); ++c)
        fields[c] = store::fieldPosition(kColumns[c].field);
    return fields;
}

// One row's six values on the row's line, and a new page once the position has
// reached the foot of this one.
void printRow(app::Printer& printer, const std::array<int, kColumns.size()>& fields,
              const std::function<store::FieldValue(int)>& value)
{
    const double rowY = printer.currentY();
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        printer.setCurrentX(kColumns[c].x);
        printer.setCurrentY(rowY);
        printer.print(value(fields[c]).text());
    }
    if (printer.currentY() >= kPageEnd) {
        printer.newPage();
        printer.setCurrentY(kNewPageTop);
    }
}

} // namespace

void printPatientList(app::Printer& printer, app::Progress* progress)
{
    app::DataControl* data = listControl();
    if (!data)
        return;
    store::DataSource& source = data->source();
    store::RowSet& rows = source.rowSet();

    printHeading(printer);
    const int count = rows.count();
    const auto fields = columnFields();
    {
        // The grid and the caption would repaint at every row; they hear of the walk
        // once, where it has left the list: on the last row, or where it stopped.
        QSignalBlocker quiet(&source);
        try {
            for (int i = 0; i < count; ++i) {
                rows.setPosition(i);
                printRow(printer, fields, [&rows](int field) { return rows.field(field); });
                if (progress && !progress->advance(i + 1))
                    throw app::Cancelled{};
            }
        } catch (...) {
            quiet.unblock();
            if (count > 0)
                showCurrentRow(source);
            throw;
        }
    }
    if (count > 0)
        rows.setPosition(count - 1);

    printer.endDoc();
}

void drawPatientList(app::Printer& printer, app::Progress* progress)
{
    app::DataControl* data = listControl();
    if (!data)
        return;
    const store::RowSet& rows = data->source().rowSet();

    printHeading(printer);
    const int count = rows.count();
    const auto fields = columnFields();
    for (int i = 0; i < count; ++i) {
        printRow(printer, fields, [&rows, i](int field) { return rows.valueAt(i, field); });
        if (progress && !progress->advance(i + 1))
            throw app::Cancelled{};
    }
    printer.endDoc();
}

void printList()
{
    app::Printer& printer = app::services().printer();
    if (!printer.isInstalled()) {
        tellNoPrinter();
        return;
    }
    printer.setJobName(QStringLiteral("Tavolmera patient list"));
    QString reason;
    try {
        printer.setFontName(kPrintFont);
        // The printer keeps its font from one job to the next, and a history given up
        // half way leaves its labels' underlining on.
        printer.setFontUnderline(false);
        app::Progress progress(QStringLiteral("Printing the list..."), listRowCount());
        printPatientList(printer, &progress);
        return;
    } catch (const app::Cancelled&) {
        abandonJob(printer);
        return;
    } catch (const std::exception& error) {
        reason = app::failureMessage(error);
    }
    abandonJob(printer);
    app::MsgBox(QStringLiteral("The patient list was not printed.\r\n") + reason, app::kStyleCritical);
}

} // namespace print
