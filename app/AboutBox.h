#pragma once

#include <QDialog>
#include <QPixmap>
#include <QSize>

class QPushButton;

namespace app {

// The About box: a fixed dialog frame without close, minimise or maximise boxes,
// so OK (or Enter) is its only way out. Loaded at its first showing and kept,
// hidden, until Exit, so every showing is the same.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // Shows the box modally over the window that asked for it; returns once OK
    // has hidden it.
    void showModal();

    // The box's picture, drawn on its 163 x 137 canvas and rendered at size.
    static QPixmap picture(const QSize& size);

public slots:
    void reject() override; // Esc: the box has no cancel button
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* okButton_ = nullptr;
    bool closing_ = false; // set only by OK
};

} // namespace app
