#include "app/SplashWindow.h"

#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Progress.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRadialGradient>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <qdrawutil.h>

namespace app {

namespace {

struct SplashLine {
    const char* text;
    int left;
    int top;
    double points; // 0: keeps the size of the line before
};

const SplashLine kLines[] = {
    {"Tavolmera", 3800, 900, 16},
    {"ver. 1.1", 3800, 1680, 10},
    {"Application for", 3800, 2200, 8},
    {"Medical Clinics Management", 3800, 2520, 0},
    {"\u00a9 2026 Tavolmera team", 3800, 3600, 10},
};

const QString kFontFamily = QStringLiteral("MS Sans Serif");

} // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kProgramTitle);
    setFont(uiFont(kFontFamily, 7.8, true));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setGeometry(rectTwips(1368, 1236, 6444, 4548));
    setFixedSize(size());
    setWindowIcon(QIcon(picture(64)));

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("Imagen1"));
    picture_->setGeometry(rectTwips(120, 120, 3372, 3372));
    picture_->setScaledContents(true);
    picture_->setPixmap(picture(2 * picture_->width()));

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(3000);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer); // a coarse timer may come up to 5% early
    connect(timer_, &QTimer::timeout, this, &SplashWindow::handOver);

    // A start-up message may hold the start past the three seconds before the
    // compaction begins: the splash looks again while the start-up steps last.
    compactionWatch_ = new QTimer(this);
    compactionWatch_->setInterval(200);
    connect(compactionWatch_, &QTimer::timeout, this, &SplashWindow::showCompactingIfBusy);
}

QFont SplashWindow::printFont(double points) const
{
    return uiFont(kFontFamily, points, true);
}

void SplashWindow::print(const QString& text)
{
    printed_.append({text, currentX_, currentY_, fontSize_});
    currentX_ = 0;
    currentY_ += QFontMetrics(printFont(fontSize_)).lineSpacing() * kTwipsPerPixel;
    update();
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fixed dialog frame the splash keeps without its caption.
    qDrawWinPanel(&painter, rect(), palette(), false);
    painter.setPen(Qt::black);
    for (const PrintedText& line : printed_) {
        const QFont font = printFont(line.points);
        painter.setFont(font);
        painter.drawText(QPoint(px(line.left), px(line.top) + QFontMetrics(font).ascent()), line.text);
    }
}

void SplashWindow::showOnScreenNow()
{
    // The compaction that follows keeps the event loop busy: the splash must be on
    // screen, painted, before it starts.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SplashWindow::load()
{
    setCursor(Qt::WaitCursor);
    show();
    for (const SplashLine& line : kLines) {
        setCurrentX(line.left);
        setCurrentY(line.top);
        if (line.points > 0)
            setFontSize(line.points);
        print(QString::fromUtf8(line.text));
    }
    showOnScreenNow();
    timer_->start();
    Files& files = services().files();
    files.setCurrentFolder(files.programFolder());
    // The three seconds are a least time on screen, not a trigger: a start-up
    // message keeps the event loop turning, and the history form must not open
    // under it, nor on a database whose compaction has not ended.
    compacting_ = true;
    timeUp_ = false;
    compactDatabase();
    compacting_ = false;
    if (timeUp_ && !programEnding())
        QTimer::singleShot(0, this, &SplashWindow::handOver);
}

void SplashWindow::showCompactingIfBusy()
{
    if (!compacting_ || !timeUp_) {
        compactionWatch_->stop();
        return;
    }
    if (compactionBar_ || !backgroundWorkRunning())
        return;
    compactionWatch_->stop();
    setCurrentX(120);
    setCurrentY(3640);
    setFontSize(8);
    print(QStringLiteral("Compacting the database..."));
    // The compaction tells nothing of how far it has come: the bar shows that it goes on.
    compactionBar_ = new QProgressBar(this);
    compactionBar_->setObjectName(QStringLiteral("Progreso"));
    compactionBar_->setRange(0, 0);
    compactionBar_->setTextVisible(false);
    compactionBar_->setGeometry(rectTwips(120, 3960, 6204, 300));
    compactionBar_->show();
}

void SplashWindow::handOver()
{
    timer_->stop();
    if (compacting_) {
        timeUp_ = true;
        showCompactingIfBusy();
        if (!compactionBar_)
            compactionWatch_->start();
        return;
    }
    compactionWatch_->stop();
    if (programEnding())
        return;
    try {
        QWidget* history = Forms::form(FormId::History);
        if (programEnding())
            return;
        if (history) {
            history->show();
            // Behind the form, never before it: the first thing the user waits for
            // is the history.
            keepBackupsInBackground(history);
        }
    } catch (const store::StoreError& error) {
        fatalError(error.message());
        return;
    }
    if (programEnding())
        return;
    hide();
}

QPixmap SplashWindow::picture(int size)
{
    // Drawn on a 450 x 450 canvas and scaled to the size asked for.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 450.0, size / 450.0);

    // Tile.
    QLinearGradient sky(0, 0, 0, 450);
    sky.setColorAt(0, QColor(236, 244, 252));
    sky.setColorAt(1, QColor(190, 215, 240));
    p.setPen(QPen(QColor(60, 104, 150), 8));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(6, 6, 438, 438), 48, 48);

    // Cross.
    QPainterPath across;
    across.addRect(QRectF(70, 150, 250, 90));
    QPainterPath upright;
    upright.addRect(QRectF(150, 70, 90, 250));
    const QPainterPath cross = across.united(upright);
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    QLinearGradient red(0, 70, 0, 320);
    red.setColorAt(0, QColor(226, 36, 52));
    red.setColorAt(1, QColor(170, 14, 30));
    p.setBrush(red);
    p.drawPath(cross);

    const QColor tubing(38, 52, 68);
    // Ear tubes and ear tips.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 160, 172), 9, Qt::SolidLine, Qt::RoundCap));
    QPainterPath ears;
    ears.moveTo(318, 46);
    ears.cubicTo(300, 110, 320, 170, 355, 190);
    ears.moveTo(398, 46);
    ears.cubicTo(416, 110, 392, 170, 355, 190);
    p.drawPath(ears);
    p.setPen(Qt::NoPen);
    p.setBrush(tubing);
    p.drawEllipse(QPointF(318, 42), 13, 13);
    p.drawEllipse(QPointF(398, 42), 13, 13);

    // Tube down to the chest piece.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(tubing, 14, Qt::SolidLine, Qt::RoundCap));
    QPainterPath tube;
    tube.moveTo(355, 190);
    tube.cubicTo(365, 300, 350, 400, 250, 395);
    tube.cubicTo(190, 392, 170, 370, 150, 372);
    p.drawPath(tube);

    // Chest piece.
    QRadialGradient steel(QPointF(100, 360), 60);
    steel.setColorAt(0, QColor(250, 252, 255));
    steel.setColorAt(1, QColor(140, 150, 164));
    p.setPen(QPen(tubing, 9));
    p.setBrush(steel);
    p.drawEllipse(QPointF(110, 372), 44, 44);
    p.setPen(QPen(QColor(110, 120, 134), 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(110, 372), 26, 26);
    return pixmap;
}

} // namespace app
