#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace app {

// The splash form: a captionless dialog frame with the program's picture and the
// lines written on its surface while the database is compacted. Its timer hands
// over to the history form; it stays loaded, hidden, until Exit.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    // The form's surface in the manner of the classic forms: the print position in
    // twips and the size of the form's font in points; print() writes the text at
    // the position and moves to the start of the next line.
    int currentX() const { return currentX_; }
    int currentY() const { return currentY_; }
    void setCurrentX(int twips) { currentX_ = twips; }
    void setCurrentY(int twips) { currentY_ = twips; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double points) { fontSize_ = points; }
    void print(const QString& text);

    struct PrintedText {
        QString text;
        int left = 0; // twips
        int top = 0;  // twips
        double points = 0;
    };
    const QList<PrintedText>& printedTexts() const { return printed_; }
    // The font a printed text is drawn in.
    QFont printFont(double points) const;

    // The load handler: shows the splash, writes its lines, starts Timer1 and
    // compacts the database.
    void load();

    QTimer* timer() const { return timer_; }

    // The bar under "Compacting the database...", shown once a compaction has run
    // past the three seconds; nullptr until then.
    QProgressBar* compactionBar() const { return compactionBar_; }

    // The program's picture (also the form's icon), size x size pixels.
    static QPixmap picture(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void handOver(); // timer handler of Timer1
    void showOnScreenNow();
    void showCompactingIfBusy();

    QLabel* picture_;
    QTimer* timer_;
    QTimer* compactionWatch_;
    QProgressBar* compactionBar_ = nullptr;
    bool compacting_ = false; // the start-up steps (and their messages) are under way
    bool timeUp_ = false;     // Timer1 ran out while they were
    QList<PrintedText> printed_;
    int currentX_ = 0;
    int currentY_ = 0;
    double fontSize_ = 7.8;
};

} // namespace app
