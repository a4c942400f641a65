// One desk of the load run: the history form's and the list's data sources on its
// own store, moved, searched, filtered and updated as a user at a desk does, with
// the calls the forms make; each operation timed.

#include "tools/load/LoadChecks.h"
#include "tools/load/LoadRun.h"
#include "tools/load/LoadLog.h"

#include "store/core/DataSource.h"
#include "store/core/Database.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>

namespace load {

namespace {

using Clock = std::chrono::steady_clock;

const QString kAll = QStringLiteral("CONSULTA");
// The short fields a user searches by: Apellido1, Apellido2, Nombre, Población.
constexpr int kSearchFields[] = {1, 2, 3, 10};
// What the list's grid shows of each row, and how many rows a screen holds.
constexpr int kGridFields[] = {0, 1, 2, 3, 10};
constexpr int kGridRows = 30;
// How long the last notices may take to reach a desk once every desk has stopped.
constexpr int kCatchUpMs = 30000;
// How often the desks meet on a shared history.
constexpr qint64 kMeetingMs = 1000;

// Told of every row the store says another set or desk changed: the desk has caught
// up when it has been told of every Update stored.
struct Catcher final : store::FollowingSet {
    std::map<qint64, int> told;
    bool resumed = false;
    void rowsDeletedElsewhere(const std::vector<qint64>&) override {}
    void rowInsertedElsewhere(qint64) override {}
    void rowChangedElsewhere(qint64 rowid) override { ++told[rowid]; }
    void storeResumed() override { resumed = true; }
};

class Desk {
public:
    explicit Desk(const DeskOptions& o) : o_(o), rng_(o.seed) {}
    ~Desk()
    {
        if (db_)
            db_->removeOpenSet(&catcher_);
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    int run();

private:
    int below(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    // Lets the store's notices in for a while, as an idle desk's event loop does.
    void idle(int ms);
    template <class Work> void timed(const char* kind, Work work);

    void open();
    void moveToPosition();
    void moveNext();
    void movePrevious();
    void readListPage();
    void searchNext();
    void searchAll();
    void showAll();
    void update();

    QString typedBeginning(int field);
    QString notesText(int change);
    void catchUp(const std::map<qint64, int>& stored);
    void checkView(const std::map<qint64, int>& stored);

    DeskOptions o_;
    std::mt19937_64 rng_;
    store::DataSource form_;
    store::DataSource list_;
    std::shared_ptr<store::Database> db_;
    Catcher catcher_;
    // The form's two boxes typed into at an Update.
    QString telephone_;
    QString notes_;
    std::vector<store::Bookmark> hot_;
    int changes_ = 0;
    std::map<std::string, std::vector<qint64>> times_;
    LogWriter log_;
};

void Desk::idle(int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Clock::now() >= until)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        QThread::msleep(std::min<qint64>(5, left + 1));
    } while (Clock::now() < until);
}

template <class Work> void Desk::timed(const char* kind, Work work)
{
    const auto start = Clock::now();
    work();
    times_[kind].push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

void Desk::open()
{
    const QString path = QFileInfo(o_.serverFile).absoluteFilePath();
    form_.setDatabaseName(path);
    form_.setRecordSource(kAll);
    // The form's two boxes, bound as its controls are.
    const auto& fields = store::fieldCatalogue();
    form_.bind(fields[kTypedFields[0]].name, [this](const store::FieldValue& v) { telephone_ = v.text(); },
               [this] { return telephone_; });
    form_.bind(fields[kTypedFields[1]].name, [this](const store::FieldValue& v) { notes_ = v.text(); },
               [this] { return notes_; });
    timed("open", [&] { form_.refresh(); });
    list_.setDatabaseName(path);
    list_.setRecordSource(kAll);
    list_.refresh();
    // The same store the data sources share: one per server file in a program.
    db_ = store::Database::open(path, false);
    db_->addOpenSet(&catcher_);
    store::RowSet& rows = form_.rowSet();
    for (int i = 0; i < o_.hot && i < rows.count(); ++i)
        hot_.push_back(rows.bookmarkAt(i));
}

void Desk::moveToPosition()
{
    store::RowSet& rows = form_.rowSet();
    const int to = below(rows.count());
    timed("move-position", [&] { rows.setPosition(to); });
}

void Desk::moveNext()
{
    store::RowSet& rows = form_.rowSet();
    if (rows.position() >= rows.count() - 1)
        return movePrevious();
    timed("move-next", [&] { rows.moveNext(); });
}

void Desk::movePrevious()
{
    store::RowSet& rows = form_.rowSet();
    if (rows.position() <= 0)
        return moveNext();
    timed("move-previous", [&] { rows.movePrevious(); });
}

void Desk::readListPage()
{
    store::RowSet& rows = list_.rowSet();
    const int first = below(std::max(1, rows.count() - kGridRows + 1));
    const int last = std::min(rows.count(), first + kGridRows);
    timed("list-page", [&] {
        for (int p = first; p < last; ++p)
            for (int f : kGridFields)
                rows.valueAt(p, f);
    });
}

// A beginning the user types: the first letters of what some history holds, its
// apostrophes doubled as the search dialogs double them. None when it holds a
// wildcard, which the dialogs would read as one.
QString Desk::typedBeginning(int field)
{
    store::RowSet& rows = form_.rowSet();
    const QString text = rows.valueAt(below(rows.count()), field).text().left(1 + below(3));
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("[*?#\\[\\]]"))))
        return {};
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('*');
}

void Desk::searchNext()
{
    const int field = kSearchFields[below(int(std::size(kSearchFields)))];
    const QString pattern = typedBeginning(field);
    if (pattern.isEmpty())
        return;
    const QString criterion =
        QStringLiteral("%1 Like '%2'").arg(store::bracketedIfNeeded(store::fieldCatalogue()[field].name), pattern);
    store::RowSet& rows = form_.rowSet();
    timed("search-next", [&] {
        rows.findNext(criterion);
        if (rows.noMatch())
            return;
        const store::Bookmark found = rows.bookmark();
        store::countAndReturn(rows);
        rows.setBookmark(found);
    });
}

void Desk::searchAll()
{
    const int field = kSearchFields[below(int(std::size(kSearchFields)))];
    const QString pattern = typedBeginning(field);
    if (pattern.isEmpty())
        return;
    const QString statement = QStringLiteral("SELECT * FROM CONSULTA WHERE %1 Like '%2';")
                                  .arg(store::bracketedIfNeeded(store::fieldCatalogue()[field].name), pattern);
    timed("search-all", [&] {
        list_.setRecordSource(statement);
        list_.refresh();
        store::RowSet& rows = list_.rowSet();
        if (rows.position() < 0) { // no history matched: every history back
            list_.setRecordSource(kAll);
            list_.refresh();
            return;
        }
        const store::Bookmark current = rows.bookmark();
        store::countAndReturn(rows);
        rows.setBookmark(current);
    });
}

void Desk::showAll()
{
    timed("show-all", [&] {
        list_.setRecordSource(kAll);
        list_.refresh();
    });
}

// What a desk types into Observaciones: its own words first, so that no two
// Updates type the same, then text with what a form may hold (accents, quotes,
// line breaks, SQL's own characters).
QString Desk::notesText(int change)
{
    static const QString pieces[] = {
        QStringLiteral("Control en 2 semanas. "), QStringLiteral("Dolor lumbar. "), QStringLiteral("Año: 2026; "),
        QStringLiteral("it's \"fine\" -- "),      QStringLiteral("100% _x_ * ? # [a] "), QStringLiteral("\r\n"),
        QStringLiteral("ñ á é í ó ú ü Ñ. "),      QStringLiteral("'); DROP TABLE CONSULTA; -- "),
    };
    QString text = QStringLiteral("Run %1, desk %2, change %3: ").arg(o_.run).arg(o_.desk).arg(change);
    for (int n = below(40); n > 0; --n)
        text += pieces[below(int(std::size(pieces)))];
    return text;
}

void Desk::update()
{
    store::RowSet& rows = form_.rowSet();
    // Now and then one of the histories every desk updates, at the next meeting
    // time, so that desks Edit it together and only the first Update may store; some
    // come a little late, while the first is storing or once it has stored.
    const bool meet = !hot_.empty() && chance(0.4);
    store::Bookmark target = 0;
    if (meet) {
        // The monotonic clock is the machine's: every desk's process reads the same.
        const qint64 now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        const qint64 meeting = now / kMeetingMs + 1;
        idle(int(meeting * kMeetingMs - now) + (chance(0.5) ? below(60) : 0));
        target = hot_[std::size_t(meeting % qint64(hot_.size()))];
    } else {
        target = rows.bookmarkAt(below(rows.count()));
    }
    timed("move-to-history", [&] { rows.setBookmark(target); });
    if (!meet)
        idle(below(20)); // the user reads it

    const store::DataSource::ShownRow shown = form_.shownRow();
    UpdateTried tried;
    tried.desk = o_.desk;
    tried.row = shown.row;
    for (int i = 0; i < kTypedCount; ++i)
        tried.found[std::size_t(i)] = shown.values[std::size_t(kTypedFields[i])];
    const int change = ++changes_;
    tried.typed[0] = QStringLiteral("%1-%2-%3").arg(o_.run).arg(o_.desk).arg(change);
    tried.typed[1] = notesText(change);

    bool refused = false;
    timed("edit", [&] {
        try {
            form_.editShown();
        } catch (const store::StoreError& e) {
            if (e.kind() != store::StoreError::Kind::RowChanged)
                throw;
            refused = true;
        }
    });
    if (refused) {
        tried.outcome = Outcome::RefusedAtEdit;
        log_.update(tried);
        return;
    }
    telephone_ = tried.typed[0].text();
    notes_ = tried.typed[1].text();
    idle(10 + below(40)); // typing, while the others may store theirs
    timed("update", [&] {
        try {
            rows.update();
            tried.outcome = Outcome::Stored;
        } catch (const store::StoreError& e) {
            tried.outcome =
                e.kind() == store::StoreError::Kind::RowChanged ? Outcome::RefusedAtUpdate : Outcome::Failed;
            tried.failure = e.message();
        }
    });
    if (tried.outcome != Outcome::Stored) {
        // What the form's Cancel does: the history as it is stored now.
        rows.cancelUpdate();
        form_.updateControls();
    }
    log_.update(tried);
}

void Desk::catchUp(const std::map<qint64, int>& stored)
{
    const auto until = Clock::now() + std::chrono::milliseconds(kCatchUpMs);
    auto behind = [&] {
        for (const auto& [row, n] : stored) {
            const auto it = catcher_.told.find(row);
            if (it == catcher_.told.end() || it->second < n)
                return true;
        }
        return false;
    };
    while (behind() && !catcher_.resumed && Clock::now() < until)
        idle(10);
    if (catcher_.resumed) // the sets read everything again: whatever comes next is read as it is
        idle(500);
    for (const auto& [row, n] : stored) {
        const int told = catcher_.told.count(row) ? catcher_.told.at(row) : 0;
        if (told < n && !catcher_.resumed)
            log_.view(QStringLiteral("desk %1 was told of %2 of the %3 Updates stored of history id %4 within %5 s")
                          .arg(o_.desk)
                          .arg(told)
                          .arg(n)
                          .arg(row)
                          .arg(kCatchUpMs / 1000));
    }
}

void Desk::checkView(const std::map<qint64, int>& stored)
{
    store::DataSource fresh;
    fresh.setDatabaseName(QFileInfo(o_.checkServerFile).absoluteFilePath());
    fresh.setRecordSource(kAll);
    fresh.refresh();
    store::RowSet& server = fresh.rowSet();
    store::RowSet& rows = form_.rowSet();
    if (rows.count() != server.count()) {
        log_.view(QStringLiteral("desk %1's form counts %2 histories, the server %3")
                      .arg(o_.desk)
                      .arg(rows.count())
                      .arg(server.count()));
        return;
    }
    for (int p = 0; p < rows.count(); ++p)
        if (rows.bookmarkAt(p) != server.bookmarkAt(p)) {
            log_.view(QStringLiteral("desk %1's form holds history id %2 at position %3, the server id %4")
                          .arg(o_.desk)
                          .arg(rows.bookmarkAt(p))
                          .arg(p)
                          .arg(server.bookmarkAt(p)));
            return;
        }
    auto agree = [&](store::RowSet& set, const char* what, qint64 row) {
        const int p = set.positionOf(row);
        const int s = server.positionOf(row);
        if (p < 0 || s < 0)
            return;
        if (set.recordAt(p) != server.recordAt(s))
            log_.view(QStringLiteral("desk %1's %2 shows history id %3 otherwise than the server holds it")
                          .arg(o_.desk)
                          .arg(QLatin1String(what))
                          .arg(row));
    };
    for (const auto& [row, n] : stored) {
        agree(rows, "form", row);
        agree(list_.rowSet(), "list", row);
    }
    // The history on the form, and its boxes.
    const store::DataSource::ShownRow& shown = form_.shownRow();
    if (shown.valid) {
        const int s = server.positionOf(shown.row);
        if (s < 0 || shown.values != server.recordAt(s))
            log_.view(QStringLiteral("desk %1's form shows history id %2 otherwise than the server holds it")
                          .arg(o_.desk)
                          .arg(shown.row));
        if (telephone_ != shown.values[kTypedFields[0]].text() || notes_ != shown.values[kTypedFields[1]].text())
            log_.view(QStringLiteral("desk %1's boxes do not show the history on its form").arg(o_.desk));
    }
}

int Desk::run()
{
    if (!log_.open(o_.logFile))
        return 1;
    try {
        open();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "desk %d: %s\n", o_.desk, qPrintable(e.message()));
        return 1;
    }
    const auto until = Clock::now() + std::chrono::seconds(o_.seconds);
    while (Clock::now() < until) {
        try {
            const int pick = below(100);
            if (pick < 12)
                moveToPosition();
            else if (pick < 24)
                moveNext();
            else if (pick < 36)
                movePrevious();
            else if (pick < 48)
                readListPage();
            else if (pick < 60)
                searchNext();
            else if (pick < 68)
                searchAll();
            else if (pick < 70)
                showAll();
            else
                update();
        } catch (const store::StoreError& e) {
            log_.failure(QStringLiteral("desk %1: %2").arg(o_.desk).arg(e.message()));
        }
        idle(below(o_.pauseMs + 1));
    }
    for (const auto& [kind, micros] : times_)
        log_.times(kind, micros);
    log_.flush();
    std::fputs("written\n", stdout);
    std::fflush(stdout);

    // What every desk stored, as the run tells it: "check ROW:N ROW:N ...".
    std::string line;
    if (!std::getline(std::cin, line) || line.rfind("check", 0) != 0)
        return 1;
    std::map<qint64, int> stored;
    for (const QString& item : QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1)) {
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        stored[item.left(colon).toLongLong()] = item.mid(colon + 1).toInt();
    }
    try {
        catchUp(stored);
        checkView(stored);
    } catch (const store::StoreError& e) {
        log_.view(QStringLiteral("desk %1 could not check what it shows: %2").arg(o_.desk).arg(e.message()));
    }
    log_.flush();
    return 0;
}

} // namespace

int runDesk(const DeskOptions& options)
{
    Desk desk(options);
    return desk.run();
}

} // namespace load
