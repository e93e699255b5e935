#pragma once

#include "contacts/contactstore.h"
#include "contacts/searchquery.h"
#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;

namespace ferncard {

class ContactSearch;
class NameList;
class StoreError;

namespace ui {

class FoundModel;

// File > Find...: a small window of its own beside the main window, with a
// text box on top and the contacts found below, as the user types.
//
// Each result is the contact's entry as the main list shows it, and where it
// matched when that is not its name ("Phone: +34 600 111 222"). Results come
// in the main list's order: the window reads the main window's list (which
// the owner keeps) and the search over the book, and is told by its owner
// when that list changes. Enter or a double-click chooses a result; the
// window tells its owner what happened through its signals and never calls
// back into it. While the owner is adding or editing a contact the window
// still finds, but cannot choose, and says why. Escape closes it.
class FERNCARD_UI_EXPORT FindWindow : public QDialog
{
    Q_OBJECT

public:
    FindWindow(QWidget* owner, ContactSearch& search, LanguageCode code);
    ~FindWindow() override;

    // The owner's list changed (rebuilt, re-sorted, a contact saved or
    // deleted): the results are found again and shown against `list`,
    // whose entries are in `order`.
    void listChanged(const NameList* list, const std::vector<std::int32_t>* idMap, SortOrder order);
    // Whether choosing is possible: only while the owner is browsing.
    void setChoosingAllowed(bool allowed);
    void applyLanguage(LanguageCode code);
    // Shows the window beside `owner`, on the same screen, the text box
    // focused with its text selected.
    void showBeside(QWidget* owner);

    // What the window shows, as a person (or a screen reader) reads it.
    // While counting, the first screenful is shown and the rest is coming.
    bool isCounting() const { return m_counting; }
    int resultCount() const;
    QString resultText(int row) const;

signals:
    // The user chose the contact with this "Id".
    void contactChosen(std::int32_t id);
    // The book changed under the list (another program wrote to it): the
    // owner may read its list again.
    void bookChanged();
    // The book could not be read.
    void searchFailed(const ferncard::StoreError& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void countAll();
    void chooseRow(int row);
    void showCount();

    ContactSearch& m_search;
    LanguageCode m_code;
    SearchQuery m_query;
    bool m_choosingAllowed = true;
    bool m_counting = false;
    int m_generation = 0; // of the text searched for
    std::int64_t m_bookVersion = -1;
    const NameList* m_list = nullptr;
    const std::vector<std::int32_t>* m_idMap = nullptr;

    QLabel* m_lookForLabel;
    QLineEdit* m_text;
    QLabel* m_resultsLabel;
    QListView* m_results;
    QLabel* m_count;
    QLabel* m_refusal;
    FoundModel* m_model;
};

} // namespace ui
} // namespace ferncard
