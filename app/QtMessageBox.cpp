#include "app/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

namespace app {

QString promptLines(const QString& prompt)
{
    QString text = prompt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

int QtMessageBox::show(const QString& prompt, int style, const QString& title)
{
    QPointer<QWidget> owner = QApplication::activeWindow();
    // On the heap and watched: the box is its window's child, and Exit at a session's
    // end can unload (delete) that window while the box is still up, taking the box
    // with it. An unanswered question then counts as cancelled.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    const auto discard = qScopeGuard([&box] { delete box.data(); });
    box->setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    // Prompts carry names and patients' data: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(promptLines(prompt));

    switch (style & 0x70) {
    case 16: box->setIcon(QMessageBox::Critical); break;
    case 32: box->setIcon(QMessageBox::Question); break;
    case 48: box->setIcon(QMessageBox::Warning); break;
    case 64: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon); break;
    }

    if ((style & 0x0f) == 4) {
        QPushButton* yes = box->addButton(QMessageBox::Yes);
        QPushButton* no = box->addButton(QMessageBox::No);
        box->setEscapeButton(no);
        box->setDefaultButton((style & 0x300) == 0x100 ? no : yes);
        box->exec();
        if (!box)
            return kAnswerNo;
        if (owner)
            owner->activateWindow();
        return box->clickedButton() == yes ? kAnswerYes : kAnswerNo;
    }
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    const bool question = (style & 0x0f) == 1;
    if (question) {
        cancel = box->addButton(QMessageBox::Cancel);
        box->setEscapeButton(cancel);
        box->setDefaultButton((style & 0x300) == 0x100 ? cancel : ok);
    } else {
        box->setEscapeButton(ok);
        box->setDefaultButton(ok);
    }
    box->exec();
    if (!box)
        return question ? kAnswerCancel : kAnswerOk;
    // The window the box came from takes the keyboard back at once, as the caller
    // is about to put the focus into one of its fields (some window managers, and
    // a bare X server, would otherwise leave no window active).
    if (owner)
        owner->activateWindow();
    if (cancel && box->clickedButton() == cancel)
        return kAnswerCancel;
    if (box->clickedButton() == ok || !cancel)
        return kAnswerOk;
    return kAnswerCancel;
}

} // namespace app
