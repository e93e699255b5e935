#pragma once

#include "contacts/contactdirectory.h"
#include "contacts/contactrecord.h"
#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QMainWindow>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;

namespace ferncard {

class ContactSearch;
class ContactStore;
class StoreError;

namespace ui {

class AboutBox;
class FindWindow;
class ListBox;
class MergeWindow;

// The main window ("Form1"): the list of names, the sort choice, the six
// fields of the chosen contact, the command buttons and the menus.
//
// The window is browsing (the list is live, the fields locked) or in one of
// the two edit modes (the fields writable, everything that would leave the
// record disabled). Each decision has one place:
// - updateInterface(mode) sets which controls are live, from the mode and
//   whether a contact is chosen; every handler ends there;
// - setSortOrder owns the sort order, keeps the options and the menu items
//   in step and rebuilds the list once;
// - RebuildList runs only while browsing, so nothing moves the list's
//   positions (and EditPosition with them) under an edit;
// - a long list shows its first screenful at once and reads the rest right
//   after the window has painted it; until then any input (a click, a key,
//   a shortcut, anywhere in the program) first waits for the rest, so the
//   user never acts on part of the list (eventFilter, completeList);
// - useLanguage applies a language to every caption and check mark.
// Its load step is the program's start-up: it reads the language, asks for
// one on a first run, opens the book beside the program and fills the list.
// The window owns the open book, the directory over it and the About box;
// the dialogs report back through signals.
class FERNCARD_UI_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum class Mode { Browsing, AddingRecord, EditingRecord };

    MainWindow();
    ~MainWindow() override;

    // The start-up. Returns false when the program must end: the book could
    // not be opened (the user has been told why).
    bool Load(const QString& programFolder);

    Mode mode() const { return m_mode; }
    SortOrder sortOrder() const { return m_sortOrder; }
    const QString& databasePath() const { return m_databasePath; }
    // Whether the list shows only its first part, the rest still to be read.
    bool listFilling() const;
    // The About box, made on first use and then kept.
    AboutBox* aboutBox();
    // The Find window, made by the first Find... and then kept; or none.
    FindWindow* findWindow() const { return m_findWindow; }
    // The Merge Duplicates window, made by the first Merge Duplicates... and
    // then kept; or none.
    MergeWindow* mergeWindow() const { return m_mergeWindow; }

    // Command handlers, named after the control and its event.
    void NameListClick();
    void Option1Click();
    void Option2Click();
    void FNsortClick();
    void LNsortClick();
    void EnglishClick();
    void SpanishClick();
    void FindClick();
    void ImportClick();
    void ExportClick();
    void SynchronizeClick();
    void MergeDuplicatesClick();
    void ExitClick();
    void AboutClick();
    void NewRecClick();
    void EditRecClick();
    void SaveRecClick();
    void CancelRecClick();
    void DeleteRecClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void updateInterface(Mode mode);
    void setSortOrder(SortOrder order);
    void useLanguage(LanguageCode code);
    void languageCommand(LanguageCode code);
    void languageDialogOk(LanguageCode code);
    void aboutBoxDismissed();
    bool RebuildList();
    bool completeList();
    void watchFill();
    void stopWatchingFill();
    void bookUnreadable(const StoreError& error, const QString& lead = {});
    void EnterEditMode(Mode mode);
    bool mayDropEdit();
    void deselect();
    ContactRecord typedRecord() const;
    void fillFields(const ContactRecord& record);
    void reportStoreError(const StoreError& error, const QString& lead = {});
    void chooseFoundContact(std::int32_t id);
    // Whether the record being edited is a new one: the mode tells.
    bool IsNewRecord() const { return m_mode == Mode::AddingRecord; }

    std::unique_ptr<ContactStore> m_store;
    std::unique_ptr<ContactDirectory> m_directory;
    std::unique_ptr<ContactSearch> m_search; // from the first Find...; gone before the directory and the store
    std::unique_ptr<AboutBox> m_aboutBox;    // a window of its own: it stays live while this one is disabled
    FindWindow* m_findWindow = nullptr;
    MergeWindow* m_mergeWindow = nullptr;
    QString m_databasePath;

    Mode m_mode = Mode::Browsing;
    SortOrder m_sortOrder; // set by the constructor, through setSortOrder
    int EditPosition = -1;
    ContactRecord m_editStart;     // the six texts as the edit began
    bool m_programSelects = false; // selection changes made by the program are no clicks
    bool m_started = false;        // the start-up is over
    bool m_watchingFill = false;   // the list is being read; input waits for the rest
    bool m_restPosted = false;     // the rest of the list is to be read after this paint

    ListBox* m_nameList = nullptr;
    QRadioButton* m_option1 = nullptr;
    QRadioButton* m_option2 = nullptr;
    std::array<QWidget*, 6> m_fields{}; // Fname, Lname, Phone, Fax, Address, Email
    QPushButton* m_newRec = nullptr;
    QPushButton* m_saveRec = nullptr;
    QPushButton* m_editRec = nullptr;
    QPushButton* m_deleteRec = nullptr;
    QPushButton* m_cancelRec = nullptr;
    QMenu* m_optionsMenu = nullptr;
    // File menu commands on the whole book (above Exit): live while browsing.
    std::vector<QAction*> m_bookCommands;
    QAction* m_findCommand = nullptr;
    QAction* m_mergeCommand = nullptr;
    QAction* m_fnSort = nullptr;
    QAction* m_lnSort = nullptr;
    QAction* m_english = nullptr;
    QAction* m_spanish = nullptr;
};

// For tests: while held, the rest of a list is read only when input (or an
// operation that needs the whole list) comes, not right after a paint.
FERNCARD_UI_EXPORT void setListFillHeld(bool held);

} // namespace ui
} // namespace ferncard
