// The Documents tab as the doctor uses it: a lab report and photographs added from
// the file chooser, dropped from the file manager or pasted, each described and
// dated; the list following the form; a PDF opened in the program's viewer, another
// kind handed to the desktop from a private copy; Save as...; Remove on record; the
// commands greyed while a history is added or edited; Delete History naming what
// goes with it; a damaged document and one too large told as such.

#include "EditingFixture.h"
#include "SaneTestDevice.h"

#include "history/ChangeRecordWindows.h"
#include "app/Progress.h"
#include "history/DocumentsPage.h"
#include "store/core/Database.h"
#include "store/files/DocumentFiles.h"

#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QScopeGuard>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

using editingtest::Fixture;

namespace {

// A one-page PDF with a red square, as a lab's printer would send it.
QByteArray pdfBytes()
{
    // The buffer writes straight into this array, so the array has to outlive both the writer and
    // the painter below.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer after it, in reverse order of
        // declaration. The PDF's closing part is written by then, so the bytes returned are a
        // complete file.
        QPdfWriter pdf(&buffer);
        QPainter p(&pdf);
        // The units are the writer's own, 1200 to the inch unless set otherwise, so 3000 of them
        // make a square of 2.5 inches in the page's top left corner.
        p.fillRect(QRect(0, 0, 3000, 3000), Qt::red);
    }
    return bytes;
}

// A flat picture of 120 x 80 in the colour given. Different colours give different bytes, which
// lets a test add several pictures that are not copies of one another.
QByteArray pngBytes(QColor colour)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives the path back so that a call can stand inside the list of files to add.
QString write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failure ends the whole run: QVERIFY returns without a value, so it cannot be used in a
    // function that returns a string. A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Answers the question of the documents being added once it comes up: each row's
// description, as typed, then OK (or Cancel).
void answerNewDocuments(const QStringList& descriptions, bool ok = true, QStringList* asked = nullptr)
{
    // The question is modal and holds up the click that raises it, so its answer has to be armed
    // before that click. The timer goes on firing inside the dialog's own event loop.
    auto* timer = new QTimer;
    // The lambda holds copies and cannot change them. The shared pointer gives it a count that
    // lasts from one tick to the next and goes away with the timer.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("FormNuevosDocumentos")) {
            // At 20 ms a tick, 250 ticks are about five seconds. Giving up only warns, and the
            // caller's own check of the list then fails.
            if (++*tries > 250) {
                qWarning("the question of the new documents did not come up");
                timer->deleteLater();
            }
            return;
        }
        // Stopped before the dialog is answered, so that a further tick cannot answer a second
        // question. The timer is deleted later because this code runs inside its own signal.
        timer->stop();
        timer->deleteLater();
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("TablaDocumentos"));
        // Column 0 holds the name, which is copied out for the caller, and column 1 the
        // description. Rows beyond the descriptions given keep what the dialog put there, so an
        // empty list accepts the question as it stands.
        for (int row = 0; row < table->rowCount(); ++row) {
            if (asked)
                asked->append(table->item(row, 0)->text());
            if (row < descriptions.size())
                table->item(row, 1)->setText(descriptions[row]);
        }
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
    timer->start(20);
}

// The scanner the Scan dialog remembers is kept in the user's settings: here in a
// folder of the test's own, set before anything could read them.
QTemporaryDir& settingsFolder()
{
    // Made at the first call, so it is ready for the initialiser below whatever the order of the
    // other statics. The folder is deleted when the program ends.
    static QTemporaryDir dir;
    return dir;
}
// A constant at namespace scope is initialised before main, and so before the application object
// that could read settings exists. The value itself is not used; the call to qputenv is what
// counts.
const bool settingsIsolated = [] {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsFolder().path()));
    return true;
}();

} // namespace

// Each test runs between init and cleanup: the fixture opened, the Documents tab in front and an
// empty folder for its files. The tests act through the buttons, keys and events a user would
// cause, then check the page's model and often the store as well. Questions are modal, so their
// answers are queued or armed before the action that raises them.
class TestDocumentsPage : public QObject {
    Q_OBJECT
private slots:
    // Done once for the whole run, before init opens the fixture for the first test.
    void initTestCase() { Fixture::registerForms(); }
    void init()
    {
        QVERIFY(f.open(12));
        // A new folder for each test: the one before is deleted with its files, so names such as
        // a.png can be used again.
        files_ = std::make_unique<QTemporaryDir>();
        // The tab is chosen by its position, and the check of its title below fails at once if the
        // order of the tabs changes.
        f.sstab()->setCurrentIndex(3);
        QCOMPARE(f.sstab()->tabText(3), QStringLiteral("Documents"));
    }
    void cleanup()
    {
        // A viewer left open would be found by the next test, since the tests look for it among
        // the top level windows by its object name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormDocumento"))
                w->close();
        f.close();
    }

    void labReportAndPhotosAddedOpenedAndFoundAgain();
    void listFollowsTheForm();
    void droppedAndPasted();
    void savedAsAndHandedToTheDesktop();
    void removedOnRecord();
    void greyedWhileAddingOrEditing();
    void deleteHistoryNamesItsDocuments();
    void cancelAddsNone();
    void damagedDocumentTold();
    void tooLargeRefusedWithTheLimit();
    void undoneFromTheChangesWindow();
    void missingBytesToldAtStart();
    void scannedWithSanesTestDevice();
    void cancelInTheProgressBoxAddsNone();
    void keysOfTheList();

private:
    // Asked for at every use and not kept, because a test may close the fixture and open it again,
    // as missingBytesToldAtStart does.
    history::DocumentsPage* page() const { return history::historyForm()->documentsPage(); }
    QStringList listedNames() const
    {
        QStringList out;
        const auto& docs = page()->model().documents();
        for (const auto& d : docs)
            out << d.name;
        return out;
    }
    QString shownCell(int row, int column) const
    {
        // The text the list shows for the cell, which is the model's display role, and not the
        // value behind it.
        return page()->model().index(row, column).data().toString();
    }
    void select(int row) const { page()->list()->selectRow(row); }
    // Adds files through Add... and the chooser, describing them.
    void addThroughChooser(const QStringList& paths, const QStringList& descriptions)
    {
        // The chooser's answer is one string with a path on each line. It has to be queued before
        // the click, which asks for it while it runs.
        f.env->fileChooser.answers << paths.join(QLatin1Char('\n'));
        answerNewDocuments(descriptions);
        // The callers check the list straight after this, so they count on the documents being
        // added by the time the click returns.
        QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AñadirDocumento")), Qt::LeftButton);
    }
    QString file(const QString& name) const { return files_->filePath(name); }

    // Declared before the folder, so it is destroyed after it. Neither order matters to the tests,
    // because cleanup has closed the fixture by then.
    Fixture f;
    std::unique_ptr<QTemporaryDir> files_;
};

// The doctor adds a lab report and two photographs; the list shows them with their
// descriptions and thumbnails, the PDF opens in the program, and a restart (the
// store opened afresh) finds them all.
void TestDocumentsPage::labReportAndPhotosAddedOpenedAndFoundAgain()
{
    const QString report = write(file(QStringLiteral("hemograma.pdf")), pdfBytes());
    const QString photo1 = write(file(QStringLiteral("lesion-1.png")), pngBytes(Qt::blue));
    const QString photo2 = write(file(QStringLiteral("lesion-2.png")), pngBytes(Qt::green));
    // Three files in one go, each with its own description. The checks below expect the rows in
    // the order of the chooser's answer.
    addThroughChooser({report, photo1, photo2},
                      {QStringLiteral("Blood count"), QStringLiteral("Lesion, left arm"), QStringLiteral("Lesion, close")});
    QCOMPARE(listedNames(), (QStringList{QStringLiteral("hemograma.pdf"), QStringLiteral("lesion-1.png"),
                                         QStringLiteral("lesion-2.png")}));
    QCOMPARE(shownCell(0, history::DocumentsModel::Description), QStringLiteral("Blood count"));
    // The column shows words for the kind and not the media type, "PDF document" where the stored
    // kind would be application/pdf.
    QCOMPARE(shownCell(0, history::DocumentsModel::Kind), QStringLiteral("PDF document"));
    QCOMPARE(shownCell(1, history::DocumentsModel::Kind), QStringLiteral("PNG image"));
    QVERIFY(!shownCell(0, history::DocumentsModel::AddedBy).isEmpty());
    // The thumbnails come once the list is up: the first page of the PDF is red.
    QTRY_VERIFY(!page()->model().index(0, 0).data(Qt::DecorationRole).value<QImage>().isNull());
    const QImage first = page()->model().index(0, 0).data(Qt::DecorationRole).value<QImage>();
    QCOMPARE(QColor(first.pixel(first.width() / 8, first.height() / 8)).red() > 200, true);
    QTRY_VERIFY(!page()->model().index(2, 0).data(Qt::DecorationRole).value<QImage>().isNull());

    select(0);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AbrirDocumento")), Qt::LeftButton);
    QWidget* viewer = nullptr;
    // The search runs again at each try until the window is up, and the assignment inside the
    // condition keeps the window found for the check of its title.
    QTRY_VERIFY((viewer = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormDocumento") && w->isVisible())
                return w;
        // The cast gives both returns the type QWidget*; with a bare nullptr the lambda's return
        // type could not be deduced.
        return static_cast<QWidget*>(nullptr);
    }()));
    QCOMPARE(viewer->windowTitle().contains(QLatin1String("hemograma.pdf")), true);

    // Made once: the thumbnails are kept with the documents for the next time.
    auto db = store::Database::open(f.storeFile(), false);
    // Read through a second opening of the store, so what is checked is what was written there and
    // not what the page holds in memory.
    for (const store::DocumentInfo& d : db->documents()->documentsOf(page()->model().indice()))
        QVERIFY2(!db->documents()->thumbnail(d).isEmpty(), qPrintable(d.name));
}

void TestDocumentsPage::listFollowsTheForm()
{
    // No descriptions given: the question is accepted as it comes up.
    addThroughChooser({write(file(QStringLiteral("a.png")), pngBytes(Qt::red))}, {});
    QCOMPARE(listedNames(), QStringList{QStringLiteral("a.png")});
    // The second history has no documents yet, so the list has to empty at the move and not keep
    // the rows of the first.
    f.goTo(1);
    QCOMPARE(listedNames(), QStringList());
    addThroughChooser({write(file(QStringLiteral("b.png")), pngBytes(Qt::blue))}, {});
    QCOMPARE(listedNames(), QStringList{QStringLiteral("b.png")});
    // Back at the first history, its own document is listed again and b.png is not among its rows.
    f.goTo(0);
    QCOMPARE(listedNames(), QStringList{QStringLiteral("a.png")});
}

void TestDocumentsPage::droppedAndPasted()
{
    const QString dropped = write(file(QStringLiteral("referral.png")), pngBytes(Qt::yellow));
    // The events keep just a pointer to this data, so it has to stay alive until both have been
    // handled.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // Sent by hand, without the desktop's own drag. A widget has to accept the entering drag
    // before it would be given the drop, so that is checked first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(page(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Armed after the drag has entered and before the drop, because it is the drop that raises the
    // question.
    answerNewDocuments({QStringLiteral("Referral letter")});
    QApplication::sendEvent(page(), &drop);
    // Tried repeatedly, which allows for the files being taken in after the drop event has
    // returned.
    QTRY_COMPARE(listedNames(), QStringList{QStringLiteral("referral.png")});

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    // The paste reads the fixture's clipboard and not the desktop's, so the test neither depends
    // on what the user copied nor overwrites it.
    f.env->clipboard.image = picture;
    QStringList asked;
    answerNewDocuments({}, true, &asked);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("PegarDocumento")), Qt::LeftButton);
    QCOMPARE(listedNames().size(), 2);
    // A pasted picture has no file name, so the program proposes one. Its beginning and ending are
    // checked, and the part between them is left open.
    QVERIFY2(asked.value(0).startsWith(QLatin1String("Picture ")) && asked.value(0).endsWith(QLatin1String(".png")),
             qPrintable(asked.join(QLatin1Char(','))));
    auto db = store::Database::open(f.storeFile(), false);
    const auto docs = db->documents()->documentsOf(page()->model().indice());
    QImage back;
    // The second document is the pasted one. Decoding it from the store's bytes shows that a
    // readable picture was kept, at the size it had on the clipboard.
    QVERIFY(back.loadFromData(db->documents()->readAll(docs[1])));
    QCOMPARE(back.size(), QSize(40, 30));
}

void TestDocumentsPage::savedAsAndHandedToTheDesktop()
{
    // Plain text under the name of an .odt file. The content need not be a real letter, since the
    // test compares bytes and the program does not show this kind itself.
    const QByteArray letter("Dear colleague, ...");
    addThroughChooser({write(file(QStringLiteral("letter.odt")), letter)}, {});
    select(0);
    const QString target = file(QStringLiteral("saved.odt"));
    // The same queue of answers serves the chooser when it asks where to save.
    f.env->fileChooser.answers << target;
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("GuardarDocumento")), Qt::LeftButton);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), letter);
    // A document about a patient must not be readable by others on the machine. A file of mode
    // 0600 masked with 0044 leaves nothing, which equals the empty set; one of mode 0644 would
    // fail.
    QCOMPARE(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A kind the program does not show goes to the desktop's own program, from a
    // copy in a folder only this user may enter.
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AbrirDocumento")), Qt::LeftButton);
    // The fixture's shell notes the path and starts no program, so the test can look at the copy
    // that would have been opened.
    QCOMPARE(f.env->shell.openedWithDesktop.size(), 1);
    const QString handed = f.env->shell.openedWithDesktop.front();
    // The copy keeps the document's name, and with it the ending.
    QVERIFY2(handed.endsWith(QLatin1String("letter.odt")), qPrintable(handed));
    QFile copy(handed);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), letter);
    const QFileInfo folder(QFileInfo(handed).absolutePath());
    // The folder's mode is checked in the same way, its right of entry included: 0700 masked with
    // 0055 leaves nothing, while 0755 would leave 0055.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    history::emptyPrivateOpenFolder();
    // The folder itself goes, not just the copy in it. The static call looks at the disk again,
    // where the QFileInfo above may answer from what it read earlier.
    QVERIFY(!QFileInfo::exists(folder.absoluteFilePath()));
}

void TestDocumentsPage::removedOnRecord()
{
    addThroughChooser({write(file(QStringLiteral("x-ray.png")), pngBytes(Qt::gray))}, {});
    select(0);
    // Queued before the click, since the question is answered from this queue while the click is
    // still running. Cancel has to leave the document in the list.
    f.messages().enqueue(app::kAnswerCancel);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("QuitarDocumento")), Qt::LeftButton);
    QCOMPARE(listedNames().size(), 1);
    QCOMPARE(f.prompts().last(), QStringLiteral("Remove the document \"x-ray.png\" from History %1?\r\n"
                                                "The record of changes keeps what was removed.")
                                     .arg(page()->model().indice()));
    // Selected again, so that the second attempt does not depend on what the cancelled one did to
    // the selection.
    select(0);
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("QuitarDocumento")), Qt::LeftButton);
    QCOMPARE(listedNames(), QStringList());
    auto db = store::Database::open(f.storeFile(), false);
    const auto entries = db->changeRecord()->entriesOf(page()->model().indice());
    // The newest entry comes first: the document was added before it was removed, and yet the
    // removal is at the front.
    QCOMPARE(entries.front().changeText(), QStringLiteral("document removed"));
    // The name is read out of the entry itself, which has to hold enough to say what was removed
    // once the list no longer shows it.
    QCOMPARE(store::documentOfEntry(entries.front(), false).name, QStringLiteral("x-ray.png"));
}

void TestDocumentsPage::greyedWhileAddingOrEditing()
{
    addThroughChooser({write(file(QStringLiteral("a.png")), pngBytes(Qt::red))}, {});
    // A row is selected so that the commands acting on one document, such as Remove, have
    // something to act on. Without it they could be greyed for another reason.
    select(0);
    // The commands that would change the history's documents. Open and Save as are left out, as
    // they only read.
    const QStringList changing{QStringLiteral("AñadirDocumento"), QStringLiteral("EscanearDocumento"),
                               QStringLiteral("PegarDocumento"), QStringLiteral("DescribirDocumento"),
                               QStringLiteral("QuitarDocumento")};
    for (const QString& b : changing)
        QVERIFY2(f.get<QPushButton>(b)->isEnabled(), qPrintable(b));
    f.startEdit();
    for (const QString& b : changing)
        QVERIFY2(!f.get<QPushButton>(b)->isEnabled(), qPrintable(b));
    // The question about giving up the edit is answered with OK. Leaving the edit has to bring
    // back both the list and the commands.
    f.clickAnswering(QStringLiteral("BotónCancelar"), app::kAnswerOk);
    QCOMPARE(listedNames(), QStringList{QStringLiteral("a.png")});
    QVERIFY(f.get<QPushButton>(QStringLiteral("AñadirDocumento"))->isEnabled());
    f.startNew();
    QVERIFY(!f.get<QPushButton>(QStringLiteral("AñadirDocumento"))->isEnabled());
    // A history still being added has no documents, so the list has to be empty and not show those
    // of the history left behind.
    QCOMPARE(listedNames(), QStringList());
}

void TestDocumentsPage::deleteHistoryNamesItsDocuments()
{
    addThroughChooser({write(file(QStringLiteral("a.png")), pngBytes(Qt::red)),
                       write(file(QStringLiteral("b.png")), pngBytes(Qt::blue))},
                      {});
    // Cancelled, so the history stays; the test is about the wording of the question.
    f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerCancel);
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("Are you sure you want to delete this History:\r\n")),
             qPrintable(f.prompts().last()));
    // Just the beginning and the end are compared, which leaves out how the history itself is
    // named between them. The number has to match the two files added above.
    QVERIFY2(f.prompts().last().endsWith(QLatin1String("?\r\nIts 2 documents go with it.")), qPrintable(f.prompts().last()));
    // A history without documents gets the plain question, ending at its question mark with no
    // sentence about documents.
    f.goTo(1);
    f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerCancel);
    QVERIFY2(f.prompts().last().endsWith(QLatin1String("?")), qPrintable(f.prompts().last()));
}

void TestDocumentsPage::cancelAddsNone()
{
    f.env->fileChooser.answers << write(file(QStringLiteral("a.png")), pngBytes(Qt::red));
    // The same answering timer, but pressing Cancel once it has gone through the rows.
    answerNewDocuments({}, false);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AñadirDocumento")), Qt::LeftButton);
    QCOMPARE(listedNames(), QStringList());
    // Not even the folder for documents is made, so nothing may be written to it before the
    // question has been accepted.
    QVERIFY(!QFileInfo::exists(store::whole::DocumentFiles::folderFor(f.storeFile())));
}

void TestDocumentsPage::damagedDocumentTold()
{
    // The damage is done to a file on the disk, which exists just where the store is a file; with
    // a server the test is skipped.
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    addThroughChooser({write(file(QStringLiteral("scan.png")), pngBytes(Qt::red))}, {});
    const store::DocumentInfo doc = page()->model().documents().front();
    // A kept file is found by the SHA-256 of its content, so the path is worked out from the
    // document's record and not from its name.
    const QString kept = store::whole::DocumentFiles(f.storeFile()).pathOf(doc.sha256);
    // The owner is given the right to write first, so that the file can be opened for the harm
    // even if it is kept read-only.
    QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
    QFile harm(kept);
    QVERIFY(harm.open(QIODevice::ReadWrite));
    // Four bytes are overwritten in place. The length stays as it was, so the damage cannot be
    // told by size, but the content no longer matches the SHA-256 it is kept under.
    harm.seek(40);
    harm.write("XXXX");
    harm.close();
    select(0);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AbrirDocumento")), Qt::LeftButton);
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("The document \"scan.png\" is damaged")),
             qPrintable(f.prompts().last()));
    // Being told is not enough: no viewer may come up with the damaged picture.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!(w->objectName() == QLatin1String("FormDocumento") && w->isVisible()));
}

void TestDocumentsPage::tooLargeRefusedWithTheLimit()
{
    const QString huge = file(QStringLiteral("video.mp4"));
    {
        // Within this block f is the file and hides the fixture. The end of the block closes the
        // file and makes f the fixture again.
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused. Resizing sets the
        // length without writing 200 MB of content.
        QVERIFY(f.resize(store::kMaxDocumentBytes + 1));
    }
    f.env->fileChooser.answers << huge;
    // No answer to the question of the new documents is armed: the refusal has to come before that
    // question would be asked.
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("AñadirDocumento")), Qt::LeftButton);
    // Both figures read 200.0 MB, because the one byte too many is lost when the size is given
    // with one decimal.
    QCOMPARE(f.prompts().last(), QStringLiteral("The document \"video.mp4\" cannot be added: it is 200.0 MB, and a "
                                                "document may be at most 200.0 MB."));
    QCOMPARE(listedNames(), QStringList());
}

// A document removed by mistake comes back from the history's changes, with what it
// had; one added by mistake goes the same way.
void TestDocumentsPage::undoneFromTheChangesWindow()
{
    // The description is given so that its return can be checked after the removal has been
    // undone.
    addThroughChooser({write(file(QStringLiteral("ecg.png")), pngBytes(Qt::red))}, {QStringLiteral("ECG at rest")});
    select(0);
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("QuitarDocumento")), Qt::LeftButton);
    QCOMPARE(listedNames(), QStringList());

    QAction* changes = f.item(QStringLiteral("HistoriasCambios"));
    // The command has to stay usable although the history has no document left, because the
    // changes are still there to be seen.
    QVERIFY(changes && changes->isEnabled());
    changes->trigger();
    history::ChangesWindow* w = history::changesWindow();
    QVERIFY(w && w->isVisible());
    QTreeWidget* list = w->list();
    // Column 2 says what was changed and column 3 what it was done to. The latest change is on
    // top, here the removal.
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("document removed"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("ecg.png"));
    // The detail and the button work on the current entry, so it is chosen before either is used.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY2(w->detail()->toPlainText().contains(QLatin1String("ECG at rest")), qPrintable(w->detail()->toPlainText()));
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(w->putBackButton(), Qt::LeftButton);
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("Put the document \"ecg.png\", removed on ")),
             qPrintable(f.prompts().last()));
    // The page is not reloaded by the test. It has to notice by itself what was put back from the
    // other window.
    QTRY_COMPARE(listedNames(), QStringList{QStringLiteral("ecg.png")});
    QCOMPARE(page()->model().documents().front().description, QStringLiteral("ECG at rest"));

    // The entry of its putting back, undone: it goes again.
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("document added"));
    // The putting back was itself recorded, so row 0 is now another entry than before and has to
    // be chosen again.
    list->setCurrentItem(list->topLevelItem(0));
    // The same button undoes an addition as well, which takes the document away again.
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(w->putBackButton(), Qt::LeftButton);
    QTRY_COMPARE(listedNames(), QStringList());
    // Hidden by hand, as cleanup closes just the viewers of documents.
    w->hide();
}

void TestDocumentsPage::missingBytesToldAtStart()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    // init has already opened the fixture. It is closed here so that the store can be prepared
    // before the program opens it again.
    f.close();
    QVERIFY(f.open(12, [](const QString& datos) {
        auto db = store::Database::open(datos, false);
        store::NewDocument d;
        d.name = QStringLiteral("referral.pdf");
        d.kind = QStringLiteral("application/pdf");
        // The bytes need not make a readable PDF, since the file is deleted before anything could
        // open it.
        d.bytes = "%PDF-1.4 referral";
        const store::DocumentInfo added = db->documents()->add(1, {d}, {}).front();
        // The record stays in the store while the file it points to is gone. The result tells the
        // fixture whether the preparation worked, and with it whether open succeeds.
        return QFile::remove(store::whole::DocumentFiles(datos).pathOf(added.sha256));
    }));
    // Nothing is clicked here: the message has to come of itself once the program is open, at a
    // moment the test does not know.
    QTRY_VERIFY(!f.prompts().isEmpty());
    QCOMPARE(f.prompts().last(), QStringLiteral("The bytes of a document kept with the histories are missing: "
                                                "\"referral.pdf\" of History 1.\r\nThe histories and the other "
                                                "documents can be used as before; restore a backup to get them back."));
}

// Scan... with SANE's own test device: a colour page at 75 dpi, described, ends up
// on the history as a picture whose size is the device's page.
void TestDocumentsPage::scannedWithSanesTestDevice()
{
    // Set up before Scan... is pressed, and kept alive until the end of the test.
    SaneTestDevice sane;
    // A second timer for the Scan dialog. It works alongside the one of answerNewDocuments, and
    // each leaves alone a dialog whose object name is not its own.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("FormEscanear"))
            return;
        timer->stop();
        timer->deleteLater();
        auto* resolution = dialog->findChild<QComboBox*>(QStringLiteral("cboResolucion"));
        // Found by the beginning of its text, since the entry may go on after the figure.
        resolution->setCurrentIndex(resolution->findText(QStringLiteral("75 dpi"), Qt::MatchStartsWith));
        // Scan, then OK at once. This relies on the page having arrived by the time the first
        // click returns.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdEscanear")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdAceptar")), Qt::LeftButton);
    });
    timer->start();
    QStringList asked;
    // Its five seconds start here and not when the question comes up, so the scan itself has to
    // fit into them.
    answerNewDocuments({QStringLiteral("Referral letter")}, true, &asked);
    QTest::mouseClick(f.get<QPushButton>(QStringLiteral("EscanearDocumento")), Qt::LeftButton);
    QTRY_COMPARE(listedNames().size(), 1);
    QVERIFY2(asked.value(0).startsWith(QLatin1String("Scan ")), qPrintable(asked.join(QLatin1Char(','))));
    const store::DocumentInfo doc = page()->model().documents().front();
    QCOMPARE(doc.description, QStringLiteral("Referral letter"));
    // A scanned page is kept as a JPEG, unlike a pasted picture, whose name ends in .png.
    QCOMPARE(doc.kind, QStringLiteral("image/jpeg"));
    auto db = store::Database::open(f.storeFile(), false);
    QImage scanned;
    // The size is worked out from the page: 80 / 25.4 x 75 gives 236.2 pixels across and 100 /
    // 25.4 x 75 gives 295.3 down. Two pixels either way are allowed for rounding.
    QVERIFY(scanned.loadFromData(db->documents()->readAll(doc)));
    // 80 x 100 mm at 75 dpi.
    QVERIFY2(qAbs(scanned.width() - 236) <= 2 && qAbs(scanned.height() - 295) <= 2,
             qPrintable(QStringLiteral("%1x%2").arg(scanned.width()).arg(scanned.height())));
}

// Many files, or a large one, show the progress box; its Cancel, pressed half way,
// adds none of them.
void TestDocumentsPage::cancelInTheProgressBoxAddsNone()
{
    // Cancel pressed once a few megabytes are kept.
    struct CancelHalfWay : app::ProgressView {
        // The count lives in the test, because the view belongs to the progress box and may be
        // gone when the count is checked.
        int* shown;
        int asked = 0;
        explicit CancelHalfWay(int* shown) : shown(shown) {}
        void show(const QString&, int) override { ++*shown; }
        void setValue(int) override {}
        // Says no five times and yes from the sixth time on, so the work is under way when it is
        // cancelled.
        bool cancelPressed() override { return ++asked > 5; }
    };
    int shown = 0;
    app::Progress::setViewFactory([&] { return std::make_unique<CancelHalfWay>(&shown); });
    // The time passed is always given as just enough for the box to be shown. Otherwise a fast
    // machine could finish before the box came up.
    app::Progress::setElapsed([](const QElapsedTimer&) { return app::Progress::kShowAfterMs; });
    // Runs even when a check returns early. Declared after the count, it takes the factory away
    // before the count it refers to is gone.
    const auto restore = qScopeGuard([] {
        app::Progress::setViewFactory({});
        app::Progress::setElapsed({});
    });
    QStringList paths;
    // Four files of 3 MiB, 12 MiB in all. Each is filled with its own letter, so their contents,
    // and the SHA-256 of each, differ.
    for (int i = 0; i < 4; ++i)
        paths << write(file(QStringLiteral("scan-%1.tif").arg(i)), QByteArray(3 << 20, char('a' + i)));
    addThroughChooser(paths, {});
    // One box for the whole lot, not one for each file.
    QCOMPARE(shown, 1);
    QCOMPARE(listedNames(), QStringList());
    auto db = store::Database::open(f.storeFile(), false);
    // The store is asked as well as the list, so files taken in before the Cancel may not stay
    // behind on the history.
    QCOMPARE(db->documents()->countOf(page()->model().indice()), qint64(0));
}

// In the list, Ctrl+V pastes, Enter opens and Delete removes, as their buttons do;
// the form's own Edit > Paste keeps Ctrl+V everywhere else.
void TestDocumentsPage::keysOfTheList()
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::cyan);
    f.env->clipboard.image = picture;
    page()->list()->setFocus();
    // Focus comes when the window system has made the form active, which may take a moment. Keys
    // are of no use to this test before that.
    QTRY_VERIFY(page()->list()->hasFocus());
    // Armed before the key, for pasting by Ctrl+V raises the same question as the button does.
    answerNewDocuments({});
    QTest::keyClick(page()->list(), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(listedNames().size(), 1);
    select(0);
    QTest::keyClick(page()->list(), Qt::Key_Return);
    QTRY_VERIFY([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormDocumento") && w->isVisible())
                return true;
        return false;
    }());
    // The viewer may have taken the focus from the form, so it is closed and the form is made
    // active again before the next key.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormDocumento"))
            w->close();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
    page()->list()->setFocus();
    select(0);
    // Delete asks the same question as the Remove button, so its answer is queued before the key
    // is sent.
    f.messages().enqueue(app::kAnswerOk);
    QTest::keyClick(page()->list(), Qt::Key_Delete);
    QTRY_COMPARE(listedNames(), QStringList());
}

// Makes the QApplication and runs the private slots in order. The include after it is needed
// because a class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestDocumentsPage)
#include "tst_documentspage.moc"
