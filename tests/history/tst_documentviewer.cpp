// The documents kept with a history as the user sees them: a picture, the pages of
// a TIFF and of a PDF in the viewer's window, its zoom and the way from page to page,
// what it says of a document it cannot read; their thumbnails; their printout.
#include "history/DocumentViewer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

namespace {

// The picture as the bytes of a file in the format named. A quality of -1 leaves the choice to the
// format's own default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture of one colour, whose middle pixel is enough to tell which one is shown.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A TIFF of gray pages one after another, as a scanner's software writes a letter of
// several sheets (Qt writes only one page a file): uncompressed, one strip a page.
QByteArray tiffOfPages(const QList<QImage>& pages)
{
    // The length is given because the text contains zero bytes, at the first of which it would
    // otherwise end. The last four are the offset of the first directory, filled in below.
    QByteArray bytes("II*\0\0\0\0\0", 8);
    qsizetype linkAt = 4; // where the offset of the next page's directory goes
    for (const QImage& page : pages) {
        // One byte a pixel, which is what the directory's entries say of the strip.
        const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
        // Taken before the pixels are added, so it is the place where this page's strip begins: 8
        // for the first page, just after the header.
        const auto stripAt = quint32(bytes.size());
        // Row by row, because QImage pads each row to a multiple of four bytes. A row 150 pixels
        // wide takes 152 bytes in memory and must take 150 in the file.
        for (int y = 0; y < gray.height(); ++y)
            bytes.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
        // A directory has to begin at an even offset, so an odd strip is followed by one byte of
        // filling.
        if (bytes.size() % 2)
            bytes.append('\0');
        const auto directoryAt = quint32(bytes.size());
        // Closes the link left open by the header or by the page before. With a first page of 200
        // x 100 the strip fills bytes 8 to 20007, so 20008 is written at offset 4.
        qToLittleEndian(directoryAt, bytes.data() + linkAt);
        // The entries have to stand in ascending order of their tags. The strip covers the whole
        // page, so its rows are the page's height and its length is width times height.
        const QList<std::pair<quint16, quint32>> entries = {
            {256, quint32(gray.width())}, {257, quint32(gray.height())}, {258, 8}, {259, 1}, {262, 1},
            {273, stripAt}, {277, 1}, {278, quint32(gray.height())}, {279, quint32(gray.width() * gray.height())}};
        // Two bytes for the number of entries, twelve for each and four for the link to the next
        // directory: 114 for nine entries. The filling with zeros matters, as a link of zero marks
        // the last page.
        QByteArray directory(2 + entries.size() * 12 + 4, '\0');
        qToLittleEndian(quint16(entries.size()), directory.data());
        for (int i = 0; i < entries.size(); ++i) {
            char* entry = directory.data() + 2 + i * 12;
            // The sizes and offsets 256, 257, 273 and 279 are written as 32-bit values and the
            // rest as 16-bit. The height is also written as tag 278, so it has to stay below
            // 65536.
            const bool shortValue = entries[i].first != 273 && entries[i].first != 279
                                    && entries[i].first != 256 && entries[i].first != 257;
            qToLittleEndian(entries[i].first, entry);
            qToLittleEndian(quint16(shortValue ? 3 : 4), entry + 2); // SHORT or LONG
            // Each entry holds a single value, so the value fits into the entry itself and needs
            // no offset to elsewhere.
            qToLittleEndian(quint32(1), entry + 4);
            // A 16-bit value goes into the first two bytes of the four-byte field. The other two
            // keep the zeros they were made with.
            if (shortValue)
                qToLittleEndian(quint16(entries[i].second), entry + 8);
            else
                qToLittleEndian(entries[i].second, entry + 8);
        }
        bytes.append(directory);
        // The last four bytes of this directory. The next page writes its own offset there; if
        // there is none, the zero stays and ends the chain.
        linkAt = bytes.size() - 4;
    }
    return bytes;
}

// A PDF of A4 pages, each filled with its colour but for a white band at the foot.
QByteArray pdfOfPages(const QList<QColor>& colours)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the writer's width and height are those of the whole sheet, so the colour
    // reaches the edges.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots to the inch one unit is one point, and an A4 page is about 595 x 842 units.
    writer.setResolution(72);
    // Begun after the page has been set up, so that the first page already has that size and
    // resolution.
    QPainter painter(&writer);
    for (int i = 0; i < colours.size(); ++i) {
        // The painter starts on a first page, so a new one is asked for just before the second and
        // those after it.
        if (i > 0)
            writer.newPage();
        const QRect page(0, 0, writer.width(), writer.height());
        // The bottom edge is raised by a quarter of the height. Of 842 units the colour covers
        // about the upper 632, and the rest stays white for the page's number.
        painter.fillRect(page.adjusted(0, 0, 0, -page.height() / 4), colours[i]);
        painter.drawText(page.adjusted(0, page.height() * 3 / 4, 0, 0), Qt::AlignCenter,
                         QStringLiteral("Page %1").arg(i + 1));
    }
    // Ending the painter completes the PDF. It is done by hand because the bytes are returned
    // before the painter and the writer are destroyed.
    painter.end();
    return bytes;
}

// Any two of these differ by well over 16 in some channel, the limit near() uses, so a page can be
// told by its colour alone.
const QList<QColor> kPdfColours = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200)};

QMainWindow* shownDocument()
{
    // Just visible windows count, since one that is closed may still be waiting to be deleted. The
    // result is null if none is shown, which the tests check first.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("FormDocumento") && widget->isVisible())
            return qobject_cast<QMainWindow*>(widget);
    return nullptr;
}

QAction* action(QWidget* window, const char* name)
{
    // The commands are found by their object names, whether or not the window shows them as
    // buttons.
    return window->findChild<QAction*>(QLatin1String(name));
}

QString shown(QWidget* window, const char* label)
{
    auto* found = window->findChild<QLabel*>(QLatin1String(label));
    // A missing label gives a text such as "(no lblZoom)", so a failed comparison names the label
    // in place of a crash.
    return found ? found->text() : QStringLiteral("(no %1)").arg(QLatin1String(label));
}

// The size the picture is shown at.
QSize pictureShown(QWidget* window)
{
    auto* picture = window->findChild<QLabel*>(QStringLiteral("Imagen"));
    // With no picture shown the size is an invalid one, which equals none of the sizes the tests
    // expect.
    return picture && !picture->pixmap().isNull() ? picture->pixmap().size() : QSize();
}

QColor pictureColourShown(QWidget* window)
{
    auto* picture = window->findChild<QLabel*>(QStringLiteral("Imagen"));
    // An invalid colour when there is no picture. Its channels read as zero, like black, so the
    // tests check the size or the page's label before they look at the colour.
    if (!picture || picture->pixmap().isNull())
        return QColor();
    const QImage shown = picture->pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// The colour in the middle of the upper half of the PDF view: the page's own colour
// once the page shown has been drawn.
QColor pdfColourShown(QWidget* window)
{
    auto* view = window->findChild<QPdfView*>();
    if (!view)
        return QColor();
    // Takes what the view has drawn so far. The pages are drawn in the background, so callers have
    // to ask again until the colour is right.
    const QImage grabbed = view->viewport()->grab().toImage();
    return grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 4);
}

bool near(QColor a, QColor b)
{
    // Each channel may be off by up to 15, which allows for JPEG and for smoothing: 200 and 185
    // are near, 200 and 184 are not.
    return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16
           && std::abs(a.blue() - b.blue()) < 16;
}

QColor meanColour(const QImage& image, QRect part)
{
    // The part has to lie inside the picture and not be empty, as its number of pixels divides the
    // sums below.
    qint64 red = 0, green = 0, blue = 0;
    // A QRect's bottom and right are its last row and column, hence the comparison with <=. A part
    // 16 high starting at row 16 ends at row 31.
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red();
            green += c.green();
            blue += c.blue();
        }
    // Multiplied as 64-bit numbers, like the sums, so that a large part cannot overflow.
    const qint64 n = qint64(part.width()) * part.height();
    return QColor(int(red / n), int(green / n), int(blue / n));
}

} // namespace

// Each test hands bytes and their kind to the functions of the viewer, then looks at the result:
// the window found by its object name, a thumbnail, or a printout read back as a PDF. The bytes
// are made by the helpers above, so no sample files are needed. A slot ending in _data gives the
// rows for the test of the same name, whose QFETCH names and types have to match the columns.
class TestDocumentViewer : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("FormDocumento"))
                widget->close();
        // A PDF view's page renderer ends its thread and leaves its worker to be
        // deleted after: the window goes first, then what it left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lets the renderer's thread come to its end and post the deletion of its worker, which
        // the second round then carries out.
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void kindsShownInTheProgram_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inProgram");
        QTest::newRow("PDF") << "application/pdf" << true;
        QTest::newRow("PNG") << "image/png" << true;
        QTest::newRow("JPEG") << "image/jpeg" << true;
        QTest::newRow("JPEG, as some mail names it") << "image/jpg" << true;
        QTest::newRow("TIFF") << "image/tiff" << true;
        // Media types do not depend on upper or lower case, so this has to count as a PDF.
        QTest::newRow("written in capitals") << "Application/PDF" << true;
        QTest::newRow("Word") << "application/msword" << false;
        QTest::newRow("text") << "text/plain" << false;
        QTest::newRow("nothing said") << "" << false;
    }

    void kindsShownInTheProgram()
    {
        QFETCH(QString, kind);
        QFETCH(bool, inProgram);
        // The kind alone decides; no bytes are passed here.
        QCOMPARE(history::canShowInProgram(kind), inProgram);
    }

    void showsAPicture()
    {
        QImage picture = filled(QSize(300, 200), Qt::white);
        // The painter is a temporary and ends with this statement, so the picture is finished
        // before it is encoded on the next line.
        QPainter(&picture).fillRect(0, 0, 150, 100, Qt::red);
        history::showDocument(nullptr, encoded(picture, "PNG"), QStringLiteral("image/png"),
                              QStringLiteral("Ecografía.png"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Ecografía.png"));
        // The viewer must not block the program: the user can leave it open and go on working with
        // the history.
        QVERIFY(!window->isModal());
        // A picture smaller than the window is shown as it is.
        QCOMPARE(pictureShown(window), QSize(300, 200));
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("100%"));
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 1 of 1"));
        // A single page is both the first and the last, so neither way is open.
        QVERIFY(!action(window, "cmdAnterior")->isEnabled());
        QVERIFY(!action(window, "cmdSiguiente")->isEnabled());
    }

    void zoomOfAPicture()
    {
        history::showDocument(nullptr, encoded(filled(QSize(400, 300), Qt::darkCyan), "PNG"),
                              QStringLiteral("image/png"), QStringLiteral("a.png"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        // The window has to be on the screen before keys are sent to it and its size is relied on.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(pictureShown(window), QSize(400, 300));

        // One step in goes from 100% to 125%: 400 x 300 becomes 500 x 375.
        QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("125%"));
        QCOMPARE(pictureShown(window), QSize(500, 375));
        // Two steps out, first back to 100% and then to 80%, which makes 320 x 240. The steps are
        // not even ones of 25%.
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("80%"));
        QCOMPARE(pictureShown(window), QSize(320, 240));
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(pictureShown(window), QSize(400, 300));

        // Fit width: as wide as the window has room for, no wider, the shape kept.
        action(window, "cmdAjustarAncho")->trigger();
        auto* area = window->findChild<QScrollArea*>();
        // The size after fitting, kept to compare with the one after the window has been widened.
        const QSize fitted = pictureShown(window);
        QVERIFY2(fitted.width() > 400 && fitted.width() <= area->viewport()->width(),
                 qPrintable(QStringLiteral("%1 in %2").arg(fitted.width()).arg(area->viewport()->width())));
        // 400 x 300 is four to three, so the height has to be three quarters of the width; one
        // pixel is allowed for rounding.
        QVERIFY(std::abs(fitted.height() - fitted.width() * 3 / 4) <= 1);
        // and it follows the window's width.
        window->resize(window->width() + 100, window->height());
        // The new size reaches the viewer through events, so the wider picture is waited for.
        QTRY_VERIFY(pictureShown(window).width() > fitted.width());
    }

    void pagesOfATiff()
    {
        // The last two pages of one size, told apart by their gray.
        const QByteArray tiff = tiffOfPages({filled(QSize(200, 100), Qt::black), filled(QSize(100, 200), Qt::white),
                                             filled(QSize(100, 200), Qt::gray)});
        history::showDocument(nullptr, tiff, QStringLiteral("image/tiff"), QStringLiteral("Informe.tif"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        // The keys below are shortcuts of the window, which need it to be the active one.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 1 of 3"));
        // The first page lies on its side and the second stands upright, so the size shows that
        // each page is drawn at its own measures.
        QCOMPARE(pictureShown(window), QSize(200, 100));
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 2 of 3"));
        QCOMPARE(pictureShown(window), QSize(100, 200));
        QVERIFY(near(pictureColourShown(window), Qt::white));
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 3 of 3"));
        // The size is the same as on the page before, so the gray is what proves that the picture
        // changed along with the label.
        QVERIFY(near(pictureColourShown(window), Qt::gray));
        QVERIFY(!action(window, "cmdSiguiente")->isEnabled());
        // Two steps back by the command, where the way forward was by key; both have to move
        // through the same pages.
        action(window, "cmdAnterior")->trigger();
        action(window, "cmdAnterior")->trigger();
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 1 of 3"));
        QVERIFY(near(pictureColourShown(window), Qt::black));
    }

    void pagesOfAPdf()
    {
        history::showDocument(nullptr, pdfOfPages(kPdfColours), QStringLiteral("application/pdf"),
                              QStringLiteral("Análisis.pdf"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Análisis.pdf"));
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 1 of 3"));
        // The label is right at once but the page is drawn in the background, so its colour is
        // waited for, here and after each change of page.
        QTRY_VERIFY(near(pdfColourShown(window), kPdfColours[0]));
        QVERIFY(!action(window, "cmdAnterior")->isEnabled());

        action(window, "cmdSiguiente")->trigger();
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 2 of 3"));
        QTRY_VERIFY(near(pdfColourShown(window), kPdfColours[1]));
        // The key and the command are used in turn, and each has to go on from where the other
        // left off.
        QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 3 of 3"));
        QTRY_VERIFY(near(pdfColourShown(window), kPdfColours[2]));
        QVERIFY(!action(window, "cmdSiguiente")->isEnabled());
        QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 2 of 3"));
    }

    void zoomOfAPdf()
    {
        history::showDocument(nullptr, pdfOfPages(kPdfColours), QStringLiteral("application/pdf"),
                              QStringLiteral("a.pdf"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The view's own factor is read as well as the label, so the two are checked to agree.
        auto* view = window->findChild<QPdfView*>();
        QVERIFY(view);
        // At first as wide as the window: no page wider than the view, none much narrower.
        const qreal fitted = view->zoomFactor();
        // An A4 page is 595 points wide. On a screen of 96 dots to the inch that is 595 x 96 / 72,
        // about 793 pixels at a factor of 1.
        const double pageWidth = 595 * view->logicalDpiX() / 72.0;
        QVERIFY(pageWidth * fitted <= view->viewport()->width());
        // At least nine tenths of the view, which leaves room for margins beside the page.
        QVERIFY(pageWidth * fitted > view->viewport()->width() * 0.9);

        // Ctrl+0 leaves the fitted width for the real size. The steps that follow start from a
        // known 100% and not from a factor that depends on the window.
        QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("100%"));
        QCOMPARE(view->zoomFactor(), 1.0);
        QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("125%"));
        QCOMPARE(view->zoomFactor(), 1.25);
        // Two steps from 125%, through 100% to 80%, as with a picture.
        action(window, "cmdAlejar")->trigger();
        action(window, "cmdAlejar")->trigger();
        QCOMPARE(shown(window, "lblZoom"), QStringLiteral("80%"));
        // The zoom stays as the user set it from page to page.
        action(window, "cmdSiguiente")->trigger();
        QCOMPARE(view->zoomFactor(), 0.8);
    }

    void cannotBeShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QByteArray png = encoded(filled(QSize(10, 10), Qt::red), "PNG");
        // It begins as a PDF does, so a look at the first bytes is not enough to find out that it
        // cannot be read.
        QTest::newRow("PDF that is not one") << QByteArray("%PDF-1.4 but then nothing") << "application/pdf"
                                             << "This document cannot be shown: it is not a PDF file, or the file "
                                                "is damaged.";
        QTest::newRow("empty PDF") << QByteArray() << "application/pdf"
                                   << "This document cannot be shown: it is not a PDF file, or the file is damaged.";
        // Half of a good PNG, which must be reported as damaged and not shown in part.
        QTest::newRow("picture cut short") << png.left(png.size() / 2) << "image/png"
                                           << "This document cannot be shown: the picture is damaged, or of a kind "
                                              "this program does not read.";
        // The bytes are a good picture, but the kind given is one the program does not show. The
        // kind decides, and the message names it.
        QTest::newRow("kind the program does not show") << png << "application/msword"
                                                        << "This document cannot be shown: this program does not "
                                                           "show documents of the kind \"application/msword\".";
    }

    void cannotBeShown()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        history::showDocument(nullptr, bytes, kind, QStringLiteral("Carta"));
        QMainWindow* window = shownDocument();
        // The window comes up even when the document cannot be read, with the message in the place
        // of the document.
        QVERIFY(window);
        QCOMPARE(shown(window, "lblMensaje"), message);
        // With nothing to show there is nothing to print or to enlarge, so those commands are
        // greyed.
        QVERIFY(!action(window, "cmdImprimir")->isEnabled());
        QVERIFY(!action(window, "cmdAcercar")->isEnabled());
    }

    void escapeClosesAndDeletes()
    {
        history::showDocument(nullptr, encoded(filled(QSize(50, 50), Qt::red), "PNG"), QStringLiteral("image/png"),
                              QStringLiteral("a.png"));
        // A QPointer turns null when its window is destroyed, which is how the last check can tell
        // deletion from mere closing.
        QPointer<QMainWindow> window = shownDocument();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        // The window is deleted through a posted event. No event loop runs between these lines, so
        // the event is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }

    void thumbnails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        // The longer side becomes 128 and the other follows: 400 x 200 times 0.32 gives 128 x 64.
        // The tall one below is held by its height instead, 100 x 400 giving 32 x 128.
        QTest::newRow("wide PNG") << encoded(filled(QSize(400, 200), Qt::red), "PNG") << "image/png" << QSize(128, 64);
        QTest::newRow("tall PNG") << encoded(filled(QSize(100, 400), Qt::red), "PNG") << "image/png" << QSize(32, 128);
        QTest::newRow("camera's JPEG") << encoded(filled(QSize(4000, 3000), Qt::blue), "JPEG") << "image/jpeg"
                                       << QSize(128, 96);
        // A picture smaller than the box is enlarged: 20 x 10 times 6.4 gives 128 x 64.
        QTest::newRow("small picture, made to fit")
            << encoded(filled(QSize(20, 10), Qt::red), "PNG") << "image/png" << QSize(128, 64);
        // The second page stands upright and would give 64 x 128, so the size tells which of the
        // two was taken.
        QTest::newRow("TIFF, its first page")
            << tiffOfPages({filled(QSize(300, 150), Qt::black), filled(QSize(150, 300), Qt::white)}) << "image/tiff"
            << QSize(128, 64);
        // A4 is 595 x 842 points, and 595 / 842 x 128 gives 90.4, so 90 pixels across.
        QTest::newRow("A4 PDF") << pdfOfPages(kPdfColours) << "application/pdf" << QSize(90, 128);
    }

    void thumbnails()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QCOMPARE(history::documentThumbnail(bytes, kind, 128).size(), size);
    }

    void thumbnailOfAPdfShowsItsFirstPage()
    {
        // The thumbnail is 90 x 128. Column 45 is its middle, row 30 lies in the coloured three
        // quarters, which end near row 96, and row 120 lies in the band, below the page's number.
        const QImage thumbnail = history::documentThumbnail(pdfOfPages(kPdfColours), "application/pdf", 128);
        QVERIFY(near(thumbnail.pixelColor(45, 30), kPdfColours[0]));
        // The band at the foot of the page is white paper.
        QVERIFY(near(thumbnail.pixelColor(45, 120), Qt::white));
    }

    void thumbnailIsUpright()
    {
        // A camera held upright writes its picture lying down and says to turn it.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // If the JPEG writer could not note the turn, the test would prove nothing, so that is
        // checked first.
        QVERIFY(writer.supportsOption(QImageIOHandler::ImageTransformation));
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(filled(QSize(400, 200), Qt::red)));
        // The pixels are stored as 400 x 200 and shown turned as 200 x 400, which gives 64 x 128.
        // A reader that ignored the note would give 128 x 64.
        QCOMPARE(history::documentThumbnail(jpeg, "image/jpeg", 128).size(), QSize(64, 128));
    }

    void noThumbnail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        const QByteArray png = encoded(filled(QSize(10, 10), Qt::red), "PNG");
        QTest::newRow("bytes that are no picture") << QByteArray("just some text") << "image/png";
        QTest::newRow("bytes that are no PDF") << QByteArray("just some text") << "application/pdf";
        // A good picture under a kind that is not shown gets no thumbnail, so the program does not
        // guess from the bytes.
        QTest::newRow("a kind the program does not show") << png << "application/msword";
        QTest::newRow("nothing") << QByteArray() << "image/jpeg";
    }

    void noThumbnail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        // A null image is the answer for whatever cannot be read; the caller has no message to
        // handle.
        QVERIFY(history::documentThumbnail(bytes, kind, 128).isNull());
    }

    void thumbnailBytesAreSmall_data()
    {
        QTest::addColumn<QImage>("thumbnail");
        // A photograph: every pixel different from the next.
        QImage noise(128, 96, QImage::Format_RGB32);
        // A fixed seed gives the same picture in each run, so the size of its bytes does not vary
        // from one run to the next.
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(x * 2 + int(random.bounded(40)), y * 2 + int(random.bounded(40)),
                                          int(random.bounded(256))));
        QTest::newRow("photograph") << noise;
        // The opposite case: large flat areas with one sharp edge between the colour and the white
        // band.
        QTest::newRow("PDF page") << history::documentThumbnail(pdfOfPages(kPdfColours), "application/pdf", 128);
    }

    void thumbnailBytesAreSmall()
    {
        QFETCH(QImage, thumbnail);
        const QByteArray bytes = history::thumbnailBytes(thumbnail);
        // The limit is 15360 bytes. A failure prints the size reached.
        QVERIFY2(bytes.size() <= 15 * 1024, qPrintable(QString::number(bytes.size())));
        // The format is not named but recognised from the bytes, so the test does not depend on
        // which one is used.
        const QImage back = QImage::fromData(bytes);
        QCOMPARE(back.size(), thumbnail.size());
        // Each part looks as it did, if not each pixel.
        const QRect part(back.width() / 3, back.height() / 6, 16, 16);
        // Averages over 16 x 16 pixels are compared, since a lossy format may change single pixels
        // by more than near() allows.
        QVERIFY(near(meanColour(back, part), meanColour(thumbnail, part)));
    }

    void printsEveryPage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<QColor>>("printed");
        // From 0 to 0 is how QPrinter says that no range was chosen, so all the pages are
        // expected.
        QTest::newRow("PDF") << pdfOfPages(kPdfColours) << "application/pdf" << 0 << 0 << kPdfColours;
        // Pages are counted from 1 in a range, so 2 to 3 leaves out the first colour of the list.
        QTest::newRow("PDF, pages 2 to 3") << pdfOfPages(kPdfColours) << "application/pdf" << 2 << 3
                                           << kPdfColours.mid(1);
        QTest::newRow("TIFF") << tiffOfPages({filled(QSize(200, 280), Qt::black), filled(QSize(200, 280), Qt::white)})
                              << "image/tiff" << 0 << 0 << QList<QColor>{Qt::black, Qt::white};
        QTest::newRow("picture") << encoded(filled(QSize(200, 280), Qt::red), "PNG") << "image/png" << 0 << 0
                                 << QList<QColor>{Qt::red};
    }

    void printsEveryPage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<QColor>, printed);
        QTemporaryDir dir;
        QPrinter printer;
        // Printing into a PDF file needs no printer, and the result can be opened again to be
        // checked.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        printer.setFromTo(from, to);
        QVERIFY(history::printDocument(printer, bytes, kind));

        QPdfDocument document;
        QCOMPARE(document.load(printer.outputFileName()), QPdfDocument::Error::None);
        // As many sheets as colours expected, so a blank sheet too many at the end would be
        // noticed.
        QCOMPARE(document.pageCount(), int(printed.size()));
        for (int i = 0; i < printed.size(); ++i) {
            // Drawn small, in the proportions of an A4 sheet. The pixel at 60, 60 is about two
            // sevenths in from the left and a fifth down, well inside the coloured part.
            const QImage page = document.render(i, QSize(210, 297));
            QVERIFY2(near(page.pixelColor(60, 60), printed[i]), qPrintable(QString::number(i)));
        }
    }

    void printDialogOffersThePages()
    {
        history::showDocument(nullptr, pdfOfPages(kPdfColours), QStringLiteral("application/pdf"),
                              QStringLiteral("Análisis.pdf"));
        QMainWindow* window = shownDocument();
        QVERIFY(window);
        int lastPage = 0;
        QString title;
        // Armed before the command, which does not return while the print dialog is open. The
        // timer fires inside the dialog's loop, and the variables it refers to are still alive
        // then.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            // Without a dialog the last page stays 0, so the comparison below fails.
            if (!dialog)
                return;
            // The dialog has to know how many pages the document has, so that a range beyond them
            // cannot be chosen.
            lastPage = dialog->maxPage();
            title = dialog->windowTitle();
            dialog->reject();
        });
        action(window, "cmdImprimir")->trigger();
        QCOMPARE(lastPage, 3);
        QCOMPARE(title, QStringLiteral("Print Análisis.pdf"));
        // Cancelled: the window goes on showing the document.
        QVERIFY(window->isVisible());
        // Still on the page it showed before the dialog was opened.
        QCOMPARE(shown(window, "lblPagina"), QStringLiteral("Page 1 of 3"));
    }

    void printsNothingUnreadable()
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        QTemporaryDir dir;
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(!history::printDocument(printer, QByteArray("nothing"), QStringLiteral("application/pdf")));
        // Not even an empty file may be left, so the document has to be read before printing is
        // begun.
        QVERIFY(!QFile::exists(printer.outputFileName()));
    }
};

QTEST_MAIN(TestDocumentViewer)
#include "tst_documentviewer.moc"
