#include "print/Printing.h"

#include "app/DataControl.h"
#include "app/FieldTable.h"
#include "app/Guard.h"
#include "app/Progress.h"
#include "app/Services.h"
#include "history/ChangeRecordWindows.h"
#include "history/HistoryForm.h"
#include "store/core/Database.h"
#include "store/core/StoreError.h"
#include "print/PrintCommon.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/RowSet.h"

#include <QImage>
#include <QStringView>
#include <array>
#include <functional>
#include <vector>

namespace print {

namespace {

// Where a text of the printed history stands: the field it belongs to and its
// left edge and top in twips from the page's corner.
struct Place {
    QStringView field;
    int x;
    int y;
};

// The labels, 12-point first, in the order they are printed.
constexpr std::array kLargeLabels = {
    Place{u"Apellido1", 1000, 1320},
    Place{u"Apellido2", 1000, 1920},
    Place{u"Nombre", 1000, 2520},
};
constexpr std::array kSmallLabels = {
    Place{u"Índice", 1000, 840},        Place{u"Edad", 3000, 840},          Place{u"EC", 5600, 840},
    Place{u"Fecha", 8000, 840},         Place{u"Profesión", 6200, 2520},    Place{u"Dirección", 1000, 3120},
    Place{u"CP", 8000, 3120},           Place{u"Población", 1000, 3600},    Place{u"Compañía", 6500, 3600},
    Place{u"Teléfono", 1000, 4080},     Place{u"Honorarios", 6850, 4080},   Place{u"Antecedentes", 1000, 4560},
    Place{u"Tóxicos", 1000, 5700},      Place{u"Anamnesis", 1000, 6550},    Place{u"Exploración", 1000, 7970},
    Place{u"Exp solic", 1000, 9400},    Place{u"Diagnóstico", 1000, 10500}, Place{u"Tratamiento", 1000, 11350},
    Place{u"Evolución", 1000, 12500},   Place{u"Observaciones", 1000, 14200},
};

// The short values: the top line in regular type, the names in bold, the rest regular.
constexpr std::array kTopValues = {
    Place{u"Índice", 1900, 840},
    Place{u"Edad", 3900, 840},
    Place{u"EC", 6800, 840},
    Place{u"Fecha", 8950, 840},
};
constexpr std::array kNameValues = {
    Place{u"Apellido1", 2900, 1320},
    Place{u"Apellido2", 2900, 1920},
    Place{u"Nombre", 2500, 2520},
};
constexpr std::array kOtherValues = {
    Place{u"Profesión", 7500, 2520}, Place{u"Dirección", 2200, 3120}, Place{u"CP", 8600, 3120},
    Place{u"Población", 2200, 3600}, Place{u"Compañía", 7900, 3600}, Place{u"Teléfono", 2200, 4080},
    Place{u"Honorarios", 7900, 4080},
};

// The boxes of the long texts; a box's stop limit lies 200 twips above the next
// box. The notes, last on the page, have none.
struct Box {
    QStringView field;
    int top;
    int stop; // 0: none
};
constexpr std::array kBoxes = {
    Box{u"Antecedentes", 4560, 5500}, Box{u"Tóxicos", 5700, 6350},      Box{u"Anamnesis", 6550, 7770},
    Box{u"Exploración", 7970, 9200},  Box{u"Exp solic", 9400, 10300},   Box{u"Diagnóstico", 10500, 11150},
    Box{u"Tratamiento", 11350, 12300}, Box{u"Evolución", 12500, 14000}, Box{u"Observaciones", 14200, 0},
};

static_assert(kBoxes.size() == kHistoryBoxes);

constexpr double kBoxLeft = 2650;
constexpr double kBoxWidth = 8675;

const QString kNoHistory = QStringLiteral("There is no History to print");

// The text shown for a field, by the field's name.
const QString& textOf(const history::ShownTexts& texts, QStringView field)
{
    return texts.at(std::size_t(store::fieldPosition(field)));
}

void printAt(app::Printer& printer, double x, double y, const QString& text)
{
    printer.setCurrentX(x);
    printer.setCurrentY(y);
    printer.print(text);
}

template <std::size_t N> void printLabels(app::Printer& printer, const std::array<Place, N>& places)
{
    for (const Place& p : places)
        printAt(printer, p.x, p.y, app::fieldView(p.field).printLabel);
}

template <std::size_t N>
void printValues(app::Printer& printer, const std::array<Place, N>& places, const history::ShownTexts& texts)
{
    for (const Place& p : places)
        printAt(printer, p.x, p.y, textOf(texts, p.field));
}

void setFont(app::Printer& printer, double size, bool bold, bool underline)
{
    printer.setFontSize(size);
    printer.setFontBold(bold);
    printer.setFontUnderline(underline);
}

// How a box's text goes down the page.
struct Flow {
    // The boxes above the notes: once the position has reached this, one more line
    // (the one being built) ends the box.
    std::optional<double> stopLimit;
    // No line may reach below this; the text left is handed back (the notes, above
    // the line that tells what continues).
    std::optional<double> floor;
    // A line at the foot of the page goes on at the top of a new one, so that the
    // text is printed to its end.
    bool newPages = false;
};

// Prints long texts line by line, and keeps the height of a line as the printer
// moves down for one: a line that would run into the foot of page 1 is seen before
// it is printed.
class BoxWriter {
public:
    explicit BoxWriter(app::Printer& printer) : printer_(printer) {}

    // Prints text from its box's top; returns what of it was not printed, the line
    // break after the last printed line left out. Empty when it was all printed.
    QString write(QString text, double boxTop, const Flow& flow);

    // The height of a 10-point line; before any line has been printed, a fair guess.
    double lineHeight() const { return lineHeight_ > 0 ? lineHeight_ : 240; }

private:
    // False when the line does not fit above the flow's floor: nothing is printed.
    bool printLine(const QString& line, const Flow& flow);

    app::Printer& printer_;
    double lineHeight_ = 0;
};

bool BoxWriter::printLine(const QString& line, const Flow& flow)
{
    if (flow.floor && printer_.currentY() + lineHeight() > *flow.floor)
        return false;
    if (flow.newPages && printer_.currentY() >= kPageEnd) {
        printer_.newPage();
        printer_.setCurrentY(kNewPageTop);
        printer_.setCurrentX(kBoxLeft);
    }
    const double top = printer_.currentY();
    printer_.print(line);
    // A line holding a carriage return may come out as two; one line is the measure.
    const double advance = printer_.currentY() - top;
    if (advance > 0 && !line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')))
        lineHeight_ = advance;
    return true;
}

QString BoxWriter::write(QString text, double boxTop, const Flow& flow)
{
    printer_.setCurrentX(kBoxLeft);
    printer_.setCurrentY(boxTop);
    QString line;
    QString unread = text; // the piece in hand and everything after it
    QString piece = takePiece(text);
    for (;;) {
        const QString candidate = line + piece;
        // The width comes first: a piece too wide for the line, a line break
        // included, starts the next line.
        if (printer_.textWidth(candidate) > kBoxWidth) {
            if (!printLine(line, flow))
                return line + unread;
            printer_.setCurrentX(kBoxLeft);
            line = piece;
        } else if (piece == QStringLiteral("\r")) {
            if (!printLine(line, flow))
                return line + unread;
            printer_.setCurrentX(kBoxLeft);
            line.clear();
        } else {
            line = candidate;
        }
        unread = text;
        piece = takePiece(text);
        if (piece.isEmpty())
            break;
        if (flow.stopLimit && printer_.currentY() >= *flow.stopLimit)
            break;
    }
    printer_.setCurrentX(kBoxLeft);
    if (!printLine(line, flow))
        return line + unread;
    // Stopped at the limit with a piece in hand: the rest begins with it, unless it
    // is the line break that ended the line just printed.
    return piece == QStringLiteral("\r") ? text : unread;
}

// "Diagnostic:" on page 1, "Diagnostic" where a sentence names the box.
QString boxName(const Box& box)
{
    QString label = app::fieldView(box.field).printLabel;
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    return label;
}

// The line at the foot of page 1 that names the boxes continued after it: one
// 10-point line above the page's foot, below the last line the notes may take there.
constexpr double kContinuedLineTop = kPageEnd - 240;
constexpr double kLabelLeft = 1000;
// As the boxes of page 1, one below the other.
constexpr double kBoxGap = 200;

// What was left of a box at its stop limit (or of the notes above the foot of page 1).
struct Cut {
    const Box* box;
    QString rest;
};

// The foot of page 1 names the boxes that go on; each goes on from the top of the
// next page under its own label, one below the other, in the page's order, in the
// type of page 1.
void printContinuations(app::Printer& printer, BoxWriter& writer, const std::vector<Cut>& cuts)
{
    QStringList names;
    for (const Cut& cut : cuts)
        names << boxName(*cut.box);
    setFont(printer, 10, true, false);
    printAt(printer, kLabelLeft, kContinuedLineTop,
            QStringLiteral("Continued on the next page: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.'));

    printer.newPage();
    double top = kNewPageTop;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (i > 0) {
            top = printer.currentY() + kBoxGap;
            // A label with no room for a line of its text under it starts a new page.
            if (top + 2 * writer.lineHeight() > kPageEnd) {
                printer.newPage();
                top = kNewPageTop;
            }
        }
        setFont(printer, 10, true, true);
        printAt(printer, kLabelLeft, top, boxName(*cuts[i].box) + QStringLiteral(" (continued)"));
        setFont(printer, 10, false, false);
        writer.write(cuts[i].rest, printer.currentY(), Flow{std::nullopt, std::nullopt, true});
    }
}

// The documents of the history the form shows; none when there are none or the
// store keeps none.
std::vector<store::DocumentInfo> documentsOfShown(const history::HistoryForm& form)
{
    qint64 indice = 0;
    const store::DataSource::ShownRow& shown = form.dataControl()->source().shownRow();
    const std::shared_ptr<store::Database> db = history::formStore();
    if (!db || !db->documents() || !shown.valid || !store::wholeNumber(shown.values[0], &indice))
        return {};
    return db->documents()->documentsOf(indice);
}

// The text cut to what fits in width twips in the current font, "..." ending it.
QString fitted(app::Printer& printer, const QString& text, double width)
{
    if (printer.textWidth(text) <= width)
        return text;
    QString t = text;
    while (!t.isEmpty() && printer.textWidth(t + QStringLiteral("...")) > width)
        t.chop(1);
    return t + QStringLiteral("...");
}

constexpr double kDocumentNameLeft = 1000;
constexpr double kDocumentDateLeft = 5400;
constexpr double kDocumentDescriptionLeft = 6700;
constexpr double kDocumentRight = 11240;

// After all of the history, on a page of their own so that page 1 stays as it is
// laid out: the name, date and description of each document, and then, when asked,
// each picture on a page of its own, under its name, as large as the page lets it.
void printDocuments(app::Printer& printer, const std::vector<store::DocumentInfo>& docs, bool withPictures)
{
    if (docs.empty())
        return;
    printer.newPage();
    setFont(printer, 12, true, true);
    printAt(printer, kDocumentNameLeft, kNewPageTop, QStringLiteral("Documents"));
    setFont(printer, 10, true, false);
    double top = kNewPageTop + 400;
    printAt(printer, kDocumentNameLeft, top, QStringLiteral("Name"));
    printAt(printer, kDocumentDateLeft, top, QStringLiteral("Date"));
    printAt(printer, kDocumentDescriptionLeft, top, QStringLiteral("Description"));
    setFont(printer, 10, false, false);
    for (const store::DocumentInfo& d : docs) {
        top = printer.currentY();
        if (top + 300 > kPageEnd) {
            printer.newPage();
            top = kNewPageTop;
        }
        printAt(printer, kDocumentNameLeft, top, fitted(printer, d.name, kDocumentDateLeft - kDocumentNameLeft - 120));
        printAt(printer, kDocumentDateLeft, top,
                d.date.isValid() ? d.date.toString(QStringLiteral("MM/dd/yyyy")) : QString());
        printAt(printer, kDocumentDescriptionLeft, top,
                fitted(printer, d.description, kDocumentRight - kDocumentDescriptionLeft));
    }
    if (!withPictures)
        return;
    const std::shared_ptr<store::Database> db = history::formStore();
    for (const store::DocumentInfo& d : docs) {
        if (!d.kind.startsWith(QLatin1String("image/")))
            continue;
        QImage picture;
        try {
            picture.loadFromData(db->documents()->readAll(d));
        } catch (const store::StoreError&) {
            // A damaged or missing document is told when it is opened; its line is there.
        }
        if (picture.isNull())
            continue;
        printer.newPage();
        setFont(printer, 10, true, false);
        printAt(printer, kDocumentNameLeft, kNewPageTop, d.name);
        const double boxTop = kNewPageTop + 400;
        const QSizeF box(kDocumentRight - kDocumentNameLeft, kPageEnd - boxTop);
        const QSizeF size = QSizeF(picture.size()).scaled(box, Qt::KeepAspectRatio);
        printer.paintPicture(picture, kDocumentNameLeft, boxTop, size.width(), size.height());
    }
}

bool unsupportedByPrinter(const app::PrinterError& error)
{
    return error.code() == app::kErrNotSupported || error.code() == app::kErrDriverProperty;
}

} // namespace

QString takePiece(QString& text)
{
    const qsizetype c = text.indexOf(QLatin1Char('\r')) + 1;
    const qsizetype s = text.indexOf(QLatin1Char(' ')) + 1;
    QString piece;
    if (c == 0 || (s != 0 && s < c)) {
        if (s == 0) {
            piece = text;
            text.clear();
        } else {
            piece = text.left(s);
            text.remove(0, s);
        }
    } else if (c == 1) {
        piece = QStringLiteral("\r");
        // The line feed of the CR LF pair goes with it; a carriage return without one
        // gives up nothing else, so no character of the text is lost.
        text.remove(0, text.size() > 1 && text.at(1) == QLatin1Char('\n') ? 2 : 1);
    } else {
        piece = text.left(c - 1);
        text.remove(0, c - 1);
    }
    return piece;
}

void printLongText(QString& text, double boxTop, std::optional<double> stopLimit)
{
    printLongText(app::services().printer(), text, boxTop, stopLimit);
}

void printLongText(app::Printer& printer, QString& text, double boxTop, std::optional<double> stopLimit)
{
    BoxWriter writer(printer);
    text = writer.write(text, boxTop,
                        stopLimit ? Flow{stopLimit, std::nullopt, false} : Flow{std::nullopt, std::nullopt, true});
}

void printShownHistory(const history::HistoryForm& form)
{
    printShownHistory(app::services().printer(), form, nullptr);
}

void printShownHistory(app::Printer& printer, const history::HistoryForm& form, app::Progress* progress,
                       bool withPictures)
{
    if (form.dataControl()->source().rowSet().count() == 0) {
        app::MsgBox(kNoHistory);
        return;
    }

    // Every text is read before anything is printed.
    const history::ShownTexts texts = form.shownTexts();

    setFont(printer, 10, true, true);
    printAt(printer, 100, 100, QString()); // begins the page
    setFont(printer, 12, true, true);
    printLabels(printer, kLargeLabels);
    printer.setFontSize(10);
    printLabels(printer, kSmallLabels);

    setFont(printer, 10, false, false);
    printValues(printer, kTopValues, texts);
    setFont(printer, 12, true, false);
    printValues(printer, kNameValues, texts);
    setFont(printer, 10, false, false);
    printValues(printer, kOtherValues, texts);

    // A box full at its stop limit keeps its place and its look on page 1; what did
    // not fit goes on after it, so that the printout leaves out nothing of the history.
    BoxWriter writer(printer);
    std::vector<Cut> cuts;
    const auto keep = [&cuts](const Box& box, const QString& rest) {
        if (!rest.trimmed().isEmpty())
            cuts.push_back(Cut{&box, rest});
    };
    int boxesDone = 0;
    for (const Box& box : kBoxes) {
        const QString& text = textOf(texts, box.field);
        if (box.stop) {
            keep(box, writer.write(text, box.top, Flow{double(box.stop), std::nullopt, false}));
        } else if (cuts.empty()) {
            // The notes, last on the page, run on over as many pages as they need.
            writer.write(text, box.top, Flow{std::nullopt, std::nullopt, true});
        } else {
            // With boxes to continue, the notes end above the line that says so.
            keep(box, writer.write(text, box.top, Flow{std::nullopt, kContinuedLineTop, false}));
        }
        if (progress && !progress->advance(++boxesDone))
            throw app::Cancelled{};
    }
    if (!cuts.empty())
        printContinuations(printer, writer, cuts);
    printDocuments(printer, documentsOfShown(form), withPictures);
}

void printHistory()
{
    app::Printer& printer = app::services().printer();
    if (!printer.isInstalled()) {
        tellNoPrinter();
        return;
    }
    const history::HistoryForm* form = history::historyForm();
    if (!form)
        return;
    const QString number = textOf(form->shownTexts(), u"Índice").trimmed();
    printer.setJobName(number.isEmpty() ? QStringLiteral("Tavolmera history")
                                        : QStringLiteral("Tavolmera history %1").arg(number));

    // Each step in turn; one the printer does not support is passed over and the
    // next one taken, so a failure inside the layout sends what was printed so far.
    app::Progress progress(QStringLiteral("Printing the History..."), kHistoryBoxes);
    const std::array<std::function<void()>, 4> steps = {
        [&] { printer.setCopies(1); },
        [&] { printer.setFontName(kPrintFont); },
        [&] { printShownHistory(printer, *form, &progress); },
        [&] { printer.endDoc(); },
    };
    for (const auto& step : steps) {
        QString reason;
        try {
            step();
            continue;
        } catch (const app::Cancelled&) {
            abandonJob(printer);
            return;
        } catch (const app::PrinterError& error) {
            if (unsupportedByPrinter(error))
                continue;
            reason = error.message();
        } catch (const std::exception& error) {
            reason = app::failureMessage(error);
        }
        abandonJob(printer);
        app::MsgBox(QStringLiteral("The History was not printed.\r\n") + reason, app::kStyleCritical);
        return;
    }
}

} // namespace print
