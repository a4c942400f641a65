#include "search/FixedDialog.h"

#include "app/Guard.h"
#include "app/Twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

namespace search {

namespace {

const QString kSansSerif = QStringLiteral("MS Sans Serif");

Qt::WindowFlags dialogFlags(bool closeBox)
{
    // A fixed frame with a title: no system menu, no minimize or maximize button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    return flags;
}

} // namespace

FixedDialog::FixedDialog(const QString& name, const QString& caption, int left, int top, int width, int height,
                         bool closeBox)
    : QDialog(nullptr, dialogFlags(closeBox)), closeBox_(closeBox)
{
    setObjectName(name);
    setWindowTitle(caption);
    setFont(sansSerif(7.8));
    setModal(true);
    setSizeGripEnabled(false);
    const QRect r = app::rectTwips(left, top, width, height);
    setGeometry(r);
    setFixedSize(r.size());
}

void FixedDialog::buildButtons(int top, int okLeft, int cancelLeft)
{
    okButton_ = placed(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("Aceptar"), okLeft, top, 972, 372);
    okButton_->setFont(boldFont());
    okButton_->setDefault(true);
    cancelButton_ = placed(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Cancelar"), cancelLeft,
                           top, 972, 372);
    cancelButton_->setFont(boldFont());
    connect(okButton_, &QPushButton::clicked, this, [this] { app::guarded([this] { okClicked(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { app::guarded([this] { cancelClicked(); }); });
}

void FixedDialog::showModal(QWidget* opener)
{
    discarded_ = false;
    // Over the window that opened it, as its transient: kept above that window and
    // out of the task bar.
    if (opener) {
        QWidget* owner = opener->window();
        owner->winId();
        winId();
        if (windowHandle() && owner->windowHandle())
            windowHandle()->setTransientParent(owner->windowHandle());
    }
    // A window shown again keeps its old place in the stacking order, and the
    // switch between the list and the history form has since raised the opener:
    // without this the dialog would hold the input from under it, unseen.
    raise();
    exec();
    // The keyboard goes back to the window the dialog was opened from, where the
    // user works on, whatever the window manager (if any) does on its own.
    if (opener && opener->window()->isVisible())
        opener->window()->activateWindow();
}

void FixedDialog::reject()
{
    // Esc: the cancel button's own click, never a bare hide.
    if (cancelButton_ && isVisible())
        cancelButton_->click();
}

void FixedDialog::closeEvent(QCloseEvent* event)
{
    if (!closeBox_) {
        // No close box: only OK or Cancel end a showing.
        event->ignore();
        return;
    }
    // The close box ends the showing without the search and discards the dialog;
    // the command that opened it does the discarding once the showing is over.
    discarded_ = true;
    event->accept();
    hide();
}

QFont FixedDialog::sansSerif(double points, bool bold)
{
    return app::uiFont(kSansSerif, points, bold);
}

void FixedDialog::place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(app::rectTwips(left, top, width, height));
}

QLabel* FixedDialog::label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                           int width, int height, const QFont& font, Qt::Alignment alignment)
{
    auto* l = placed(new QLabel(caption, parent), name, left, top, width, height);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(alignment | Qt::AlignTop);
    return l;
}

QComboBox* FixedDialog::dropDownList(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    auto* list = placed(new QComboBox(parent), name, left, top, width, height);
    list->setEditable(false);
    list->setMaxVisibleItems(8);
    return list;
}

QRadioButton* FixedDialog::option(QWidget* frame, const QString& name, const QString& caption, int left, int top,
                                  int width, int height)
{
    auto* button = placed(new QRadioButton(caption, frame), name, left, top, width, height);
    button->setLayoutDirection(Qt::RightToLeft);
    return button;
}

} // namespace search
