#pragma once

#include "store/core/Problem.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class QWidget;

namespace app {

// Message box styles and answers, as the program's handlers use them.
inline constexpr int kStyleOkOnly = 0;      // OK, no icon
inline constexpr int kStyleCritical = 16;   // OK, critical icon
inline constexpr int kStyleOkCancelQuestion = 33; // OK and Cancel (OK default), question icon
inline constexpr int kStyleYesNoQuestion = 36;   // Yes and No (Yes default), question icon
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline const QString kProgramTitle = QStringLiteral("Tavolmera");

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows prompt (CR LF breaks the line) with the style's buttons and icon and the
    // title (the program's title when empty); returns the button pressed.
    virtual int show(const QString& prompt, int style, const QString& title) = 0;
};

// A printer step the platform refused. code follows the classic run-time error
// numbers, so that callers can tell an unsupported property (438, 483) from a failed
// job (482 and the rest).
inline constexpr int kErrPrinter = 482;           // printer error
inline constexpr int kErrNotSupported = 438;      // object doesn't support this property or method
inline constexpr int kErrDriverProperty = 483;    // printer driver does not support the property

class PrinterError : public std::runtime_error {
public:
    PrinterError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    int code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }

private:
    int code_;
    QString message_;
};

// A print job in the manner of the classic Printer object: positions in twips from
// the page's top left corner; print() writes at the current position and moves to
// the start of the next line, one line height of the current font lower.
// The job begins with the first printed text and ends with EndDoc or KillDoc.
// A step the printer refuses raises PrinterError.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void setCopies(int copies) = 0;
    virtual void setFontName(const QString& family) = 0;
    virtual void setFontSize(double points) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontUnderline(bool underline) = 0;
    virtual double currentX() const = 0;
    virtual double currentY() const = 0;
    virtual void setCurrentX(double twips) = 0;
    virtual void setCurrentY(double twips) = 0;
    virtual void print(const QString& text) = 0;
    virtual double textWidth(const QString& text) = 0; // twips, in the current font; CR adds nothing
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    virtual void killDoc() = 0;

    // Whether the system has a printer to send a job to. A printout asks first, so
    // that the user hears why nothing comes out instead of a job failing half way.
    virtual bool isInstalled() { return true; }
    // The title of the next job in the printer's queue ("Tavolmera history 13").
    virtual void setJobName(const QString& name) { (void)name; }
    // A picture scaled into the box at x, y (its top left corner) of width by
    // height, in twips; the current position is left as it was.
    virtual void paintPicture(const QImage& picture, double x, double y, double width, double height) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QString getText() = 0; // empty when the clipboard holds no text
    virtual void setText(const QString& text) = 0;
    // A picture copied from another program; null when the clipboard holds none.
    virtual QImage getImage() = 0;
    // The local files copied in a file manager; none when it holds no files.
    virtual QStringList getFiles() = 0;
};

class ProgramStart {
public:
    virtual ~ProgramStart() = default;
    // Starts a command line and returns at once, without waiting or watching;
    // false when the program could not be started at all.
    virtual bool shell(const QString& commandLine) = 0;
    // The same for a program and its arguments, each handed over as it is: a path
    // with blanks or quotes needs no quoting.
    virtual bool start(const QString& program, const QStringList& arguments) = 0;
    // Opens a file with the program the desktop keeps for its kind; false when there
    // is none or it could not be started.
    virtual bool openWithDesktop(const QString& path) = 0;
};

// The files the program touches, so that tests can put the program's folder where
// they like and make any step fail.
class Files {
public:
    virtual ~Files() = default;
    virtual QString programFolder() = 0;                    // folder of the executable
    virtual bool setCurrentFolder(const QString& folder) = 0;
    virtual bool exists(const QString& path) = 0;
    virtual bool rename(const QString& from, const QString& to) = 0; // never replaces an existing file
    virtual bool remove(const QString& path) = 0;
    // The names of the files in folder, hidden ones included; none when it is missing.
    virtual QStringList fileNames(const QString& folder) = 0;
    // The engine's work on whole files; StoreError on failure (see store/sqlite/Compaction.h).
    virtual void compactDatabase(const QString& source, const QString& destination) = 0;
    virtual store::Problem checkDatabase(const QString& path) = 0; // none when sound
    // Why the program cannot work on the store at path (a server file such as
    // "Datos.server" names a server, which is reached and read), with what to check;
    // none when it can. linkUnverified is set when the server is on another machine
    // and the link to it does not check who answers.
    virtual store::Problem checkStore(const QString& path, bool* linkUnverified) = 0;
};

// The time of day, so that tests can set it (names of kept files, their ages).
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() = 0; // local time
};

// Where the user wants a file written. The real one asks with the platform's save
// dialog, which itself asks before replacing a file that exists.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path; empty when the user cancelled. filter in QFileDialog's form
    // ("PDF files (*.pdf)").
    virtual QString saveFileName(const QString& title, const QString& suggestedPath, const QString& filter) = 0;
    // A file to read, from any folder (folder: where the dialog opens); empty when
    // the user cancelled.
    virtual QString openFileName(const QString& title, const QString& folder, const QString& filter) = 0;
    // Any number of files to read, from one folder; none when the user cancelled.
    virtual QStringList openFileNames(const QString& title, const QString& folder, const QString& filter) = 0;
};

class Services {
public:
    virtual ~Services() = default;
    virtual MessageBoxService& messageBox() = 0;
    virtual Printer& printer() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual ProgramStart& programStart() = 0;
    virtual Files& files() = 0;
    virtual Clock& clock() = 0;
    virtual FileChooser& fileChooser() = 0;
};

// The services in force: the Qt ones unless a test installed its own.
Services& services();
void installServices(std::unique_ptr<Services> services);

// Shorthand for services().messageBox().show(prompt, style, title).
int MsgBox(const QString& prompt, int style = kStyleOkOnly, const QString& title = QString());

// The control with the keyboard focus and its selection (text boxes, editable combo boxes).
QWidget* activeControl();
QString selectedText(QWidget* control);
void replaceSelection(QWidget* control, const QString& text);

} // namespace app
