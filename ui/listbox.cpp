#include "ui/listbox.h"

#include "contacts/contactdirectory.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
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

namespace {

// One entry of the box as a screen reader sees it: a list item whose text is
// the entry as shown. It stands for a position in one showing of the
// entries; once they are shown anew it is no longer valid.
class EntryAccessible : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface
{
public:
    EntryAccessible(ListBox* box, int row)
        : m_box(box)
        , m_row(row)
        , m_showings(box->showings())
    {
    }

    int row() const { return m_row; }

    bool isValid() const override { return m_box && m_box->showings() == m_showings && m_row < m_box->entryCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_box ? m_box->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_box); }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_box->entryText(m_row) : QString();
    }
    void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect shown = m_box->visualRect(index());
        return QRect(m_box->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.disabled = !m_box->isEnabled();
        state.selected = isSelected();
        state.focused = m_box->hasFocus() && m_box->currentIndex() == index();
        if (!m_box->viewport()->rect().intersects(m_box->visualRect(index())))
            state.invisible = true; // scrolled out of the box
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && m_box->selectedPosition() == m_row; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Pressing an item chooses it, as a click does; focusing it also puts the
    // focus in the box.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString& /*actionName*/) const override { return {}; }
    void doAction(const QString& actionName) override
    {
        if (!isValid() || !m_box->isEnabled())
            return;
        if (actionName == setFocusAction())
            m_box->setFocus(Qt::OtherFocusReason);
        if (actionName == setFocusAction() || actionName == pressAction())
            m_box->choose(m_row);
    }

private:
    QModelIndex index() const { return m_box->model()->index(m_row, 0); }

    QPointer<ListBox> m_box;
    int m_row;
    quint64 m_showings;
};

// The box as a screen reader sees it: a list with one item per entry, the
// count, the chosen entry selected, the entry with the focus focused. Qt's
// accessibility bridge reads the selection through the table interface (a
// table of one column). Items are made only for the positions asked about,
// and dropped when the entries are shown anew.
class ListBoxAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit ListBoxAccessible(ListBox* box)
        : QAccessibleWidget(box, QAccessible::List)
        , m_showings(box->showings())
    {
    }
    ~ListBoxAccessible() override { dropEntries(); }

    ListBox* box() const { return static_cast<ListBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return box()->entryCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (box()->showings() != m_showings) {
            dropEntries();
            m_showings = box()->showings();
        }
        if (const auto known = m_entries.constFind(index); known != m_entries.cend())
            return QAccessible::accessibleInterface(*known);
        auto* entry = new EntryAccessible(box(), index);
        m_entries.insert(index, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* entry = dynamic_cast<const EntryAccessible*>(child);
        return entry && entry->isValid() && entry->parent() == this ? entry->row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint point = box()->viewport()->mapFromGlobal(QPoint(x, y));
        if (!box()->viewport()->rect().contains(point))
            return nullptr;
        const QModelIndex index = box()->indexAt(point);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = box()->currentIndex();
        return box()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        const int chosen = box()->selectedPosition();
        return chosen >= 0 ? QList<QAccessibleInterface*>{child(chosen)} : QList<QAccessibleInterface*>{};
    }
    QString columnDescription(int /*column*/) const override { return {}; }
    QString rowDescription(int /*row*/) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return box()->selectedPosition() >= 0 ? 1 : 0; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return box()->entryCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int chosen = box()->selectedPosition();
        return chosen >= 0 ? QList<int>{chosen} : QList<int>{};
    }
    bool isColumnSelected(int /*column*/) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && box()->selectedPosition() == row; }
    bool selectRow(int row) override
    {
        if (!box()->isEnabled() || row < 0 || row >= rowCount())
            return false;
        box()->choose(row);
        return true;
    }
    bool selectColumn(int /*column*/) override { return false; }
    bool unselectRow(int /*row*/) override { return false; } // the box keeps its choice
    bool unselectColumn(int /*column*/) override { return false; }

    // Entries added at the end, or a changed text, leave the items as they
    // are; any other change may move every entry.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        const int first = event->firstRow();
        const bool appended =
            event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted
            && std::none_of(m_entries.keyBegin(), m_entries.keyEnd(), [first](int row) { return row >= first; });
        if (!appended && event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            dropEntries();
    }

private:
    void dropEntries() const
    {
        for (const QAccessible::Id id : std::as_const(m_entries))
            QAccessible::deleteAccessibleInterface(id);
        m_entries.clear();
    }

    mutable QHash<int, QAccessible::Id> m_entries; // position -> item, made when asked for
    mutable quint64 m_showings;                    // the showing the items stand for
};

QAccessibleInterface* listBoxAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ListBox::staticMetaObject.className()) && object && object->isWidgetType())
        return new ListBoxAccessible(static_cast<ListBox*>(object));
    return nullptr;
}

} // namespace

ListBox::ListBox(QWidget* parent)
    : QAbstractItemView(parent)
    , m_model(new NameListModel(this))
{
    static const bool accessible = (QAccessible::installFactory(&listBoxAccessible), true);
    Q_UNUSED(accessible);
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ListBox::showEntries(const NameList* entries)
{
    ++m_showings;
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

int ListBox::entryCount() const
{
    return rowCount();
}

QString ListBox::entryText(int position) const
{
    return m_model->index(position, 0).data().toString();
}

void ListBox::choose(int position)
{
    if (isEnabled() && position >= 0 && position < rowCount())
        setCurrentIndex(m_model->index(position, 0));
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

// A screen reader is told which entry has the focus and which is chosen, as
// Qt's own list view tells it; nothing is made when none listens.
void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void ListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    const std::pair<QAccessible::Event, const QItemSelection*> changes[] = {{QAccessible::SelectionRemove, &deselected},
                                                                            {QAccessible::SelectionAdd, &selected}};
    for (const auto& [type, selection] : changes) {
        for (const QModelIndex& index : selection->indexes()) {
            if (index.row() >= rowCount())
                continue;
            QAccessibleEvent event(this, type);
            event.setChild(index.row());
            QAccessible::updateAccessibility(&event);
        }
    }
}

void ListBox::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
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
