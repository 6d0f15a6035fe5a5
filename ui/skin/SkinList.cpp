/*
 * Keeps a report list as a row-major vector of cells, with columnCount() cells per row and style
 * names interned to small ids, and shows it through a QTableView with fixed column widths and row
 * heights that selects whole rows. Between BeginFill and EndFill the model sends no signal per row
 * and tells its views with one reset at the end. The view counts its own selection work with
 * OwnChange: a left-button release, Space on the current row, or a selection made while that count
 * is zero emits RowClicked.
 */
#include "ui/skin/SkinList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <limits>

CSkinListModel::CSkinListModel(QObject* parent) : QAbstractTableModel(parent) {}

CSkinListModel::~CSkinListModel() = default;

int CSkinListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int CSkinListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

// Cell (r, c) sits at r * columns + c; with 3 columns, row 2 column 1 is element 7. A null result
// for any index outside the list is what lets every setter and getter return false or an empty
// string.
const CSkinListModel::Cell* CSkinListModel::CellAt(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0 || column < 0 || row >= m_rows || column >= columns)
        return nullptr;
    return &m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                    static_cast<std::size_t>(column)];
}

CSkinListModel::Cell* CSkinListModel::CellAt(int row, int column)
{
    // Shares the const overload's bounds check instead of repeating it.
    return const_cast<Cell*>(std::as_const(*this).CellAt(row, column));
}

QVariant CSkinListModel::data(const QModelIndex& index, int role) const
{
    const Cell* const cell = CellAt(index.row(), index.column());
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cell->text;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ToolTipRole: {
        // Safe to index by row: AddRow appends one tooltip per row, and the cell check above has
        // already proved the row exists.
        const QString& tip = m_rowToolTips[static_cast<std::size_t>(index.row())];
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        const std::size_t row = static_cast<std::size_t>(index.row());
        // m_rowColors stops after the last coloured row, so rows past its end have no colours of
        // their own.
        if (row >= m_rowColors.size())
            return {};
        const QColor& color =
            role == Qt::ForegroundRole ? m_rowColors[row].foreground : m_rowColors[row].background;
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case SkinRole::kItemStyle:
        // Id 0 maps to the empty QString, so a cell never styled reports an empty style.
        return m_styles[cell->itemStyle];
    case SkinRole::kDrawStyle:
        return m_styles[cell->drawStyle];
    default:
        return {};
    }
}

QVariant CSkinListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount())
        return m_headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

int CSkinListModel::AddColumn(const QString& heading)
{
    // Cells are laid out columnCount() per row, so a column added under existing rows would shift
    // every later cell.
    if (m_rows != 0)
        return -1;
    const int column = columnCount();
    beginInsertColumns({}, column, column);
    m_headings.push_back(heading);
    endInsertColumns();
    return column;
}

int CSkinListModel::AddRow()
{
    const int row = m_rows;
    // Inside a fill, the reset begun by BeginFill covers this row.
    const bool tell = m_fillDepth == 0;
    if (tell)
        beginInsertRows({}, row, row);
    // The new cells have empty text and style id 0.
    m_cells.resize(m_cells.size() + static_cast<std::size_t>(columnCount()));
    m_rowToolTips.emplace_back();
    ++m_rows;
    if (tell)
        endInsertRows();
    return row;
}

void CSkinListModel::Clear()
{
    const bool tell = m_fillDepth == 0;
    if (tell)
        beginResetModel();
    // Headings and interned style names survive a clear; only the rows go.
    m_cells.clear();
    m_rowToolTips.clear();
    m_rowColors.clear();
    m_rows = 0;
    if (tell)
        endResetModel();
}

void CSkinListModel::EmitCellChanged(int row, int column)
{
    if (m_fillDepth != 0)
        return;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

bool CSkinListModel::SetItemStyle(int row, int column, std::string_view style)
{
    Cell* const cell = CellAt(row, column);
    if (!cell)
        return false;
    cell->itemStyle = InternStyle(style);
    EmitCellChanged(row, column);
    return true;
}

bool CSkinListModel::SetDrawValue(int row, int column, std::string_view style, const QString& text)
{
    Cell* const cell = CellAt(row, column);
    if (!cell)
        return false;
    cell->drawStyle = InternStyle(style);
    cell->text = text;
    EmitCellChanged(row, column);
    return true;
}

bool CSkinListModel::SetRowToolTip(int row, const QString& toolTip)
{
    if (row < 0 || row >= m_rows)
        return false;
    m_rowToolTips[static_cast<std::size_t>(row)] = toolTip;
    // With no columns, index(row, -1) would be invalid, so no range is sent.
    if (m_fillDepth == 0 && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ToolTipRole});
    return true;
}

bool CSkinListModel::SetRowColors(int row, const QColor& foreground, const QColor& background)
{
    if (row < 0 || row >= m_rows)
        return false;
    const std::size_t at = static_cast<std::size_t>(row);
    // Grows only as far as this row: colouring row 5 of 100 makes the vector 6 long, and rows 0 to
    // 4 keep invalid colours, which data() reports as no colour.
    if (m_rowColors.size() <= at)
        m_rowColors.resize(at + 1);
    m_rowColors[at] = {foreground, background};
    if (m_fillDepth == 0 && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                         {Qt::ForegroundRole, Qt::BackgroundRole});
    return true;
}

QString CSkinListModel::Text(int row, int column) const
{
    const Cell* const cell = CellAt(row, column);
    return cell ? cell->text : QString();
}

QString CSkinListModel::ItemStyle(int row, int column) const
{
    const Cell* const cell = CellAt(row, column);
    return cell ? m_styles[cell->itemStyle] : QString();
}

QString CSkinListModel::DrawStyle(int row, int column) const
{
    const Cell* const cell = CellAt(row, column);
    return cell ? m_styles[cell->drawStyle] : QString();
}

QString CSkinListModel::Heading(int column) const
{
    return column >= 0 && column < columnCount() ? m_headings[column] : QString();
}

CSkinListModel::StyleId CSkinListModel::InternStyle(std::string_view style)
{
    // Cells of one row ask for "column0", "column1", ... then one draw style many times:
    // the style after the last one, or the last one itself, is nearly always it.
    for (const std::size_t hint : {std::size_t(m_lastStyle) + 1, std::size_t(m_lastStyle)}) {
        // Example: after "column0" got id 3, a request for "column1" tries id 4 first and then id
        // 3, before any full scan.
        if (hint < m_styleNames.size() && m_styleNames[hint] == style) {
            m_lastStyle = static_cast<StyleId>(hint);
            return m_lastStyle;
        }
    }
    for (std::size_t i = 0; i < m_styleNames.size(); ++i) {
        if (m_styleNames[i] == style) {
            m_lastStyle = static_cast<StyleId>(i);
            return m_lastStyle;
        }
    }
    // More names than an id can tell apart share the last id; no list comes near that.
    if (m_styles.size() > std::numeric_limits<StyleId>::max())
        return static_cast<StyleId>(m_styles.size() - 1);
    // Kept twice: the std::string is compared with the incoming string_view, and the Latin-1
    // QString is what data() and the getters return.
    m_styleNames.emplace_back(style);
    m_styles.push_back(QString::fromLatin1(style.data(), static_cast<qsizetype>(style.size())));
    m_lastStyle = static_cast<StyleId>(m_styles.size() - 1);
    return m_lastStyle;
}

void CSkinListModel::BeginFill()
{
    // Only the outermost BeginFill starts a reset; inner calls just raise the depth.
    if (m_fillDepth++ == 0)
        beginResetModel();
}

void CSkinListModel::EndFill()
{
    // An EndFill without a matching BeginFill is ignored, so the depth never goes below zero.
    if (m_fillDepth == 0)
        return;
    if (--m_fillDepth == 0)
        endResetModel();
}

CSkinListCtrl::CSkinListCtrl(QWidget* parent) : QTableView(parent)
{
    // The model is a member, so it lives exactly as long as the view.
    setModel(&m_model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed sizes: the view never measures the texts, so a long list fills quickly.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Clicks select whole rows, Ctrl and Shift extend the selection, and cells cannot be edited.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move between the rows.
    setTabKeyNavigation(false);
    // The pages share the width out among the columns; only rows scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
}

CSkinListCtrl::~CSkinListCtrl() = default;

int CSkinListCtrl::InsertColumn(const QString& heading, int width)
{
    const int column = m_model.AddColumn(heading);
    // A column refused because rows exist returns -1, and no width is set.
    if (column >= 0)
        setColumnWidth(column, width);
    return column;
}

int CSkinListCtrl::GetColumnCount() const
{
    return m_model.columnCount();
}

int CSkinListCtrl::InsertItem()
{
    return m_model.AddRow();
}

int CSkinListCtrl::GetItemCount() const
{
    return m_model.rowCount();
}

void CSkinListCtrl::DeleteAllItems()
{
    m_model.Clear();
}

bool CSkinListCtrl::IsRowSelected(int row) const
{
    if (row < 0 || row >= m_model.rowCount())
        return false;
    // The range check above comes first, so a row outside the list is reported false before the
    // selection model is asked.
    return selectionModel()->isRowSelected(row, {});
}

int CSkinListCtrl::FirstSelectedRow() const
{
    // A scan from row 0, so the first hit is the lowest selected index; the cost grows with the
    // row count.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        if (selectionModel()->isRowSelected(row, {}))
            return row;
    }
    return -1;
}

void CSkinListCtrl::DeselectAllBut(int keep)
{
    // Marks these selection changes as the list's own, so selectionChanged does not turn them into
    // a pick.
    const OwnChange own(*this);
    QItemSelectionModel* const selection = selectionModel();
    const bool keepValid = keep >= 0 && keep < m_model.rowCount();
    // The kept row stays selected only if it already was; a row that was not selected, or -1,
    // clears everything.
    const bool keepSelected = keepValid && selection->isRowSelected(keep, {});
    const QModelIndex current = selection->currentIndex();
    if (keepSelected) {
        selection->select(m_model.index(keep, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selection->clearSelection();
    }
    // Only the clicked row keeps the focus mark.
    if (current.isValid() && current.row() != keep)
        selection->setCurrentIndex(keepValid ? m_model.index(keep, 0) : QModelIndex(),
                                   QItemSelectionModel::NoUpdate);
}

void CSkinListCtrl::SelectRow(int row, bool addToSelection)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    const OwnChange own(*this);
    // Select adds the row to the selection and ClearAndSelect replaces it; Rows widens the index
    // to the whole row. The current index is left unchanged.
    const QItemSelectionModel::SelectionFlags flags =
        (addToSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
        QItemSelectionModel::Rows;
    selectionModel()->select(m_model.index(row, 0), flags);
}

void CSkinListCtrl::SetRowHeight(int height)
{
    // With fixed sections, the default size is every row's height.
    verticalHeader()->setDefaultSectionSize(height);
}

int CSkinListCtrl::RowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

bool CSkinListCtrl::event(QEvent* event)
{
    // Everything the view handles itself, input included, counts as its own change while the base
    // class processes it.
    const OwnChange own(*this);
    return QTableView::event(event);
}

bool CSkinListCtrl::viewportEvent(QEvent* event)
{
    // Mouse input arrives through the viewport, so it is counted here as well.
    const OwnChange own(*this);
    return QTableView::viewportEvent(event);
}

void CSkinListCtrl::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    // Only plain Space on a valid current row picks; any other key, or Space with modifiers, goes
    // to QTableView's own handling.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        current.isValid()) {
        event->accept();
        PickRow(current.row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void CSkinListCtrl::selectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Neither the mouse, the keyboard nor the list itself: a screen reader or another
    // assistive tool selected the row, and that picks it as Space does.
    if (m_ownChanges == 0 && !selected.isEmpty())
        PickRow(selected.indexes().constFirst().row());
}

void CSkinListCtrl::PickRow(int row)
{
    {
        // The guard ends before the signal, so the count is back to its earlier value when
        // receivers run.
        const OwnChange own(*this);
        const QModelIndex index = m_model.index(row, 0);
        // ClearAndSelect with Rows leaves this row as the only selected row and makes it the
        // current one.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    }
    emit RowClicked(row);
}

void CSkinListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class runs first, so the selection already reflects the click when RowClicked goes
    // out.
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The position is in viewport coordinates; a release below the last row finds no index and
    // reports -1.
    const QModelIndex index = indexAt(event->position().toPoint());
    emit RowClicked(index.isValid() ? index.row() : -1);
}
