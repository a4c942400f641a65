#include "list/PatientGrid.h"

#include "app/FieldTable.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "store/core/DataSource.h"
#include "store/core/RowSet.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <exception>
#include <vector>

namespace list {

namespace {

const QString kFontFamily = QStringLiteral("MS Sans Serif");
constexpr int kShownCharacters = 255; // a cell shows the beginning of a long text
const QColor kDarkGrey(128, 128, 128);

// The column headings under a one-line heading strip: the sections are drawn in
// the lower part, the heading label of the grid lies over the upper part.
class HeadingHeader : public QHeaderView {
public:
    HeadingHeader(int headingHeight, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), heading_(headingHeight) {}

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(s.height() + heading_);
        return s;
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect.adjusted(0, heading_, 0, 0), logicalIndex);
    }

private:
    int heading_;
};

// The record selectors: a narrow column of blank buttons, the current row's marked
// with a small triangle. Pressing one selects its whole row (Ctrl and Shift add).
class RecordSelectors : public QHeaderView {
public:
    explicit RecordSelectors(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

    int current = -1;

    QSize sizeHint() const override
    {
        // Fixed, rather than measured over every row's section.
        return QSize(app::px(255), defaultSectionSize());
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (logicalIndex != current)
            return;
        painter->save();
        painter->setClipRect(rect);
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal h = std::max(4, std::min(rect.height(), rect.width()) / 2);
        const QPointF c = QRectF(rect).center();
        QPainterPath triangle;
        triangle.moveTo(c.x() - h / 3, c.y() - h / 2);
        triangle.lineTo(c.x() - h / 3, c.y() + h / 2);
        triangle.lineTo(c.x() + h / 2, c.y());
        triangle.closeSubpath();
        painter->fillPath(triangle, QColor(Qt::black));
        painter->restore();
    }
};

} // namespace

// ---- PatientsModel ----------------------------------------------------------------

PatientsModel::PatientsModel(store::DataSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(source)
{
    rows_ = countNow();
    using DS = store::DataSource;
    connect(&source_, &DS::aboutToReset, this, [this] {
        ++changing_;
        beginResetModel();
    });
    connect(&source_, &DS::reset, this, [this] {
        rows_ = countNow();
        endResetModel();
        --changing_;
    });
    connect(&source_, &DS::rowsAboutToBeRemoved, this, [this](int first, int last) {
        ++changing_;
        beginRemoveRows(QModelIndex(), first, last);
    });
    connect(&source_, &DS::rowsRemoved, this, [this](int first, int last) {
        rows_ -= last - first + 1;
        endRemoveRows();
        --changing_;
    });
    connect(&source_, &DS::rowsAboutToBeInserted, this, [this](int first, int last) {
        ++changing_;
        beginInsertRows(QModelIndex(), first, last);
    });
    connect(&source_, &DS::rowsInserted, this, [this](int first, int last) {
        rows_ += last - first + 1;
        endInsertRows();
        --changing_;
    });
    connect(&source_, &DS::rowsChanged, this, [this](int first, int last) {
        emit dataChanged(index(first, 0), index(last, store::kFieldCount - 1));
    });
}

int PatientsModel::countNow() const
{
    return source_.isOpen() ? source_.rowSet().count() : 0;
}

int PatientsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int PatientsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : store::kFieldCount;
}

QVariant PatientsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (!source_.isOpen())
        return QString();
    try {
        QString text = source_.rowSet().valueAt(index.row(), index.column()).text();
        // One line per cell: line breaks of the clinical notes read as spaces.
        if (text.size() > kShownCharacters)
            text.truncate(kShownCharacters);
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    } catch (const std::exception&) {
        // A row the set no longer holds (a change not yet told): nothing to paint.
        return QString();
    }
}

QVariant PatientsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole || section < 0 || section >= store::kFieldCount)
        return {};
    return app::fieldTable()[std::size_t(section)].gridHeading;
}

Qt::ItemFlags PatientsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- PatientGrid ----------------------------------------------------------------------

PatientGrid::PatientGrid(store::DataSource& source, QWidget* parent)
    : QTableView(parent), source_(source), model_(new PatientsModel(source, this))
{
    setObjectName(QStringLiteral("Rejilla"));
    const QFont font = app::uiFont(kFontFamily, 7.8);
    setFont(font);
    const int lineHeight = QFontMetrics(font).height();
    const int headingHeight = lineHeight + 4;

    auto* columns = new HeadingHeader(headingHeight, this);
    columns->setObjectName(QStringLiteral("ColumnHeaders"));
    setHorizontalHeader(columns);
    auto* selectors = new RecordSelectors(this);
    selectors->setObjectName(QStringLiteral("RecordSelectors"));
    setVerticalHeader(selectors);

    setModel(model_);

    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QTableView#Rejilla { gridline-color: rgb(128, 128, 128);"
                                 " background-color: white; color: black; }"));

    columns->setFont(font);
    columns->setSectionsClickable(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignCenter);
    columns->setMinimumSectionSize(1);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    for (const app::FieldView& field : app::fieldTable())
        columns->resizeSection(field.pos, app::px(field.gridWidthTwips));

    // Every row the same height, fixed: the grid needs no row's contents to lay out
    // 100,000 rows.
    selectors->setFont(font);
    selectors->setSectionResizeMode(QHeaderView::Fixed);
    selectors->setDefaultSectionSize(lineHeight + 4);
    selectors->setMinimumSectionSize(lineHeight + 4);
    selectors->setSectionsClickable(true);
    selectors->setHighlightSections(false);

    heading_ = new QLabel(QStringLiteral("Patients list"), this);
    heading_->setObjectName(QStringLiteral("Heading"));
    heading_->setFont(font);
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setAutoFillBackground(true);
    heading_->setFrameShape(QFrame::Box);
    heading_->setFrameShadow(QFrame::Plain);
    QPalette headingPalette = heading_->palette();
    headingPalette.setColor(QPalette::WindowText, Qt::black);
    headingPalette.setColor(QPalette::Window, palette().color(QPalette::Button));
    heading_->setPalette(headingPalette);
    heading_->setFixedHeight(headingHeight);
    // The heading runs over the whole width, so the vertical scroll bar starts below
    // it: a blank piece of its height on top of the bar keeps the up arrow in sight.
    auto* underHeading = new QWidget(this);
    underHeading->setObjectName(QStringLiteral("UnderHeading"));
    underHeading->setFixedHeight(headingHeight);
    addScrollBarWidget(underHeading, Qt::AlignTop);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &PatientGrid::currentRowChanged);
    // A reread set starts on its first row: the grid shows it from the top.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { scrollToTop(); });
}

void PatientGrid::updateGeometries()
{
    QTableView::updateGeometries();
    if (!heading_)
        return;
    const QRect inside = contentsRect();
    heading_->setGeometry(inside.left(), inside.top(), inside.width(), heading_->height());
    heading_->raise();
}

QList<int> PatientGrid::selectedRowsInOrder() const
{
    QList<int> rows;
    std::vector<bool> seen(std::size_t(model_->rowCount()), false);
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (row < 0 || std::size_t(row) >= seen.size() || seen[std::size_t(row)])
                continue;
            seen[std::size_t(row)] = true;
            rows.append(row);
        }
    }
    return rows;
}

void PatientGrid::showCurrentRow(int position)
{
    auto* selectors = static_cast<RecordSelectors*>(verticalHeader());
    following_ = true;
    if (position >= 0 && position < model_->rowCount()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex index = model_->index(position, column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    } else {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    following_ = false;
    selectors->current = position;
    selectors->viewport()->update();
}

void PatientGrid::currentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    if (following_ || model_->changingRows() || !current.isValid() || !source_.isOpen())
        return;
    // The user chose a row: it becomes the data source's current row, which
    // writes its caption and, through the data source, marks it here.
    app::guarded([this, row = current.row()] {
        store::RowSet& rows = source_.rowSet();
        if (row != rows.position() && row < rows.count())
            rows.setPosition(row);
    });
}

QItemSelectionModel::SelectionFlags PatientGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // Rows are selected with the record selectors alone (their clicks come without an
    // event of the cells): choosing a row in a cell or with the keys only makes it
    // current, so that erasing never takes a row the user merely looked at. A click
    // in a cell ends a selection made before.
    if (event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return QItemSelectionModel::Clear;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
            return QItemSelectionModel::NoUpdate;
        default:
            break;
        }
    }
    return QTableView::selectionCommand(index, event);
}

void PatientGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // The grid never deletes on its own: the list asks first.
        if (selectionModel()->hasSelection())
            emit deleteKeyPressed();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (enter && !modifiers) {
        // Not the view's activated(), which some styles send on a single click.
        if (currentIndex().isValid())
            emit rowChosen();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void PatientGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    // On a cell only: the press before it made the row current.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() && currentIndex().isValid())
        emit rowChosen();
}

} // namespace list
