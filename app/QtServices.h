#pragma once

#include "app/Services.h"

#include <QFont>
#include <QString>
#include <memory>

class QFontMetricsF;
class QPainter;
class QPrinter;

namespace app {

class QtMessageBox : public MessageBoxService {
public:
    int show(const QString& prompt, int style, const QString& title) override;
};

// The classic Printer object over QPrinter: the job is begun by the first printed
// text (or NewPage) and sent by EndDoc; KillDoc abandons it.
class QtPrinter : public Printer {
public:
    QtPrinter();
    ~QtPrinter() override;

    // Writes the jobs to this PDF file instead of the default printer.
    void setOutputFileName(const QString& pdfPath);

    void setCopies(int copies) override;
    void setFontName(const QString& family) override;
    void setFontSize(double points) override;
    void setFontBold(bool bold) override;
    void setFontUnderline(bool underline) override;
    double currentX() const override { return x_; }
    double currentY() const override { return y_; }
    void setCurrentX(double twips) override { x_ = twips; }
    void setCurrentY(double twips) override { y_ = twips; }
    void print(const QString& text) override;
    double textWidth(const QString& text) override;
    void newPage() override;
    void endDoc() override;
    void killDoc() override;
    // True when writing to a file, or when the system knows a printer (CUPS).
    bool isInstalled() override;
    void setJobName(const QString& name) override { jobName_ = name; }

    bool jobOpen() const { return painter_ != nullptr; }

private:
    void beginJob();
    void closeJob();
    QFont deviceFont() const;
    double twipsPerDevicePixel() const;
    double lineWidthTwips(const QString& line);
    // The current font and its metrics on the job's printer, kept while the font
    // settings stay as they are: a list prints hundreds of thousands of texts.
    const QFontMetricsF& jobMetrics();
    void fontChanged();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<QFontMetricsF> metrics_;
    bool painterFontSet_ = false;
    QString outputFile_;
    QString jobName_;
    QString family_ = QStringLiteral("Times New Roman");
    double points_ = 10;
    bool bold_ = false;
    bool underline_ = false;
    int copies_ = 1;
    double x_ = 0;
    double y_ = 0;
};

class QtClipboard : public Clipboard {
public:
    QString getText() override;
    void setText(const QString& text) override;
};

// Starts programs directly (no shell), detached. A command line is split as a shell
// would split it, quotes respected, so nothing in it is ever run as a command; start()
// takes the arguments as they are. Both report a program that could not be started.
class QtProgramStart : public ProgramStart {
public:
    bool shell(const QString& commandLine) override;
    bool start(const QString& program, const QStringList& arguments) override;
};

class QtFiles : public Files {
public:
    QString programFolder() override;
    bool setCurrentFolder(const QString& folder) override;
    bool exists(const QString& path) override;
    bool rename(const QString& from, const QString& to) override;
    bool remove(const QString& path) override;
    QStringList fileNames(const QString& folder) override;
    void compactDatabase(const QString& source, const QString& destination) override;
    QString checkDatabase(const QString& path) override;
    QString checkServer(const QString& path, bool* linkUnverified) override;
};

class QtClock : public Clock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

class QtFileChooser : public FileChooser {
public:
    QString saveFileName(const QString& title, const QString& suggestedPath, const QString& filter) override;
    QString openFileName(const QString& title, const QString& folder, const QString& filter) override;
};

class QtServices : public Services {
public:
    MessageBoxService& messageBox() override { return messageBox_; }
    Printer& printer() override { return printer_; }
    Clipboard& clipboard() override { return clipboard_; }
    ProgramStart& programStart() override { return programStart_; }
    Clock& clock() override { return clock_; }
    FileChooser& fileChooser() override { return fileChooser_; }
    Files& files() override { return files_; }

private:
    QtMessageBox messageBox_;
    QtPrinter printer_;
    QtClipboard clipboard_;
    QtProgramStart programStart_;
    QtFiles files_;
    QtClock clock_;
    QtFileChooser fileChooser_;
};

// The prompt as the message box shows it: CR LF, and a lone CR, break the line.
QString promptLines(const QString& prompt);

} // namespace app
