// The help viewer's window (tavolmera-help): it opens the file it is given, follows
// the links of the help text, goes back and forward, and closes like any window; it
// shows nothing but the help file, and hands a web address to the desktop only when
// the user agrees; and the help text shipped with the program holds together.

#include "app/HelpViewer.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

// Tests the viewer window on help files written into a temporary folder, and then the help text
// kept in the source tree. init() gives each test a new folder, recording message boxes and a
// viewer whose web opener notes the address and answers browserOpens instead of reaching the
// desktop. The link tests write a page, open it and follow its link by keyboard, then judge by the
// browser's source and text, the back action, the prompts shown and the addresses in opened. The
// helpText tests use no viewer and read the shipped file through shippedHelp().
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
    void linksOfEveryKind_data();
    void linksOfEveryKind();
    void webAddressOpensOnlyWhenAgreed_data();
    void webAddressOpensOnlyWhenAgreed();
    void picturesAreNotReadFromTheDisk_data();
    void picturesAreNotReadFromTheDisk();

    void helpTextLinksLeadSomewhere();
    void helpTextCoversEveryWindowAndMessage_data();
    void helpTextCoversEveryWindowAndMessage();

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<app::HelpViewer> viewer;
    // Points into the installed services, which own the object: valid from init() until cleanup()
    // removes them.
    testsupport::ScriptedMessageBox* messages = nullptr;
    QList<QUrl> opened; // what was handed to the desktop's browser
    bool browserOpens = true;
    QString write(const QString& name, const QString& html);
    static QString shippedHelp();
    // Tab to the page's first link and Enter, as the keyboard follows a link.
    void followFirstLink();
};

void TestHelpViewer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    auto services = std::make_unique<testsupport::TestServices>(dir->path());
    messages = &services->messages_;
    app::installServices(std::move(services));
    opened.clear();
    browserOpens = true;
    viewer = std::make_unique<app::HelpViewer>();
    // The address is recorded before the answer is given, so one that no browser opens still
    // counts as handed over.
    viewer->setWebOpener([this](const QUrl& address) {
        opened.append(address);
        return browserOpens;
    });
}

void TestHelpViewer::cleanup()
{
    // The viewer goes first, while the services and the folder its page came from still exist; the
    // raw pointer is cleared once the services are removed.
    viewer.reset();
    app::installServices(nullptr);
    messages = nullptr;
    dir.reset();
}

// Puts a UTF-8 file under the test's folder, making the folders in name as needed, and returns its
// full path, or an empty string if the file cannot be opened. The data is flushed when file goes
// out of scope, so the caller can open the path at once.
QString TestHelpViewer::write(const QString& name, const QString& html)
{
    const QString path = dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(html.toUtf8());
    return path;
}

// Empty when the file cannot be read, which makes the help text tests fail rather than pass on
// nothing.
QString TestHelpViewer::shippedHelp()
{
    QFile file(QStringLiteral(TAVOLMERA_SOURCE_DIR "/app/help/Tavolmera.hlp"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A failed check here returns from this helper only, so callers test QTest::currentTestFailed()
// before going on. A page it is used on has to have "Go there" as the text of its first link.
void TestHelpViewer::followFirstLink()
{
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QTextBrowser* browser = viewer->browser();
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key_Tab);
    // Tab selects the link it lands on, so this proves that Return will act on the intended link.
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("Go there"));
    QTest::keyClick(browser, Qt::Key_Return);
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
    QTest::newRow("the same file, by its name") << "Tavolmera.hlp#end"
                                                << "The end section";
    QTest::newRow("a section of the same file") << "#end"
                                                << "The end section";
}

void TestHelpViewer::followsLinksAndGoesBack()
{
    QFETCH(QString, href);
    QFETCH(QString, landing);
    write(QStringLiteral("second.hlp"), QStringLiteral("<html><body><h1>Second page</h1></body></html>"));
    // Two hundred paragraphs push the end section well below the window, so reaching it must move
    // the scroll bar away from zero.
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
    // Both rows resolve to the same address: "#end" and "Tavolmera.hlp#end", taken against the
    // file's URL, each give that URL with "#end" added.
    const QUrl followed = QUrl::fromLocalFile(first).resolved(QUrl(href));
    QTRY_COMPARE(browser->source(), followed);
    QVERIFY(browser->toPlainText().contains(landing));
    QVERIFY(viewer->backAction()->isEnabled());
    if (href.startsWith(QLatin1Char('#')))
        QVERIFY(browser->verticalScrollBar()->value() > 0); // the section is scrolled into view

    // Goes from the section to the opening address, which has no fragment. The page text is the
    // same in both places, so it is the source that tells them apart.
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
    // open() reports the failure, yet the window still shows a page that names the path, so the
    // user is not left with a blank viewer.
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
    // The standard close key differs between platforms, so it is compared with QKeySequence::Close
    // and not with fixed keys.
    QCOMPARE(close->shortcut(), QKeySequence(QKeySequence::Close));
    close->trigger();
    QVERIFY(!viewer->isVisible());
    // And the window manager's close request is accepted, like any window's.
    viewer->show();
    QVERIFY(viewer->close());
    QVERIFY(!viewer->isVisible());
}

void TestHelpViewer::linksOfEveryKind_data()
{
    // {help} and {folder} in the links stand for addresses in the temporary folder, known only at
    // run time and filled in by the test.
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("followed"); // to the section "end" of the help file
    QTest::addColumn<bool>("asks");     // whether to leave for a web page

    QTest::newRow("section of the help") << "#end" << true << false;
    QTest::newRow("section, by the file's name") << "Tavolmera.hlp#end" << true << false;
    QTest::newRow("section, by the file's full address") << "{help}#end" << true << false;
    // Refused although the test writes this file beside the help: the viewer stays on the one file
    // it was opened on.
    QTest::newRow("another file of the help's folder") << "second.hlp" << false << false;
    QTest::newRow("another file, by its address") << "{folder}/second.hlp" << false << false;
    // The test does create private.txt just above the help folder, so staying on the page is a
    // refusal and not the effect of a missing file.
    QTest::newRow("file outside the folder") << "../private.txt" << false << false;
    // Steps up past the root are dropped, so with more of them than the folder has levels the
    // address ends at /etc/passwd.
    QTest::newRow("climbing to the system's files") << "../../../../../../../../../etc/passwd" << false << false;
    QTest::newRow("system file, by its address") << "file:///etc/passwd" << false << false;
    QTest::newRow("system file, by its path") << "/etc/passwd" << false << false;
    QTest::newRow("folder") << "../" << false << false;
    QTest::newRow("mail address") << "mailto:someone@example.com" << false << false;
    QTest::newRow("script") << "javascript:alert(1)" << false << false;
    QTest::newRow("web page") << "https://www.example.com/help?page=1" << false << true;
    QTest::newRow("web page, plain http") << "http://example.com/" << false << true;
}

// Only a link to a section of the help itself may move the page, and a web address may do no more
// than ask. The other links must leave no trace: the same source, no step to go back to and no
// message.
void TestHelpViewer::linksOfEveryKind()
{
    QFETCH(QString, href);
    QFETCH(bool, followed);
    QFETCH(bool, asks);

    write(QStringLiteral("private.txt"), QStringLiteral("Private line"));
    write(QStringLiteral("help/second.hlp"), QStringLiteral("<html><body><h1>Second page</h1></body></html>"));
    const QString helpPath = dir->filePath(QStringLiteral("help/Tavolmera.hlp"));
    href.replace(QLatin1String("{help}"), QUrl::fromLocalFile(helpPath).toString());
    href.replace(QLatin1String("{folder}"), QUrl::fromLocalFile(dir->filePath(QStringLiteral("help"))).toString());
    QString filler;
    for (int i = 0; i < 200; ++i)
        filler += QStringLiteral("<p>Line %1</p>").arg(i);
    // The link is escaped because it sits inside an HTML attribute, and both values go into one
    // arg() call, so a percent sign in the link is not taken for a place to fill.
    write(QStringLiteral("help/Tavolmera.hlp"),
          QStringLiteral("<html><body><h1>First page</h1><p><a href=\"%1\">Go there</a></p>%2"
                         "<h2><a name=\"end\"></a>The end section</h2></body></html>")
              .arg(href.toHtmlEscaped(), filler));
    QVERIFY(viewer->open(helpPath));
    // Queued for every row though only the web rows are expected to use it; with Cancel, nothing
    // may reach opened even there.
    messages->enqueue(app::kAnswerCancel);
    followFirstLink();
    if (QTest::currentTestFailed())
        return;
    QTextBrowser* browser = viewer->browser();
    // Lets anything the key press left queued happen before the checks, so that a late page change
    // would be seen.
    QCoreApplication::processEvents();

    const QUrl help = QUrl::fromLocalFile(helpPath);
    QCOMPARE(browser->source(), followed ? help.resolved(QUrl(QStringLiteral("#end"))) : help);
    QCOMPARE(viewer->backAction()->isEnabled(), followed);
    QCOMPARE(browser->verticalScrollBar()->value() > 0, followed);
    // The help's own heading must still be there, and none of the texts from the other targets;
    // "root:" is how the passwd file usually begins on Unix.
    const QString page = browser->toPlainText();
    QVERIFY(page.contains(QStringLiteral("First page")));
    QVERIFY(!page.contains(QStringLiteral("Second page")));
    QVERIFY(!page.contains(QStringLiteral("Private line")));
    QVERIFY(!page.contains(QStringLiteral("root:")));
    QCOMPARE(messages->shown.size(), asks ? 1 : 0);
    if (asks)
        QVERIFY2(messages->shown[0].prompt.contains(href), qPrintable(messages->shown[0].prompt));
    QCOMPARE(opened, QList<QUrl>()); // the user said Cancel, or was never asked
}

void TestHelpViewer::webAddressOpensOnlyWhenAgreed_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<QStringList>("prompts");

    const QString question = QStringLiteral("This link leads out of the help, to the web page\r\n"
                                            "https://www.example.com/help?page=1\r\n"
                                            "Do you want to open it in your web browser?");
    QTest::newRow("OK") << app::kAnswerOk << true << true << QStringList{question};
    QTest::newRow("Cancel") << app::kAnswerCancel << true << false << QStringList{question};
    // handedOver is true here: the address did reach the opener, which then reported failure, so a
    // second message follows the question.
    QTest::newRow("OK, but no browser opens it")
        << app::kAnswerOk << false << true
        << QStringList{question, QStringLiteral("The web page could not be opened:\r\nhttps://www.example.com/help?page=1")};
}

void TestHelpViewer::webAddressOpensOnlyWhenAgreed()
{
    QFETCH(int, answer);
    QFETCH(bool, browserOpens);
    QFETCH(bool, handedOver);
    QFETCH(QStringList, prompts);

    const QString path = write(QStringLiteral("Tavolmera.hlp"),
                               QStringLiteral("<html><body><h1>First page</h1>"
                                              "<p><a href=\"https://www.example.com/help?page=1\">Go there</a></p>"
                                              "</body></html>"));
    QVERIFY(viewer->open(path));
    // this-> is needed: QFETCH has made a local of the same name, which hides the member that the
    // opener reads.
    this->browserOpens = browserOpens;
    messages->enqueue(answer);
    followFirstLink();
    if (QTest::currentTestFailed())
        return;

    // The whole list is compared, so an extra or repeated box fails too. Each row expects at least
    // the question, so shown[0] can be read after this.
    QCOMPARE(messages->prompts(), prompts);
    QCOMPARE(messages->shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(messages->shown[0].title, QStringLiteral("Tavolmera Help"));
    if (prompts.size() > 1)
        QCOMPARE(messages->shown[1].style, app::kStyleCritical);
    // Cancel must leave the list empty, and OK must hand over the address unchanged and exactly
    // once.
    QCOMPARE(opened, handedOver ? QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/help?page=1"))} : QList<QUrl>());
    // The help stays where it was, whatever became of the web page.
    QCOMPARE(viewer->browser()->source(), QUrl::fromLocalFile(path));
    QVERIFY(!viewer->backAction()->isEnabled());
}

void TestHelpViewer::picturesAreNotReadFromTheDisk_data()
{
    QTest::addColumn<QString>("src");
    QTest::newRow("beside the help file") << "red.png";
    QTest::newRow("outside its folder") << "../pictures/red.png";
    QTest::newRow("by its path") << "{pictures}/red.png";
    QTest::newRow("by its address") << "{pictures address}/red.png";
}

void TestHelpViewer::picturesAreNotReadFromTheDisk()
{
    QFETCH(QString, src);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QDir().mkpath(dir->filePath(QStringLiteral("pictures")));
    QDir().mkpath(dir->filePath(QStringLiteral("help")));
    QVERIFY(red.save(dir->filePath(QStringLiteral("pictures/red.png"))));
    // One copy in each folder, so every row names a picture that is really there and could be
    // read.
    QVERIFY(red.save(dir->filePath(QStringLiteral("help/red.png"))));
    src.replace(QLatin1String("{pictures address}"), QUrl::fromLocalFile(dir->filePath(QStringLiteral("pictures"))).toString());
    src.replace(QLatin1String("{pictures}"), dir->filePath(QStringLiteral("pictures")));
    const QString path = write(QStringLiteral("help/Tavolmera.hlp"),
                               QStringLiteral("<html><body><h1>First page</h1><p><img src=\"%1\" width=\"40\" height=\"40\"></p>"
                                              "</body></html>")
                                   .arg(src.toHtmlEscaped()));
    // Counts the pixels that are close to pure red. Black and white both stay out, black for its
    // low red and white for its high green and blue.
    const auto redPixels = [](QTextBrowser* browser) {
        const QImage shot = browser->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return n;
    };

    // A browser that reads what the page names would show the picture...
    QTextBrowser plain;
    plain.resize(400, 300);
    plain.setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // The picture covers 40 x 40 = 1600 pixels at a scale of 1, so a quarter of it is enough.
    // Without this check, zero in the viewer could just mean that the page or the counting was
    // wrong.
    QVERIFY(redPixels(&plain) > 400);

    // ...the help viewer does not.
    QVERIFY(viewer->open(path));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    // A viewer that showed no page at all would have no red pixels either, so the text is checked
    // first.
    QVERIFY(viewer->browser()->toPlainText().contains(QStringLiteral("First page")));
    QCOMPARE(redPixels(viewer->browser()), 0);
}

// Collects the names of the anchors first and looks up the links afterwards, because a link may
// point to a section further down.
void TestHelpViewer::helpTextLinksLeadSomewhere()
{
    const QString help = shippedHelp();
    QVERIFY(!help.isEmpty());
    QSet<QString> anchors;
    // Matches only this exact form, with name as the first attribute and in double quotes, so an
    // anchor written in another way counts as absent.
    static const QRegularExpression name(QStringLiteral("<a name=\"([^\"]+)\""));
    for (auto it = name.globalMatch(help); it.hasNext();)
        anchors.insert(it.next().captured(1));
    // Takes only links within the file; an address that does not begin with "#" does not match and
    // is not checked here.
    static const QRegularExpression href(QStringLiteral("<a href=\"#([^\"]+)\""));
    int links = 0;
    for (auto it = href.globalMatch(help); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        QVERIFY2(anchors.contains(target), qPrintable(target));
    }
    // Fails if the pattern stops matching, when the loop would otherwise pass without having
    // checked a link.
    QVERIFY(links > 10);
}

void TestHelpViewer::helpTextCoversEveryWindowAndMessage_data()
{
    // Each row is text that must appear in the help letter for letter, case and spelling included.
    // Part of a message is enough, as in "all the selected Clinical Histories?".
    QTest::addColumn<QString>("text");
    // The windows and dialogs, by their captions.
    QTest::newRow("history form") << "Clinical Histories";
    QTest::newRow("patient list") << "Patients list";
    QTest::newRow("Search Next") << "Search Next";
    QTest::newRow("Search All") << "Search All";
    QTest::newRow("Arrange Histories") << "Arrange Histories";
    QTest::newRow("About") << "About Tavolmera...";
    // The Backups window's commands, by their buttons.
    QTest::newRow("save a copy") << "Save a copy...";
    QTest::newRow("save an encrypted copy") << "Save an encrypted copy...";
    QTest::newRow("restore") << "Restore";
    QTest::newRow("restore from a copy") << "Restore from a copy...";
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
    QTest::newRow("not a pattern") << "is not a valid search pattern:";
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
    QTest::newRow("web page") << "This link leads out of the help, to the web page";
    QTest::newRow("web page not opened") << "The web page could not be opened:";
}

void TestHelpViewer::helpTextCoversEveryWindowAndMessage()
{
    QFETCH(QString, text);
    // Read as the viewer shows it, line breaks as blanks.
    QTextDocument document;
    // The file is read and parsed again for each row, so no row depends on another. If it cannot
    // be read the document is empty and the search below fails.
    document.setHtml(shippedHelp());
    // simplified() turns each run of whitespace into one blank, so a message wrapped over two
    // lines still matches; the texts in the rows must therefore have single blanks only.
    const QString shown = document.toPlainText().replace(QChar::LineSeparator, QLatin1Char(' ')).simplified();
    QVERIFY2(shown.contains(text), qPrintable(text));
}

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
