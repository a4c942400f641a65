/*
 * Builds the modal dialogs that search and arrange histories, and runs each showing of them. A
 * subclass constructor hands its name, caption and place to Dialog, lays out its controls with the
 * shared helpers, then calls buildButtons(), which ties OK and Cancel to the virtual
 * aceptarClick() and cancelarClick(). showModal() then blocks until the dialog is hidden, for
 * instance by a cancel handler or the close box. Hiding destroys nothing, so choices last from one
 * showing to the next, and the opener asks discarded() whether to drop the dialog instead.
 */
#include "search/Dialogs.h"

#include "app/Guard.h"
#include "app/Twips.h"
#include "search/Search.h"
#include "store/FieldCatalogue.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <limits>

namespace search {

namespace {

const QString kSansSerif = QStringLiteral("MS Sans Serif");

QFont boldFont() { return app::uiFont(kSansSerif, 7.8, true); }

// Returns the widget under its own type, so that a caller can create, place and go on configuring
// it in one expression. The position is relative to the widget's parent: for an option button that
// is its frame, not the dialog.
template <class W> W* placed(W* widget, const QString& name, int left, int top, int width, int height)
{
    widget->setObjectName(name);
    widget->setGeometry(app::rectTwips(left, top, width, height));
    return widget;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width, int height,
              const QFont& font, Qt::Alignment alignment)
{
    auto* l = placed(new QLabel(caption, parent), name, left, top, width, height);
    l->setFont(font);
    // Plain text keeps Qt from guessing that a caption is rich text and reading markup in it.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    // Callers give the horizontal alignment only; the top is added here for all of them.
    l->setAlignment(alignment | Qt::AlignTop);
    return l;
}

QComboBox* dropDownList(QWidget* parent, const QString& name, int left, int top, int width, int height)
{
    auto* list = placed(new QComboBox(parent), name, left, top, width, height);
    list->setEditable(false); // a list to choose from: nothing can be typed into it
    list->setMaxVisibleItems(8);
    return list;
}

// An option button with its caption left of the button.
QRadioButton* option(QWidget* frame, const QString& name, const QString& caption, int left, int top, int width,
                     int height)
{
    auto* button = placed(new QRadioButton(caption, frame), name, left, top, width, height);
    button->setLayoutDirection(Qt::RightToLeft);
    return button;
}

Qt::WindowFlags dialogFlags(bool closeBox)
{
    // A fixed frame with a title: no system menu, no minimize or maximize button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Qt::CustomizeWindowHint turns off the default title bar buttons, so the close box appears
    // only when its flag is added.
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    return flags;
}

} // namespace

// ---------------------------------------------------------------------- Dialog

Dialog::Dialog(const QString& name, const QString& caption, int left, int top, int width, int height, bool closeBox)
    : QDialog(nullptr, dialogFlags(closeBox)), closeBox_(closeBox)
{
    setObjectName(name);
    setWindowTitle(caption);
    // Set before a subclass adds its controls: they inherit this font, and font() in the subclass
    // constructors returns it. Bold or larger text is set on the control itself.
    setFont(app::uiFont(kSansSerif, 7.8));
    setModal(true);
    setSizeGripEnabled(false);
    const QRect r = app::rectTwips(left, top, width, height);
    setGeometry(r);
    // Pins the size just converted from twips, so the user cannot resize a layout whose controls
    // all have fixed places.
    setFixedSize(r.size());
}

void Dialog::buildButtons(int top, int okLeft, int cancelLeft)
{
    // Until this has run, aceptar() and cancelar() return null and Esc does nothing, so each
    // subclass constructor has to call it.
    aceptar_ = placed(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("Aceptar"), okLeft, top, 972, 372);
    aceptar_->setFont(boldFont());
    aceptar_->setDefault(true);
    cancelar_ = placed(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("Cancelar"), cancelLeft, top,
                       972, 372);
    cancelar_->setFont(boldFont());
    // The virtual handler is looked up at the click, not here, so connecting from within a
    // subclass constructor still reaches the subclass's version.
    connect(aceptar_, &QPushButton::clicked, this, [this] { app::guarded([this] { aceptarClick(); }); });
    connect(cancelar_, &QPushButton::clicked, this, [this] { app::guarded([this] { cancelarClick(); }); });
}

void Dialog::showModal(QWidget* opener)
{
    // Cleared at each start, so that discarded() speaks of the latest showing alone.
    discarded_ = false;
    // Over the window that opened it, as its transient: kept above that window and
    // out of the task bar.
    if (opener) {
        QWidget* owner = opener->window();
        // A top-level widget has no windowHandle() until its native window exists; calling winId()
        // on both creates them, and the transient parent can be set before the first showing.
        owner->winId();
        winId();
        if (windowHandle() && owner->windowHandle())
            windowHandle()->setTransientParent(owner->windowHandle());
    }
    // A window shown again keeps its old place in the stacking order, and the
    // switch between the list and the history form has since raised the opener:
    // without this the dialog would hold the input from under it, unseen.
    raise();
    // Runs a nested event loop that hide() ends, which is why the handlers need not call accept()
    // or done().
    exec();
}

// Going through click() gives Esc the same guarded handler as the button, including any recount a
// subclass does before hiding.
void Dialog::reject()
{
    // Esc: the cancel button's own click, never a bare hide.
    if (cancelar_ && isVisible())
        cancelar_->click();
}

// QDialog::closeEvent() is deliberately not called: on a visible dialog it calls reject(), which
// here would click Cancel and run its handler.
void Dialog::closeEvent(QCloseEvent* event)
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

// ---------------------------------------------------------------------- SearchDialog

SearchDialog::SearchDialog(const QString& name, const QString& caption, int label1Top, int label1Height)
    : Dialog(name, caption, 1392, 1788, 6120, 3468, true)
{
    const Qt::Alignment centred = Qt::AlignHCenter;
    label(this, QStringLiteral("Label2"), QStringLiteral("Select the field where you want to search:"), 1200, 240,
          3732, 372, boldFont(), centred);
    // Each entry carries its field's listPos as item data, so the chosen field can be read without
    // comparing the text shown.
    campo_ = dropDownList(this, QStringLiteral("Campo"), 1680, 840, 2772, 288);
    for (const QString& entry : store::listEntries())
        campo_->addItem(entry, store::fieldByListEntry(entry)->listPos);
    label(this, QStringLiteral("Label1"), QStringLiteral("Type the search criteria:"), 1680, label1Top, 2772,
          label1Height, boldFont(), centred);
    entrada_ = placed(new QLineEdit(this), QStringLiteral("Entrada"), 1680, 2160, 2772, 372);
    // Lifts QLineEdit's default limit of 32,767 characters.
    entrada_->setMaxLength(std::numeric_limits<int>::max());
}

// ---------------------------------------------------------------------- SearchNextDialog

SearchNextDialog::SearchNextDialog() : SearchDialog(QStringLiteral("Form5"), QStringLiteral("Search Next"), 1560, 372)
{
    buildButtons(2760, 1680, 3600);
    // Load handler.
    campo()->setCurrentIndex(0);
}

void SearchNextDialog::aceptarClick()
{
    // Nothing here hides the dialog after a search; Cancel does so below.
    searchNext();
}

void SearchNextDialog::cancelarClick()
{
    countAndReturn();
    hide();
}

// ---------------------------------------------------------------------- Form6H, Form6L

SearchAllDialog::SearchAllDialog(Variant variant)
    : SearchDialog(variant == Variant::Historias ? QStringLiteral("Form6H") : QStringLiteral("Form6L"),
                   QStringLiteral("Search All"), 1440, 252),
      variant_(variant)
{
    // This extra line is why the variant passes 1440 and 252 for Label1: that label ends at 1692,
    // above this one at 1800. With the 1560 and 372 of Search Next it would end at 1932 and
    // overlap.
    label(this, QStringLiteral("Label3"), QStringLiteral("To get all the Histories back, type an asterisc (*)."), 360,
          1800, 5292, 252, font(), Qt::AlignHCenter);
    buildButtons(2760, 1680, 3600);
    // Load handler.
    campo()->setCurrentIndex(0);
}

void SearchAllDialog::aceptarClick()
{
    if (variant_ == Variant::Historias)
        filterHistories();
    else
        filterList();
}

void SearchAllDialog::cancelarClick()
{
    // Only the history form's variant calls countAndReturn(); the list's variant just hides.
    if (variant_ == Variant::Historias)
        countAndReturn();
    hide();
}

// ---------------------------------------------------------------------- Form4H, Form4L

ArrangeDialog::ArrangeDialog(Variant variant)
    : Dialog(variant == Variant::Historias ? QStringLiteral("Form4H") : QStringLiteral("Form4L"),
             QStringLiteral("Arrange Histories"), variant == Variant::Historias ? 1236 : 588,
             variant == Variant::Historias ? 1332 : 1200, 7272, 4404, false),
      variant_(variant)
{
    label(this, QStringLiteral("Label1"), QStringLiteral("Please choose the histories arrangement patterns:"), 1320,
          120, 4572, 372, app::uiFont(kSansSerif, 9.6), Qt::AlignHCenter);
    label(this, QStringLiteral("Label2"),
          QStringLiteral("They will be arranged according to the first one; those which would be the same in that "
                         "one will be arranged according to the second, and the same with the third one."),
          120, 600, 6972, 492, font(), Qt::AlignHCenter);

    // What differs between the three rows; everything else about them is the same and is written
    // once in the loop.
    struct Row {
        const char* caption;
        int top;         // of the label and the list
        int labelWidth;
        int descHeight;
    };
    const Row rows[3] = {
        {"First pattern:", 1320, 1332, 252},
        {"Second pattern:", 2160, 1452, 312},
        {"Third pattern:", 3000, 1452, 252},
    };
    QStringList entries = store::listEntries();
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        const Row& row = rows[i];
        label(this, QStringLiteral("Label") + QString::number(i + 3), QString::fromLatin1(row.caption), 120, row.top,
              row.labelWidth, 372, boldFont(), Qt::AlignLeft);
        QComboBox* list = dropDownList(this, QStringLiteral("Lista") + n, 1680, row.top, 2172, 288);
        // Item data 0 stands for no field, so the real entries are numbered from 1: the entry at e
        // = 0 carries 1.
        list->addItem(QStringLiteral("(None)"), 0);
        for (int e = 0; e < entries.size(); ++e)
            list->addItem(entries.at(e), e + 1);
        // Adding the first item to an empty list selects it, so the selection is cleared again:
        // the list opens blank rather than on "(None)".
        list->setCurrentIndex(-1);
        listas_[i] = list;

        // The frame stands 120 twips above its list.
        auto* frame = placed(new QGroupBox(this), QStringLiteral("Frame") + n, 4080, row.top - 120, 2892, 492);
        frame->setFlat(false);
        // The option's top of 120 inside the frame cancels the frame's offset: in the first row
        // the frame is at 1200 and the button at 1320, level with the list. Each frame is its own
        // exclusive group, so the rows' directions are independent, and Descending needs no
        // pointer, being checked when Ascending is not.
        ascs_[i] = option(frame, QStringLiteral("Asc") + n, QStringLiteral("Ascending:"), 120, 120, 1212, 252);
        option(frame, QStringLiteral("Desc") + n, QStringLiteral("Descending:"), 1440, 120, 1332, row.descHeight);
        ascs_[i]->setChecked(true);
    }
    buildButtons(3720, 2160, 3960);
}

QComboBox* ArrangeDialog::lista(int pattern) const
{
    // Shifts the 1-based pattern to the array's index; a number outside 1 to 3 yields null, which
    // the caller must allow for.
    return pattern >= 1 && pattern <= 3 ? listas_[pattern - 1] : nullptr;
}

QRadioButton* ArrangeDialog::asc(int pattern) const
{
    return pattern >= 1 && pattern <= 3 ? ascs_[pattern - 1] : nullptr;
}

void ArrangeDialog::aceptarClick()
{
    // The variant fixed at construction decides whether the histories or the list are arranged.
    // The dialog is left showing as far as this handler goes.
    if (variant_ == Variant::Historias)
        arrangeHistories();
    else
        arrangeList();
}

void ArrangeDialog::cancelarClick()
{
    // The chosen patterns are not reset, so they are still there at the next showing.
    if (variant_ == Variant::Historias)
        countAndReturn();
    hide();
}

} // namespace search
