/*
 * Keeps the Documents tab of the history form: the list of files stored with the history on show,
 * and the commands that add, open, save, describe and remove them. The page follows the form's
 * data source and watches the store, and both end in reload(), which reads the record's number and
 * has the model take its documents afresh. Missing thumbnails are then made one by one from the
 * event loop. New documents from the chooser, clipboard, scanner or a drop meet in addDocuments(),
 * which checks sizes, asks for names and dates, and hands them to the store. Changes are shown by
 * reloading, so pointers into the model's list do not outlive a command's dialogs.
 */
#include "history/DocumentsPage.h"

#include "app/DataControl.h"
#include "app/Guard.h"
#include "app/Progress.h"
#include "app/SaveFile.h"
#include "app/Services.h"
#include "history/ChangeRecordWindows.h"
#include "history/DocumentViewer.h"
#include "history/EntryRules.h"
#include "history/HistoryForm.h"
#include "history/ScanDialog.h"
#include "store/core/DataSource.h"
#include "store/core/Database.h"
#include "store/core/StoreError.h"
#include "store/files/DurableFile.h"
#include "store/files/FileModes.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace history {

namespace {

const QString kTitle = QStringLiteral("Documents");

QString addedText(qint64 atMs) { return store::shownTime(atMs, false); }

// An invalid date becomes an empty text, which is also how the dialog below reads "no date" back.
QString dateShown(const QDate& date) { return date.isValid() ? dateText(date) : QString(); }

// Bytes that cannot be decoded leave the image null, and the model then gives the row no picture.
QImage imageOf(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// A name fit to be a file's in a folder of the program's: no folder in it, not hidden.
QString plainFileName(const QString& name)
{
    // QFileInfo::fileName drops any folders first, and app::fileNameFrom works on what is left.
    // Leading dots then go one at a time, so "..profile" becomes "profile". A name with nothing
    // left becomes "document", so the result is never empty.
    QString n = app::fileNameFrom(QFileInfo(name).fileName());
    while (n.startsWith(QLatin1Char('.')))
        n.remove(0, 1);
    return n.isEmpty() ? QStringLiteral("document") : n;
}

} // namespace

// Copies a stored document to target through a DurableFile, which takes the target's name only at
// putInPlace, after every byte has been written without a cancel or an error. Throws StoreError
// with the reason for a failure, or Cancelled when the user stops the progress window; callers
// handle the two apart, since a cancel needs no message.
void writeDocument(store::DocumentStore& docs, const store::DocumentInfo& doc, const QString& target, bool replace)
{
    store::whole::DurableFile file;
    if (store::Problem p = file.create(target))
        throw store::StoreError(p);
    // The mode is set on the still empty file, before any of the document's bytes are in it.
    if (::fchmod(file.fd(), store::privateFileMode()) != 0)
        throw store::StoreError(app::cannotWriteReason(target, store::whole::systemError(errno)));
    app::Progress progress(QStringLiteral("Saving \"%1\"...").arg(doc.name), 1000);
    std::stop_source stop;
    // Progress runs in thousandths: 3 MB done of 12 MB gives 3 * 1000 / 12 = 250. A total of 0 is
    // skipped to avoid dividing by it. When advance() returns false the stop is requested here,
    // and it is acted on after the read.
    store::JobControl job{stop.get_token(), [&](qint64 done, qint64 total) {
                              if (total > 0 && !progress.advance(int(done * 1000 / total)))
                                  stop.request_stop();
                          }};
    int writeError = 0;
    docs.read(doc, [&](const char* data, qsizetype size) {
        if (!file.write(data, std::size_t(size))) {
            // errno is saved at once, because calls made while the read winds up may overwrite it
            // before the message is built.
            writeError = errno;
            return false;
        }
        return true;
    }, job);
    // Both checks come before putInPlace, so a cancelled or half-written copy does not take the
    // target's name. A cancel is looked at first and wins over a write error.
    if (stop.stop_requested())
        throw app::Cancelled{};
    if (writeError)
        throw store::StoreError(app::cannotWriteReason(target, store::whole::systemError(writeError)));
    if (const int err = file.putInPlace(target, replace); err != 0)
        throw store::StoreError(app::cannotWriteReason(target, store::whole::systemError(err)));
}

// ---- The list ----------------------------------------------------------------------

int DocumentsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(documents_.size());
}

int DocumentsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DocumentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name: return QStringLiteral("Name");
    case Kind: return QStringLiteral("Kind");
    case Date: return QStringLiteral("Date");
    case Description: return QStringLiteral("Description");
    case Added: return QStringLiteral("Added");
    case AddedBy: return QStringLiteral("By");
    case Size: return QStringLiteral("Size");
    }
    return {};
}

QVariant DocumentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= documents_.size())
        return {};
    // documents_, thumbnails_ and looked_ run in parallel, one entry for each row, so the row
    // number checked against documents_ serves for the thumbnails too.
    const store::DocumentInfo& d = documents_[std::size_t(index.row())];
    if (role == Qt::DecorationRole && index.column() == Name) {
        const QImage& t = thumbnails_[std::size_t(index.row())];
        return t.isNull() ? QVariant() : QVariant(t);
    }
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip gives the same text as the cell, so a value cut short by a narrow column can
    // still be read whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Name: return d.name;
    // The MIME database's own description of the kind; a kind it does not know gives an empty
    // cell.
    case Kind: return QMimeDatabase().mimeTypeForName(d.kind).comment();
    case Date: return dateShown(d.date);
    case Description: return d.description;
    case Added: return addedText(d.addedAtMs);
    case AddedBy: return d.addedBy;
    case Size: return store::shownSize(d.size);
    }
    return {};
}

// Replaces the whole list with the documents of one history. A null store or a negative indice
// gives an empty list. Pointers into documents() from before the call are no longer valid after
// it, and views lose their selection with the reset.
void DocumentsModel::show(std::shared_ptr<store::Database> db, qint64 indice)
{
    beginResetModel();
    db_ = std::move(db);
    indice_ = indice;
    documents_.clear();
    thumbnails_.clear();
    // looked_ marks rows that need no more work on their thumbnail, whether or not there is a
    // picture. Rows left false here are the ones makeNextThumbnail() takes up.
    looked_.clear();
    if (db_ && db_->documents() && indice >= 0) {
        store::DocumentStore& docs = *db_->documents();
        documents_ = docs.documentsOf(indice);
        thumbnails_.resize(documents_.size());
        looked_.resize(documents_.size());
        // The kept ones are small files: read now, so that the list shows them at once.
        for (std::size_t i = 0; i < documents_.size(); ++i) {
            const QByteArray kept = docs.thumbnail(documents_[i]);
            if (!kept.isEmpty()) {
                thumbnails_[i] = imageOf(kept);
                looked_[i] = true;
            } else if (!canShowInProgram(documents_[i].kind)) {
                looked_[i] = true; // no picture to make of it
            }
        }
    }
    endResetModel();
}

void DocumentsModel::clear()
{
    // An indice of -1 stands for no history; updateButtons() and addDocuments() both test for it.
    show({}, -1);
}

bool DocumentsModel::thumbnailsDone() const
{
    // An empty list counts as done, so reload() queues no work for it.
    return std::all_of(looked_.begin(), looked_.end(), [](bool b) { return b; });
}

// Makes the thumbnail of the first row not yet looked at. True means a row was dealt with, even if
// no picture came of it, and the caller should come back; false means there is nothing left, or no
// store to read from.
bool DocumentsModel::makeNextThumbnail()
{
    const auto next = std::find(looked_.begin(), looked_.end(), false);
    if (next == looked_.end() || !db_ || !db_->documents())
        return false;
    const std::size_t i = std::size_t(next - looked_.begin());
    // Marked before the attempt: a document that fails is not tried again while this list is
    // shown, and the chain of calls is sure to reach its end.
    looked_[i] = true;
    store::DocumentStore& docs = *db_->documents();
    try {
        const QImage thumbnail = documentThumbnail(docs.readAll(documents_[i]), documents_[i].kind, kThumbnailSide);
        if (!thumbnail.isNull()) {
            // Set in the list before it is stored, so the picture still shows if keepThumbnail
            // throws.
            thumbnails_[i] = thumbnail;
            docs.keepThumbnail(documents_[i], thumbnailBytes(thumbnail));
        }
    } catch (const store::StoreError&) {
        // A damaged or missing document gets no picture; opening it tells why.
    }
    emit dataChanged(index(int(i), Name), index(int(i), Name), {Qt::DecorationRole});
    return true;
}

// ---- The page ----------------------------------------------------------------------

DocumentsPage::DocumentsPage(HistoryForm& form) : form_(form)
{
    setObjectName(QStringLiteral("Documentos"));
    setAcceptDrops(true);

    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("ListaDocumentos"));
    list_->setAccessibleName(QStringLiteral("Documents of this History"));
    // The model comes before the header's resize mode and the selection's connection below:
    // setModel creates the columns, and it gives the view a new selection model that an earlier
    // connection would miss.
    list_->setModel(&model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setIconSize(QSize(DocumentsModel::kThumbnailSide, DocumentsModel::kThumbnailSide));
    list_->verticalHeader()->setDefaultSectionSize(DocumentsModel::kThumbnailSide + 6);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setSectionResizeMode(DocumentsModel::Description, QHeaderView::Stretch);
    // Every column within the page, the description taking what is left.
    list_->setColumnWidth(DocumentsModel::Name, 150);
    list_->setColumnWidth(DocumentsModel::Kind, 74);
    list_->setColumnWidth(DocumentsModel::Date, 66);
    list_->setColumnWidth(DocumentsModel::Added, 94);
    list_->setColumnWidth(DocumentsModel::AddedBy, 78);
    list_->setColumnWidth(DocumentsModel::Size, 52);
    list_->horizontalHeader()->setMinimumSectionSize(40);
    list_->setToolTip(QStringLiteral("Drop files here to add them to this History."));
    list_->setWordWrap(false);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A double-click or Enter, as the platform activates an item.
    connect(list_, &QTableView::activated, this, [this] { app::guarded([this] { openSelected(); }); });

    // Each button runs its command inside app::guarded, as do the double-click and the drop, so
    // the commands share one way of dealing with what they let through.
    const auto button = [this](const QString& name, const QString& text, void (DocumentsPage::*command)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, command] { app::guarded([this, command] { (this->*command)(); }); });
        return b;
    };
    add_ = button(QStringLiteral("AñadirDocumento"), QStringLiteral("&Add..."), &DocumentsPage::addFromChooser);
    scan_ = button(QStringLiteral("EscanearDocumento"), QStringLiteral("S&can..."), &DocumentsPage::scan);
    paste_ = button(QStringLiteral("PegarDocumento"), QStringLiteral("&Paste"), &DocumentsPage::paste);
    open_ = button(QStringLiteral("AbrirDocumento"), QStringLiteral("&Open"), &DocumentsPage::openSelected);
    saveAs_ = button(QStringLiteral("GuardarDocumento"), QStringLiteral("Sa&ve as..."), &DocumentsPage::saveSelectedAs);
    describe_ = button(QStringLiteral("DescribirDocumento"), QStringLiteral("&Describe..."), &DocumentsPage::describeSelected);
    remove_ = button(QStringLiteral("QuitarDocumento"), QStringLiteral("&Remove"), &DocumentsPage::removeSelected);

    // The list's own menu and keys: Delete removes, Ctrl+V pastes.
    const auto item = [this](const QString& text, QPushButton* b, const QKeySequence& key) {
        auto* a = new QAction(text, list_);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // The key works only while the list itself has the focus, so Delete and Ctrl+V keep
            // their usual meaning in the form's other fields.
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        // The menu presses the button instead of calling the command. A disabled button ignores
        // click(), so both ways in obey the same state.
        connect(a, &QAction::triggered, b, &QPushButton::click);
        list_->addAction(a);
        return a;
    };
    item(QStringLiteral("Open"), open_, {});
    item(QStringLiteral("Save as..."), saveAs_, {});
    item(QStringLiteral("Describe..."), describe_, {});
    item(QStringLiteral("Remove"), remove_, QKeySequence(QKeySequence::Delete));
    item(QStringLiteral("Paste"), paste_, QKeySequence(QKeySequence::Paste));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {add_, scan_, paste_})
        buttons->addWidget(b);
    buttons->addSpacing(16);
    for (QPushButton* b : {open_, saveAs_, describe_, remove_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    // Needed beside the selection's signal: when the model is reset the selection is emptied
    // without selectionChanged, and the buttons for a chosen document would stay enabled.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { updateButtons(); });
    connect(&form_.dataControl()->source(), &store::DataSource::repositioned, this,
            [this] { app::guarded([this] { follow(); }); });
    updateButtons();
}

DocumentsPage::~DocumentsPage()
{
    // The watch's callback holds this page, so it must be gone from the store before the page is.
    // A watch_ of 0 means there is none.
    if (watched_ && watched_->documents() && watch_)
        watched_->documents()->unwatch(watch_);
}

std::shared_ptr<store::Database> DocumentsPage::store()
{
    return formStore();
}

void DocumentsPage::setMode(HistoryFormMode mode)
{
    // Set before the model is cleared or follow() runs: the reset updates the buttons, and
    // follow() tests the mode.
    mode_ = mode;
    if (mode != HistoryFormMode::Browsing)
        model_.clear(); // a history being added has none yet; one being edited shows its own again after
    else
        follow();
    // Called here as well because follow() returns early while the tab is hidden, and then no
    // reset would refresh the buttons for the new mode.
    updateButtons();
}

void DocumentsPage::follow()
{
    // A move costs the form nothing while the tab is not shown: the list is read
    // when it is.
    if (mode_ != HistoryFormMode::Browsing || !isVisible())
        return;
    const std::shared_ptr<store::Database> db = store();
    // The form may have gone over to another store. The old watch is taken off first, while
    // watched_ still keeps that database alive, and a new one is put on the store that takes its
    // place.
    if (db != watched_) {
        if (watched_ && watched_->documents() && watch_)
            watched_->documents()->unwatch(watch_);
        watch_ = 0;
        watched_ = db;
        if (db && db->documents())
            watch_ = db->documents()->watch([this](qint64 indice) {
                // Changes to other histories are passed over. The reload waits for the event loop,
                // so the list is not replaced in the middle of the store's call or of a command
                // here that caused it; with this page as context, it is dropped if the page is
                // destroyed first.
                if (indice == model_.indice())
                    QTimer::singleShot(0, this, [this] { app::guarded([this] { reload(); }); });
            });
    }
    reload();
}

// Reads the list again for the record on show and keeps the selected document selected if it is
// still there. Reached from follow(), from the store's watch and at the end of each command that
// changes documents.
void DocumentsPage::reload()
{
    if (mode_ != HistoryFormMode::Browsing)
        return;
    const store::DataSource::ShownRow& shown = form_.dataControl()->source().shownRow();
    qint64 indice = -1;
    // The history's number is taken from the row's first value. Without a store, a valid row or a
    // whole number there, the list is emptied so that it does not go on showing the documents of
    // the record before.
    if (!watched_ || !shown.valid || !store::wholeNumber(shown.values[0], &indice)) {
        model_.clear();
        return;
    }
    // The id is read before show(), which replaces the list that selected() points into. The row
    // could not serve, since it shifts when documents are added or removed.
    const qint64 keepId = selected() ? selected()->id : 0;
    model_.show(watched_, indice);
    for (int row = 0; row < model_.rowCount(); ++row)
        if (model_.documents()[std::size_t(row)].id == keepId)
            list_->selectRow(row);
    // One chain of thumbnail calls at a time: the flag stays set until makeThumbnails() finds
    // nothing to do. A reload meanwhile starts no second chain, since the running one goes on with
    // whatever list the model then holds.
    if (!model_.thumbnailsDone() && !thumbnailsQueued_) {
        thumbnailsQueued_ = true;
        QTimer::singleShot(0, this, [this] { makeThumbnails(); });
    }
}

// One at a time from the event loop: the form answers the keyboard meanwhile, and
// moving on to another history leaves the rest for when it is shown.
void DocumentsPage::makeThumbnails()
{
    if (model_.makeNextThumbnail())
        QTimer::singleShot(0, this, [this] { makeThumbnails(); });
    else
        thumbnailsQueued_ = false;
}

void DocumentsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with moves that follow() passed over while the tab was hidden. The widget already
    // counts as visible when Qt sends this event, so follow() does not turn back.
    app::guarded([this] { follow(); });
}

void DocumentsPage::updateButtons()
{
    const bool browsing = mode_ == HistoryFormMode::Browsing;
    // For the commands that change something: a history on show and a store that keeps documents
    // and can be written. Open and Save as do without this, so they still work on a read-only
    // store.
    const bool history = model_.indice() >= 0 && watched_ && watched_->documents() && !watched_->readOnly();
    const bool one = selected() != nullptr;
    for (QPushButton* b : {add_, scan_, paste_})
        b->setEnabled(browsing && history);
    open_->setEnabled(browsing && one);
    saveAs_->setEnabled(browsing && one);
    describe_->setEnabled(browsing && history && one);
    remove_->setEnabled(browsing && history && one);
    // Menu items are paired with buttons by their text without the mnemonic mark: "Sa&ve as..."
    // and "Save as..." are one command. A label changed in one place must be changed in the other,
    // or the item no longer follows its button.
    for (QAction* a : list_->actions())
        for (QPushButton* b : {open_, saveAs_, describe_, remove_, paste_})
            if (a->text().remove(QLatin1Char('&')) == b->text().remove(QLatin1Char('&')))
                a->setEnabled(b->isEnabled());
}

// The chosen row's document, or null when none is. The pointer goes into the model's list and is
// good only until the next show(), so commands copy what it points to before they open a dialog or
// touch the store.
const store::DocumentInfo* DocumentsPage::selected() const
{
    const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty() || std::size_t(rows.front().row()) >= model_.documents().size())
        return nullptr;
    return &model_.documents()[std::size_t(rows.front().row())];
}

// ---- Adding --------------------------------------------------------------------------

QString documentKind(const QString& name, const QByteArray& head)
{
    const QMimeDatabase mimes;
    const QMimeType byContent = mimes.mimeTypeForData(head);
    if (byContent.isValid() && !byContent.isDefault() && byContent.name() != QLatin1String("text/plain"))
        return byContent.name();
    const QMimeType byName = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (byName.isValid() && !byName.isDefault())
        return byName.name();
    return byContent.name();
}

void DocumentsPage::addFromChooser()
{
    const QStringList paths = app::services().fileChooser().openFileNames(
        QStringLiteral("Add documents"), app::defaultSaveFolder(),
        QStringLiteral("Documents (*.pdf *.jpg *.jpeg *.png *.tif *.tiff *.bmp *.gif *.webp *.txt *.doc *.docx *.odt);;"
                       "All files (*)"));
    if (!paths.isEmpty())
        addFiles(paths);
}

// All or nothing: the first path that is not a file, such as a folder, ends the command with a
// message before anything is added.
void DocumentsPage::addFiles(const QStringList& paths)
{
    std::vector<store::NewDocument> documents;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            app::MsgBox(QStringLiteral("\"%1\" is not a file: only files can be added as documents.")
                            .arg(QDir::toNativeSeparators(path)),
                        app::kStyleCritical, kTitle);
            return;
        }
        QFile f(path);
        QByteArray head;
        // The first 4096 bytes are enough to tell the kind. The document itself is passed on as a
        // path, so large files are not held in memory here.
        if (f.open(QIODevice::ReadOnly))
            head = f.read(4096);
        store::NewDocument d;
        d.sourcePath = info.absoluteFilePath();
        d.name = info.fileName();
        d.kind = documentKind(d.name, head);
        documents.push_back(std::move(d));
    }
    addDocuments(std::move(documents));
}

void DocumentsPage::paste()
{
    app::Clipboard& clipboard = app::services().clipboard();
    // Files come before a picture: when the clipboard offers both, the files are added as they
    // are, under their own names.
    const QStringList files = clipboard.getFiles();
    if (!files.isEmpty()) {
        addFiles(files);
        return;
    }
    const QImage image = clipboard.getImage();
    if (image.isNull()) {
        app::MsgBox(QStringLiteral("The clipboard holds no picture and no file to add."), app::kStyleOkOnly, kTitle);
        return;
    }
    store::NewDocument d;
    // The buffer writes straight into d.bytes, so d is moved away only after the picture has been
    // saved.
    QBuffer buffer(&d.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    d.name = QStringLiteral("Picture %1.png")
                 .arg(app::services().clock().now().toString(QStringLiteral("yyyy-MM-dd HH.mm")));
    d.kind = QStringLiteral("image/png");
    addDocuments({std::move(d)});
}

void DocumentsPage::scan()
{
    // No value means there is nothing to add, and the command ends without a message.
    const std::optional<ScannedDocument> scanned = scanDocument(this);
    if (!scanned)
        return;
    store::NewDocument d;
    d.bytes = scanned->bytes;
    d.name = scanned->name;
    d.kind = scanned->kind;
    addDocuments({std::move(d)});
}

// The common end of adding, for documents given by path (sourcePath) or by their bytes. It checks,
// asks, adds them all in one call to the store and reloads the list.
void DocumentsPage::addDocuments(std::vector<store::NewDocument> documents)
{
    if (documents.empty() || mode_ != HistoryFormMode::Browsing)
        return;
    // The history and its store are fixed before the dialog and the progress window run their
    // event loops, so the documents go to the history that was on show when the user began.
    const qint64 indice = model_.indice();
    const std::shared_ptr<store::Database> db = watched_;
    if (indice < 0 || !db || !db->documents())
        return;
    // Every limit is told before the user describes anything.
    for (const store::NewDocument& d : documents) {
        // An empty sourcePath means that the document is held in bytes, so its size is taken from
        // there.
        const qint64 size = d.sourcePath.isEmpty() ? d.bytes.size() : QFileInfo(d.sourcePath).size();
        if (size > store::kMaxDocumentBytes) {
            app::MsgBox(QStringLiteral("The document \"%1\" cannot be added: it is %2, and a document may be at most %3.")
                            .arg(d.name, store::shownSize(size), store::shownSize(store::kMaxDocumentBytes)),
                        app::kStyleCritical, kTitle);
            return;
        }
    }
    NewDocumentsDialog ask(std::move(documents), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    // The dialog's copies take the place of the originals, which were moved into it: they carry
    // the same contents with the names, descriptions and dates the user gave.
    documents = ask.documents();
    app::Progress progress(documents.size() == 1 ? QStringLiteral("Adding \"%1\"...").arg(documents.front().name)
                                                 : QStringLiteral("Adding %1 documents...").arg(documents.size()),
                           1000);
    std::stop_source stop;
    store::JobControl job{stop.get_token(), [&](qint64 done, qint64 total) {
                              if (total > 0 && !progress.advance(int(done * 1000 / total)))
                                  stop.request_stop();
                          }};
    // A cancel made before the work begins ends the command here, with nothing handed to the
    // store.
    if (!progress.advance(0))
        return;
    try {
        db->documents()->add(indice, documents, job);
    } catch (const store::StoreError& e) {
        app::MsgBox(e.problem().message(), app::kStyleCritical, kTitle);
    }
    // Reached after a failure too, so the list shows what the store really holds.
    reload();
}

// ---- Reading ------------------------------------------------------------------------

void DocumentsPage::openSelected()
{
    const store::DocumentInfo* chosen = selected();
    if (!chosen || !watched_ || !watched_->documents())
        return;
    // A copy, because the windows below let events in, and a reload would replace the list that
    // chosen points into.
    const store::DocumentInfo doc = *chosen;
    store::DocumentStore& docs = *watched_->documents();
    try {
        if (canShowInProgram(doc.kind)) {
            showDocument(&form_, docs.readAll(doc), doc.kind, doc.name);
            return;
        }
        // Another kind goes to the desktop's program, from a copy only this user may read.
        const QString folder = privateOpenFolder();
        if (folder.isEmpty())
            throw store::StoreError(QStringLiteral("The document \"%1\" cannot be opened: no private folder can be made "
                                                   "for it.").arg(doc.name));
        // The id keeps two documents of the same name apart: number 42 named "letter.odt" becomes
        // "42-letter.odt". It also lets a second opening find the copy already made and use it
        // instead of writing it again.
        const QString target = folder + QLatin1Char('/') + QString::number(doc.id) + QLatin1Char('-') + plainFileName(doc.name);
        if (!QFileInfo::exists(target))
            writeDocument(docs, doc, target, false);
        if (!app::services().programStart().openWithDesktop(target))
            app::MsgBox(QStringLiteral("The document \"%1\" cannot be opened: this computer has no program for "
                                       "documents of its kind (%2). Save it with Save as... and open it elsewhere.")
                            .arg(doc.name, doc.kind),
                        app::kStyleCritical, kTitle);
    } catch (const store::StoreError& e) {
        app::MsgBox(e.problem().message(), app::kStyleCritical, kTitle);
    } catch (const app::Cancelled&) {
    }
}

void DocumentsPage::saveSelectedAs()
{
    const store::DocumentInfo* chosen = selected();
    if (!chosen || !watched_ || !watched_->documents())
        return;
    const store::DocumentInfo doc = *chosen;
    // Gives the dialog's first filter: "report.pdf" offers "PDF files (*.pdf)" before "All files
    // (*)". A name without an extension offers all files alone.
    const QString suffix = QFileInfo(doc.name).suffix();
    const QString target = app::chooseSaveFile(
        QStringLiteral("Save the document as"), plainFileName(doc.name),
        suffix.isEmpty() ? QStringLiteral("All files (*)")
                         : QStringLiteral("%1 files (*.%2);;All files (*)").arg(suffix.toUpper(), suffix));
    if (target.isEmpty())
        return;
    try {
        // The save dialog asked before replacing a file of that name.
        writeDocument(*watched_->documents(), doc, target, true);
    } catch (const store::StoreError& e) {
        app::MsgBox(e.problem().message(), app::kStyleCritical, kTitle);
    } catch (const app::Cancelled&) {
    }
}

// ---- Describing and removing ------------------------------------------------------------

void DocumentsPage::describeSelected()
{
    const store::DocumentInfo* chosen = selected();
    if (!chosen || mode_ != HistoryFormMode::Browsing || !watched_)
        return;
    const store::DocumentInfo doc = *chosen;
    // The dialog for new documents is used again with a stand-alone entry holding just the fields
    // it shows. It has neither bytes nor a path, as the stored contents are not touched.
    store::NewDocument d;
    d.name = doc.name;
    d.description = doc.description;
    d.date = doc.date;
    NewDocumentsDialog ask({d}, this);
    ask.setWindowTitle(QStringLiteral("Describe the document"));
    if (ask.exec() != QDialog::Accepted)
        return;
    const store::NewDocument described = ask.documents().front();
    try {
        // False means that the document went away while the dialog was open; the reload below then
        // takes it off the list.
        if (!watched_->documents()->describe(doc.id, described.description, described.date))
            app::MsgBox(QStringLiteral("The document \"%1\" is no longer on this History.").arg(doc.name),
                        app::kStyleCritical, kTitle);
    } catch (const store::StoreError& e) {
        app::MsgBox(e.problem().message(), app::kStyleCritical, kTitle);
    }
    reload();
}

void DocumentsPage::removeSelected()
{
    const store::DocumentInfo* chosen = selected();
    if (!chosen || mode_ != HistoryFormMode::Browsing || !watched_)
        return;
    const store::DocumentInfo doc = *chosen;
    const QString question = QStringLiteral("Remove the document \"%1\" from History %2?\r\n"
                                            "The record of changes keeps what was removed.")
                                 .arg(doc.name)
                                 .arg(doc.indice);
    if (app::MsgBox(question, app::kStyleOkCancelQuestion, QStringLiteral("Remove document?")) != app::kAnswerOk)
        return;
    try {
        // Goes by id, not by row, since the list may have changed while the question was open.
        if (!watched_->documents()->remove(doc.id))
            app::MsgBox(QStringLiteral("The document \"%1\" had already been removed.").arg(doc.name),
                        app::kStyleCritical, kTitle);
    } catch (const store::StoreError& e) {
        app::MsgBox(e.problem().message(), app::kStyleCritical, kTitle);
    }
    reload();
}

// ---- Drag and drop ----------------------------------------------------------------------

void DocumentsPage::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool files = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
    // The Add button's state stands for the whole rule (browsing, a history on show, a writable
    // store), so a drop is taken exactly when Add could be pressed. One address that is not a
    // local file refuses the whole drag.
    if (files && add_->isEnabled())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocumentsPage::dropEvent(QDropEvent* event)
{
    // The paths are copied out now because the event and its data are gone by the time the queued
    // call runs.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // After the drop is over: the file manager is not kept waiting by the questions.
    QTimer::singleShot(0, this, [this, paths] { app::guarded([this, paths] { addFiles(paths); }); });
}

// ---- The question of each new document ---------------------------------------------------

NewDocumentsDialog::NewDocumentsDialog(std::vector<store::NewDocument> documents, QWidget* parent)
    : QDialog(parent), documents_(std::move(documents))
{
    setObjectName(QStringLiteral("FormNuevosDocumentos"));
    setWindowTitle(documents_.size() == 1 ? QStringLiteral("Add a document") : QStringLiteral("Add documents"));
    setWindowModality(Qt::WindowModal);
    table_ = new QTableWidget(int(documents_.size()), 3, this);
    table_->setObjectName(QStringLiteral("TablaDocumentos"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description"),
                                       QStringLiteral("Date (mm/dd/yyyy)")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setColumnWidth(0, 220);
    table_->setColumnWidth(2, 120);
    // Row n of the table is documents_[n], and the two must stay in the same order: documents()
    // joins them again by row.
    for (int row = 0; row < int(documents_.size()); ++row) {
        const store::NewDocument& d = documents_[std::size_t(row)];
        table_->setItem(row, 0, new QTableWidgetItem(d.name));
        table_->setItem(row, 1, new QTableWidgetItem(d.description));
        table_->setItem(row, 2, new QTableWidgetItem(dateShown(d.date)));
    }
    // Starts on the first description, since the name is already filled in.
    table_->setCurrentCell(0, 1);
    auto* note = new QLabel(QStringLiteral("The date is the report's (when it was written or taken), not today's; "
                                           "leave it empty when it is not known."),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The height grows with the rows up to a limit: one document gives 160 + 30 = 190, ten give
    // 460, and from eleven on it stays at 480 and the table scrolls.
    resize(640, std::min(480, 160 + 30 * int(documents_.size())));
}

// Ok is connected to QDialog::accept, which is virtual, so it arrives here. The dialog closes only
// when every row has a name and an empty or recognised date; otherwise the first wrong cell is
// made current and the dialog stays open with what was typed.
void NewDocumentsDialog::accept()
{
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QString name = table_->item(row, 0)->text().trimmed();
        const QString date = table_->item(row, 2)->text().trimmed();
        if (name.isEmpty()) {
            app::MsgBox(QStringLiteral("Each document needs a name."), app::kStyleCritical, windowTitle());
            table_->setCurrentCell(row, 0);
            return;
        }
        if (!date.isEmpty() && !recogniseDate(date)) {
            app::MsgBox(QStringLiteral("\"%1\" is not a date: write it as mm/dd/yyyy, or leave it empty.").arg(date),
                        app::kStyleCritical, windowTitle());
            table_->setCurrentCell(row, 2);
            return;
        }
    }
    QDialog::accept();
}

std::vector<store::NewDocument> NewDocumentsDialog::documents() const
{
    // Begins from the documents as they were given, so the kind, bytes and path the table does not
    // show are carried along, and then lays the three edited columns over them.
    std::vector<store::NewDocument> out = documents_;
    for (int row = 0; row < table_->rowCount() && std::size_t(row) < out.size(); ++row) {
        out[std::size_t(row)].name = table_->item(row, 0)->text().trimmed();
        // Descriptions are cut to 200 characters here, after trimming; accept() does not complain
        // of longer ones.
        out[std::size_t(row)].description = table_->item(row, 1)->text().trimmed().left(200);
        const QString date = table_->item(row, 2)->text().trimmed();
        const std::optional<QDate> d = date.isEmpty() ? std::nullopt : recogniseDate(date);
        // An empty cell gives an invalid QDate, the mark for a date not known, which dateShown()
        // turns back into an empty text.
        out[std::size_t(row)].date = d ? *d : QDate();
    }
    return out;
}

// ---- The start's look ---------------------------------------------------------------------

void checkDocumentsAtStart()
{
    const std::shared_ptr<store::Database> db = formStore();
    if (!db || !db->documents())
        return;
    std::vector<store::DocumentInfo> missing;
    try {
        missing = db->documents()->missing();
    } catch (const store::StoreError& error) {
        app::MsgBox(QStringLiteral("The documents cannot be read: %1").arg(error.message()), app::kStyleCritical);
        return;
    }
    if (missing.empty())
        return;
    QStringList named;
    // At most five are named, to keep the message short: with 7 missing it lists five and ends
    // with "and 2 more".
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
        named << QStringLiteral("\"%1\" of History %2").arg(missing[i].name).arg(missing[i].indice);
    if (missing.size() > 5)
        named << QStringLiteral("and %1 more").arg(missing.size() - 5);
    app::MsgBox(QStringLiteral("The bytes of %1 kept with the histories are missing: %2.\r\nThe histories "
                               "and the other documents can be used as before; restore a backup to get them back.")
                    .arg(missing.size() == 1 ? QStringLiteral("a document") : QStringLiteral("%1 documents").arg(missing.size()),
                         named.join(QStringLiteral(", "))),
                app::kStyleCritical);
}

// ---- The private folder ---------------------------------------------------------------------

namespace {

// The one holder of the folder for the whole program, null until a document is first opened
// outside it. Owning the QTemporaryDir means that resetting the pointer deletes the folder from
// the disk.
std::unique_ptr<QTemporaryDir>& openFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

// The folder's path, made on the first call and the same on later ones until it is emptied. An
// empty string means that it could not be made, which openSelected() reports.
QString privateOpenFolder()
{
    std::unique_ptr<QTemporaryDir>& folder = openFolder();
    if (!folder) {
        // QTemporaryDir makes it 0700: the user's alone. In the user's runtime folder
        // where there is one (memory only, emptied at logout), so that a copy left by
        // a program that was killed does not outlive the session.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QFileInfo runtimeInfo(runtime);
        // The variable is inherited and may name another user's folder, for instance after a
        // change of user in a terminal, so the owner is checked as well as the right to write.
        // Failing any test, the system's temporary folder is used.
        const QString base = !runtime.isEmpty() && runtimeInfo.isDir() && runtimeInfo.isWritable()
                                 && runtimeInfo.ownerId() == ::getuid()
                             ? runtime
                             : QDir::tempPath();
        folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/tavolmera-open-XXXXXX"));
        if (!folder->isValid()) {
            // The failed attempt is dropped, so the next call tries again instead of returning the
            // path of a folder that does not exist.
            folder.reset();
            return {};
        }
        // The copies are removed when the program quits in the ordinary way, before static objects
        // are destroyed. Without an application object there is nothing to connect to, and the
        // folder goes with the static pointer.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { emptyPrivateOpenFolder(); });
    }
    return folder->path();
}

// May be called when there is no folder, and more than once. The next privateOpenFolder() makes a
// new one with another path, so paths handed out before must not be used after this.
void emptyPrivateOpenFolder()
{
    openFolder().reset(); // removes the folder and all in it
}

} // namespace history
