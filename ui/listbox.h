#pragma once

#include "ui/uiexport.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QString>

namespace ferncard {

class NameList;

namespace ui {

class NameListModel;

// The list box of names: single selection, one line per entry, every row
// the same height. Once an entry is chosen, the user can choose another but
// not empty the choice (Ctrl+click, Ctrl+Space and a click below the entries
// leave it as it is). Typing the start of an entry chooses it, matched the
// way the list is sorted: case and accents are lesser differences, so "i"
// reaches "Íñigo". The box shows whole rows only: at any dpi it is as tall
// as the whole rows that fit its place.
//
// It shows a NameList that its owner keeps and fills, making text only for
// the rows on screen. With rows of one height, where a row is drawn follows
// from its number: the box never lays out the rows it does not show, so a
// list of 200,000 names, or one that grows while it is read, costs no more
// than a short one.
//
// A screen reader sees it as a list (role List, one item per entry, the
// entry's text as it is shown, the chosen entry selected and, with the
// focus, focused). Its accessible interface is made only when something asks
// for it, and its items only for the entries asked about: a program that no
// screen reader watches pays nothing for it.
class FERNCARD_UI_EXPORT ListBox : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit ListBox(QWidget* parent = nullptr);

    // Shows `entries` anew (after they were read or changed as a whole):
    // nothing is selected. The owner keeps `entries`.
    void showEntries(const NameList* entries);
    // Shows the entries added at the end since they were last shown.
    void showAppendedEntries();
    int entryCount() const;
    // The entry at `position` as the box shows it.
    QString entryText(int position) const;
    // The chosen position, or -1.
    int selectedPosition() const;
    // Chooses the entry at `position` as a click on it does (for a screen
    // reader's commands); not while the box is disabled.
    void choose(int position);
    // Counts the times the entries were shown anew: an entry's position may
    // name another contact since.
    quint64 showings() const { return m_showings; }
    // The whole rows the box shows at once.
    int visibleRows() const;
    // Shortens the box to the whole rows that fit its height; its top stays.
    void showWholeRows();

    void keyboardSearch(const QString& search) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForRow(int row) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowHeight() const;
    int topRow() const;
    int rowCount() const;

    NameListModel* m_model;
    mutable int m_rowHeight = 0; // 0: to be measured with the current font
    QString m_typed;
    QElapsedTimer m_sinceTyped;
    quint64 m_showings = 0;
};

} // namespace ui
} // namespace ferncard
