/*
 * Shows the change record of the store behind the history form, undoes entries from it, and checks
 * its chain. Both windows take a store through follow(), which has reload() call the window's own
 * fill(), then starts a timer that calls reload() again; fill() runs only when the record's last
 * place has moved. List rows carry a key in Qt::UserRole, so a refill can choose the same row
 * again. Hiding a window stops the timer and lets go of the store, so a window must be given its
 * store again before each show. The commands at the end look up the form's store, make each window
 * once and fill it before showing it.
 */
#include "history/ChangeRecordWindows.h"

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/FieldTable.h"
#include "app/Guard.h"
#include "app/Services.h"
#include "history/HistoryForm.h"
#include "store/core/Database.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/StoreError.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace history {

namespace {

// Owned by the history form, and gone with it.
QPointer<ChangesWindow> changes;
QPointer<ErasedHistoriesWindow> erased;

// A change made elsewhere (another desk, another program) shows within a second.
constexpr int kFollowMs = 1000;
// Past this many characters a text shows the stretch that changed, not all of it.
constexpr qsizetype kShownCharacters = 20000;

QString localTime(qint64 atMs) { return store::shownTime(atMs, true); }

QString fieldNames(const store::ChangeEntry& e)
{
    // A document entry is listed by the document's name instead of field names. A removal has its
    // name on the before side; the other kinds use the after side.
    if (store::isDocumentChange(e.kind))
        return store::documentOfEntry(e, e.kind != store::ChangeKind::DocumentRemoved).name;
    QStringList names;
    // A change's field number is an index into the field table, here and in the detail tables.
    for (const store::FieldChange& c : e.fields())
        names << app::fieldTable()[std::size_t(c.field)].listEntry;
    return names.join(QStringLiteral(", "));
}

} // namespace

std::shared_ptr<store::Database> formStore()
{
    HistoryForm* form = historyForm();
    if (!form)
        return {};
    store::DataSource& source = form->dataControl()->source();
    if (!source.isOpen())
        return {};
    // Opened by the name and the read-only state of the form's data source. The caller holds the
    // store for as long as it keeps the pointer.
    return store::Database::open(source.databaseName(), source.isReadOnly());
}

namespace {

bool changePending()
{
    // The hook may be unset; then nothing counts as pending.
    const auto& pending = app::commands().changePending;
    return pending && pending();
}

const QString kBeforeRecord = QStringLiteral("as it was before the first change on record");

const QString kNoRecord = QStringLiteral("This database keeps no record of changes: it was made before the record "
                                         "was kept and is open read-only, so the record cannot be added to it.");

// Words and the spaces between them, each a token, so that a text is put back
// together exactly from its tokens.
QStringList tokens(const QString& text)
{
    // A token ends where space meets non-space, and the loop runs to i == size so that the last
    // one is closed too. "a  bc" gives "a", two spaces, "bc"; an empty text gives no tokens.
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i)
        if (i == text.size() || text[i].isSpace() != text[i - 1].isSpace()) {
            out << text.mid(start, i - start);
            start = i;
        }
    return out;
}

QString escaped(const QString& text)
{
    // Escaping comes first, or the <br> tags put in below would be escaped themselves. The \r\n
    // pair is replaced before the single characters, so that it gives one line break and not two.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return html;
}

QString mark(const QString& text, bool before)
{
    // Empty text gives no span, so markedText() can call this without checking whether a changed
    // run has gathered.
    if (text.isEmpty())
        return {};
    // All three values go into a single arg() call, which fills the places in one pass: a "%1"
    // inside a history's text stays as it is.
    return QStringLiteral("<span style=\"background-color:%1;%2\">%3</span>")
        .arg(before ? QStringLiteral("#f6c6c6") : QStringLiteral("#c6ecc6"),
             before ? QStringLiteral("text-decoration:line-through") : QString(), escaped(text));
}

} // namespace

// Returns the HTML of one side only; showSelected() calls it twice with the texts swapped. For
// "fever and cough" against "fever and dry cough", the shared head is four tokens and the shared
// tail one. The first text then has no middle and nothing marked, while the second has "dry" and a
// space left, marked as added.
QString markedText(const QString& text, const QString& other, bool before)
{
    const QStringList a = tokens(text);
    const QStringList b = tokens(other);
    // What both share at the start and the end is plain; only the middle is compared.
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    // The limit takes off the head already counted, so that no token belongs to both head and tail
    // when a word repeats, as in "a a" against "a".
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const qsizetype n = a.size() - head - tail;
    const qsizetype m = b.size() - head - tail;
    std::vector<bool> kept(std::size_t(n), false);
    // The table needs (n + 1) * (m + 1) numbers, so its size is bounded: 2000 by 2000 tokens are
    // still compared. Past that, kept stays false throughout and the whole middle is marked as
    // changed.
    if (n > 0 && m > 0 && n * m <= 4'000'000) {
        // The longest run of words both sides keep in order.
        std::vector<std::vector<int>> len(std::size_t(n + 1), std::vector<int>(std::size_t(m + 1), 0));
        // len[i][j] is the length of the longest common run, gaps allowed, of the tokens from i
        // and from j to the end. It is filled backwards because each cell needs the one below, the
        // one to the right and the one across; the extra last row and column stay 0 as the start.
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                len[std::size_t(i)][std::size_t(j)] = a[head + i] == b[head + j]
                    ? len[std::size_t(i + 1)][std::size_t(j + 1)] + 1
                    : std::max(len[std::size_t(i + 1)][std::size_t(j)], len[std::size_t(i)][std::size_t(j + 1)]);
        // Walks forward through the table: equal tokens are kept, otherwise the step goes to the
        // side that still promises the longer run. On a tie the token of text is passed over and
        // so ends up marked.
        for (qsizetype i = 0, j = 0; i < n && j < m;) {
            if (a[head + i] == b[head + j]) {
                kept[std::size_t(i)] = true;
                ++i;
                ++j;
            } else if (len[std::size_t(i + 1)][std::size_t(j)] >= len[std::size_t(i)][std::size_t(j + 1)]) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    QString plainHead = QStringList(a.mid(0, head)).join(QString());
    QString plainTail = QStringList(a.mid(a.size() - tail)).join(QString());
    // A shared head over 10,000 characters is cut to its last 5,000, the ones next to the change.
    // The tail is cut the other way round and keeps its first 5,000.
    if (plainHead.size() > kShownCharacters / 2)
        plainHead = QStringLiteral("…") + plainHead.right(kShownCharacters / 4);
    if (plainTail.size() > kShownCharacters / 2)
        plainTail = plainTail.left(kShownCharacters / 4) + QStringLiteral("…");
    QString html = escaped(plainHead);
    QString changed;
    // Neighbouring tokens that were not kept gather in changed and are marked as one stretch,
    // spaces included, once a kept token or the end is reached.
    for (qsizetype i = 0; i < n; ++i) {
        if (!kept[std::size_t(i)]) {
            changed += a[head + i];
            continue;
        }
        html += mark(changed, before);
        changed.clear();
        html += escaped(a[head + i]);
    }
    // This is the run still open at the end, which is the whole middle when the two sides were not
    // compared word by word.
    if (changed.size() > kShownCharacters)
        changed = changed.left(kShownCharacters) + QStringLiteral("…");
    html += mark(changed, before);
    html += escaped(plainTail);
    if (text.size() > kShownCharacters)
        html += QStringLiteral("<br><i>(%1 characters in all)</i>").arg(text.size());
    return html;
}

// ---- Changes of this History ---------------------------------------------------------

RecordWindow::RecordWindow(QWidget* parent, const QString& name, const QStringList& headings,
                           const std::vector<int>& widths)
    : QDialog(parent)
{
    setObjectName(name);
    // The window is opened with show(), which returns at once; the modality is what keeps the user
    // out of the program's other windows meanwhile.
    setWindowModality(Qt::ApplicationModal);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels(headings);
    // There may be fewer widths than headings: both windows give three for four columns, and the
    // last column takes the space left over.
    for (std::size_t i = 0; i < widths.size(); ++i)
        list_->header()->resizeSection(int(i), widths[i]);
    // Only set up here: follow() starts it and hideEvent() stops it.
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, [this] { app::guarded([this] { reload(); }); });
}

void RecordWindow::follow(std::shared_ptr<store::Database> db)
{
    db_ = std::move(db);
    // No place seen yet, so the reload() below reads the record even if this store's last place
    // equals the one seen before.
    seenPlace_ = -1;
    // Cleared before reload(), so that no current row is left and fill() gets -1 rather than a key
    // from the history or store shown earlier.
    list_->clear();
    reload();
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    follow_->start();
}

void RecordWindow::reload()
{
    // Nothing is read while the window has no store or the store keeps no record; the list then
    // stays as it is.
    store::ChangeRecord* record = db_ ? db_->changeRecord() : nullptr;
    if (!record)
        return;
    const qint64 last = record->lastPlace();
    if (last == seenPlace_)
        return;
    // Set before fill(), so a fill that throws is not tried again every second, only when the
    // record moves on or follow() starts afresh.
    seenPlace_ = last;
    // The key is read before fill() clears the list. It is the entry's place in the changes window
    // and the history's number in the erased one.
    fill(*record, list_->currentItem() ? list_->currentItem()->data(0, Qt::UserRole).toLongLong() : -1);
}

void RecordWindow::hideEvent(QHideEvent* event)
{
    // A hidden window holds no store open: a restore may put another file in its place.
    follow_->stop();
    // From here on reload() and the two undo buttons' methods find no store and return early.
    db_.reset();
    QDialog::hideEvent(event);
}

ChangesWindow::ChangesWindow(QWidget* parent)
    : RecordWindow(parent, QStringLiteral("FormCambios"),
                   {QStringLiteral("Date and time"), QStringLiteral("Who"), QStringLiteral("Change"),
                    QStringLiteral("Fields")},
                   {150, 190, 320})
{
    resize(900, 620);
    list_->setObjectName(QStringLiteral("ListaCambios"));
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("lblHistoria"));
    detail_ = new QTextBrowser(this);
    detail_->setObjectName(QStringLiteral("DetalleCambio"));
    // A click on a link must not make the browser load something else in place of the detail.
    detail_->setOpenLinks(false);
    putBack_ = new QPushButton(QStringLiteral("&Put this version back"), this);
    putBack_->setObjectName(QStringLiteral("cmdReponer"));
    pdf_ = new QPushButton(QStringLiteral("&Save as PDF..."), this);
    pdf_->setObjectName(QStringLiteral("cmdGuardarPDF"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdCerrar"));
    // Enter in the list closes the window; a version goes back only by its own button.
    putBack_->setAutoDefault(false);
    pdf_->setAutoDefault(false);
    close->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(putBack_);
    buttons->addWidget(pdf_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(list_, 2);
    layout->addWidget(detail_, 3);
    layout->addLayout(buttons);

    // Choosing a row fills the detail. During a refill this signal is blocked, and fill() calls
    // showSelected() itself.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(putBack_, &QPushButton::clicked, this, [this] { app::guarded([this] { putSelectedBack(); }); });
    connect(pdf_, &QPushButton::clicked, this, [this] {
        // The hook may be unset, and then the button does nothing.
        if (const auto& save = app::commands().saveChangesAsPdf)
            app::guarded([&] { save(indice_); });
    });
    // Closing only hides: the window object stays for the next showHistory(), while hideEvent()
    // lets the store go.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void ChangesWindow::showHistory(std::shared_ptr<store::Database> db, qint64 indice)
{
    // Must be set before follow(), whose reload() leads to fill(), which asks the record for this
    // number.
    indice_ = indice;
    setWindowTitle(QStringLiteral("Changes of History %1").arg(indice));
    // If the store keeps no record, fill() is not reached; without this the entries of the history
    // shown earlier would remain.
    entries_.clear();
    follow(std::move(db));
}

void ChangesWindow::fill(store::ChangeRecord& record, qint64 selected)
{
    entries_ = record.entriesOf(indice_);
    // While the list is rebuilt its rows do not match entries_, so showSelected() must not run on
    // each change of the current row. It is called once at the end instead.
    const QSignalBlocker quiet(list_);
    list_->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (const store::ChangeEntry& e : entries_) {
        auto* item = new QTreeWidgetItem(list_, {localTime(e.atMs), e.who, e.changeText(), fieldNames(e)});
        item->setData(0, Qt::UserRole, e.place);
        if (e.place == selected)
            reselect = item;
    }
    // A history older than the record: the version it had before its first entry.
    if (!entries_.empty() && entries_.back().kind != store::ChangeKind::Added
        && entries_.back().kind != store::ChangeKind::BroughtBack) {
        // This row comes right after the last entry, at row entries_.size(): with three entries,
        // row 3. The other methods know it by that row number, and its key 0 lets it be chosen
        // again after a refill.
        auto* item = new QTreeWidgetItem(list_, {QString(), QString(), kBeforeRecord, QString()});
        item->setData(0, Qt::UserRole, qint64(0));
        if (selected == 0)
            reselect = item;
    }
    heading_->setText(entries_.empty()
                          ? QStringLiteral("No change of History %1 is on record yet.").arg(indice_)
                          : entries_.size() == 1
                          ? QStringLiteral("History %1: 1 change on record.").arg(indice_)
                          : QStringLiteral("History %1: %2 changes on record, the newest first.")
                                .arg(indice_)
                                .arg(entries_.size()));
    // If the row chosen before is gone, the newest takes its place. With -1 nothing is chosen
    // here; on the first fill follow() does that afterwards.
    if (reselect)
        list_->setCurrentItem(reselect);
    else if (list_->topLevelItemCount() > 0 && selected >= 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    showSelected();
}

void ChangesWindow::showSelected()
{
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    putBack_->setEnabled(row >= 0);
    if (row < 0 || std::size_t(row) > entries_.size())
        detail_->clear();
    if (row < 0)
        return;
    if (std::size_t(row) == entries_.size()) {
        // What the history held before its first entry, field by field.
        QString html = QStringLiteral("<p><b>%1</b></p><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
                                      "width=\"100%\"><tr><th>Field</th><th>Value</th></tr>")
                           .arg(kBeforeRecord.toHtmlEscaped());
        // The entries run from newest to oldest and each overwrites the last, so the oldest before
        // value wins. For A to B and later B to C, B is written first and then A, and A is shown.
        // Fields that no entry touched are not listed.
        std::map<int, store::FieldValue> first;
        for (const store::ChangeEntry& e : entries_)
            for (const store::FieldChange& c : e.fields())
                first[c.field] = c.before;
        for (const auto& [field, value] : first)
            html += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                        .arg(app::fieldTable()[std::size_t(field)].listEntry.toHtmlEscaped(),
                             value.isNull() ? QStringLiteral("<i>(no value)</i>") : escaped(value.text()));
        detail_->setHtml(html + QStringLiteral("</table>"));
        return;
    }
    const store::ChangeEntry& e = entries_[std::size_t(row)];
    QString html = QStringLiteral("<p><b>%1</b> &nbsp; %2 &nbsp; %3</p>")
                       .arg(localTime(e.atMs), e.who.toHtmlEscaped(), e.changeText().toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">"
                           "<tr><th>Field</th><th>Before</th><th>After</th></tr>");
    // Stands for a null value; a value that is present but empty shows as an empty cell.
    const QString none = QStringLiteral("<i>(no value)</i>");
    // Document facts are shown whole on both sides; only the history's own fields below are
    // compared word by word.
    for (const store::NamedChange& c : store::shownDocumentFacts(e))
        html += QStringLiteral("<tr><td>%1</td><td width=\"45%\">%2</td><td width=\"45%\">%3</td></tr>")
                    .arg(c.name.toHtmlEscaped(), c.before.isNull() ? none : escaped(c.before.text()),
                         c.after.isNull() ? none : escaped(c.after.text()));
    for (const store::FieldChange& c : e.fields()) {
        const QString before = c.before.text();
        const QString after = c.after.text();
        // Each side is marked against the other: words gone are red and struck through on the
        // left, new ones green on the right.
        html += QStringLiteral("<tr><td>%1</td><td width=\"45%\">%2</td><td width=\"45%\">%3</td></tr>")
                    .arg(app::fieldTable()[std::size_t(c.field)].listEntry.toHtmlEscaped(),
                         c.before.isNull() ? none : markedText(before, after, true),
                         c.after.isNull() ? none : markedText(after, before, false));
    }
    html += QStringLiteral("</table>");
    detail_->setHtml(html);
}

void ChangesWindow::putSelectedBack()
{
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    if (row < 0 || std::size_t(row) > entries_.size() || !db_)
        return;
    // The stored row is about to be rewritten, so an edit still open on the form has to be
    // finished first.
    if (changePending()) {
        app::MsgBox(QStringLiteral("A version cannot be put back while a History is being added or edited. "
                                   "Update or cancel it first."));
        return;
    }
    const bool beforeRecord = std::size_t(row) == entries_.size();
    // A copy, since fill() replaces entries_ and the timer keeps running while questions are open.
    // For the row before the record it is the oldest entry, needed only for its time in the
    // question.
    const store::ChangeEntry entry = entries_[beforeRecord ? entries_.size() - 1 : std::size_t(row)];
    // Document entries are undone one by one and leave the history's fields alone, so they skip
    // the version steps below.
    if (!beforeRecord && store::isDocumentChange(entry.kind)) {
        undoDocumentChange(entry);
        reload();
        return;
    }
    // Place 0 stands for the version before the first entry; otherwise it is the version that the
    // chosen entry left behind.
    const qint64 place = beforeRecord ? 0 : entry.place;
    HistoryForm* form = historyForm();
    const store::DataSource::ShownRow* shown = form ? &form->dataControl()->source().shownRow() : nullptr;
    qint64 shownIndice = -1;
    // The stored row is reached through the form's shown row, so that row must still hold this
    // window's history; otherwise another history would be overwritten.
    if (!shown || !shown->valid || !store::wholeNumber(shown->values[0], &shownIndice) || shownIndice != indice_) {
        app::MsgBox(QStringLiteral("History %1 is no longer the one shown on the history form.").arg(indice_));
        return;
    }
    // What the row holds at this moment. It serves to see whether there is anything to put back,
    // and is later handed to putVersionBack() as the state the user agreed to replace.
    store::HistoryRecord now;
    if (!db_->readRow(shown->row, now)) {
        app::MsgBox(QStringLiteral("History %1 is no longer stored: it was erased in the meantime.").arg(indice_),
                    app::kStyleCritical);
        return;
    }
    // Asked before the question, so that putting back the current version neither bothers the user
    // nor writes anything.
    if (store::versionAfter(now, entries_, place) == now) {
        app::MsgBox(QStringLiteral("History %1 already holds this version.").arg(indice_));
        return;
    }
    const QString when = beforeRecord ? QStringLiteral("before the change of %1").arg(localTime(entry.atMs))
                                      : QStringLiteral("after the change of %1").arg(localTime(entry.atMs));
    if (app::MsgBox(QStringLiteral("Put History %1 back as it was %2?\r\n"
                                   "What it holds now stays on record and can be put back in turn.")
                        .arg(indice_)
                        .arg(when),
                    app::kStyleOkCancelQuestion)
        != app::kAnswerOk)
        return;
    // The row may have changed while the question was open. Only Same passes without a message;
    // Gone and Changed tell the user why nothing was put back.
    switch (db_->putVersionBack(shown->row, now, place)) {
    case store::Database::RowCheck::Same:
        break;
    case store::Database::RowCheck::Gone:
        app::MsgBox(QStringLiteral("History %1 is no longer stored: it was erased in the meantime.").arg(indice_),
                    app::kStyleCritical);
        break;
    case store::Database::RowCheck::Changed:
        app::MsgBox(QStringLiteral("History %1 was changed by %2 in the meantime: nothing was put back. "
                                   "Look at its changes again.")
                        .arg(indice_)
                        .arg(db_->changedElsewhereBy()),
                    app::kStyleCritical);
        break;
    }
    // Done after a refusal as well, since the entries made elsewhere are then what the user needs
    // to see. The newest row is chosen afterwards.
    reload();
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

// A document's change is undone as a change of its own: an added one removed, a
// removed one listed again with what it had, a description put back as it was.
void ChangesWindow::undoDocumentChange(const store::ChangeEntry& entry)
{
    store::DocumentStore* docs = db_->documents();
    if (!docs)
        return;
    // The two sides of the entry. An added document is looked up by its after side, a removed or
    // described one by its before side.
    const store::DocumentInfo before = store::documentOfEntry(entry, false);
    const store::DocumentInfo after = store::documentOfEntry(entry, true);
    // Asks the store each time instead of relying on the list, so a document removed since the
    // entry was made is noticed before the question.
    const auto listed = [&](qint64 id) {
        for (const store::DocumentInfo& d : docs->documentsOf(indice_))
            if (d.id == id)
                return true;
        return false;
    };
    const QString when = localTime(entry.atMs);
    const auto ask = [&](const QString& question) {
        return app::MsgBox(question, app::kStyleOkCancelQuestion) == app::kAnswerOk;
    };
    try {
        switch (entry.kind) {
        case store::ChangeKind::DocumentAdded:
            if (!listed(after.id)) {
                app::MsgBox(QStringLiteral("The document \"%1\" is no longer on History %2.").arg(after.name).arg(indice_));
                return;
            }
            if (ask(QStringLiteral("Remove the document \"%1\" added on %2 from History %3?\r\n"
                                   "The removal stays on record and can be undone in turn.")
                        .arg(after.name, when)
                        .arg(indice_)))
                docs->remove(after.id);
            return;
        case store::ChangeKind::DocumentRemoved: {
            if (ask(QStringLiteral("Put the document \"%1\", removed on %2, back on History %3?")
                        .arg(before.name, when)
                        .arg(indice_))) {
                // Listed again with what it had before the removal, under this window's history,
                // and with a note of the day it was removed.
                store::DocumentInfo again = before;
                again.indice = indice_;
                docs->relist(again, QStringLiteral("removed on %1, put back").arg(store::shownTime(entry.atMs, false)));
            }
            return;
        }
        case store::ChangeKind::DocumentDescribed:
            if (!listed(before.id)) {
                app::MsgBox(QStringLiteral("The document \"%1\" is no longer on History %2.").arg(before.name).arg(indice_));
                return;
            }
            if (ask(QStringLiteral("Describe the document \"%1\" again as it was before the change of %2?")
                        .arg(before.name, when))) {
                // The entry names only what it changed: the rest is as the document stands.
                store::DocumentInfo now;
                for (const store::DocumentInfo& d : docs->documentsOf(indice_))
                    if (d.id == before.id)
                        now = d;
                // Only what the entry changed goes back. If it changed the date alone, the old
                // date is passed along with the present description, so a later rewording is not
                // lost.
                bool described = false, dated = false;
                for (const store::NamedChange& c : store::decodeNamedChanges(entry.fieldsText)) {
                    described = described || c.name == store::documentField::kDescription;
                    dated = dated || c.name == store::documentField::kDate;
                }
                docs->describe(before.id, described ? before.description : now.description,
                               dated ? before.date : now.date);
            }
            return;
        default:
            return;
        }
    } catch (const store::StoreError& e) {
        // Handled here, so putSelectedBack() still goes on to its reload() after a store error.
        app::MsgBox(e.problem().message(), app::kStyleCritical);
    }
}

// ---- Erased histories ------------------------------------------------------------------

ErasedHistoriesWindow::ErasedHistoriesWindow(QWidget* parent)
    : RecordWindow(parent, QStringLiteral("FormBorradas"),
                   {QStringLiteral("History"), QStringLiteral("Name"), QStringLiteral("Erased on"),
                    QStringLiteral("Erased by")},
                   {70, 260, 150})
{
    setWindowTitle(QStringLiteral("Erased histories"));
    resize(720, 420);
    list_->setObjectName(QStringLiteral("ListaBorradas"));
    bringBack_ = new QPushButton(QStringLiteral("&Bring back"), this);
    bringBack_->setObjectName(QStringLiteral("cmdRecuperar"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdCerrar"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bringBack_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    // The handler touches nothing but the button, so fill() can rebuild the list here without
    // blocking signals.
    connect(list_, &QTreeWidget::currentItemChanged, this,
            [this] { bringBack_->setEnabled(list_->currentItem() != nullptr); });
    connect(bringBack_, &QPushButton::clicked, this, [this] { app::guarded([this] { bringBackSelected(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void ErasedHistoriesWindow::showStore(std::shared_ptr<store::Database> db) { follow(std::move(db)); }

void ErasedHistoriesWindow::fill(store::ChangeRecord& record, qint64 selected)
{
    entries_ = record.erasedHistories();
    list_->clear();
    for (const store::ChangeEntry& e : entries_) {
        const store::HistoryRecord v = store::valuesBeforeErase(e);
        // Values are found by field name, through the field's position in the catalogue.
        const auto text = [&](const char* field) { return v[std::size_t(store::fieldPosition(QString::fromUtf8(field)))].text(); };
        // Trimming removes the joining space when a surname is missing, and the comma is added
        // only after a surname. "Soto", nothing and "Ana" give "Soto, Ana"; with no surname at all
        // it is just "Ana".
        QString name = (text("Apellido1") + QLatin1Char(' ') + text("Apellido2")).trimmed();
        if (!text("Nombre").isEmpty())
            name += (name.isEmpty() ? QString() : QStringLiteral(", ")) + text("Nombre");
        auto* item = new QTreeWidgetItem(list_, {QString::number(e.indice), name, localTime(e.atMs), e.who});
        // The key is the history's number, which bringBackSelected() reads from the row.
        item->setData(0, Qt::UserRole, e.indice);
        if (e.indice == selected)
            list_->setCurrentItem(item);
    }
    // A history brought back is no longer listed, so after its reload no row is chosen and the
    // button goes off until the user picks another.
    bringBack_->setEnabled(list_->currentItem() != nullptr);
}

void ErasedHistoriesWindow::bringBackSelected()
{
    if (!list_->currentItem() || !db_)
        return;
    // Read before reload(), which clears the list and deletes the row.
    const qint64 indice = list_->currentItem()->data(0, Qt::UserRole).toLongLong();
    // If this throws, the message of success below is not reached; the click handler's guard takes
    // the exception.
    db_->bringBack(indice);
    reload();
    app::MsgBox(QStringLiteral("History %1 is stored again, with its own number.").arg(indice));
}

// ---- The commands ---------------------------------------------------------------------

ChangesWindow* changesWindow() { return changes; }
ErasedHistoriesWindow* erasedHistoriesWindow() { return erased; }

void showChangesOfShownHistory()
{
    HistoryForm* form = historyForm();
    if (!form)
        return;
    if (changePending()) {
        app::MsgBox(QStringLiteral("The changes of a History cannot be shown while it is being added or edited."));
        return;
    }
    const store::DataSource::ShownRow& shown = form->dataControl()->source().shownRow();
    qint64 indice = 0;
    // The first value of the shown row is the history's number. An invalid row or a value that is
    // no whole number means that there is no history to show.
    if (!shown.valid || !store::wholeNumber(shown.values[0], &indice)) {
        app::MsgBox(QStringLiteral("There is no History whose changes could be shown."));
        return;
    }
    const std::shared_ptr<store::Database> db = formStore();
    if (!db || !db->changeRecord()) {
        app::MsgBox(kNoRecord);
        return;
    }
    // The pointer empties itself when the form that owns the window is destroyed, so the window is
    // then made anew under the present form.
    if (!changes)
        changes = new ChangesWindow(form);
    // Called on each opening, because the window gave up its store when it was last hidden.
    changes->showHistory(db, indice);
    changes->show();
    changes->raise();
}

void showErasedHistories()
{
    HistoryForm* form = historyForm();
    if (!form)
        return;
    const std::shared_ptr<store::Database> db = formStore();
    if (!db || !db->changeRecord()) {
        app::MsgBox(kNoRecord);
        return;
    }
    if (!erased)
        erased = new ErasedHistoriesWindow(form);
    // Filled before it is shown, and given the store anew each time, as for the changes window.
    erased->showStore(db);
    erased->show();
    erased->raise();
}

namespace {

// The check's finding; none when the store keeps no record.
std::optional<store::ChainReport> checkFormStore()
{
    // Held until the check is over: record is a plain pointer obtained from this store.
    const std::shared_ptr<store::Database> db = formStore();
    store::ChangeRecord* record = db ? db->changeRecord() : nullptr;
    if (!record)
        return std::nullopt;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back even if the check throws, and in either case before a
    // caller shows its message.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return store::checkChain(*record);
}

} // namespace

void checkChangeRecord()
{
    // Asked for by the user, so every outcome is told: no record, a whole chain or a broken one. A
    // store error is not caught here and goes on to the caller.
    const std::optional<store::ChainReport> report = checkFormStore();
    if (!report) {
        app::MsgBox(kNoRecord);
        return;
    }
    app::MsgBox(report->message, report->whole() ? app::kStyleOkOnly : app::kStyleCritical);
}

void checkChangeRecordAtStart()
{
    try {
        const std::optional<store::ChainReport> report = checkFormStore();
        // At the start, silence means that the chain is whole or that the store keeps no record;
        // only a broken chain interrupts the user.
        if (report && !report->whole())
            app::MsgBox(report->message + QStringLiteral("\r\nThe histories can be used as before; "
                                                         "Help > Check the change record tells this again."),
                        app::kStyleCritical);
    } catch (const store::StoreError& error) {
        // A record that cannot even be read keeps no one from the histories.
        app::MsgBox(QStringLiteral("The record of changes cannot be read: %1").arg(error.message()), app::kStyleCritical);
    }
}

} // namespace history
