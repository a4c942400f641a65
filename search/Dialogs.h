#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace search {

// A fixed dialog of the search and arrangement commands: shown modally over the
// window that opened it, hidden (never unloaded) by its own buttons, so that it
// keeps what the user chose or typed. Esc presses Cancelar, Enter the focused or
// default button. Every control carries its name as objectName.
class Dialog : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog modally over opener's window and returns once it is hidden.
    void showModal(QWidget* opener);

    // The last showing was ended with the window's close box: the dialog is to be
    // discarded with what was typed into it.
    bool discarded() const { return discarded_; }

    QPushButton* aceptar() const { return aceptar_; }
    QPushButton* cancelar() const { return cancelar_; }

protected:
    // name, caption, position and size in twips (the client area, as every form is
    // laid out); closeBox: whether the window has a close box.
    Dialog(const QString& name, const QString& caption, int left, int top, int width, int height, bool closeBox);

    // Builds Aceptar ("OK", the default button) and Cancelar ("Cancel") at their places.
    void buildButtons(int top, int okLeft, int cancelLeft);

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

    virtual void aceptarClick() = 0;
    virtual void cancelarClick() = 0;

private:
    QPushButton* aceptar_ = nullptr;
    QPushButton* cancelar_ = nullptr;
    bool closeBox_;
    bool discarded_ = false;
};

// What Search Next and Search All share: the field list Campo and the typed text Entrada.
class SearchDialog : public Dialog {
    Q_OBJECT
public:
    QComboBox* campo() const { return campo_; }
    QLineEdit* entrada() const { return entrada_; }

protected:
    SearchDialog(const QString& name, const QString& caption, int label1Top, int label1Height);

private:
    QComboBox* campo_ = nullptr;
    QLineEdit* entrada_ = nullptr;
};

// Search Next: one dialog for both windows.
class SearchNextDialog : public SearchDialog {
    Q_OBJECT
public:
    SearchNextDialog();

protected:
    void aceptarClick() override;
    void cancelarClick() override;
};

// Search All: Form6H on the history form's Data1, Form6L on the list's Data2.
class SearchAllDialog : public SearchDialog {
    Q_OBJECT
public:
    enum class Variant { Historias, Listado };
    explicit SearchAllDialog(Variant variant);
    Variant variant() const { return variant_; }

protected:
    void aceptarClick() override;
    void cancelarClick() override;

private:
    Variant variant_;
};

// Arrange Histories: Form4H on Data1, Form4L on Data2. No close box.
class ArrangeDialog : public Dialog {
    Q_OBJECT
public:
    enum class Variant { Historias, Listado };
    explicit ArrangeDialog(Variant variant);
    Variant variant() const { return variant_; }

    // Pattern 1 to 3: its list and its Ascending option.
    QComboBox* lista(int pattern) const;
    QRadioButton* asc(int pattern) const;

protected:
    void aceptarClick() override;
    void cancelarClick() override;

private:
    Variant variant_;
    QComboBox* listas_[3] = {};
    QRadioButton* ascs_[3] = {};
};

} // namespace search
