#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace app {
class Progress;
}

namespace list {

// Which fields a CSV copy of the list holds: the contact fields a mailing needs, or
// the whole record, clinical notes included.
enum class CsvFields { Contact, All };

// The field positions (store::fieldCatalogue()) a CSV copy holds, in the grid's
// column order.
std::vector<int> csvFieldPositions(CsvFields fields);

// One cell as RFC 4180 writes it: quoted when it holds a quote, a comma, a semicolon
// or a line break, its quotes doubled. A cell a spreadsheet would run as a formula
// (one that begins with =, +, - or @, a tab or a line break), and each part of it
// after a ';' that begins so, gets an apostrophe first, so that it is shown as the
// text it is. NUL characters are dropped.
QString csvCell(const QString& value);

// The cells joined by commas, ended by CR LF, in UTF-8.
QByteArray csvRecord(const QStringList& cells);

// A file that could not be written; the message says why, for the user.
class CsvError : public std::runtime_error {
public:
    explicit CsvError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// Writes a CSV file: a UTF-8 byte-order mark (spreadsheet programs read the accents
// by it), the header, then rowCount rows from row(i). The rows go to a temporary file
// beside path that takes path's place only once complete, so a file of that name is
// replaced whole or not at all. CsvError when the file cannot be written;
// app::Cancelled when the user cancels (progress, if given, is advanced per row);
// either way no partial file remains.
void writeCsv(const QString& path, const QStringList& header, int rowCount,
              const std::function<QStringList(int)>& row, app::Progress* progress = nullptr);

// The list's File > Export list as CSV...: asks which fields (CsvFieldsDialog),
// then writes the rows of Data2 as they stand (its filter, its order) with those
// fields, under the grid's headings in the grid's order. Nothing is written when
// the user cancels either question.
void exportListAsCsv();
// The same with the fields already chosen: from the file chooser on.
void exportListFields(CsvFields fields);

} // namespace list
