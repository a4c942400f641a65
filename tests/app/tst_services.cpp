// The platform services on Qt: message boxes, the printer, the clipboard, program
// start, files, and the focused control's selection.

#include "app/QtServices.h"
#include "app/Services.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

namespace {

struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Waits for the message box, notes how it looks, then answers it with action.
void answerNextBox(SeenBox* seen, const QString& action)
{
    QTimer::singleShot(20, [seen, action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(seen, action);
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << box->standardButton(b);
        std::sort(seen->buttons.begin(), seen->buttons.end());
        seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        if (action == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(action == QLatin1String("cancel") ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
}

int pdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

class ServicesTest : public QObject {
    Q_OBJECT

private slots:
    void messageBox_data();
    void messageBox();
    void promptIsPlainText();
    void windowTakesTheKeyboardBackAfterABox();
    void windowDeletedUnderItsBox_data();
    void windowDeletedUnderItsBox();

    void printerLinesAndWidths();
    void printerJobs();
    void printerIntoADeviceWritesTheFilesBytes();

    void clipboardText();
    void programStartNeedsNoShell_data();
    void programStartNeedsNoShell();
    void programStartWithArguments();

    void files();
    void servicesCanBeReplaced();

    void selection_data();
    void selection();
    void multiLineSelectionUsesCrLf();
};

void ServicesTest::messageBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<int>("result");

    QTest::newRow("0, Enter") << 0 << "" << "enter" << int(QMessageBox::NoIcon) << false << "Tavolmera" << 1;
    QTest::newRow("0, Escape") << 0 << "" << "escape" << int(QMessageBox::NoIcon) << false << "Tavolmera" << 1;
    QTest::newRow("16 with a title") << 16 << "Data error" << "ok" << int(QMessageBox::Critical) << false << "Data error"
                                     << 1;
    QTest::newRow("33, Enter is OK") << 33 << "Exit Tavolmera?" << "enter" << int(QMessageBox::Question) << true
                                     << "Exit Tavolmera?" << 1;
    QTest::newRow("33, Cancel") << 33 << "" << "cancel" << int(QMessageBox::Question) << true << "Tavolmera" << 2;
    QTest::newRow("33, Escape") << 33 << "" << "escape" << int(QMessageBox::Question) << true << "Tavolmera" << 2;
}

void ServicesTest::messageBox()
{
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(QString, action);
    QFETCH(int, icon);
    QFETCH(bool, withCancel);
    QFETCH(QString, shownTitle);
    QFETCH(int, result);

    SeenBox seen;
    answerNextBox(&seen, action);
    app::QtMessageBox boxes;
    const int answer = boxes.show(QStringLiteral("First line\r\nsecond line\rthird line"), style, title);

    QVERIFY(seen.seen);
    QCOMPARE(answer, result);
    QCOMPARE(seen.title, shownTitle);
    QCOMPARE(seen.text, QStringLiteral("First line\nsecond line\nthird line"));
    QCOMPARE(int(seen.icon), icon);
    const QList<QMessageBox::StandardButton> buttons =
        withCancel ? QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::Cancel}
                   : QList<QMessageBox::StandardButton>{QMessageBox::Ok};
    auto sorted = buttons;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(seen.buttons, sorted);
    QCOMPARE(seen.defaultButton, QMessageBox::Ok);
}

void ServicesTest::windowTakesTheKeyboardBackAfterABox()
{
    // The handlers put the focus back into a field right after a box: the window the
    // box came from must be active again, or the field never hears it leave.
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    SeenBox seen;
    answerNextBox(&seen, QStringLiteral("enter"));
    app::QtMessageBox boxes;
    boxes.show(QStringLiteral("Refused"), app::kStyleOkOnly, QString());
    QVERIFY(seen.seen);
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    QTRY_VERIFY(other->hasFocus());
}

void ServicesTest::windowDeletedUnderItsBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("question: cancelled") << app::kStyleOkCancelQuestion << app::kAnswerCancel;
    QTest::newRow("message: OK, the only answer") << app::kStyleOkOnly << app::kAnswerOk;
}

void ServicesTest::windowDeletedUnderItsBox()
{
    // Exit at a session's end unloads the forms (hidden, then deleted) while a box of
    // theirs may still be up: the box goes with its window, unanswered.
    QFETCH(int, style);
    QFETCH(int, answer);
    QPointer<QWidget> window = new QWidget;
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTimer::singleShot(50, window, [&window] { window->hide(); window->deleteLater(); });
    app::QtMessageBox boxes;
    QCOMPARE(boxes.show(QStringLiteral("Delete it?"), style, QString()), answer);
    QVERIFY(window.isNull());
}

void ServicesTest::promptIsPlainText()
{
    SeenBox seen;
    answerNextBox(&seen, QStringLiteral("ok"));
    QCOMPARE(app::MsgBox(QStringLiteral("<b>Smith & Sons</b>\r\n\t\tnext")), app::kAnswerOk);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.text, QStringLiteral("<b>Smith & Sons</b>\n\t\tnext"));
}

void ServicesTest::printerLinesAndWidths()
{
    QTemporaryDir dir;
    app::QtPrinter printer;
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    printer.setFontName(QStringLiteral("Times New Roman"));
    printer.setFontSize(10);

    const double narrow = printer.textWidth(QStringLiteral("Clinical history"));
    QVERIFY(narrow > 1000 && narrow < 2000); // about an inch in 10 point
    QCOMPARE(printer.textWidth(QStringLiteral("Clinical history\r")), narrow);
    QCOMPARE(printer.textWidth(QString()), 0.0);
    printer.setFontBold(true);
    QVERIFY(printer.textWidth(QStringLiteral("Clinical history")) > narrow);
    printer.setFontBold(false);
    printer.setFontSize(20);
    QVERIFY(qAbs(printer.textWidth(QStringLiteral("Clinical history")) - 2 * narrow) < narrow * 0.1);
    printer.setFontSize(10);

    // Print moves to the start of the next line, one line of the font lower.
    printer.setCurrentX(1000);
    printer.setCurrentY(2000);
    printer.print(QStringLiteral("Apellido"));
    QCOMPARE(printer.currentX(), 0.0);
    const double line = printer.currentY() - 2000;
    QVERIFY2(line > 200 && line < 300, qPrintable(QString::number(line))); // 10 point, with leading
    printer.setCurrentX(1000);
    printer.print(QString());
    QCOMPARE(printer.currentY(), 2000 + 2 * line);
    // Each line break of a text is a line.
    printer.print(QStringLiteral("one\r\ntwo"));
    QCOMPARE(printer.currentY(), 2000 + 4 * line);
    printer.endDoc();
    QCOMPARE(printer.currentY(), 0.0);
}

void ServicesTest::printerJobs()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    app::QtPrinter printer;
    printer.setOutputFileName(pdf);
    printer.setCopies(1);

    // Nothing printed: no job, nothing comes out.
    printer.endDoc();
    QVERIFY(!QFile::exists(pdf));

    // Abandoned: nothing comes out.
    printer.print(QStringLiteral("abandoned"));
    QVERIFY(printer.jobOpen());
    printer.killDoc();
    QVERIFY(!printer.jobOpen());
    QVERIFY(!QFile::exists(pdf));

    // Two pages, sent by EndDoc.
    printer.setCurrentY(1000);
    printer.print(QStringLiteral("Index\tLast Name, 1st"));
    printer.newPage();
    QCOMPARE(printer.currentY(), 0.0);
    printer.print(QStringLiteral("second page"));
    printer.endDoc();
    QVERIFY(!printer.jobOpen());
    QCOMPARE(pdfPages(pdf), 2);
}

// A PDF saved through the program's own file path is the file Qt's printer writes,
// byte for byte but for the second it was made.
void ServicesTest::printerIntoADeviceWritesTheFilesBytes()
{
    const auto job = [](app::QtPrinter& printer) {
        printer.setJobName(QStringLiteral("History 7 - Núñez, Inés"));
        printer.setFontName(QStringLiteral("Times New Roman"));
        printer.setCurrentY(1000);
        printer.print(QStringLiteral("Index\tLast Name, 1st"));
        printer.setFontBold(true);
        printer.print(QStringLiteral("Anamnesis: dolor torácico\r\nsegunda línea"));
        printer.newPage();
        printer.setFontSize(14);
        printer.print(QStringLiteral("second page"));
        printer.endDoc();
    };
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    app::QtPrinter toFile;
    toFile.setOutputFileName(pdf);
    job(toFile);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));

    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    app::QtPrinter toDevice;
    toDevice.setOutputDevice(&buffer);
    job(toDevice);

    static const QRegularExpression made(QStringLiteral("/CreationDate \\(D:[0-9Z+'-]+\\)"));
    const auto masked = [](const QByteArray& bytes) { return QString::fromLatin1(bytes).replace(made, QString()); };
    const QByteArray written = file.readAll();
    QVERIFY(written.size() > 1000);
    QVERIFY(masked(buffer.data()) == masked(written));
}

void ServicesTest::clipboardText()
{
    app::QtClipboard clipboard;
    clipboard.setText(QStringLiteral("Gar\u00eda\r\nline"));
    QCOMPARE(clipboard.getText(), QStringLiteral("Gar\u00eda\r\nline"));
    clipboard.setText(QString());
    QCOMPARE(clipboard.getText(), QString());
}

void ServicesTest::programStartNeedsNoShell_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("notMade");
    QTest::newRow("plain") << "touch %1/one" << QStringList{"one"} << QStringList{};
    QTest::newRow("quoted") << "touch \"%1/with space\"" << QStringList{"with space"} << QStringList{"with"};
    QTest::newRow("no command separators") << "touch %1/one;touch %1/two"
                                           << QStringList{"one;touch", "two"} << QStringList{"one"};
    QTest::newRow("no substitution") << "touch %1/$(echo x)" << QStringList{"$(echo"} << QStringList{"x"};
}

void ServicesTest::programStartNeedsNoShell()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, made);
    QFETCH(QStringList, notMade);
    QTemporaryDir dir;
    app::QtProgramStart start;
    start.shell(commandLine.arg(dir.path()));
    for (const QString& name : made)
        QTRY_VERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    for (const QString& name : notMade)
        QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
    start.shell(QString()); // nothing to start: nothing happens
}

void ServicesTest::programStartWithArguments()
{
    QTemporaryDir dir;
    app::QtProgramStart start;
    // Each argument arrives as it is: blanks, quotes and a semicolon are no syntax.
    const QString odd = dir.filePath(QStringLiteral("a \"b\"; c"));
    QVERIFY(start.start(QStringLiteral("touch"), {odd}));
    QTRY_VERIFY(QFile::exists(odd));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("a"))));

    // A program that is not there is reported, not ignored.
    QVERIFY(!start.start(dir.filePath(QStringLiteral("no such viewer")), {odd}));
    QVERIFY(!start.start(QString(), {}));
    QVERIFY(!start.shell(QString()));
}

void ServicesTest::files()
{
    app::QtFiles files;
    QCOMPARE(files.programFolder(), QCoreApplication::applicationDirPath());

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(files.setCurrentFolder(dir.path()));
    QCOMPARE(QDir::currentPath(), QDir(dir.path()).absolutePath());

    auto write = [](const QString& name, const QByteArray& content) {
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    };
    auto read = [](const QString& name) {
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    write(QStringLiteral("Datos.dat"), "the histories");
    write(QStringLiteral("D.dat"), "an older copy");

    QVERIFY(files.exists(QStringLiteral("Datos.dat")));
    QVERIFY(!files.exists(QStringLiteral("missing.dat")));
    // Never replaces: both files keep their contents.
    QVERIFY(!files.rename(QStringLiteral("Datos.dat"), QStringLiteral("D.dat")));
    QCOMPARE(read(QStringLiteral("Datos.dat")), QByteArray("the histories"));
    QCOMPARE(read(QStringLiteral("D.dat")), QByteArray("an older copy"));
    QVERIFY(!files.rename(QStringLiteral("missing.dat"), QStringLiteral("other.dat")));

    QVERIFY(files.remove(QStringLiteral("D.dat")));
    QVERIFY(!files.exists(QStringLiteral("D.dat")));
    QVERIFY(!files.remove(QStringLiteral("D.dat")));
    QVERIFY(files.rename(QStringLiteral("Datos.dat"), QStringLiteral("D.dat")));
    QCOMPARE(read(QStringLiteral("D.dat")), QByteArray("the histories"));
    QVERIFY(!files.exists(QStringLiteral("Datos.dat")));

    QVERIFY(files.checkDatabase(QStringLiteral("D.dat")).message().contains(QStringLiteral("D.dat")));
    QDir::setCurrent(previous);
}

void ServicesTest::servicesCanBeReplaced()
{
    QVERIFY(dynamic_cast<app::QtServices*>(&app::services()));
    struct Answering : app::MessageBoxService {
        int show(const QString&, int, const QString&) override { return app::kAnswerCancel; }
    };
    struct Mine : app::QtServices {
        Answering answering;
        app::MessageBoxService& messageBox() override { return answering; }
    };
    auto mine = std::make_unique<Mine>();
    Mine* installed = mine.get();
    app::installServices(std::move(mine));
    QCOMPARE(&app::services(), installed);
    QCOMPARE(app::MsgBox(QStringLiteral("Sure?"), app::kStyleOkCancelQuestion), app::kAnswerCancel);
    app::installServices(nullptr);
    QVERIFY(dynamic_cast<app::QtServices*>(&app::services()));
    QVERIFY(&app::services() != static_cast<app::Services*>(installed));
}

void ServicesTest::selection_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text box") << "QLineEdit";
    QTest::newRow("multi-line box") << "QPlainTextEdit";
    QTest::newRow("rich text box") << "QTextEdit";
    QTest::newRow("editable combo box") << "QComboBox";
}

void ServicesTest::selection()
{
    QFETCH(QString, kind);
    QWidget window;
    QWidget* control = nullptr;
    std::function<QString()> text;
    std::function<void(int, int)> select;
    if (kind == QLatin1String("QLineEdit")) {
        auto* edit = new QLineEdit(QStringLiteral("Hello wide world"), &window);
        text = [edit] { return edit->text(); };
        select = [edit](int from, int length) { edit->setSelection(from, length); };
        control = edit;
    } else if (kind == QLatin1String("QPlainTextEdit") || kind == QLatin1String("QTextEdit")) {
        QPlainTextEdit* plain = nullptr;
        QTextEdit* rich = nullptr;
        if (kind == QLatin1String("QTextEdit"))
            control = rich = new QTextEdit(&window);
        else
            control = plain = new QPlainTextEdit(&window);
        auto setText = [plain, rich](const QString& t) { plain ? plain->setPlainText(t) : rich->setPlainText(t); };
        setText(QStringLiteral("Hello wide world"));
        text = [plain, rich] { return plain ? plain->toPlainText() : rich->toPlainText(); };
        select = [plain, rich](int from, int length) {
            QTextCursor c = plain ? plain->textCursor() : rich->textCursor();
            c.setPosition(from);
            c.setPosition(from + length, QTextCursor::KeepAnchor);
            plain ? plain->setTextCursor(c) : rich->setTextCursor(c);
        };
    } else {
        auto* combo = new QComboBox(&window);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("Sing"), QStringLiteral("Mar")});
        combo->setEditText(QStringLiteral("Hello wide world"));
        text = [combo] { return combo->currentText(); };
        select = [combo](int from, int length) { combo->lineEdit()->setSelection(from, length); };
        control = combo;
    }
    auto* other = new QLineEdit(&window);
    other->move(0, 120);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    control->setFocus();
    QTRY_COMPARE(app::activeControl(), control);

    select(6, 4);
    QCOMPARE(app::selectedText(control), QStringLiteral("wide"));
    app::replaceSelection(control, QStringLiteral("big"));
    QCOMPARE(text(), QStringLiteral("Hello big world"));
    QCOMPARE(app::selectedText(control), QString());

    other->setFocus();
    QTRY_COMPARE(app::activeControl(), static_cast<QWidget*>(other));
    QCOMPARE(app::selectedText(nullptr), QString());
}

void ServicesTest::multiLineSelectionUsesCrLf()
{
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("one\ntwo"));
    edit.selectAll();
    QCOMPARE(app::selectedText(&edit), QStringLiteral("one\r\ntwo"));
    app::replaceSelection(&edit, QStringLiteral("a\r\nb\rc"));
    QCOMPARE(edit.toPlainText(), QStringLiteral("a\nb\nc"));
    QCOMPARE(edit.document()->blockCount(), 3);
}

QTEST_MAIN(ServicesTest)
#include "tst_services.moc"
