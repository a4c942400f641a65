#pragma once

// Test doubles of the platform services (app/Services.h) and a fixture that installs
// them. Typical use, one environment per test function:
//
//     std::unique_ptr<testsupport::TestEnvironment> env;
//     void init()    { env = std::make_unique<testsupport::TestEnvironment>(12); }
//     void cleanup() { env.reset(); }
//
//     env->messages.enqueue(app::kAnswerCancel);   // the next box answers Cancel
//     ... run the command ...
//     QCOMPARE(env->messages.shown.size(), 1);
//     QCOMPARE(env->messages.shown[0].prompt, QString("..."));
//
// The environment's folder stands for the program's folder (Datos.dat with the
// histories asked for) and is the current folder while the environment lives.

#include "app/Services.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace testsupport {

// ---------------------------------------------------------------- message boxes

struct ShownMessage {
    QString prompt; // as given (CR LF not converted)
    int style = 0;
    QString title;  // as given: empty when the caller gave none
};

// Answers from a queue, OK when the queue is empty, and records every box.
class ScriptedMessageBox : public app::MessageBoxService {
public:
    void enqueue(int answer) { answers.append(answer); }
    int show(const QString& prompt, int style, const QString& title) override;

    QList<int> answers;        // still to give, first first
    QList<ShownMessage> shown; // every box, in order
    // Called while the box is "up" (before it answers), e.g. to look at the forms.
    std::function<void(const ShownMessage&)> onShow;

    QStringList prompts() const;
};

// ---------------------------------------------------------------- printer

struct PrintedText {
    QString text;
    double x = 0; // twips, where the text was printed
    double y = 0;
    QString fontName;
    double fontSize = 0;
    bool bold = false;
    bool underline = false;
    int page = 1; // 1-based page of the job
    int job = 1;  // 1-based print job (counted by EndDoc/KillDoc)
};

// Records the printout instead of printing. Line height and textWidth come from
// QFontMetricsF of the current font at 1440 dots per inch (one dot = one twip), so
// that they do not depend on the display.
class RecordingPrinter : public app::Printer {
public:
    RecordingPrinter();

    // Makes an operation raise app::PrinterError(code): "Copies", "FontName",
    // "FontSize", "FontBold", "FontUnderline", "CurrentX", "CurrentY" (both for
    // reading and setting), "Print", "TextWidth", "NewPage", "EndDoc", "KillDoc".
    // afterCalls lets that many calls through first.
    void failOn(const QString& operation, int code = app::kErrPrinter, int afterCalls = 0);

    QList<PrintedText> printed;
    QStringList calls;     // "Copies=1", "NewPage", "EndDoc", "KillDoc", in order
    int copies = 0;        // last value set
    int jobsEnded = 0;     // EndDoc calls that sent a job that had printed something
    int jobsKilled = 0;    // KillDoc calls
    bool jobOpen = false;  // something printed since the last EndDoc/KillDoc
    bool installed = true; // what isInstalled answers: false stands for a system without printers
    QString jobName;       // last name given by setJobName
    QStringList jobNames;  // the name of each job begun, in order

    // The texts printed in the current (or last) job, in order.
    QStringList texts() const;
    QFont font() const;    // the current font (point size set, at 1440 dpi for metrics)
    double lineHeight() const; // twips

    void setCopies(int copies) override;
    void setFontName(const QString& family) override;
    void setFontSize(double points) override;
    void setFontBold(bool bold) override;
    void setFontUnderline(bool underline) override;
    double currentX() const override;
    double currentY() const override;
    void setCurrentX(double twips) override;
    void setCurrentY(double twips) override;
    void print(const QString& text) override;
    double textWidth(const QString& text) override;
    void newPage() override;
    void endDoc() override;
    void killDoc() override;
    bool isInstalled() override { return installed; }
    void setJobName(const QString& name) override { jobName = name; }
    // Recorded in calls as "Picture WxH at X,Y size W,H" (the picture's pixels, then twips).
    void paintPicture(const QImage& picture, double x, double y, double width, double height) override
    {
        beginJob();
        calls << QStringLiteral("Picture %1x%2 at %3,%4 size %5,%6")
                     .arg(picture.width())
                     .arg(picture.height())
                     .arg(qRound(x))
                     .arg(qRound(y))
                     .arg(qRound(width))
                     .arg(qRound(height));
    }

private:
    void check(const QString& operation) const;
    void beginJob();

    struct Failure { int code; int afterCalls; };
    QHash<QString, Failure> failures_;
    mutable QHash<QString, int> callCounts_;
    QString fontName_ = QStringLiteral("Times New Roman");
    double fontSize_ = 10;
    bool bold_ = false;
    bool underline_ = false;
    double x_ = 0;
    double y_ = 0;
    int page_ = 1;
    int job_ = 1;
};

// ---------------------------------------------------------------- clipboard, shell

class MemoryClipboard : public app::Clipboard {
public:
    QString getText() override { return text; }
    void setText(const QString& t) override { text = t; }
    QImage getImage() override { return image; }
    QStringList getFiles() override { return files; }
    QString text;
    QImage image;
    QStringList files;
};

struct StartedProgram {
    QString program;
    QStringList arguments;
};

// Records every start instead of starting anything; refuse makes each start fail,
// as a missing or broken program would.
class RecordedShell : public app::ProgramStart {
public:
    bool shell(const QString& commandLine) override
    {
        commandLines.append(commandLine);
        return !refuse;
    }
    bool start(const QString& program, const QStringList& arguments) override
    {
        started.append({program, arguments});
        return !refuse;
    }
    bool openWithDesktop(const QString& path) override
    {
        openedWithDesktop.append(path);
        return !refuse;
    }
    QStringList commandLines;
    QStringList openedWithDesktop;
    QList<StartedProgram> started;
    bool refuse = false;
};

// ---------------------------------------------------------------- files

// The real file operations on a program folder of the test's choosing, with any
// step made to fail on demand and every step recorded.
class TestFiles : public app::Files {
public:
    enum class Step { Rename, Remove, Compact, Check };

    explicit TestFiles(QString programFolder);

    // Makes the step fail: every call (occurrence 0) or only its n-th call (1-based).
    // A failing rename/remove returns false and changes nothing; a failing compaction
    // raises store::StoreError; a failing check reports a damaged file.
    void fail(Step step, int occurrence = 0);
    void clearFailures();

    QString programFolder() override { return folder_; }
    bool setCurrentFolder(const QString& folder) override;
    bool exists(const QString& path) override;
    bool rename(const QString& from, const QString& to) override;
    bool remove(const QString& path) override;
    QStringList fileNames(const QString& folder) override;
    void compactDatabase(const QString& source, const QString& destination) override;
    store::Problem checkDatabase(const QString& path) override;
    store::Problem checkStore(const QString& path, bool* linkUnverified) override;

    // Called before each step is tried (e.g. to look at the forms during compaction).
    std::function<void(Step)> beforeStep;

    // "rename Datos.dat D.dat", "compact D.dat Datos.dat", "remove D.dat",
    // "check Datos.dat"; a failed step ends with " FAILED".
    QStringList log;

    static inline const QString kInjectedFailure = QStringLiteral("Injected failure for the test");

private:
    bool failsNow(Step step);

    QString folder_;
    QHash<int, int> failAt_; // step -> occurrence (0: always)
    QHash<int, int> count_;
};

// A clock that stands still where the test puts it (by default at 9:00 on
// 14 December 2026) until the test moves it.
class FixedClock : public app::Clock {
public:
    QDateTime now() override { return time; }
    QDateTime time{QDate(2026, 12, 14), QTime(9, 0)};
};

// Answers the save and open dialogs with the paths queued by the test, in order; an
// empty path, or none left, is the user cancelling. Records every question.
class ScriptedFileChooser : public app::FileChooser {
public:
    struct Question {
        QString title;
        QString suggestedPath; // the folder, for an open dialog
        QString filter;
        bool open = false;     // a file to read rather than one to write
    };
    QString saveFileName(const QString& title, const QString& suggestedPath, const QString& filter) override
    {
        asked.push_back({title, suggestedPath, filter});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString openFileName(const QString& title, const QString& folder, const QString& filter) override
    {
        asked.push_back({title, folder, filter, true});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    // Each answer a list of paths joined by '\n'.
    QStringList openFileNames(const QString& title, const QString& folder, const QString& filter) override
    {
        asked.push_back({title, folder, filter, true});
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        return answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList answers;
    QList<Question> asked;
};

// ---------------------------------------------------------------- the bundle

class TestServices : public app::Services {
public:
    explicit TestServices(const QString& programFolder) : files_(programFolder) {}
    app::MessageBoxService& messageBox() override { return messages_; }
    app::Clipboard& clipboard() override { return clipboard_; }
    app::ProgramStart& programStart() override { return shell_; }
    app::Files& files() override { return files_; }
    app::Clock& clock() override { return clock_; }
    app::FileChooser& fileChooser() override { return fileChooser_; }

    // Prints on another printer (a real one writing a PDF file) instead of the
    // recording one; nullptr goes back to recording.
    app::Printer* otherPrinter = nullptr;
    app::Printer& printer() override { return otherPrinter ? *otherPrinter : printer_; }

    ScriptedMessageBox messages_;
    RecordingPrinter printer_;
    MemoryClipboard clipboard_;
    RecordedShell shell_;
    TestFiles files_;
    FixedClock clock_;
    ScriptedFileChooser fileChooser_;
};

// A temporary program folder made current, every double installed, the end of the
// program caught (endedWith) instead of ending the test. The destructor unloads
// every form (deleting them), reinstalls the Qt services, releases the single-instance
// lock, restores the current folder and removes the folder. Registered form
// factories are kept.
class TestEnvironment {
    // Declared first: the references below are bound to these.
    QTemporaryDir dir_;
    QString previousFolder_;
    TestServices* services_;

public:
    static constexpr int kNoDatabase = -1;

    // Writes Datos.dat with that many demo histories (store::createDemoDatabase, seed 1)
    // unless histories is kNoDatabase.
    explicit TestEnvironment(int histories = 12, int clinicalBytes = 600);
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString folder() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The file names in the folder, sorted.
    QStringList fileNames() const;

    ScriptedMessageBox& messages;
    RecordingPrinter& printer;
    MemoryClipboard& clipboard;
    RecordedShell& shell;
    TestFiles& files;
    FixedClock& clock;
    ScriptedFileChooser& fileChooser;

    // Sends printouts to this printer (not owned) instead of the recording one;
    // nullptr goes back to recording.
    void usePrinter(app::Printer* other) { services_->otherPrinter = other; }

    // The exit code passed to app::endProgram, if it was called.
    std::optional<int> endedWith;
};

// Unloads every form and deletes them now (as the event loop would after Exit).
void unloadFormsNow();

// A tiny stand-in for the history form: a QWidget named HistoryForm with a child QWidget
// "Data1", registered as "Form2" (for tests of the shell without the real form).
void registerStandInForm2();

} // namespace testsupport
