// Every form scales as a whole on a scaled screen (QT_SCALE_FACTOR=2, or a font DPI
// of 192 as Xft.dpi gives): ctest runs this test at 1x and again at those scales.
// Each run lays out every registered form and checks that nothing is cut off; each
// scaled run also compares the layout with the same forms laid out by this program
// at 1x (a child process). Equal layouts in device-independent pixels mean the
// twips layout, the fonts, the move bars and the tab strips keep their proportions;
// the form is then drawn at the screen's full resolution.
//
// The forms are the ones registered with app::Forms, so a form added to a
// subsystem's registration is covered without changing this test.

#include "app/Forms.h"
#include "app/Help.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "print/Printing.h"
#include "search/Search.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextStream>

namespace {

// Every subsystem's forms, as the program registers them.
void registerEveryForm()
{
    history::registerForms();
    list::registerForms();
    search::registerForms();
    print::registerForms();
    app::registerShellForms();
    app::registerHelpForms();
}

double expectedScale()
{
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    const int fontDpi = qEnvironmentVariableIntValue("QT_FONT_DPI");
    return factor * (fontDpi > 0 ? fontDpi / 96.0 : 1.0);
}

// A widget's place in its form, stable from one run to the next.
QString pathOf(const QWidget* widget, const QWidget* form)
{
    QStringList parts;
    for (const QWidget* w = widget; w && w != form; w = w->parentWidget()) {
        QString part = w->objectName();
        if (part.isEmpty()) {
            int index = 0;
            if (const QObject* parent = w->parent())
                for (const QObject* sibling : parent->children()) {
                    if (sibling == w)
                        break;
                    if (sibling->metaObject() == w->metaObject())
                        ++index;
                }
            part = QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className())).arg(index);
        }
        parts.prepend(part);
    }
    return parts.join(QLatin1Char('/'));
}

// Set by the main window's own layout (central widget, menu bar): it follows the
// screen's size, not the twips.
bool followsTheScreen(const QWidget* widget, const QWidget* form)
{
    return form->windowState() & Qt::WindowMaximized && widget->parentWidget() == form;
}

bool textFits(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty() || label->pixmap().isNull() == false)
            return true;
        const QRect room = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(label->width()) <= label->height();
        const QFontMetrics metrics(label->font());
        const QSize needed = metrics.size(0, label->text());
        return needed.width() <= room.width() && metrics.height() <= room.height();
    }
    return true;
}

struct Loaded {
    std::unique_ptr<testsupport::TestEnvironment> env;
    QList<QWidget*> forms;
};

Loaded loadEveryForm()
{
    Loaded loaded;
    loaded.env = std::make_unique<testsupport::TestEnvironment>(12);
    for (app::FormId id : app::Forms::unloadOrder()) {
        QWidget* form = app::Forms::isRegistered(id) ? app::Forms::form(id) : nullptr;
        if (!form)
            continue;
        form->show();
        loaded.forms << form;
    }
    // Forms loaded by others (the list by the history form) count too.
    for (app::FormId id : app::Forms::unloadOrder())
        if (QWidget* form = app::Forms::loaded(id); form && !loaded.forms.contains(form)) {
            form->show();
            loaded.forms << form;
        }
    QCoreApplication::processEvents();
    return loaded;
}

// One line per widget: where it is, how big, its font and whether its text fits.
QStringList describe(const QList<QWidget*>& forms)
{
    QStringList lines;
    for (QWidget* form : forms) {
        const QString name = form->objectName();
        const bool maximized = form->windowState() & Qt::WindowMaximized;
        lines << QStringLiteral("%1 size %2x%3").arg(name).arg(maximized ? 0 : form->width()).arg(maximized ? 0 : form->height());
        const QList<QWidget*> children = form->findChildren<QWidget*>();
        for (const QWidget* w : children) {
            if (w->isWindow())
                continue; // menus and popups
            const QRect r = followsTheScreen(w, form) ? QRect(w->x(), w->y(), 0, 0) : w->geometry();
            const QFont f = w->font();
            lines << QStringLiteral("%1/%2 %3,%4 %5x%6 font %7px %8pt %9 %10")
                         .arg(name, pathOf(w, form))
                         .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                         .arg(f.pixelSize()).arg(f.pointSizeF())
                         .arg(w->isVisibleTo(form) ? QStringLiteral("shown") : QStringLiteral("hidden"))
                         .arg(textFits(w) ? QStringLiteral("fits") : QStringLiteral("CUT"));
        }
    }
    return lines;
}

int dumpForms(const QString& file)
{
    app::installFontSubstitutes();
    registerEveryForm();
    Loaded loaded = loadEveryForm();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return 2;
    QTextStream(&out) << describe(loaded.forms).join(QLatin1Char('\n')) << '\n';
    return 0;
}

} // namespace

class TestScale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void screenIsScaled();
    void everyFormIsLaidOutAsAt1x();
    void nothingIsCutOff();
    void formsAreDrawnAtFullResolution();

private:
    Loaded loaded;
};

void TestScale::initTestCase()
{
    app::installFontSubstitutes();
    registerEveryForm();
    loaded = loadEveryForm();
    QVERIFY(loaded.forms.size() >= 4); // the splash, both main windows, the About box at least
}

void TestScale::cleanupTestCase()
{
    loaded.forms.clear();
    loaded.env.reset();
}

void TestScale::screenIsScaled()
{
    const double scale = expectedScale();
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);
    for (QWidget* form : loaded.forms)
        QCOMPARE(form->devicePixelRatioF(), scale);
}

void TestScale::everyFormIsLaidOutAsAt1x()
{
    if (qFuzzyCompare(expectedScale(), 1.0))
        QSKIP("The screen is not scaled: the 1x layout would only be compared with itself");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("1x.txt"));
    QProcess unscaled;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    environment.remove(QStringLiteral("QT_FONT_DPI"));
    environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    unscaled.setProcessEnvironment(environment);
    unscaled.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--dump"), file});
    QVERIFY(unscaled.waitForFinished(120000));
    QCOMPARE(unscaled.exitCode(), 0);
    QFile dump(file);
    QVERIFY(dump.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList atOne = QString::fromUtf8(dump.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList here = describe(loaded.forms);

    QVERIFY(atOne.size() > 100);
    for (int i = 0; i < std::min(atOne.size(), here.size()); ++i)
        QCOMPARE(here[i], atOne[i]);
    QCOMPARE(here.size(), atOne.size());
}

void TestScale::nothingIsCutOff()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (QWidget* form : loaded.forms) {
        const QString name = form->objectName();
        // The whole form on the screen.
        QVERIFY2(screen.contains(form->frameGeometry().topLeft()) || screen.contains(form->geometry()),
                 qPrintable(name));
        QVERIFY2(form->geometry().right() <= screen.right() && form->geometry().bottom() <= screen.bottom(),
                 qPrintable(name));
        for (const QWidget* w : form->findChildren<QWidget*>()) {
            if (w->isWindow() || !w->isVisibleTo(form))
                continue;
            // Inside the form, and its text inside itself.
            const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
            QVERIFY2(form->rect().contains(inForm), qPrintable(name + QLatin1Char('/') + pathOf(w, form)));
            QVERIFY2(textFits(w), qPrintable(name + QLatin1Char('/') + pathOf(w, form)));
        }
    }
}

void TestScale::formsAreDrawnAtFullResolution()
{
    const double scale = expectedScale();
    for (QWidget* form : loaded.forms) {
        const QPixmap drawn = form->grab();
        QCOMPARE(drawn.devicePixelRatio(), scale);
        QCOMPARE(drawn.size(), form->size() * scale);
    }
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--dump")
        return dumpForms(QString::fromLocal8Bit(argv[2]));
    TestScale test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scale.moc"
