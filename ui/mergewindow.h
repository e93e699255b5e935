#pragma once

#include "contacts/duplicatefinder.h"
#include "exchange/bookmerge.h"
#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace ferncard {

class ContactStore;
class StoreError;

namespace ui {

// File > Merge Duplicates...: a window of its own beside the main window that
// shows the groups of contacts that look like one person, one group at a
// time.
//
// The contacts stand side by side, a column each, field by field; values
// that differ between them are marked, and the value to keep is chosen
// already (the one that is not empty; of several, the longest), one choice
// per field. The last column shows the merged contact as it will be, every
// value not chosen among the lines of its Address & Notes. Merge asks first,
// then merges the group in one transaction; Not the same remembers that the
// contacts are not one person; Next shows the next group; Close closes. The
// number of groups left is shown.
//
// The window reads and writes the book, and tells its owner what happened
// through its signals; it never calls back into it. While the owner is
// adding or editing a contact the window shows the groups but does not
// merge, and says why.
class FERNCARD_UI_EXPORT MergeWindow : public QDialog
{
    Q_OBJECT

public:
    MergeWindow(QWidget* owner, ContactStore& store, LanguageCode code);
    ~MergeWindow() override;

    // Finds the groups of the book anew and shows the first.
    void findGroups();
    // Whether merging is possible: only while the owner is browsing.
    void setMergingAllowed(bool allowed);
    void applyLanguage(LanguageCode code);
    // Shows the window beside `owner`, on the same screen.
    void showBeside(QWidget* owner);

    // What the window shows, for tests and screen readers' sake.
    int groupsLeft() const { return int(m_groups.size()); }
    // The Ids of the group shown (none when no group is left).
    std::vector<std::int32_t> shownIds() const;
    const exchange::FieldChoices& choices() const { return m_choices; }

    // The buttons' handlers, named after the control and its event.
    void MergeClick();
    void NotSameClick();
    void NextClick();

signals:
    // Contacts were merged into the contact with this "Id": the book changed.
    void contactsMerged(std::int32_t id);
    // The book could not be read or written.
    void storeFailed(const ferncard::StoreError& error);

private:
    void showGroup();
    void buildGroup();
    void orderForTheKeyboard();
    void clearGroup();
    void choose(int field, int contact);
    void showMerged();
    void showTexts();
    void dropGroup();

    ContactStore& m_store;
    LanguageCode m_code;
    bool m_mergingAllowed = true;
    std::vector<DuplicateGroup> m_groups;
    std::size_t m_current = 0;
    exchange::MergeCandidates m_shown; // the group shown, as read from the book
    exchange::FieldChoices m_choices{};

    QLabel* m_intro;
    QLabel* m_count;
    QLabel* m_foundBy;
    QLabel* m_refusal;
    QScrollArea* m_scroll;
    QWidget* m_grid = nullptr;
    std::array<QLabel*, 6> m_fieldLabels{};
    std::vector<QLabel*> m_headings;                // a contact's column each, then the merged contact's
    std::array<std::vector<QWidget*>, 6> m_options; // the radio buttons, by field and contact
    std::array<QButtonGroup*, 6> m_groupsOfField{};
    std::array<QWidget*, 6> m_merged{};
    QPushButton* m_merge;
    QPushButton* m_notSame;
    QPushButton* m_next;
    QPushButton* m_close;
};

} // namespace ui
} // namespace ferncard
