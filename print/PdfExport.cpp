#include "print/Printing.h"

#include "app/DataControl.h"
#include "app/Guard.h"
#include "app/Progress.h"
#include "app/QtPrinter.h"
#include "app/SaveFile.h"
#include "app/Services.h"
#include "history/ChangeRecordWindows.h"
#include "history/HistoryForm.h"
#include "print/PrintCommon.h"
#include "store/core/Database.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"
#include "store/files/DurableFile.h"
#include "store/files/FileModes.h"
#include "store/core/RowSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace print {

namespace {

const QString kPdfFilter = QStringLiteral("PDF files (*.pdf)");

// A PDF text string that holds any character: UTF-16BE with its byte-order mark.
QByteArray pdfText(const QString& text)
{
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

// Qt's PDF writer sets the title but no author. Rewriting its file would move every
// object, so the document information is given the way PDF provides for changing a
// finished file: an update appended at its end, whose trailer names a new
// information dictionary and points back to the original cross-reference table.
// tail: the file's last bytes (4 KB or all), size: its size. Also the check that
// the file was written to its end: empty, with error set, when it was not.
QByteArray documentInfoUpdate(const QByteArray& tail, qint64 size, const QString& title, const QString& author,
                              QString& error)
{
    const qsizetype trailerAt = tail.lastIndexOf("trailer");
    const qsizetype startxrefAt = tail.lastIndexOf("startxref");
    const qsizetype eofAt = tail.lastIndexOf("%%EOF");
    static const QRegularExpression sizeEntry(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootEntry(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    const QString trailer = QString::fromLatin1(tail.mid(trailerAt, startxrefAt - trailerAt));
    const QRegularExpressionMatch sizeMatch = sizeEntry.match(trailer);
    const QRegularExpressionMatch rootMatch = rootEntry.match(trailer);
    if (trailerAt < 0 || startxrefAt < trailerAt || eofAt < startxrefAt || !sizeMatch.hasMatch() ||
        !rootMatch.hasMatch()) {
        error = QStringLiteral("the PDF file was not written to its end");
        return QByteArray();
    }
    const QByteArray previousXref = tail.mid(startxrefAt + 9, eofAt - startxrefAt - 9).trimmed();
    const int object = sizeMatch.captured(1).toInt();

    QByteArray update = tail.endsWith('\n') ? QByteArray() : QByteArray("\n");
    const qint64 objectAt = size + update.size();
    update += QByteArray::number(object) + " 0 obj\n<<\n/Title " + pdfText(title) + "\n/Author " + pdfText(author) +
              "\n/Creator " + pdfText(app::kProgramTitle) + "\n>>\nendobj\n";
    const qint64 xrefAt = size + update.size();
    update += "xref\n" + QByteArray::number(object) + " 1\n" +
              QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n" + "trailer\n<<\n/Size " +
              QByteArray::number(object + 1) + "\n/Root " + rootMatch.captured(1).toLatin1() + "\n/Info " +
              QByteArray::number(object) + " 0 R\n/Prev " + previousXref + "\n>>\nstartxref\n" +
              QByteArray::number(xrefAt) + "\n%%EOF\n";
    return update;
}

// The PDF as Qt writes it, on its way to the hidden work file through the one
// whole-file path (whose calls a test can fail): in writes of 64 KB, so that a long
// list is never held whole in memory, its last bytes kept for the update above.
class PdfOnDisk : public QIODevice {
public:
    explicit PdfOnDisk(store::whole::DurableFile& file) : file_(file) { open(QIODevice::WriteOnly); }

    // Every byte on its way to the disk: 0, or the errno of the first write that failed.
    int finish()
    {
        pass();
        return error_;
    }
    const QByteArray& tail() const { return tail_; }
    qint64 written() const { return written_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Qt's writer does not look at a failure: the first one is kept for the
        // message, and what follows goes nowhere.
        if (error_ != 0)
            return size;
        pending_.append(data, size);
        tail_.append(data, size);
        if (tail_.size() > 2 * kTail)
            tail_.remove(0, tail_.size() - kTail);
        written_ += size;
        if (pending_.size() >= kChunk)
            pass();
        return size;
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;
    static constexpr qsizetype kTail = 4096;

    void pass()
    {
        if (error_ == 0 && !pending_.isEmpty() && !file_.write(pending_))
            error_ = errno ? errno : EIO;
        pending_.clear();
    }

    store::whole::DurableFile& file_;
    QByteArray pending_;
    QByteArray tail_;
    qint64 written_ = 0;
    int error_ = 0;
};

QString author()
{
    for (const char* variable : {"USER", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
    return app::kProgramTitle;
}

// Draws the pages with draw() into a PDF file that takes path's place only once it is
// complete: a file of that name is replaced whole or left as it was, and a job given
// up leaves nothing behind. notSaved opens every message.
void writePdf(const QString& path, const QString& title, const QString& notSaved,
              const std::function<void(app::Printer&)>& draw)
{
    store::whole::DurableFile partial;
    if (partial.create(path)) {
        app::MsgBox(notSaved + app::cannotWriteReason(path, store::whole::systemError(errno)), app::kStyleCritical);
        return;
    }
    PdfOnDisk pdf(partial);
    app::QtPrinter printer;
    printer.setOutputDevice(&pdf);
    printer.setJobName(title);
    try {
        draw(printer);
    } catch (const app::Cancelled&) {
        abandonJob(printer);
        return;
    } catch (const std::exception& error) {
        abandonJob(printer);
        app::MsgBox(notSaved + app::failureMessage(error), app::kStyleCritical);
        return;
    }
    QString error;
    const QByteArray update = documentInfoUpdate(pdf.tail().right(4096), pdf.written(), title, author(), error);
    if (!update.isEmpty())
        pdf.write(update);
    if (const int err = pdf.finish(); err != 0) {
        app::MsgBox(notSaved + app::cannotWriteReason(path, store::whole::systemError(err)), app::kStyleCritical);
        return;
    }
    if (update.isEmpty()) {
        app::MsgBox(notSaved + app::cannotWriteReason(path, error), app::kStyleCritical);
        return;
    }
    // The owner's alone, whatever the file it replaces allowed.
    if (::fchmod(partial.fd(), store::privateFileMode()) != 0) {
        app::MsgBox(notSaved + app::cannotWriteReason(path, QString::fromLocal8Bit(std::strerror(errno))),
                    app::kStyleCritical);
        return;
    }
    // Replaces the file of that name in one step, if there is one (the user has
    // already agreed to that in the save dialog).
    if (const int err = partial.putInPlace(path, true); err != 0)
        app::MsgBox(notSaved + app::cannotWriteReason(path, store::whole::systemError(err)), app::kStyleCritical);
}

// Whether any document of the history the form shows is a picture.
bool historyHasPictures(const history::HistoryForm& form)
{
    qint64 indice = 0;
    const store::DataSource::ShownRow& shown = form.dataControl()->source().shownRow();
    const std::shared_ptr<store::Database> db = history::formStore();
    if (!db || !db->documents() || !shown.valid || !store::wholeNumber(shown.values[0], &indice))
        return false;
    for (const store::DocumentInfo& d : db->documents()->documentsOf(indice))
        if (d.kind.startsWith(QLatin1String("image/")))
            return true;
    return false;
}

const QString& textOf(const history::ShownTexts& texts, QStringView field)
{
    return texts.at(std::size_t(store::fieldPosition(field)));
}

} // namespace

QString historyTitle(const QString& index, const QString& firstSurname, const QString& secondSurname,
                     const QString& name)
{
    QStringList surnames;
    for (const QString& part : {firstSurname.trimmed(), secondSurname.trimmed()})
        if (!part.isEmpty())
            surnames << part;
    QString who = surnames.join(QLatin1Char(' '));
    if (!name.trimmed().isEmpty())
        who = who.isEmpty() ? name.trimmed() : who + QStringLiteral(", ") + name.trimmed();
    QString title = QStringLiteral("History %1").arg(index.trimmed());
    return who.isEmpty() ? title : title + QStringLiteral(" - ") + who;
}

void saveHistoryAsPdf()
{
    const history::HistoryForm* form = history::historyForm();
    if (!form)
        return;
    if (form->dataControl()->source().rowSet().count() == 0) {
        app::MsgBox(QStringLiteral("There is no History to save as PDF."));
        return;
    }
    const history::ShownTexts texts = form->shownTexts();
    const QString title = historyTitle(textOf(texts, u"Índice"), textOf(texts, u"Apellido1"),
                                       textOf(texts, u"Apellido2"), textOf(texts, u"Nombre"));
    const QString path =
        app::chooseSaveFile(QStringLiteral("Save History as PDF"), app::fileNameFrom(title) + QStringLiteral(".pdf"),
                            kPdfFilter);
    if (path.isEmpty())
        return;
    const bool withPictures = historyHasPictures(*form)
        && app::MsgBox(QStringLiteral("Put the pictures of this History's documents in the PDF too, each on a page "
                                      "of its own?\r\nThe list of its documents is in the PDF either way."),
                       app::kStyleYesNoQuestion, QStringLiteral("Save History as PDF"))
            == app::kAnswerYes;
    app::Progress progress(QStringLiteral("Saving the History as PDF..."), kHistoryBoxes);
    writePdf(path, title, QStringLiteral("The History was not saved as PDF.\r\n"), [&](app::Printer& printer) {
        printer.setFontName(kPrintFont);
        printShownHistory(printer, *form, &progress, withPictures);
        printer.endDoc();
    });
}

void saveChangesAsPdf(qint64 indice)
{
    const history::HistoryForm* form = history::historyForm();
    if (!form)
        return;
    const store::DataSource& source = history::historyForm()->dataControl()->source();
    const std::shared_ptr<store::Database> db = history::formStore();
    store::ChangeRecord* record = db ? db->changeRecord() : nullptr;
    if (!record)
        return;
    const std::vector<store::ChangeEntry> entries = record->entriesOf(indice);
    // The name the form shows, or as the record last knew it: the history may be
    // erased by now.
    store::HistoryRecord values;
    qint64 shownIndice = -1;
    if (const auto& shown = source.shownRow(); shown.valid && store::wholeNumber(shown.values[0], &shownIndice)
        && shownIndice == indice) {
        values = shown.values;
    } else {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            for (const store::FieldChange& c : e->fields())
                values[std::size_t(c.field)] = c.after.isNull() ? c.before : c.after;
    }
    const auto text = [&](QStringView field) { return values[std::size_t(store::fieldPosition(field))].text(); };
    const QString title = QStringLiteral("Changes of ")
        + historyTitle(QString::number(indice), text(u"Apellido1"), text(u"Apellido2"), text(u"Nombre"));
    const QString path =
        app::chooseSaveFile(QStringLiteral("Save the changes as PDF"), app::fileNameFrom(title) + QStringLiteral(".pdf"),
                            kPdfFilter);
    if (path.isEmpty())
        return;
    const QString finding = store::checkChain(*record).message;
    writePdf(path, title, QStringLiteral("The changes of the History were not saved as PDF.\r\n"),
             [&](app::Printer& printer) { drawChangeRecord(printer, title, entries, finding); });
}

void saveListAsPdf()
{
    const QString title = QStringLiteral("Patient list");
    const QString path = app::chooseSaveFile(QStringLiteral("Save list as PDF"), title + QStringLiteral(".pdf"), kPdfFilter);
    if (path.isEmpty())
        return;
    writePdf(path, title, QStringLiteral("The patient list was not saved as PDF.\r\n"), [&](app::Printer& printer) {
        printer.setFontName(kPrintFont);
        printer.setFontUnderline(false);
        app::Progress progress(QStringLiteral("Saving the list as PDF..."), listRowCount());
        drawPatientList(printer, &progress);
    });
}

} // namespace print
