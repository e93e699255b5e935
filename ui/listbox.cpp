#include "ui/listbox.h"

#include "contacts/contactdirectory.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace ferncard::ui {

// The entries of a NameList as a model: text is made for the rows a view
// asks about. The row count changes only as the list box is told, so a view
// never sees rows its model has not announced.
class NameListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void show(const NameList* entries)
    {
        beginResetModel();
        m_entries = entries;
        m_rows = entries ? entries->size() : 0;
        endResetModel();
    }

    void showAppended()
    {
        const int rows = m_entries ? m_entries->size() : 0;
        if (rows <= m_rows)
            return;
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }

    const NameList* entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !m_entries || index.row() >= std::min(m_rows, m_entries->size()))
            return {};
        return m_entries->text(index.row());
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

private:
    const NameList* m_entries = nullptr;
    int m_rows = 0;
};

ListBox::ListBox(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new NameListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ListBox::showEntries(const NameList* entries)
{
    m_model->show(entries);
    updateGeometries();
}

void ListBox::showAppendedEntries()
{
    m_model->showAppended();
}

int ListBox::rowCount() const
{
    return m_model->rowCount();
}

int ListBox::selectedPosition() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// One row's height: the delegate's for a sample with an accent and a
// descender, as every entry is one line in the box's font.
int ListBox::rowHeight() const
{
    if (m_rowHeight == 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.text = QStringLiteral("Ág");
        option.features |= QStyleOptionViewItem::HasDisplay;
        const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
        m_rowHeight = std::max(1, size.height());
    }
    return m_rowHeight;
}

int ListBox::sizeHintForRow(int row) const
{
    return row >= 0 && row < rowCount() ? rowHeight() : -1;
}

int ListBox::visibleRows() const
{
    return std::max(1, viewport()->height() / rowHeight());
}

void ListBox::showWholeRows()
{
    const int frame = 2 * frameWidth();
    const int rows = std::max(1, (height() - frame) / rowHeight());
    resize(width(), frame + rows * rowHeight());
}

int ListBox::topRow() const
{
    return verticalScrollBar()->value();
}

QRect ListBox::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    return QRect(0, (index.row() - topRow()) * rowHeight(), viewport()->width(), rowHeight());
}

void ListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int rows = visibleRows();
    const int top = topRow();
    int wanted = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            wanted = row;
        else if (row >= top + rows)
            wanted = row - rows + 1;
        break;
    case PositionAtTop:
        wanted = row;
        break;
    case PositionAtBottom:
        wanted = row - rows + 1;
        break;
    case PositionAtCenter:
        wanted = row - rows / 2;
        break;
    }
    verticalScrollBar()->setValue(wanted);
}

QModelIndex ListBox::indexAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = topRow() + point.y() / rowHeight();
    return row < rowCount() ? m_model->index(row, 0) : QModelIndex();
}

QModelIndex ListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0, 0);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= visibleRows();
        break;
    case MovePageDown:
        row += visibleRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return m_model->index(std::clamp(row, 0, rows - 1), 0);
}

int ListBox::horizontalOffset() const
{
    return 0;
}

int ListBox::verticalOffset() const
{
    return topRow() * rowHeight();
}

bool ListBox::isIndexHidden(const QModelIndex& /*index*/) const
{
    return false;
}

void ListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = rowCount();
    if (rows == 0 || command == QItemSelectionModel::NoUpdate)
        return;
    const QRect area = rect.normalized();
    const int first = topRow() + std::max(0, area.top()) / rowHeight();
    const int last = std::min(rows - 1, topRow() + std::max(0, area.bottom()) / rowHeight());
    if (first > last)
        return;
    selectionModel()->select(QItemSelection(m_model->index(first, 0), m_model->index(last, 0)), command);
}

QRegion ListBox::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), topRow());
        const int last = std::min(range.bottom(), topRow() + visibleRows());
        if (first <= last)
            region += QRect(0, (first - topRow()) * rowHeight(), viewport()->width(), (last - first + 1) * rowHeight());
    }
    return region;
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // Choosing nothing, or the entry already chosen, changes nothing; Qt's
    // own single selection would empty the choice on Ctrl+click there.
    if (!index.isValid() || selectionModel()->isSelected(index))
        return QItemSelectionModel::NoUpdate;
    return QAbstractItemView::selectionCommand(index, event);
}

// The scroll bar counts rows: its value is the top row, and it goes as far
// as shows the last row at the bottom.
void ListBox::updateGeometries()
{
    const int rows = visibleRows();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - rows));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ListBox::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    if (start <= topRow() + visibleRows())
        viewport()->update();
}

void ListBox::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    viewport()->update();
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
}

void ListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_rowHeight = 0;
        updateGeometries();
    }
    QAbstractItemView::changeEvent(event);
}

void ListBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool focused = hasFocus();
    const QModelIndex current = currentIndex();
    const int top = topRow();
    const int last = std::min(rowCount() - 1, top + viewport()->height() / rowHeight());
    for (int row = top; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        option.rect = visualRect(index);
        if (!event->region().intersects(option.rect))
            continue;
        option.state = state;
        if (selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focused && index == current)
            option.state |= QStyle::State_HasFocus;
        option.palette.setCurrentColorGroup(!(state & QStyle::State_Enabled) ? QPalette::Disabled
                                            : (state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive);
        itemDelegate()->paint(&painter, option, index);
    }
}

// As Qt's own type-ahead: keys typed in quick succession make one prefix,
// the same letter typed again steps to the next entry with that letter, and
// the search wraps round; only the comparison is the list's own.
void ListBox::keyboardSearch(const QString& search)
{
    const NameList* entries = m_model->entries();
    const int rows = rowCount();
    if (!entries || rows == 0)
        return;
    const bool goingOn =
        m_sinceTyped.isValid() && m_sinceTyped.elapsed() <= QApplication::keyboardInputInterval() && !search.isEmpty();
    m_sinceTyped.start();
    m_typed = goingOn ? m_typed + search : search;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool sameLetter = m_typed.size() > 1 && m_typed.count(m_typed.front()) == m_typed.size();
    // A new search, or a letter typed again, starts after the chosen entry.
    const int start = (!goingOn || sameLetter) ? current + 1 : std::max(current, 0);
    const int found = findListEntry(*entries, sameLetter ? QString(m_typed.front()) : m_typed, start % rows);
    if (found >= 0 && found < rows)
        setCurrentIndex(m_model->index(found, 0));
}

} // namespace ferncard::ui
