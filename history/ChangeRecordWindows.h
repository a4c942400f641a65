#pragma once

// The record of changes where the doctor works: the changes of the shown history
// with each version's values side by side and the way back to one, the histories
// erased with the way back for each, and the check of the record's chain.

#include "store/core/ChangeRecord.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class QTreeWidget;

namespace store {
class Database;
}

namespace history {

// Histories > Changes of this History...: the window over the history the form shows.
void showChangesOfShownHistory();
// Histories > Erased histories...
void showErasedHistories();
// Help > Check the change record: walks the chain and tells what it found.
void checkChangeRecord();
// Once, right after the start opened the store: a record found altered is told.
void checkChangeRecordAtStart();

// A text with the words that differ from the other side marked (<span> in the
// window's colours), escaped for rich text. A long text shows the stretch that
// changed with some words around it.
QString markedText(const QString& text, const QString& other, bool before);

// The changes of one history, newest first; a selected entry shows each field it
// changed before and after. Follows the record while it is open, wherever the
// change was made. Kept once made, as the program's other dialogs are.
class ChangesWindow : public QDialog {
    Q_OBJECT
public:
    explicit ChangesWindow(QWidget* parent = nullptr);

    // Shows the record of the history of the given Índice of that store.
    void showHistory(std::shared_ptr<store::Database> db, qint64 indice);
    qint64 indice() const { return indice_; }
    // The entries listed, newest first (what the list shows, row for row).
    const std::vector<store::ChangeEntry>& entries() const { return entries_; }

    // Reads the record again when it moved; keeps the entry selected.
    void reload();

    QTreeWidget* list() const { return list_; }
    QTextBrowser* detail() const { return detail_; }
    QPushButton* putBackButton() const { return putBack_; }
    QPushButton* pdfButton() const { return pdf_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showSelected();
    void putSelectedBack();

    std::shared_ptr<store::Database> db_;
    qint64 indice_ = 0;
    qint64 seenPlace_ = -1;
    std::vector<store::ChangeEntry> entries_;
    QLabel* heading_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QTextBrowser* detail_ = nullptr;
    QPushButton* putBack_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QTimer* follow_ = nullptr;
};

// The histories erased and not brought back, newest first, with Bring back.
class ErasedHistoriesWindow : public QDialog {
    Q_OBJECT
public:
    explicit ErasedHistoriesWindow(QWidget* parent = nullptr);

    void showStore(std::shared_ptr<store::Database> db);
    void reload();
    const std::vector<store::ChangeEntry>& entries() const { return entries_; }

    QTreeWidget* list() const { return list_; }
    QPushButton* bringBackButton() const { return bringBack_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void bringBackSelected();

    std::shared_ptr<store::Database> db_;
    qint64 seenPlace_ = -1;
    std::vector<store::ChangeEntry> entries_;
    QTreeWidget* list_ = nullptr;
    QPushButton* bringBack_ = nullptr;
    QTimer* follow_ = nullptr;
};

// The windows once made (nullptr before), for the tests and the history form.
ChangesWindow* changesWindow();
ErasedHistoriesWindow* erasedHistoriesWindow();

} // namespace history
