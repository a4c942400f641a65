#pragma once

#include "history/Modes.h"
#include "store/core/Documents.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

class QPushButton;
class QTableView;
class QTableWidget;

namespace store {
class Database;
}

namespace history {

class HistoryForm;

// The documents of the history the form shows, as the Documents tab lists them:
// a thumbnail and the name, the kind, the date of the report, the description, when
// it was added and by whom, the size. Thumbnails are made once, a few at a time
// after the list is up, and kept by the store.
class DocumentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Kind, Date, Description, Added, AddedBy, Size, ColumnCount };
    static constexpr int kThumbnailSide = 64;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The documents of a history of that store, read at once; thumbnails come later.
    void show(std::shared_ptr<store::Database> db, qint64 indice);
    void clear();
    const std::vector<store::DocumentInfo>& documents() const { return documents_; }
    qint64 indice() const { return indice_; }
    // Makes the next thumbnail not yet kept; false when none is left.
    bool makeNextThumbnail();
    // Whether every thumbnail is there (or cannot be made).
    bool thumbnailsDone() const;

private:
    std::shared_ptr<store::Database> db_;
    qint64 indice_ = -1;
    std::vector<store::DocumentInfo> documents_;
    std::vector<QImage> thumbnails_;
    std::vector<bool> looked_; // a thumbnail was made or found not to be makeable
};

// The fourth tab of the history form. Its commands act on the history shown and
// are greyed, but for Open and Save as..., while one is being added or edited.
class DocumentsPage : public QWidget {
    Q_OBJECT
public:
    explicit DocumentsPage(HistoryForm& form);
    ~DocumentsPage() override;

    void setMode(HistoryFormMode mode);
    QTableView* list() const { return list_; }
    DocumentsModel& model() { return model_; }

    // The commands, as the buttons, the keys and the list's menu run them.
    void addFromChooser();
    void addFiles(const QStringList& paths);
    void paste();
    void scan();
    void openSelected();
    void saveSelectedAs();
    void describeSelected();
    void removeSelected();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The history shown by the form: follows it as it moves.
    void follow();
    void reload();
    void makeThumbnails();
    void updateButtons();
    // Asks for a description and date of each, then adds them all under the
    // progress box; none when the user cancels.
    void addDocuments(std::vector<store::NewDocument> documents);
    const store::DocumentInfo* selected() const;
    std::shared_ptr<store::Database> store();

    HistoryForm& form_;
    DocumentsModel model_;
    QTableView* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* scan_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QPushButton* describe_ = nullptr;
    QPushButton* remove_ = nullptr;
    HistoryFormMode mode_ = HistoryFormMode::Browsing;
    std::shared_ptr<store::Database> watched_;
    int watch_ = 0;
    bool thumbnailsQueued_ = false;
};

// The question asked of each document being added: its name, a short description
// and the date of the report (mm/dd/yyyy, or none).
class NewDocumentsDialog : public QDialog {
    Q_OBJECT
public:
    NewDocumentsDialog(std::vector<store::NewDocument> documents, QWidget* parent);
    std::vector<store::NewDocument> documents() const;
    void accept() override;

private:
    std::vector<store::NewDocument> documents_;
    QTableWidget* table_ = nullptr;
};

// At the start, once the form is up: tells once of the documents whose bytes are not
// where the store keeps them (a look at the names, no byte read).
void checkDocumentsAtStart();

// Writes a document's bytes, checked against its hash, to target through the one
// whole-file path, owner-only, under the progress box: the file is there whole or
// not at all. StoreError saying why; app::Cancelled when the user cancelled.
void writeDocument(store::DocumentStore& docs, const store::DocumentInfo& doc, const QString& target, bool replace);

// What a document is, from its name and its first bytes: a MIME type.
QString documentKind(const QString& name, const QByteArray& head);

// The folder, the user's alone, from which documents are handed to the desktop's
// programs; emptied and removed when the program ends.
QString privateOpenFolder();
void emptyPrivateOpenFolder();

} // namespace history
