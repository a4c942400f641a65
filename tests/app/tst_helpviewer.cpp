// The help viewer's window (tavolmera-help): it opens the file it is given, follows
// the links of the help text, goes back and forward, and closes like any window;
// and the help text shipped with the program holds together.

#include "app/HelpViewer.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

class TestHelpViewer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensTheFileItIsGiven();
    void followsLinksAndGoesBack_data();
    void followsLinksAndGoesBack();
    void missingFileIsSaidOnThePage();
    void closesLikeAnyWindow();

    void helpTextLinksLeadSomewhere();
    void helpTextCoversEveryWindowAndMessage_data();
    void helpTextCoversEveryWindowAndMessage();

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<app::HelpViewer> viewer;
    QString write(const QString& name, const QString& html);
    static QString shippedHelp();
};

void TestHelpViewer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    viewer = std::make_unique<app::HelpViewer>();
}

void TestHelpViewer::cleanup()
{
    viewer.reset();
    dir.reset();
}

QString TestHelpViewer::write(const QString& name, const QString& html)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(html.toUtf8());
    return path;
}

QString TestHelpViewer::shippedHelp()
{
    QFile file(QStringLiteral(TAVOLMERA_SOURCE_DIR "/app/help/Tavolmera.hlp"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void TestHelpViewer::opensTheFileItIsGiven()
{
    // Named like the help file: read as HTML all the same.
    const QString path = write(QStringLiteral("Tavolmera.hlp"),
                               QStringLiteral("<html><head><title>Test help</title></head>"
                                              "<body><h1>First page</h1><p>Some <b>bold</b> text.</p></body></html>"));
    QVERIFY(viewer->open(path));
    viewer->show();
    QCOMPARE(viewer->browser()->source(), QUrl::fromLocalFile(path));
    QVERIFY(viewer->browser()->toPlainText().contains(QStringLiteral("First page")));
    QVERIFY(!viewer->browser()->toPlainText().contains(QStringLiteral("<b>"))); // markup read, not shown
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Test help"));
    QVERIFY(!viewer->backAction()->isEnabled());
}

void TestHelpViewer::followsLinksAndGoesBack_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("landing"); // text on the page the link leads to
    QTest::newRow("another file") << "second.hlp"
                                  << "Second page";
    QTest::newRow("a section of the same file") << "#end"
                                                << "The end section";
}

void TestHelpViewer::followsLinksAndGoesBack()
{
    QFETCH(QString, href);
    QFETCH(QString, landing);
    write(QStringLiteral("second.hlp"), QStringLiteral("<html><body><h1>Second page</h1></body></html>"));
    QString filler;
    for (int i = 0; i < 200; ++i)
        filler += QStringLiteral("<p>Line %1</p>").arg(i);
    const QString first = write(QStringLiteral("Tavolmera.hlp"),
                                QStringLiteral("<html><body><h1>First page</h1><p><a href=\"%1\">Go there</a></p>%2"
                                               "<h2><a name=\"end\"></a>The end section</h2></body></html>")
                                    .arg(href, filler));
    QVERIFY(viewer->open(first));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QTextBrowser* browser = viewer->browser();
    browser->setFocus();

    // The keyboard way to a link: Tab to it, Enter to follow it.
    QTest::keyClick(browser, Qt::Key_Tab);
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("Go there"));
    QTest::keyClick(browser, Qt::Key_Return);
    const QUrl followed = QUrl::fromLocalFile(first).resolved(QUrl(href));
    QTRY_COMPARE(browser->source(), followed);
    QVERIFY(browser->toPlainText().contains(landing));
    QVERIFY(viewer->backAction()->isEnabled());
    if (href.startsWith(QLatin1Char('#')))
        QVERIFY(browser->verticalScrollBar()->value() > 0); // the section is scrolled into view

    viewer->backAction()->trigger();
    QCOMPARE(browser->source(), QUrl::fromLocalFile(first));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("First page")));
    QVERIFY(!viewer->backAction()->isEnabled());
    QVERIFY(viewer->forwardAction()->isEnabled());

    viewer->forwardAction()->trigger();
    QCOMPARE(browser->source(), followed);
    viewer->contentsAction()->trigger(); // back to the page the viewer was opened on
    QCOMPARE(browser->source(), QUrl::fromLocalFile(first));
}

void TestHelpViewer::missingFileIsSaidOnThePage()
{
    const QString path = dir->filePath(QStringLiteral("Tavolmera.hlp"));
    QVERIFY(!viewer->open(path));
    viewer->show();
    const QString page = viewer->browser()->toPlainText();
    QVERIFY(page.contains(QStringLiteral("could not be opened")));
    QVERIFY(page.contains(path));
}

void TestHelpViewer::closesLikeAnyWindow()
{
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    auto* close = viewer->findChild<QAction*>(QStringLiteral("Cerrar"));
    QVERIFY(close);
    QCOMPARE(close->shortcut(), QKeySequence(QKeySequence::Close));
    close->trigger();
    QVERIFY(!viewer->isVisible());
    // And the window manager's close request is accepted, like any window's.
    viewer->show();
    QVERIFY(viewer->close());
    QVERIFY(!viewer->isVisible());
}

void TestHelpViewer::helpTextLinksLeadSomewhere()
{
    const QString help = shippedHelp();
    QVERIFY(!help.isEmpty());
    QSet<QString> anchors;
    static const QRegularExpression name(QStringLiteral("<a name=\"([^\"]+)\""));
    for (auto it = name.globalMatch(help); it.hasNext();)
        anchors.insert(it.next().captured(1));
    static const QRegularExpression href(QStringLiteral("<a href=\"#([^\"]+)\""));
    int links = 0;
    for (auto it = href.globalMatch(help); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        QVERIFY2(anchors.contains(target), qPrintable(target));
    }
    QVERIFY(links > 10);
}

void TestHelpViewer::helpTextCoversEveryWindowAndMessage_data()
{
    QTest::addColumn<QString>("text");
    // The windows and dialogs, by their captions.
    QTest::newRow("history form") << "Clinical Histories";
    QTest::newRow("patient list") << "Patients list";
    QTest::newRow("Search Next") << "Search Next";
    QTest::newRow("Search All") << "Search All";
    QTest::newRow("Arrange Histories") << "Arrange Histories";
    QTest::newRow("About") << "About Tavolmera...";
    // The messages, as the user reads them.
    QTest::newRow("exit refused") << "You can't exit the program without adding/updating or canceling";
    QTest::newRow("exit") << "Are you sure you want to exit Tavolmera?";
    QTest::newRow("new") << "Do you want to add a new Clinical History?";
    QTest::newRow("add") << "Are you sure you want to add this History to the database?";
    QTest::newRow("read-only") << "The database can't be modified";
    QTest::newRow("required") << "The fields Index, Last Name 1st and Name are required:";
    QTest::newRow("nothing to edit") << "There is no History to modify";
    QTest::newRow("edit") << "Do you really wnat to edit (modify any";
    QTest::newRow("delete") << "Are you sure you want to delete this History:";
    QTest::newRow("nothing to delete") << "There is no History to delete";
    QTest::newRow("erase") << "all the selected Clinical Histories?";
    QTest::newRow("digits") << "In this field, only numbers are allowed";
    QTest::newRow("age length") << "The maximum lenght in this field is 3 numbers";
    QTest::newRow("ZIP length") << "The maximum lenght in this field is 5 numbers";
    QTest::newRow("date keys") << "In this field, only mm/dd/yy numbers are allowed";
    QTest::newRow("date length") << "The maximum lenght in this field is 8 characters (mm/dd/yy)";
    QTest::newRow("letters") << "In this field, only letters are allowed";
    QTest::newRow("letters length") << "The maximum lenght in this field is 50 characters";
    QTest::newRow("not a date") << "The data is not a valid date!";
    QTest::newRow("date form") << "Date only admitted as mm/dd/yy!";
    QTest::newRow("not found") << "The History requested was not found";
    QTest::newRow("no match") << "No Histories that match with the specified pattern were found";
    QTest::newRow("first pattern") << "To arrange the Histories, you have to select at least";
    QTest::newRow("nothing to print") << "There is no History to print";
    QTest::newRow("viewer") << "The help viewer could not be started:";
    QTest::newRow("edited history erased") << "This History has been erased, so the changes cannot be stored.";
    QTest::newRow("no printer") << "No printer is installed.";
    QTest::newRow("history not printed") << "The History was not printed.";
    QTest::newRow("list not printed") << "The patient list was not printed.";
    QTest::newRow("opened read-only") << "The database \"Datos.dat\" can be read but not changed:";
    QTest::newRow("locked") << "The database \"Datos.dat\" is in use by another program, which keeps it locked:";
    QTest::newRow("damaged") << "The database \"Datos.dat\" cannot be opened:";
    QTest::newRow("not found at start") << "The database file \"Datos.dat\" was not found in the folder:";
    QTest::newRow("second copy") << "Tavolmera is already running.";
}

void TestHelpViewer::helpTextCoversEveryWindowAndMessage()
{
    QFETCH(QString, text);
    // Read as the viewer shows it, line breaks as blanks.
    QTextDocument document;
    document.setHtml(shippedHelp());
    const QString shown = document.toPlainText().replace(QChar::LineSeparator, QLatin1Char(' ')).simplified();
    QVERIFY2(shown.contains(text), qPrintable(text));
}

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
