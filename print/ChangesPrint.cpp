/*
 * Lays out one history's change record as a printed document. drawChangeRecord sets the font and
 * hands each string to Writer, which wraps it with takePiece and starts new pages as needed. Both
 * work on the same printer, whose current position and font carry over from one call to the next,
 * so the order of the calls is the order on paper.
 */
#include "print/Printing.h"

#include "app/FieldTable.h"
#include "app/Services.h"
#include "print/PrintCommon.h"
#include "store/core/Documents.h"

#include <QDateTime>

namespace print {

namespace {

constexpr double kLeft = 1000;
constexpr double kIndent = 1400;
constexpr double kRight = 11000;

class Writer {
public:
    explicit Writer(app::Printer& printer) : printer_(printer) {}

    // Must come before the text it applies to, since text() measures widths in the printer's
    // current font.
    void font(double points, bool bold)
    {
        printer_.setFontSize(points);
        printer_.setFontBold(bold);
    }

    // Prints text from left, wrapped at the right margin, on as many pages as it takes;
    // every line break kept.
    void text(const QString& text, double left)
    {
        QString rest = text;
        QString line;
        const auto flush = [&] {
            // Tested before printing, so a line that starts just above kPageEnd is still printed
            // there whole.
            if (printer_.currentY() >= kPageEnd) {
                printer_.newPage();
                printer_.setCurrentY(kNewPageTop);
            }
            printer_.setCurrentX(left);
            printer_.print(line);
            line.clear();
        };
        // The loop below would print nothing for an empty text; this keeps its blank line.
        if (rest.isEmpty()) {
            flush();
            return;
        }
        while (!rest.isEmpty()) {
            const QString piece = takePiece(rest);
            if (piece == QStringLiteral("\r") || piece == QStringLiteral("\n")) {
                flush();
                continue;
            }
            // A piece wider than the whole line is printed alone and runs past the margin, as
            // pieces are never split.
            if (!line.isEmpty() && left + printer_.textWidth(line + piece) > kRight)
                flush();
            line += piece;
        }
        if (!line.isEmpty())
            flush();
    }

    // Needs no page check: the next flush makes it.
    void gap() { printer_.setCurrentY(printer_.currentY() + 120); }

private:
    app::Printer& printer_;
};

// Keeps a null value distinct from an empty text, which prints as nothing after its caption.
QString valueText(const store::FieldValue& v) { return v.isNull() ? QStringLiteral("(no value)") : v.text(); }

} // namespace

void drawChangeRecord(app::Printer& printer, const QString& title, const std::vector<store::ChangeEntry>& newestFirst,
                      const QString& chainFinding)
{
    Writer w(printer);
    printer.setFontName(kPrintFont);
    printer.setCurrentY(kNewPageTop);
    w.font(14, true);
    w.text(title, kLeft);
    w.font(10, false);
    w.text(QStringLiteral("The record of every change to this History, oldest first, as kept on %1.")
               .arg(app::services().clock().now().toString(QStringLiteral("MM/dd/yyyy HH:mm"))),
           kLeft);
    w.text(chainFinding, kLeft);
    // Walked backwards, because the entries come newest first and are printed oldest first.
    for (auto e = newestFirst.rbegin(); e != newestFirst.rend(); ++e) {
        w.gap();
        w.font(11, true);
        w.text(QStringLiteral("%1   %2   by %3   (entry %4)")
                   .arg(store::shownTime(e->atMs, true), e->changeText(), e->who)
                   .arg(e->place),
               kLeft);
        for (const store::NamedChange& c : store::shownDocumentFacts(*e)) {
            w.font(10, true);
            w.text(c.name, kLeft);
            w.font(10, false);
            w.text(QStringLiteral("Before: ") + valueText(c.before), kIndent);
            w.text(QStringLiteral("After: ") + valueText(c.after), kIndent);
        }
        for (const store::FieldChange& c : e->fields()) {
            w.font(10, true);
            w.text(app::fieldTable()[std::size_t(c.field)].listEntry, kLeft);
            w.font(10, false);
            w.text(QStringLiteral("Before: ") + valueText(c.before), kIndent);
            w.text(QStringLiteral("After: ") + valueText(c.after), kIndent);
        }
    }
    printer.endDoc();
}

} // namespace print
