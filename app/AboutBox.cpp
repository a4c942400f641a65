/*
 * Builds a fixed-size modal box from labels, a painted picture and one OK button, and makes that
 * button the only way to close it. Every route out of a QDialog ends in done(), which does nothing
 * unless closing_ is set, and only the OK handler sets it, just around its accept(). The Esc route
 * through reject() and the close event are refused before they get that far. showModal() ties the
 * box to a window, runs it and then activates that window again, so the same object can be shown
 * repeatedly.
 */
#include "app/AboutBox.h"

#include "app/Forms.h"
#include "app/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWindow>

namespace app {

namespace {

const QString kSansSerif = QStringLiteral("MS Sans Serif");

// The form becomes the label's parent and so deletes it; callers may drop the returned pointer.
// The alignment passed is horizontal only, as the top alignment is added here.
QLabel* label(QWidget* form, const QString& name, const QString& text, const QRect& geometry, const QFont& font,
              Qt::Alignment alignment)
{
    auto* l = new QLabel(text, form);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setFont(font);
    l->setAlignment(alignment | Qt::AlignTop);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("About Tavolmera..."));
    setFont(uiFont(kSansSerif, 7.8));
    setModal(true);
    setGeometry(rectTwips(1536, 1380, 5916, 4656));
    // Taken from the geometry set just above, so the two lines must keep this order; minimum and
    // maximum size become equal and the user cannot resize the box.
    setFixedSize(size());

    label(this, QStringLiteral("Label1"),
          QStringLiteral("Tavolmera has been specifically developed as a database for the patients data management "
                         "in a Medical Clinic."),
          rectTwips(240, 360, 5412, 492), uiFont(kSansSerif, 7.8, true), Qt::AlignHCenter);
    label(this, QStringLiteral("Label2"),
          QStringLiteral("The application has been revised looking for errors. Anyway, if you find some part of the "
                         "application not running as desireable, or if you want to ask us anything, you can find us "
                         "at:"),
          rectTwips(360, 1080, 5052, 612), font(), Qt::AlignHCenter);
    label(this, QStringLiteral("Label3"), QStringLiteral("KELDRA:"), rectTwips(3360, 2040, 1452, 372),
          uiFont(kSansSerif, 13.8, true, true), Qt::AlignHCenter);

    auto* pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("Imagen1"));
    pictureLabel->setGeometry(rectTwips(240, 2040, 2016, 1692));
    // The pixmap is 652 x 548 (163 x 4 by 137 x 4), so the label has to shrink it to its own
    // rectangle; without this only a part of the picture would show.
    pictureLabel->setScaledContents(true);
    // Rendered larger than the control, so that it stays sharp on a scaled screen.
    pictureLabel->setPixmap(picture(QSize(163, 137) * 4));

    label(this, QStringLiteral("Label4"), QStringLiteral("www.keldra.example.org"), rectTwips(2400, 2640, 3372, 372),
          uiFont(kSansSerif, 9.6), Qt::AlignHCenter);
    label(this, QStringLiteral("Label5"), QStringLiteral("tavolmera.example.org"), rectTwips(2400, 3120, 3372, 372),
          uiFont(kSansSerif, 9.6), Qt::AlignHCenter);
    label(this, QStringLiteral("Label6"), QStringLiteral("Tavolmera team"), rectTwips(3360, 3600, 2292, 252),
          uiFont(kSansSerif, 9.6, true), Qt::AlignRight);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("Aceptar"));
    okButton_->setGeometry(rectTwips(2400, 4080, 972, 372));
    okButton_->setFont(uiFont(kSansSerif, 7.8, true));
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // accept() calls done(), which drops the call while closing_ is false, so the flag must be
        // up first. It goes down again afterwards because the box is reused: left set, it would
        // let a close request through at the next showing.
        closing_ = true;
        accept();
        closing_ = false;
    });
}

void AboutBox::showModal()
{
    // Over the window that asked: the window manager keeps it above that window
    // and out of the task bar.
    QWidget* opener = QApplication::activeWindow();
    // The box cannot be its own transient parent, nor the window to return to, so it counts here
    // as no opener at all.
    if (opener == this)
        opener = nullptr;
    // With no window active (no window manager yet), the main window on screen.
    for (FormId id : {FormId::History, FormId::PatientList}) {
        // The history form is tried first and the list second; the first one that is loaded and
        // visible wins, and an opener already found is left alone.
        QWidget* main = Forms::loaded(id);
        if (!opener && main && main->isVisible())
            opener = main;
    }
    // windowHandle() is null until the native window exists, which at the first showing would be
    // only inside exec(), too late to name the transient parent.
    if (!windowHandle())
        create();
    // Set at every showing, with null when there is no opener, so that a window from an earlier
    // showing does not stay the parent.
    if (QWindow* handle = windowHandle())
        handle->setTransientParent(opener ? opener->window()->windowHandle() : nullptr);
    // The box keeps its focus state between showings, so the focus is put back on OK each time.
    okButton_->setFocus();
    exec();
    if (opener)
        opener->activateWindow();
}

void AboutBox::reject()
{
    // Esc would hide the box like a cancel button, which it has not.
}

void AboutBox::done(int result)
{
    // With closing_ false the call is swallowed: the dialog stays visible and the loop in exec()
    // goes on.
    if (closing_)
        QDialog::done(result);
}

void AboutBox::closeEvent(QCloseEvent* event)
{
    // No close box: a close request from the window manager (Alt+F4) is refused.
    if (!closing_)
        event->ignore();
}

QPixmap AboutBox::picture(const QSize& size)
{
    QPixmap pixmap(size);
    // A new QPixmap holds undefined pixels; the corners outside the rounded backdrop are never
    // painted and must start out clear.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on the 163 x 137 canvas. A size of 652 x 548 gives a factor of 4
    // both ways; the axes scale separately, so a size of other proportions stretches the picture
    // rather than cropping it.
    p.scale(size.width() / 163.0, size.height() / 137.0);

    // Backdrop.
    QLinearGradient sky(0, 0, 0, 137);
    sky.setColorAt(0, QColor(232, 242, 252));
    sky.setColorAt(1, QColor(184, 210, 238));
    p.setPen(QPen(QColor(60, 104, 150), 2));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1.5, 1.5, 160, 134), 12, 12);

    // Clipboard with a history sheet.
    p.setPen(QPen(QColor(92, 60, 30), 1.5));
    p.setBrush(QColor(176, 124, 70));
    p.drawRoundedRect(QRectF(40, 14, 84, 114), 6, 6);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(47, 26, 70, 94));
    p.setPen(QPen(QColor(70, 80, 92), 1.5));
    p.setBrush(QColor(196, 204, 214));
    p.drawRoundedRect(QRectF(66, 8, 32, 14), 4, 4);

    // Written lines.
    p.setPen(QPen(QColor(120, 140, 170), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        // The four lines lie at y = 38, 47, 56 and 65, ending in turn at x = 110 and 98 so that
        // they look like writing.
        const double y = 38 + i * 9;
        p.drawLine(QPointF(54, y), QPointF(i % 2 ? 98 : 110, y));
    }

    // Heart trace.
    QPainterPath trace;
    trace.moveTo(52, 92);
    trace.lineTo(68, 92);
    trace.lineTo(73, 82);
    trace.lineTo(79, 106);
    trace.lineTo(85, 74);
    trace.lineTo(91, 98);
    trace.lineTo(95, 92);
    trace.lineTo(112, 92);
    p.setPen(QPen(QColor(200, 24, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush still holds the colour of the clip; left on, it would fill the area enclosed by
    // the open trace.
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    // Small cross in the corner of the sheet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(212, 30, 46));
    // The two bars, 12 x 4 and 4 x 12, share the centre (108, 106); a change to one needs the
    // matching change to the other.
    p.drawRect(QRectF(102, 104, 12, 4));
    p.drawRect(QRectF(106, 100, 4, 12));
    return pixmap;
}

} // namespace app
