#pragma once

#include "app/Services.h"

#include <QFont>
#include <QString>
#include <memory>

class QFontMetricsF;
class QIODevice;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace app {

// The classic Printer object over QPrinter: the job is begun by the first printed
// text (or NewPage) and sent by EndDoc; KillDoc abandons it.
class QtPrinter : public Printer {
public:
    QtPrinter();
    ~QtPrinter() override;

    // Writes the jobs to this PDF file instead of the default printer.
    void setOutputFileName(const QString& pdfPath);
    // Writes the jobs as PDF into device (not owned) instead: the bytes the printer
    // would write into a file, for a caller that puts them on the disk its own way.
    void setOutputDevice(QIODevice* device);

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
    void paintPicture(const QImage& picture, double x, double y, double width, double height) override;

    bool jobOpen() const { return painter_ != nullptr; }

private:
    void beginJob();
    void closeJob();
    QFont deviceFont() const;
    QPagedPaintDevice* paintDevice() const;
    double twipsPerDevicePixel() const;
    double lineWidthTwips(const QString& line);
    // The current font and its metrics on the job's printer, kept while the font
    // settings stay as they are: a list prints hundreds of thousands of texts.
    const QFontMetricsF& jobMetrics();
    void fontChanged();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<QFontMetricsF> metrics_;
    bool painterFontSet_ = false;
    QString outputFile_;
    QIODevice* outputDevice_ = nullptr;
    QString jobName_;
    QString family_ = QStringLiteral("Times New Roman");
    double points_ = 10;
    bool bold_ = false;
    bool underline_ = false;
    int copies_ = 1;
    double x_ = 0;
    double y_ = 0;
};

} // namespace app
