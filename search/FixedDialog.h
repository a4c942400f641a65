#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace search {

// A fixed dialog of the search and arrangement commands: shown modally over the
// window that opened it, hidden (never unloaded) by its own buttons, so that it
// keeps what the user chose or typed. Esc presses Cancelar, Enter the focused or
// default button. Every control carries its legacy name as objectName.
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog modally over opener's window and returns once it is hidden,
    // giving the keyboard back to that window.
    void showModal(QWidget* opener);

    // The last showing was ended with the window's close box: the dialog is to be
    // discarded with what was typed into it.
    bool discarded() const { return discarded_; }

    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    // name, caption, position and size in twips (the client area, as every form is
    // laid out); closeBox: whether the window has a close box.
    FixedDialog(const QString& name, const QString& caption, int left, int top, int width, int height,
                bool closeBox);

    // Builds Aceptar ("OK", the default button) and Cancelar ("Cancel") at their places.
    void buildButtons(int top, int okLeft, int cancelLeft);

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

    virtual void okClicked() = 0;
    virtual void cancelClicked() = 0;

    // The pieces the dialogs are built of, placed in twips and named.
    static QFont sansSerif(double points, bool bold = false);
    static QFont boldFont() { return sansSerif(7.8, true); }
    static QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                         int height, const QFont& font, Qt::Alignment alignment);
    // A list to choose from: nothing can be typed into it.
    static QComboBox* dropDownList(QWidget* parent, const QString& name, int left, int top, int width, int height);
    // An option button with its caption left of the button.
    static QRadioButton* option(QWidget* frame, const QString& name, const QString& caption, int left, int top,
                                int width, int height);
    template <class W> static W* placed(W* widget, const QString& name, int left, int top, int width, int height)
    {
        widget->setObjectName(name);
        place(widget, left, top, width, height);
        return widget;
    }

private:
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool closeBox_;
    bool discarded_ = false;

    static void place(QWidget* widget, int left, int top, int width, int height);
};

} // namespace search
