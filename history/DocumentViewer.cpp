#include "history/DocumentViewer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <memory>

namespace history {

namespace {

const QString kPdf = QStringLiteral("application/pdf");

// The kind as the MIME database names it. Mail programs and phones give names of
// their own to JPEGs and TIFFs that the database does not know.
QString canonicalKind(const QString& mimeKind)
{
    QString kind = mimeKind.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (kind == QLatin1String("image/jpg") || kind == QLatin1String("image/pjpeg"))
        kind = QStringLiteral("image/jpeg");
    else if (kind == QLatin1String("image/tif"))
        kind = QStringLiteral("image/tiff");
    const QMimeType type = QMimeDatabase().mimeTypeForName(kind);
    return type.isValid() ? type.name() : kind;
}

bool isPdf(const QString& mimeKind)
{
    return canonicalKind(mimeKind) == kPdf;
}

QString pdfProblem(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("the PDF is locked with a password.");
    default:
        return QStringLiteral("it is not a PDF file, or the file is damaged.");
    }
}

// Loads a PDF from the bytes, which buffer (the caller's, living as long as the
// document) hands it; the problem when it cannot be read.
QString loadPdf(QPdfDocument& document, QBuffer& buffer)
{
    buffer.open(QIODevice::ReadOnly);
    document.load(&buffer);
    if (document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0)
        return QString();
    const QString problem = document.status() == QPdfDocument::Status::Ready
                                ? QStringLiteral("the PDF has no pages.")
                                : pdfProblem(document.error());
    document.close();
    return problem;
}

// The pages of a picture: one, or each of a TIFF's. Upright as the camera saw it
// when it says how it was held.
QList<QImage> readPictures(const QByteArray& bytes, QString* problem)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QList<QImage> pages;
    const bool tiff = reader.format() == "tiff";
    const int count = tiff ? std::max(1, reader.imageCount()) : 1;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage page = reader.read();
        if (page.isNull())
            break;
        pages.append(std::move(page));
    }
    if (pages.isEmpty() && problem)
        *problem = QStringLiteral("the picture is damaged, or of a kind this program does not read.");
    return pages;
}

// size scaled to fit within box, keeping its shape.
QSize fitted(QSizeF size, QSizeF box)
{
    if (size.isEmpty())
        return QSize();
    return size.scaled(box, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
}

// How far a PDF page is rendered for a printer: past 300 dots per inch a page takes
// hundreds of megabytes and prints no better, text and pictures alike.
constexpr int kMostPrintDpi = 300;

void printPictures(QPrinter& printer, const QList<QImage>& pages)
{
    const int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int last = printer.toPage() > 0 ? std::min<int>(printer.toPage(), int(pages.size())) - 1
                                          : int(pages.size()) - 1;
    QPainter painter(&printer);
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
        const QRect page(QPoint(0, 0), area.size());
        const QSize size = fitted(pages[i].size(), page.size());
        painter.drawImage(QRect(page.topLeft(), size), pages[i]);
    }
}

void printPdf(QPrinter& printer, QPdfDocument& document)
{
    const int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), document.pageCount()) - 1
                                          : document.pageCount() - 1;
    const int dpi = std::min(printer.resolution(), kMostPrintDpi);
    QPainter painter(&printer);
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        const QSize area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
        const QSize target = fitted(document.pagePointSize(i), area);
        const QSize rendered = fitted(document.pagePointSize(i) * dpi / 72.0, target);
        painter.drawImage(QRect(QPoint(0, 0), target), document.render(i, rendered));
    }
}

class DocumentWindow : public QMainWindow {
public:
    DocumentWindow(QWidget* parent, const QByteArray& bytes, const QString& mimeKind, const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int pageCount() const { return pdf_ ? pdf_->pageCount() : int(pictures_.size()); }
    void addActions();
    void showProblem(const QString& problem);
    void setZoom(double zoom);
    void fitWidth();
    void goTo(int page);
    void showPage();
    void print();
    double fitWidthZoom() const;

    QByteArray bytes_;
    QList<QImage> pictures_;
    QBuffer* buffer_ = nullptr;
    QPdfDocument* pdf_ = nullptr;
    QPdfView* pdfView_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* pageShown_ = nullptr;
    QLabel* zoomShown_ = nullptr;
    QToolBar* bar_ = nullptr;
    QList<QAction*> documentActions_;
    QAction* previous_ = nullptr;
    QAction* next_ = nullptr;
    int page_ = 0;
    int shownPage_ = -1;
    double zoom_ = 1;
    bool fitWidth_ = true;
};

constexpr double kZoomStep = 1.25;
constexpr double kLeastZoom = 0.1;
constexpr double kMostZoom = 8;

DocumentWindow::DocumentWindow(QWidget* parent, const QByteArray& bytes, const QString& mimeKind,
                               const QString& name)
    : QMainWindow(parent, Qt::Window), bytes_(bytes)
{
    setObjectName(QStringLiteral("FormDocumento"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name);
    addActions();

    QString problem;
    if (isPdf(mimeKind)) {
        // The document reads its bytes through the buffer as it goes: both live as long as the window.
        buffer_ = new QBuffer(&bytes_, this);
        pdf_ = new QPdfDocument(this);
        problem = loadPdf(*pdf_, *buffer_);
    } else if (canShowInProgram(mimeKind)) {
        pictures_ = readPictures(bytes_, &problem);
    } else {
        problem = QStringLiteral("this program does not show documents of the kind \"%1\".").arg(mimeKind);
    }

    const QRect screen = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    resize(std::min(900, screen.width() * 9 / 10), std::min(1000, screen.height() * 9 / 10));
    if (!problem.isEmpty()) {
        showProblem(problem);
        return;
    }
    if (pdf_) {
        pdfView_ = new QPdfView(this);
        pdfView_->setObjectName(QStringLiteral("VistaPDF"));
        pdfView_->setDocument(pdf_);
        pdfView_->setPageMode(QPdfView::PageMode::SinglePage);
        pdfView_->setZoomMode(QPdfView::ZoomMode::Custom);
        // The view renders on a thread of its own, which Qt PDF never frees. One page
        // shown at a time renders in milliseconds here just as well.
        for (auto* renderer : pdfView_->findChildren<QPdfPageRenderer*>())
            renderer->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
        setCentralWidget(pdfView_);
    } else {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("VistaImagen"));
        scroll_->setAlignment(Qt::AlignCenter);
        scroll_->setBackgroundRole(QPalette::Dark);
        picture_ = new QLabel;
        picture_->setObjectName(QStringLiteral("Imagen"));
        scroll_->setWidget(picture_);
        setCentralWidget(scroll_);
    }
    // A small picture is shown as it is, not blown up to the window's width.
    fitWidth_ = pdf_ || pictures_.front().width() > width() - 40;
    if (!fitWidth_)
        zoom_ = 1;
    showPage();
}

void DocumentWindow::addActions()
{
    QToolBar* bar = bar_ = addToolBar(QStringLiteral("Document"));
    bar->setObjectName(QStringLiteral("BarraDocumento"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto action = [&](const QString& objectName, const QString& text, QStyle::StandardPixmap icon,
                            const QList<QKeySequence>& keys, auto slot) {
        QAction* a = bar->addAction(text);
        a->setObjectName(objectName);
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(icon));
        a->setShortcuts(keys);
        if (!keys.isEmpty())
            a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(QLatin1String("...")),
                                                         keys.front().toString(QKeySequence::NativeText)));
        connect(a, &QAction::triggered, this, slot);
        documentActions_.append(a);
        return a;
    };
    action(QStringLiteral("cmdAcercar"), QStringLiteral("Zoom in"), QStyle::SP_CustomBase,
           {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { setZoom(zoom_ * kZoomStep); });
    action(QStringLiteral("cmdAlejar"), QStringLiteral("Zoom out"), QStyle::SP_CustomBase, {QKeySequence::ZoomOut},
           [this] { setZoom(zoom_ / kZoomStep); });
    action(QStringLiteral("cmdAjustarAncho"), QStringLiteral("Fit width"), QStyle::SP_CustomBase, {},
           [this] { fitWidth(); });
    action(QStringLiteral("cmdTamanoReal"), QStringLiteral("Actual size"), QStyle::SP_CustomBase,
           {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { setZoom(1); });
    zoomShown_ = new QLabel(bar);
    zoomShown_->setObjectName(QStringLiteral("lblZoom"));
    zoomShown_->setMinimumWidth(zoomShown_->fontMetrics().horizontalAdvance(QStringLiteral("0000%")));
    zoomShown_->setAlignment(Qt::AlignCenter);
    bar->addWidget(zoomShown_);
    bar->addSeparator();
    previous_ = action(QStringLiteral("cmdAnterior"), QStringLiteral("Previous page"), QStyle::SP_ArrowBack,
                       {QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, [this] { goTo(page_ - 1); });
    pageShown_ = new QLabel(bar);
    pageShown_->setObjectName(QStringLiteral("lblPagina"));
    pageShown_->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(pageShown_);
    next_ = action(QStringLiteral("cmdSiguiente"), QStringLiteral("Next page"), QStyle::SP_ArrowForward,
                   {QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, [this] { goTo(page_ + 1); });
    bar->addSeparator();
    action(QStringLiteral("cmdImprimir"), QStringLiteral("Print..."), QStyle::SP_CustomBase, {QKeySequence::Print},
           [this] { print(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void DocumentWindow::showProblem(const QString& problem)
{
    auto* message = new QLabel(QStringLiteral("This document cannot be shown: %1").arg(problem), this);
    message->setObjectName(QStringLiteral("lblMensaje"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setMargin(24);
    setCentralWidget(message);
    // Nothing to zoom, turn or print: the message alone. Ctrl+P and the rest stay dead too.
    for (QAction* a : std::as_const(documentActions_))
        a->setEnabled(false);
    bar_->hide();
    resize(520, 200);
}

double DocumentWindow::fitWidthZoom() const
{
    if (pdfView_) {
        const QMargins margins = pdfView_->documentMargins();
        const double available = pdfView_->width() - margins.left() - margins.right()
                                 - pdfView_->verticalScrollBar()->sizeHint().width() - 2 * pdfView_->frameWidth();
        // QPdfView draws a point at the screen's logical dots per inch, times the zoom.
        const double pageWidth = pdf_->pagePointSize(page_).width() * pdfView_->logicalDpiX() / 72.0;
        return pageWidth > 0 ? available / pageWidth : 1;
    }
    const double available = scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width()
                             - 2 * scroll_->frameWidth();
    return available / std::max(1, pictures_[page_].width());
}

void DocumentWindow::setZoom(double zoom)
{
    fitWidth_ = false;
    zoom_ = std::clamp(zoom, kLeastZoom, kMostZoom);
    showPage();
}

void DocumentWindow::fitWidth()
{
    fitWidth_ = true;
    showPage();
}

void DocumentWindow::goTo(int page)
{
    page_ = std::clamp(page, 0, pageCount() - 1);
    showPage();
}

void DocumentWindow::showPage()
{
    if (!pdfView_ && !picture_)
        return;
    if (fitWidth_)
        zoom_ = std::clamp(fitWidthZoom(), kLeastZoom, kMostZoom);
    if (pdfView_) {
        pdfView_->setZoomFactor(zoom_);
        if (pdfView_->pageNavigator()->currentPage() != page_)
            pdfView_->pageNavigator()->jump(page_, QPointF(), zoom_);
    } else {
        const QImage& page = pictures_[page_];
        const QSize size = (QSizeF(page.size()) * zoom_).toSize().expandedTo(QSize(1, 1));
        // A camera's picture takes a tenth of a second to scale: not again for a window
        // made only taller, nor for the same page at the same size.
        if (shownPage_ != page_ || picture_->pixmap().size() != size) {
            picture_->setPixmap(QPixmap::fromImage(
                size == page.size() ? page : page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
            picture_->resize(size);
            shownPage_ = page_;
        }
    }
    zoomShown_->setText(QStringLiteral("%1%").arg(std::lround(zoom_ * 100)));
    pageShown_->setText(QStringLiteral("Page %1 of %2").arg(page_ + 1).arg(pageCount()));
    previous_->setEnabled(page_ > 0);
    next_->setEnabled(page_ + 1 < pageCount());
}

void DocumentWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (fitWidth_)
        showPage();
}

void DocumentWindow::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print %1").arg(windowTitle()));
    dialog.setMinMax(1, pageCount());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pageCount() > 1);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printer.printRange() != QPrinter::PageRange)
        printer.setFromTo(0, 0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (pdf_)
        printPdf(printer, *pdf_);
    else
        printPictures(printer, pictures_);
    QApplication::restoreOverrideCursor();
}

// Whether any pixel shows what lies behind: a rendered PDF page has an alpha
// channel, but its paper is opaque.
bool hasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return true;
    }
    return false;
}

} // namespace

bool canShowInProgram(const QString& mimeKind)
{
    const auto readable = [] {
        QSet<QString> kinds;
        for (const QByteArray& picture : QImageReader::supportedMimeTypes())
            kinds.insert(canonicalKind(QString::fromLatin1(picture)));
        return kinds;
    };
    const QString kind = canonicalKind(mimeKind);
    if (kind == kPdf)
        return true;
    // Asked for every document of a list: the plugins are looked at once, but only
    // once the application is there to find them.
    if (!QCoreApplication::instance())
        return readable().contains(kind);
    static const QSet<QString> pictures = readable();
    return pictures.contains(kind);
}

void showDocument(QWidget* parent, const QByteArray& bytes, const QString& mimeKind, const QString& name)
{
    auto* window = new DocumentWindow(parent, bytes, mimeKind, name);
    window->show();
    window->raise();
    window->activateWindow();
}

bool printDocument(QPrinter& printer, const QByteArray& bytes, const QString& mimeKind)
{
    if (isPdf(mimeKind)) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        QPdfDocument document;
        if (!loadPdf(document, buffer).isEmpty())
            return false;
        printPdf(printer, document);
        return true;
    }
    if (!canShowInProgram(mimeKind))
        return false;
    const QList<QImage> pages = readPictures(bytes, nullptr);
    if (pages.isEmpty())
        return false;
    printPictures(printer, pages);
    return true;
}

QImage documentThumbnail(const QByteArray& bytes, const QString& mimeKind, int side)
{
    if (side <= 0)
        return QImage();
    const QSize box(side, side);
    if (isPdf(mimeKind)) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        QPdfDocument document;
        if (!loadPdf(document, buffer).isEmpty())
            return QImage();
        // Rendered straight at the thumbnail's size: a page drawn whole and then shrunk
        // costs a hundred times more. The page comes without its paper, which is white.
        const QImage page = document.render(0, fitted(document.pagePointSize(0), box));
        QImage paper(page.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter(&paper).drawImage(0, 0, page);
        return paper;
    }
    if (!canShowInProgram(mimeKind))
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // The reader shrinks as it decodes (a JPEG by eighths, straight from its blocks),
    // which spares decoding a camera's twelve million pixels in full. Its size is
    // before the turn the camera asks for, which a square box does not mind.
    const bool shrink = stored.isValid() && (stored.width() > side || stored.height() > side);
    if (shrink)
        reader.setScaledSize(fitted(stored, box));
    QImage picture = reader.read();
    if (picture.isNull())
        return QImage();
    if (picture.width() > side || picture.height() > side || !shrink)
        picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QByteArray thumbnailBytes(const QImage& thumbnail)
{
    if (thumbnail.isNull())
        return QByteArray();
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.save(&buffer, "PNG");
    }
    if (hasTransparency(thumbnail))
        return png;
    // A photograph's thumbnail is a third of the size as a JPEG; a page of text is
    // smaller and sharper as a PNG.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        thumbnail.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 80);
    }
    return jpeg.size() < png.size() ? jpeg : png;
}

} // namespace history
