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

// The store the history form works on, shared with its data source; none before
// the form has opened it.
std::shared_ptr<store::Database> formStore();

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

// What both windows share: the store whose record they show, read again whenever
// its last place moves (checked every second), wherever the change was made; a
// hidden window holds no store open. Kept once made, as the program's other dialogs are.
class RecordWindow : public QDialog {
    Q_OBJECT
public:
    // Reads the record again when it moved since it was last read.
    void reload();
    QTreeWidget* list() const { return list_; }

protected:
    RecordWindow(QWidget* parent, const QString& name, const QStringList& headings, const std::vector<int>& widths);
    // Shows db's record from now on.
    void follow(std::shared_ptr<store::Database> db);
    // Fills the list from the record; selected is the key of the row chosen before
    // (-1 for none), to be chosen again.
    virtual void fill(store::ChangeRecord& record, qint64 selected) = 0;
    void hideEvent(QHideEvent* event) override;

    std::shared_ptr<store::Database> db_;
    QTreeWidget* list_ = nullptr;

private:
    qint64 seenPlace_ = -1;
    QTimer* follow_ = nullptr;
};

// The changes of one history, newest first; a selected entry shows each field it
// changed before and after.
class ChangesWindow : public RecordWindow {
    Q_OBJECT
public:
    explicit ChangesWindow(QWidget* parent = nullptr);

    // Shows the record of the history of the given Índice of that store.
    void showHistory(std::shared_ptr<store::Database> db, qint64 indice);
    qint64 indice() const { return indice_; }
    // The entries listed, newest first (what the list shows, row for row).
    const std::vector<store::ChangeEntry>& entries() const { return entries_; }

    QTextBrowser* detail() const { return detail_; }
    QPushButton* putBackButton() const { return putBack_; }
    QPushButton* pdfButton() const { return pdf_; }

private:
    void fill(store::ChangeRecord& record, qint64 selected) override;
    void showSelected();
    void putSelectedBack();
    void undoDocumentChange(const store::ChangeEntry& entry);

    qint64 indice_ = 0;
    std::vector<store::ChangeEntry> entries_;
    QLabel* heading_ = nullptr;
    QTextBrowser* detail_ = nullptr;
    QPushButton* putBack_ = nullptr;
    QPushButton* pdf_ = nullptr;
};

// The histories erased and not brought back, newest first, with Bring back.
class ErasedHistoriesWindow : public RecordWindow {
    Q_OBJECT
public:
    explicit ErasedHistoriesWindow(QWidget* parent = nullptr);

    void showStore(std::shared_ptr<store::Database> db);
    const std::vector<store::ChangeEntry>& entries() const { return entries_; }
    QPushButton* bringBackButton() const { return bringBack_; }

private:
    void fill(store::ChangeRecord& record, qint64 selected) override;
    void bringBackSelected();

    std::vector<store::ChangeEntry> entries_;
    QPushButton* bringBack_ = nullptr;
};

// The windows once made (nullptr before), for the tests and the history form.
ChangesWindow* changesWindow();
ErasedHistoriesWindow* erasedHistoriesWindow();

} // namespace history
