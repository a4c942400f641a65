/*
 * Prints text and pictures through Qt to a system printer, to a PDF file or as PDF into a
 * QIODevice. The first print, paintPicture or newPage opens the job in beginJob; endDoc completes
 * an open job and killDoc abandons it, both clearing up through closeJob. Positions and widths are
 * kept in twips, 1440 to the inch, and divided by twipsPerDevicePixel for drawing. The output
 * target must be set before the job opens, because beginJob picks the device once.
 */
#include "app/QtPrinter.h"

#include "app/Twips.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <dlfcn.h>
#include <functional>

namespace app {

namespace {

// CR LF is replaced before a lone CR, or each pair would give two breaks. Empty text still gives
// one empty line, and a closing line break gives an empty last one.
QStringList printedLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

// A tab moves to the next tab stop; stops stand every half inch (720 twips) from the
// page's left edge, as a word processor's default stops do, so that a heading laid
// out with tabs stays on the page whatever the font.
constexpr double kTabStopTwips = 720;

// Walks the line part by part and returns where it ends, in the metrics' units; with an empty draw
// it only measures, so drawing and measuring share the same tab stops. At 1200 dots per inch a
// unit is 1.2 twips and stops stand every 600 units: text ending at 250 goes on at 600.
double advanceWithTabs(const QFontMetricsF& metrics, const QString& line, double start, double twipsPerUnit,
                       const std::function<void(const QString&, double)>& draw)
{
    const double zone = kTabStopTwips / twipsPerUnit;
    double x = start;
    const QStringList parts = line.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        // Text ending exactly on a stop moves to the next one (600 to 1200). The small addition
        // keeps a position that rounding left just under a stop from counting as short of it.
        if (i > 0 && zone > 0)
            x = (std::floor(x / zone + 1e-9) + 1) * zone;
        if (!parts[i].isEmpty()) {
            if (draw)
                draw(parts[i], x);
            x += metrics.horizontalAdvance(parts[i]);
        }
    }
    return x;
}

// Qt hands a finished job to CUPS (cupsPrintFile) and does not look at the answer, so
// a queue that rejects jobs would swallow the printout in silence. The answer is
// still kept, for this thread, by the CUPS library Qt loaded: read it there. Empty
// when CUPS took the job, or when Qt did not print through CUPS.
QString cupsRefusal()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process; a freshly loaded
    // copy would know nothing of Qt's job.
    void* cups = ::dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!cups)
        return QString();
    QString refusal;
    using LastError = int (*)();
    using LastErrorString = const char* (*)();
    const auto lastError = reinterpret_cast<LastError>(::dlsym(cups, "cupsLastError"));
    const auto lastErrorString = reinterpret_cast<LastErrorString>(::dlsym(cups, "cupsLastErrorString"));
    constexpr int kFirstIppError = 0x0400; // IPP_STATUS_ERROR_BAD_REQUEST; below are successes
    if (lastError && lastError() >= kFirstIppError) {
        const char* text = lastErrorString ? lastErrorString() : nullptr;
        // The text is copied into a QString before dlclose gives the handle back. Without a text
        // the code is shown as four hex digits, such as 0x0507.
        refusal = text && *text ? QString::fromUtf8(text)
                                : QStringLiteral("CUPS answered with error 0x%1").arg(lastError(), 4, 16, QLatin1Char('0'));
    }
    ::dlclose(cups);
    return refusal;
}

} // namespace

QtPrinter::QtPrinter() = default;

QtPrinter::~QtPrinter()
{
    if (painter_)
        killDoc();
}

void QtPrinter::setOutputFileName(const QString& pdfPath)
{
    outputFile_ = pdfPath;
}

void QtPrinter::setOutputDevice(QIODevice* device)
{
    outputDevice_ = device;
}

void QtPrinter::setCopies(int copies)
{
    copies_ = copies;
    if (printer_)
        printer_->setCopyCount(copies);
}

void QtPrinter::setFontName(const QString& family)
{
    family_ = family;
    fontChanged();
}

void QtPrinter::setFontSize(double points)
{
    points_ = points;
    fontChanged();
}

void QtPrinter::setFontBold(bool bold)
{
    bold_ = bold;
    fontChanged();
}

void QtPrinter::setFontUnderline(bool underline)
{
    underline_ = underline;
    fontChanged();
}

// Both the cached metrics and the painter's font are stale now; they are renewed at the next use,
// so the font can change in the middle of a job.
void QtPrinter::fontChanged()
{
    metrics_.reset();
    painterFontSet_ = false;
}

const QFontMetricsF& QtPrinter::jobMetrics()
{
    if (!metrics_)
        metrics_ = std::make_unique<QFontMetricsF>(deviceFont(), paintDevice());
    return *metrics_;
}

// Output to a file or a device needs no printer, so either one counts as installed.
bool QtPrinter::isInstalled()
{
    return !outputFile_.isEmpty() || outputDevice_ || !QPrinterInfo::availablePrinterNames().isEmpty();
}

QFont QtPrinter::deviceFont() const
{
    return printFont(family_, points_, bold_, underline_);
}

// Null while no job is open; lineWidthTwips relies on that to choose its metrics.
QPagedPaintDevice* QtPrinter::paintDevice() const
{
    if (printer_)
        return printer_.get();
    return writer_.get();
}

double QtPrinter::twipsPerDevicePixel() const
{
    if (printer_)
        return 1440.0 / printer_->resolution();
    return writer_ ? 1440.0 / writer_->resolution() : 1.0;
}

// Does nothing when a job is already open. The new device and painter stay in locals until begin
// succeeds, so a failure throws with no job half open.
void QtPrinter::beginJob()
{
    if (painter_)
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // An output device takes precedence over a file name. Here the QPrinter only lends its
    // settings and is then dropped: printer_ stays null and writer_ is the paint device.
    if (outputDevice_) {
        // Laid out as the printer lays out a PDF file, so that the bytes are the same.
        printer->setOutputFormat(QPrinter::PdfFormat);
        // Must come before the page layout is copied below, as the layout carries the full page
        // mode with it.
        printer->setFullPage(true);
        auto writer = std::make_unique<QPdfWriter>(outputDevice_);
        writer->setResolution(printer->resolution());
        writer->setPageLayout(printer->pageLayout());
        writer->setPdfVersion(printer->pdfVersion());
        writer->setCreator(printer->creator());
        writer->setTitle(jobName_.isEmpty() ? kProgramTitle : jobName_);
        auto painter = std::make_unique<QPainter>();
        if (!painter->begin(writer.get()))
            throw PrinterError(kErrPrinter, QStringLiteral("The printer refused the print job."));
        writer_ = std::move(writer);
        painter_ = std::move(painter);
        return;
    }
    if (!outputFile_.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(outputFile_);
    } else {
        // The system's default printer; failing that (printers, but none made the
        // default), the first one the system lists.
        if (printer->printerName().isEmpty()) {
            const QStringList names = QPrinterInfo::availablePrinterNames();
            if (!names.isEmpty())
                printer->setPrinterName(names.first());
        }
        // QPrinter falls back to PDF output when the system has no printer, so a format other than
        // native also means there is none.
        if (printer->outputFormat() != QPrinter::NativeFormat || printer->printerName().isEmpty())
            throw PrinterError(kErrPrinter, QStringLiteral("No printer is installed."));
    }
    printer->setFullPage(true); // positions are measured from the paper's corner
    printer->setCopyCount(copies_);
    printer->setDocName(jobName_.isEmpty() ? kProgramTitle : jobName_);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer.get()))
        throw PrinterError(kErrPrinter, QStringLiteral("The printer refused the print job."));
    printer_ = std::move(printer);
    painter_ = std::move(painter);
}

// Also forgets the job name and the position, while the font, the copies and the output target
// carry over to the next job.
void QtPrinter::closeJob()
{
    metrics_.reset();
    painterFontSet_ = false;
    // The painter goes before the device it paints on; a QPainter must not outlive its device.
    painter_.reset();
    printer_.reset();
    writer_.reset();
    jobName_.clear();
    x_ = 0;
    y_ = 0;
}

void QtPrinter::print(const QString& text)
{
    beginJob();
    const double tpp = twipsPerDevicePixel();
    // A new job's painter starts with Qt's default font, so the font is set at the first print of
    // a job and again after each font change.
    if (!painterFontSet_) {
        painter_->setFont(deviceFont());
        painter_->setPen(Qt::black);
        painterFontSet_ = true;
    }
    const QFontMetricsF& metrics = jobMetrics();
    const QStringList lines = printedLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        // drawText places the baseline, while y_ is the top of the line, hence the ascent. With y_
        // at 1440 and 1.2 twips per pixel the baseline lies 1200 pixels down plus the ascent.
        const double baseline = y_ / tpp + metrics.ascent();
        // Only the first line starts at x_; the lines after a break start at the left edge.
        const double start = (i == 0 ? x_ : 0) / tpp;
        advanceWithTabs(metrics, lines[i], start, tpp, [&](const QString& part, double x) {
            painter_->drawText(QPointF(x, baseline), part);
        });
        y_ += metrics.lineSpacing() * tpp;
    }
    x_ = 0;
}

double QtPrinter::lineWidthTwips(const QString& line)
{
    if (paintDevice())
        return advanceWithTabs(jobMetrics(), line, 0, twipsPerDevicePixel(), nullptr) * twipsPerDevicePixel();
    // With no job open, the line is measured on a device whose unit is taken as one twip, so
    // measuring does not start a printout.
    const QFontMetricsF metrics(deviceFont(), twipMetricsDevice());
    return advanceWithTabs(metrics, line, 0, 1.0, nullptr);
}

double QtPrinter::textWidth(const QString& text)
{
    double widest = 0;
    QString t = text;
    t.remove(QLatin1Char('\r'));
    for (const QString& line : t.split(QLatin1Char('\n')))
        widest = std::max(widest, lineWidthTwips(line));
    return widest;
}

// Position and size are in twips; the picture is stretched to fill the rectangle, and the text
// position stays where it was.
void QtPrinter::paintPicture(const QImage& picture, double x, double y, double width, double height)
{
    beginJob();
    const double tpp = twipsPerDevicePixel();
    painter_->drawImage(QRectF(x / tpp, y / tpp, width / tpp, height / tpp), picture);
}

void QtPrinter::newPage()
{
    // As the first call of a job this leaves a blank page, since opening the job already starts
    // page one.
    beginJob();
    if (!paintDevice()->newPage())
        throw PrinterError(kErrPrinter, QStringLiteral("The printer could not start a new page."));
    x_ = 0;
    y_ = 0;
}

void QtPrinter::endDoc()
{
    if (!painter_) {
        x_ = 0;
        y_ = 0;
        return; // nothing printed: no page comes out
    }
    const bool toPrinter = outputFile_.isEmpty() && !outputDevice_;
    // Ending the painter is what hands the job over. The job is closed before any error is thrown,
    // so the next print starts afresh.
    const bool sent = painter_->end();
    closeJob();
    if (!sent)
        throw PrinterError(kErrPrinter, QStringLiteral("The print job could not be sent to the printer."));
    if (toPrinter) {
        // Read straight after the job ends and on the same thread, before another CUPS call can
        // replace the answer.
        const QString refusal = cupsRefusal();
        if (!refusal.isEmpty())
            throw PrinterError(kErrPrinter, QStringLiteral("The printer did not take the job: %1%2")
                                                .arg(refusal, refusal.endsWith(QLatin1Char('.')) ? QString()
                                                                                                 : QStringLiteral(".")));
    }
}

void QtPrinter::killDoc()
{
    if (painter_) {
        // The abort comes before the painter ends, because ending it would send the job off to the
        // printer.
        if (printer_)
            printer_->abort();
        painter_->end();
        // A file output abandoned half way is no printout at all.
        if (!outputFile_.isEmpty())
            QFile::remove(outputFile_);
    }
    closeJob();
}

} // namespace app
