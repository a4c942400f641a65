/*
 * Turns pages from a scanner into the bytes, kind and name of one document. scanDocument lists the
 * scanners first and opens ScanDialog only when there is at least one. Inside the dialog each scan
 * adds an image to pages_ and a thumbnail row to list_, and the two must stay in step. Nothing is
 * encoded until the user accepts; documentOf then picks the file format from the number of pages
 * and their pixel format. The scanner last used is kept in the program settings between runs.
 */
#include "history/ScanDialog.h"

#include "app/Progress.h"
#include "app/Scanner.h"
#include "app/Services.h"
#include "store/core/StoreError.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <exception>
#include <stop_token>
#include <vector>

namespace history {

namespace {

const QString kDeviceKey = QStringLiteral("scanner/device");
constexpr int kResolutions[] = {75, 150, 200, 300, 600};
constexpr int kPreviewSide = 96;
constexpr int kJpegQuality = 90;

QSettings programSettings()
{
    // QSettings cannot be copied; returning it by value works because the temporary is built
    // directly in the caller.
    return QSettings(QStringLiteral("Tavolmera"), QStringLiteral("Tavolmera"));
}

// Tied to a scope so that the cursor is also restored when a scanner call throws. Qt keeps
// override cursors on a stack, so a copy would pop one that it never pushed.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

int dpiOf(const QImage& page)
{
    // The image stores dots per metre and an inch is 0.0254 m: 11811 gives 299.9994, rounded to
    // 300. A result of 0 becomes 200, so pdfOf can divide by it.
    const int dpi = int(std::lround(page.dotsPerMeterX() * 0.0254));
    return dpi > 0 ? dpi : 200;
}

QByteArray encoded(const QImage& page, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, format, quality);
    return bytes;
}

// Each page at the size it has on the glass, from the top left corner of an A4
// sheet, made smaller only where it would not fit.
QByteArray pdfOf(const std::vector<QImage>& pages, const QString& title)
{
    // The finest page sets the resolution of the whole PDF, and coarser pages are scaled up to it.
    int dpi = 0;
    for (const QImage& page : pages)
        dpi = std::max(dpi, dpiOf(page));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Painter and writer live in an inner block: the painter goes first and ends the PDF, so
        // its closing part is already in bytes when they are returned.
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(app::kProgramTitle);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(dpi);
        QPainter painter(&writer);
        for (size_t i = 0; i < pages.size(); ++i) {
            // The writer starts out with its first page open; a call before page 0 would leave a
            // blank sheet in front.
            if (i > 0)
                writer.newPage();
            const QRect sheet = writer.pageLayout().paintRectPixels(dpi);
            // Pixels of this page turned into pixels of the sheet: 600 x 900 at 150 dpi, in a 300
            // dpi document, becomes 1200 x 1800, still 4 by 6 inches.
            QSizeF size = QSizeF(pages[i].size()) * (double(dpi) / dpiOf(pages[i]));
            if (size.width() > sheet.width() || size.height() > sheet.height())
                size.scale(sheet.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(QPointF(0, 0), size), pages[i]);
        }
    }
    return bytes;
}

// Needs at least one page, since front() on an empty vector is undefined; scanDocument checks this
// before calling.
ScannedDocument documentOf(const std::vector<QImage>& pages, const QDateTime& when)
{
    const QString stem = QStringLiteral("Scan %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH.mm")));
    if (pages.size() > 1)
        return {pdfOf(pages, stem), QStringLiteral("application/pdf"), stem + QStringLiteral(".pdf")};
    const QImage& page = pages.front();
    // Text on paper keeps its edges sharp in a PNG; a photograph in colour is a tenth
    // of the size as a JPEG. What the user asked for decides, not what the paper
    // happened to hold.
    const QImage::Format format = page.format();
    // The test is on how the image is stored, so a format not named here, Indexed8 included, goes
    // on to JPEG.
    if (format == QImage::Format_Mono || format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16)
        return {encoded(page, "PNG"), QStringLiteral("image/png"), stem + QStringLiteral(".png")};
    return {encoded(page, "JPEG", kJpegQuality), QStringLiteral("image/jpeg"), stem + QStringLiteral(".jpg")};
}

class ScanDialog : public QDialog {
public:
    ScanDialog(QWidget* parent, const std::vector<app::ScannerDevice>& devices);
    const std::vector<QImage>& pages() const { return pages_; }

private:
    void showModes();
    void scanPage();
    void removePage();
    void pagesChanged();
    void remember();

    QComboBox* device_;
    QComboBox* resolution_;
    QComboBox* mode_;
    QPushButton* scan_;
    QPushButton* remove_;
    QListWidget* list_;
    QPushButton* ok_;
    // pages_[i] is the full image behind row i of list_.
    std::vector<QImage> pages_;
};

ScanDialog::ScanDialog(QWidget* parent, const std::vector<app::ScannerDevice>& devices) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEscanear"));
    setWindowTitle(QStringLiteral("Scan"));
    setModal(true);

    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("cboEscaner"));
    const QString remembered = programSettings().value(kDeviceKey).toString();
    for (const app::ScannerDevice& device : devices) {
        // With vendor and model both empty this is a single space, which trimmed() reduces to
        // nothing, and the device name alone is shown.
        const QString known = QStringLiteral("%1 %2").arg(device.vendor, device.model).trimmed();
        device_->addItem(known.isEmpty() ? device.name : QStringLiteral("%1 (%2)").arg(known, device.name),
                         device.name);
        // The item's data, not its label, identifies the device. When the remembered one is not
        // connected, the first in the list stays chosen.
        if (device.name == remembered)
            device_->setCurrentIndex(device_->count() - 1);
    }
    resolution_ = new QComboBox(this);
    resolution_->setObjectName(QStringLiteral("cboResolucion"));
    for (int dpi : kResolutions)
        resolution_->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    // The default resolution has to be one of kResolutions: findData gives -1 for another value
    // and the box would show no choice.
    resolution_->setCurrentIndex(resolution_->findData(app::ScanSettings().resolution));
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("cboModo"));

    scan_ = new QPushButton(QStringLiteral("&Scan page"), this);
    scan_->setObjectName(QStringLiteral("cmdEscanear"));
    remove_ = new QPushButton(QStringLiteral("&Remove page"), this);
    remove_->setObjectName(QStringLiteral("cmdQuitarPagina"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ListaPaginas"));
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(kPreviewSide, kPreviewSide));
    list_->setGridSize(QSize(kPreviewSide + 24, kPreviewSide + 32));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setMinimumSize(4 * (kPreviewSide + 24) + 8, kPreviewSide + 48);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("cmdAceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancelar"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Sc&anner:"), device_);
    form->addRow(QStringLiteral("Reso&lution:"), resolution_);
    form->addRow(QStringLiteral("&Mode:"), mode_);
    auto* pageButtons = new QHBoxLayout;
    pageButtons->addWidget(scan_);
    pageButtons->addWidget(remove_);
    pageButtons->addStretch();
    auto* pagesLabel = new QLabel(QStringLiteral("&Pages scanned:"), this);
    pagesLabel->setBuddy(list_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(pageButtons);
    layout->addWidget(pagesLabel);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);

    // Connected only after the boxes are filled, so choosing the remembered device above does not
    // query its modes; the showModes() call below does that once.
    connect(device_, &QComboBox::currentIndexChanged, this, [this] { showModes(); });
    connect(scan_, &QPushButton::clicked, this, [this] { scanPage(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removePage(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this] { pagesChanged(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        remember();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showModes();
    pagesChanged();
    scan_->setDefault(true);
    scan_->setFocus();
}

void ScanDialog::showModes()
{
    // Read before clear() empties the box. On the first call it is empty, and the default mode is
    // looked for instead.
    const QString wanted = mode_->currentText();
    QStringList modes;
    try {
        WaitCursor wait;
        modes = app::scanner().modes(device_->currentData().toString());
    } catch (const store::StoreError&) {
        // A scanner that cannot be opened now says why when the user scans with it.
        modes = {QStringLiteral("Color"), QStringLiteral("Gray"), QStringLiteral("Lineart")};
    }
    mode_->clear();
    mode_->addItems(modes);
    // A mode chosen for the previous scanner survives if the new one has it under the same name;
    // otherwise the first mode is taken.
    const int keep = mode_->findText(wanted.isEmpty() ? app::ScanSettings().mode : wanted);
    mode_->setCurrentIndex(keep >= 0 ? keep : 0);
}

void ScanDialog::remember()
{
    programSettings().setValue(kDeviceKey, device_->currentData().toString());
}

// The scan runs on a thread of its own: this one keeps the dialog painted and, after
// half a second, shows how far the page has come with Cancel, as a printout does.
void ScanDialog::scanPage()
{
    // Copied out of the widgets here, because the worker thread must not touch them.
    const app::ScanSettings settings{device_->currentData().toString(), resolution_->currentData().toInt(),
                                     mode_->currentText()};
    constexpr int kSteps = 1000;
    app::Progress progress(QStringLiteral("Scanning a page..."), kSteps);
    std::stop_source stop;
    // Written by the worker while this thread reads it, hence atomic.
    std::atomic<int> reached{0};
    const store::JobControl job{stop.get_token(), [&reached](qint64 done, qint64 total) {
                                    // Scaled to kSteps in 64 bits: 1,500,000 of 3,000,000 bytes
                                    // gives 500. An unknown total leaves the last value standing.
                                    if (total > 0)
                                        reached = int(std::clamp<qint64>(done, 0, total) * kSteps / total);
                                }};
    // page and failure need no lock: the worker writes them, and this thread reads them only after
    // wait() has reported its end.
    QImage page;
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // An exception leaving the thread's function would end the program, so it is carried over
        // to this thread.
        try {
            page = app::scanner().scanPage(settings, job);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // Keeps a second scan from being started while the loop below is running.
    scan_->setEnabled(false);
    thread->start();
    // wait() returns false at each timeout, which is when progress is advanced. Cancel only
    // requests a stop; the loop goes on until the worker has really ended, as it holds references
    // to these locals.
    while (!thread->wait(QDeadlineTimer(app::Progress::kEventsEveryMs / 2)))
        if (!progress.advance(reached) && !stop.stop_requested())
            stop.request_stop();
    scan_->setEnabled(true);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const store::StoreError& error) {
            app::MsgBox(error.message(), app::kStyleCritical);
            return;
        }
    }
    // A page that arrived complete although Cancel was pressed is dropped as well.
    if (page.isNull() || stop.stop_requested())
        return;
    // The scanner has delivered a page, so it is remembered even if the dialog is cancelled later.
    remember();
    // Made before the move below, which leaves page without its image.
    QImage preview = page.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Stored before its row is added: selecting the row runs pagesChanged(), which looks at pages_
    // to enable OK.
    pages_.push_back(std::move(page));
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(preview)), QString(), list_);
    list_->setCurrentItem(item);
    pagesChanged();
}

void ScanDialog::removePage()
{
    const int row = list_->currentRow();
    if (row < 0)
        return;
    // takeItem() hands the item over to the caller, who must delete it.
    delete list_->takeItem(row);
    pages_.erase(pages_.begin() + row);
    // Needed after the erase: a call triggered by takeItem() would still count the removed page
    // and leave OK enabled when it was the last.
    pagesChanged();
}

void ScanDialog::pagesChanged()
{
    // Renumbered from the top each time: with page 2 of 3 removed, the old Page 3 becomes Page 2.
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setText(QStringLiteral("Page %1").arg(i + 1));
    remove_->setEnabled(list_->currentRow() >= 0);
    ok_->setEnabled(!pages_.empty());
}

} // namespace

std::optional<ScannedDocument> scanDocument(QWidget* parent)
{
    std::vector<app::ScannerDevice> devices;
    try {
        // Ends with the try block, so the normal cursor is back before a message box appears.
        WaitCursor wait;
        app::runInBackground([&] { devices = app::scanner().devices(); });
    } catch (const store::StoreError& error) {
        app::MsgBox(error.message(), app::kStyleCritical);
        return std::nullopt;
    }
    if (devices.empty()) {
        app::MsgBox(QStringLiteral("No scanner was found. Check that it is plugged in and switched on."));
        return std::nullopt;
    }
    ScanDialog dialog(parent, devices);
    if (dialog.exec() != QDialog::Accepted || dialog.pages().empty())
        return std::nullopt;
    // The clock is read once the dialog has closed, so the name carries that moment.
    return documentOf(dialog.pages(), app::services().clock().now());
}

} // namespace history
