#include "ui/mainwindow.h"

#include "contacts/contactsearch.h"
#include "contacts/contactstore.h"
#include "contacts/databasepath.h"
#include "contacts/shellword.h"
#include "language/captions.h"
#include "language/findtexts.h"
#include "language/mergetexts.h"
#include "ui/aboutbox.h"
#include "ui/applylanguage.h"
#include "ui/exchangecommands.h"
#include "ui/findwindow.h"
#include "ui/languagedialog.h"
#include "ui/listbox.h"
#include "ui/mergewindow.h"
#include "ui/syncmodule.h"
#include "ui/toolkit.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>

namespace ferncard::ui {
namespace {

const QString Ferncard = QStringLiteral("Ferncard");

// The entries read before the window first shows a list: more than the box
// shows at once, and so few that reading them costs nothing to speak of.
constexpr int FirstScreenful = 64;

bool fillHeld = false;

// What a user does that acts on the window: every such event waits for the
// whole list. (Moving the mouse, painting, focus and timers do not.)
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The command that checks and repairs `book`: the fernbook beside the
// program where it is installed, otherwise the one on the PATH.
QString repairCommand(const QString& book)
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fernbook"));
    const QString fernbook = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("fernbook");
    return shellWord(QDir::toNativeSeparators(fernbook)) + QStringLiteral(" check --repair ")
           + shellWord(QDir::toNativeSeparators(book));
}

template <typename Widget>
Widget* control(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    place(widget, left, top, width, height);
    return widget;
}

} // namespace

MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Ferncard);
    setWindowIcon(applicationIcon());
    // One face for the form, the menu bar and the menus: each face more costs
    // the start-up a font load.
    setFont(formFont());
    // Fixed single border: minimize, no maximize, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    buildControls();
    buildMenus();
    setSortOrder(SortOrder::FirstName);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    placeOnScreen(this, 1725, 2190);
    updateInterface(Mode::Browsing);
}

MainWindow::~MainWindow() = default;

bool MainWindow::listFilling() const
{
    return m_directory && m_directory->isFilling();
}

void setListFillHeld(bool held)
{
    fillHeld = held;
}

void MainWindow::buildControls()
{
    auto* form = new QWidget(this);
    form->setFixedSize(twips(4710), twips(5685));
    setCentralWidget(form);

    auto* frame1 = control<QFrame>(form, "Frame1", 240, 0, 4215, 615);
    frame1->setFrameShape(QFrame::Box);
    frame1->setFrameShadow(QFrame::Sunken);
    auto* image1 = control<QLabel>(frame1, "Image1", 120, 120, 480, 480);
    image1->setPixmap(screenPicture(applicationIcon(), QSize(32, 32)));
    image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* label5 = control<QLabel>(frame1, "Label5", 2040, 120, 2055, 375);
    label5->setFont(productNameFont());
    label5->setText(Ferncard);

    m_nameList = control<ListBox>(form, "NameList", 240, 840, 4215, 1230);
    m_nameList->showWholeRows();
    QPalette listPalette = m_nameList->palette(); // names stay legible on grey while the list is disabled
    listPalette.setColor(QPalette::Disabled, QPalette::Text, QColor(96, 96, 96));
    m_nameList->setPalette(listPalette);
    connect(m_nameList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_programSelects)
            NameListClick();
    });

    auto* label1 = control<QLabel>(form, "Label1", 480, 2160, 1215, 255);
    label1->setFont(sortLabelFont());
    m_option1 = control<QRadioButton>(form, "Option1", 1800, 2160, 1215, 255);
    m_option2 = control<QRadioButton>(form, "Option2", 3120, 2160, 1215, 255);
    connect(m_option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option1Click();
    });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option2Click();
    });

    auto* fn = control<QLabel>(form, "FN", 240, 2640, 1935, 255);
    auto* fname = control<SelectAllTextBox>(form, "Fname", 240, 2880, 1935, 285);
    fname->setLimit(FnameLimit);
    auto* ln = control<QLabel>(form, "LN", 2520, 2640, 1935, 255);
    auto* lname = control<SelectAllTextBox>(form, "Lname", 2520, 2880, 1935, 285);
    lname->setLimit(LnameLimit);
    auto* ph = control<QLabel>(form, "PH", 240, 3240, 1575, 255);
    auto* phone = control<SelectAllTextBox>(form, "Phone", 240, 3480, 1575, 285);
    phone->setLimit(PhoneLimit);
    auto* ad = control<QLabel>(form, "AD", 2040, 3240, 2415, 255);
    auto* address = control<QPlainTextEdit>(form, "Address", 2040, 3480, 2415, 855);
    address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    address->setTabChangesFocus(true); // Tab moves on; it never types a tab
    auto* fx = control<QLabel>(form, "FX", 240, 3840, 1575, 255);
    auto* fax = control<SelectAllTextBox>(form, "Fax", 240, 4080, 1575, 285);
    fax->setLimit(FaxLimit);
    auto* em = control<QLabel>(form, "EM", 240, 4440, 4215, 255);
    auto* email = control<SelectAllTextBox>(form, "Email", 240, 4680, 4215, 285);
    email->setLimit(EmailLimit);
    m_fields = {fname, lname, phone, fax, address, email};
    // Each box is named by its label for a screen reader. No caption of these
    // labels marks an access key, so a buddy shows them exactly as before
    // ("&&" as one "&") and adds none.
    const std::pair<QLabel*, QWidget*> labelled[] = {{fn, fname},   {ln, lname}, {ph, phone},
                                                     {ad, address}, {fx, fax},   {em, email}};
    for (const auto& [label, box] : labelled)
        label->setBuddy(box);

    m_newRec = control<CommandButton>(form, "NewRec", 240, 5160, 1095, 375);
    m_saveRec = control<CommandButton>(form, "SaveRec", 240, 5160, 1095, 375);
    m_editRec = control<CommandButton>(form, "EditRec", 1800, 5160, 1095, 375);
    m_deleteRec = control<CommandButton>(form, "DeleteRec", 3360, 5160, 1095, 375);
    m_cancelRec = control<CommandButton>(form, "CancelRec", 3360, 5160, 1095, 375);
    m_newRec->setText(QStringLiteral("new"));
    m_saveRec->setText(QStringLiteral("save"));
    m_editRec->setText(QStringLiteral("edit"));
    m_deleteRec->setText(QStringLiteral("delete"));
    m_cancelRec->setText(QStringLiteral("cancel"));
    for (QPushButton* button : {m_newRec, m_saveRec, m_editRec, m_deleteRec, m_cancelRec})
        button->setAutoDefault(false);
    connect(m_newRec, &QPushButton::clicked, this, &MainWindow::NewRecClick);
    connect(m_saveRec, &QPushButton::clicked, this, &MainWindow::SaveRecClick);
    connect(m_editRec, &QPushButton::clicked, this, &MainWindow::EditRecClick);
    connect(m_deleteRec, &QPushButton::clicked, this, &MainWindow::DeleteRecClick);
    connect(m_cancelRec, &QPushButton::clicked, this, &MainWindow::CancelRecClick);

    QWidget* focusOrder[] = {m_nameList, m_option1, m_option2, fname,     lname,       phone,     fax,
                             address,    email,     m_newRec,  m_editRec, m_deleteRec, m_saveRec, m_cancelRec};
    for (std::size_t i = 0; i + 1 < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i], focusOrder[i + 1]);
    for (QWidget* label : form->findChildren<QLabel*>())
        label->setFocusPolicy(Qt::NoFocus);
}

void MainWindow::buildMenus()
{
    auto menu = [](QWidget* parent, const char* name, const char* caption) {
        auto* m = new QMenu(QLatin1String(caption), parent);
        m->setObjectName(QLatin1String(name));
        m->setFont(formFont()); // a menu is a window of its own: it does not inherit the font
        return m;
    };
    auto item = [this](QMenu* parent, const char* name, const char* caption, void (MainWindow::*handler)()) {
        QAction* action = parent->addAction(QLatin1String(caption));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Each pair is one choice: drawn as such, and checking one unchecks the other.
    auto choice = [this](QAction* first, QAction* second) {
        auto* group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        for (QAction* action : {first, second}) {
            action->setCheckable(true);
            group->addAction(action);
        }
    };

    QMenu* file = menu(this, "File", "&File");
    // Commands on the whole book, above Exit: updateInterface disables them
    // while adding or editing.
    m_findCommand = item(file, "Find", "&Find...", &MainWindow::FindClick);
    m_findCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_bookCommands = {m_findCommand, item(file, "Import", "Import...", &MainWindow::ImportClick),
                      item(file, "Export", "Export...", &MainWindow::ExportClick),
                      item(file, "Synchronize", "Synchronize...", &MainWindow::SynchronizeClick)};
    m_mergeCommand = item(file, "MergeDuplicates", "&Merge Duplicates...", &MainWindow::MergeDuplicatesClick);
    m_bookCommands.push_back(m_mergeCommand);
    file->addSeparator();
    QAction* exit = item(file, "Exit", "Exit", &MainWindow::ExitClick);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    menuBar()->addMenu(file);

    m_optionsMenu = menu(this, "Options", "&Options");
    QMenu* sortBy = menu(m_optionsMenu, "Sortby", "Sort by");
    m_fnSort = item(sortBy, "FNsort", "First Name", &MainWindow::FNsortClick);
    m_lnSort = item(sortBy, "LNsort", "Last Name", &MainWindow::LNsortClick);
    choice(m_fnSort, m_lnSort);
    QMenu* language = menu(m_optionsMenu, "Language", "Language");
    m_english = item(language, "English", "English", &MainWindow::EnglishClick);
    m_spanish = item(language, "Spanish", "Spanish", &MainWindow::SpanishClick);
    choice(m_english, m_spanish);
    m_optionsMenu->addMenu(sortBy);
    m_optionsMenu->addMenu(language);
    menuBar()->addMenu(m_optionsMenu);

    QMenu* help = menu(this, "Help", "&Help");
    QAction* about = item(help, "About", "About", &MainWindow::AboutClick);
    about->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    menuBar()->addMenu(help);
}

bool MainWindow::Load(const QString& programFolder)
{
    const std::optional<LanguageCode> stored = ReadStoredLanguage();
    if (!stored) {
        auto* dialog = new LanguageDialog(this);
        connect(dialog, &LanguageDialog::languageChosen, this, &MainWindow::languageDialogOk);
        dialog->show();
        dialog->activateWindow();
    } else {
        useLanguage(*stored);
    }

    m_databasePath = DatabasePath(programFolder);
    try {
        m_store = std::make_unique<ContactStore>(m_databasePath);
    } catch (const StoreError& error) {
        bookUnreadable(error);
        return false;
    }
    m_store->setWaitNotice(&showBusy);
    m_directory = std::make_unique<ContactDirectory>(*m_store);
    if (!RebuildList())
        return false;

    if (stored) {
        show();
        activateWindow();
        m_nameList->setFocus();
    } else if (!completeList()) {
        return false; // the dialog shows over a list that is already whole
    }
    m_started = true;
    return true;
}

AboutBox* MainWindow::aboutBox()
{
    if (!m_aboutBox) {
        m_aboutBox = std::make_unique<AboutBox>(this);
        connect(m_aboutBox.get(), &AboutBox::dismissed, this, &MainWindow::aboutBoxDismissed);
        ApplyLanguage(CurrentLanguage, nullptr, m_aboutBox.get());
    }
    return m_aboutBox.get();
}

// Which controls are live. Only the mode and whether a contact is chosen
// decide it, and only here; each control is set on its own (the Options
// menu itself, not just its entry in the menu bar), so that no later enable
// of the whole window can undo it.
void MainWindow::updateInterface(Mode mode)
{
    m_mode = mode;
    const bool browsing = mode == Mode::Browsing;
    const bool chosen = browsing && m_nameList->selectedPosition() >= 0;
    m_nameList->setEnabled(browsing);
    setBackground(m_nameList, browsing ? WindowBackground() : LockedGrey());
    m_option1->setEnabled(browsing);
    m_option2->setEnabled(browsing);
    m_optionsMenu->setEnabled(browsing);
    for (QAction* command : m_bookCommands)
        command->setEnabled(browsing);
    m_newRec->setVisible(browsing);
    m_saveRec->setVisible(!browsing);
    m_editRec->setEnabled(chosen);
    m_deleteRec->setVisible(browsing);
    m_deleteRec->setEnabled(chosen);
    m_cancelRec->setVisible(!browsing);
    if (m_findWindow)
        m_findWindow->setChoosingAllowed(browsing);
    if (m_mergeWindow)
        m_mergeWindow->setMergingAllowed(browsing);
    for (QWidget* field : m_fields) {
        setBackground(field, browsing ? LockedGrey() : WindowBackground());
        setLocked(field, browsing);
    }
}

// The one place the sort order changes. The options and the menu items follow
// it without reporting clicks of their own, and the list is rebuilt once,
// even when the order stays (every sort command ends with nothing chosen).
void MainWindow::setSortOrder(SortOrder order)
{
    if (m_mode != Mode::Browsing)
        return; // its controls are disabled then; no other path may re-sort under an edit
    m_sortOrder = order;
    const bool byFirst = order == SortOrder::FirstName;
    {
        const QSignalBlocker first(m_option1);
        const QSignalBlocker second(m_option2);
        (byFirst ? m_option1 : m_option2)->setChecked(true);
    }
    (byFirst ? m_fnSort : m_lnSort)->setChecked(true);
    RebuildList();
}

void MainWindow::useLanguage(LanguageCode code)
{
    CurrentLanguage = code;
    m_english->setChecked(code == English);
    m_spanish->setChecked(code == Spanish);
    ApplyLanguage(code, this, m_aboutBox.get());
    m_findCommand->setText(findText(FindText::MenuItem, code));
    m_mergeCommand->setText(mergeText(MergeText::MenuItem, code));
    if (m_findWindow)
        m_findWindow->applyLanguage(code);
    if (m_mergeWindow)
        m_mergeWindow->applyLanguage(code);
}

void MainWindow::deselect()
{
    m_programSelects = true;
    m_nameList->selectionModel()->clear();
    m_programSelects = false;
}

ContactRecord MainWindow::typedRecord() const
{
    return ContactRecord{boxText(m_fields[0]), boxText(m_fields[1]), boxText(m_fields[2]),
                         boxText(m_fields[3]), boxText(m_fields[4]), boxText(m_fields[5])};
}

void MainWindow::fillFields(const ContactRecord& record)
{
    const QString* texts[] = {&record.Fname, &record.Lname, &record.Phone, &record.Fax, &record.Address, &record.Email};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        setBoxText(m_fields[i], *texts[i]);
}

// A damaged book ends the program with word of how to get the contacts back;
// any other refusal is told and the window goes on.
void MainWindow::reportStoreError(const StoreError& error, const QString& lead)
{
    if (error.kind() == StoreFailure::Damaged) {
        bookUnreadable(error, lead);
        return;
    }
    const QString text = StoreErrorText(error, CurrentLanguage);
    ask(lead.isEmpty() ? text : lead + QStringLiteral("\n\n") + text, MessageStyle::Warning, Ferncard,
        StoreErrorDetail(error));
}

// The list rebuild: the list in the current order, its top shown, nothing
// chosen, the six fields empty. Only while browsing: a rebuild moves every
// position, EditPosition's included. A list read anew shows its first
// screenful at once; the rest follows the window's next paint. Returns false
// when the book could not be listed whole: the user has been told and the
// program ends (at start-up, Load ends it).
bool MainWindow::RebuildList()
{
    if (m_mode != Mode::Browsing || !m_directory)
        return true;
    std::optional<StoreError> failure;
    try {
        m_directory->updateNameList(m_sortOrder, std::max(FirstScreenful, m_nameList->visibleRows() + 1));
    } catch (const StoreError& error) {
        failure = error;
    }
    m_programSelects = true;
    m_nameList->showEntries(&m_directory->entries());
    m_programSelects = false;
    m_nameList->scrollToTop();
    fillFields({});
    updateInterface(Mode::Browsing);
    if (m_findWindow && !failure)
        m_findWindow->listChanged(&m_directory->entries(), &m_directory->IdMap(), m_sortOrder);
    if (failure) {
        stopWatchingFill();
        bookUnreadable(*failure);
        return false;
    }
    watchFill();
    return true;
}

// While a list is being read, every event of the program passes here first.
void MainWindow::watchFill()
{
    if (m_directory && m_directory->isFilling() && !m_watchingFill) {
        qApp->installEventFilter(this);
        m_watchingFill = true;
    } else if (!(m_directory && m_directory->isFilling())) {
        stopWatchingFill();
    }
}

void MainWindow::stopWatchingFill()
{
    if (m_watchingFill) {
        qApp->removeEventFilter(this);
        m_watchingFill = false;
    }
}

// Input of any kind, to any window of the program, waits for the whole
// list; the list's first paint sends for the rest, to be read as soon as
// that paint is on the screen.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingFill) {
        if (isUserInput(event->type())) {
            if (!completeList())
                return true; // the book could not be listed: the input goes nowhere
        } else if (event->type() == QEvent::Paint && watched == m_nameList->viewport() && !m_restPosted && !fillHeld) {
            m_restPosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_restPosted = false;
                    completeList();
                },
                Qt::QueuedConnection);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Reads the rest of the list and shows it below what is shown; nothing the
// user sees moves. Returns false when the book could not be listed whole.
bool MainWindow::completeList()
{
    std::optional<StoreError> failure;
    const bool filling = m_directory && m_directory->isFilling();
    if (filling) {
        try {
            m_directory->finishFill();
        } catch (const StoreError& error) {
            failure = error;
        }
    }
    stopWatchingFill();
    if (failure) {
        m_programSelects = true;
        m_nameList->showEntries(m_directory ? &m_directory->entries() : nullptr);
        m_programSelects = false;
        fillFields({});
        updateInterface(m_mode);
        bookUnreadable(*failure);
        return false;
    }
    m_nameList->showAppendedEntries();
    if (m_findWindow && filling)
        m_findWindow->listChanged(&m_directory->entries(), &m_directory->IdMap(), m_sortOrder);
    return true;
}

// A book that cannot be listed whole is never shown as a shorter one: the
// user is told why (for a damaged book, how to get the contacts back), and
// the program ends.
void MainWindow::bookUnreadable(const StoreError& error, const QString& lead)
{
    // The message names the book, so the user sees which file is meant
    // without opening the detail (which keeps the engine's words).
    const QString book = error.path().isEmpty() ? m_databasePath : error.path();
    QString text =
        error.kind() == StoreFailure::Damaged
            ? MessageText(Message::DamagedBook, CurrentLanguage)
                  .arg(QDir::toNativeSeparators(book), repairCommand(book))
            : StoreErrorText(error, CurrentLanguage) + QStringLiteral("\n\n") + QDir::toNativeSeparators(book);
    if (!lead.isEmpty())
        text = lead + QStringLiteral("\n\n") + text;
    ask(text, MessageStyle::Critical, Ferncard, StoreErrorDetail(error));
    if (m_started)
        endProgram();
}

void MainWindow::NameListClick()
{
    const int position = m_nameList->selectedPosition();
    if (position < 0)
        return;
    try {
        fillFields(m_directory->ShowRecord(position));
    } catch (const StoreError& error) {
        reportStoreError(error);
        if (error.kind() != StoreFailure::Damaged)
            RebuildList();
        return;
    }
    updateInterface(m_mode);
}

void MainWindow::Option1Click()
{
    setSortOrder(SortOrder::FirstName);
}

void MainWindow::Option2Click()
{
    setSortOrder(SortOrder::LastName);
}

void MainWindow::FNsortClick()
{
    setSortOrder(SortOrder::FirstName);
}

void MainWindow::LNsortClick()
{
    setSortOrder(SortOrder::LastName);
}

// A language command changes captions only: the list, the choice and the
// fields stay as they are.
void MainWindow::languageCommand(LanguageCode code)
{
    useLanguage(code);
    if (!StoreLanguage(code))
        ask(MessageText(Message::LanguageNotStored, code), MessageStyle::Warning, Ferncard);
}

void MainWindow::EnglishClick()
{
    languageCommand(English);
}

void MainWindow::SpanishClick()
{
    languageCommand(Spanish);
}

// OK in the first-run dialog: the choice is stored before its captions are
// applied, and the window, filled while the dialog showed, is revealed.
void MainWindow::languageDialogOk(LanguageCode code)
{
    const bool stored = StoreLanguage(code);
    useLanguage(code);
    show();
    activateWindow();
    if (!stored)
        ask(MessageText(Message::LanguageNotStored, code), MessageStyle::Warning, Ferncard);
}

void MainWindow::ExitClick()
{
    if (mayDropEdit())
        endProgram();
}

// Leaving the program while adding or editing drops what was typed: with
// typed changes, only after the user agrees.
bool MainWindow::mayDropEdit()
{
    if (m_mode == Mode::Browsing || typedRecord() == m_editStart)
        return true;
    return ask(MessageText(Message::DiscardQuestion, CurrentLanguage), MessageStyle::Confirm, Ferncard) == Answer::Yes;
}

// The book's commands change the book as a whole: the list is rebuilt when
// they report a change.
void MainWindow::ImportClick()
{
    completeList();
    if (m_mode == Mode::Browsing && m_store && importContacts(this, *m_store, CurrentLanguage))
        RebuildList();
}

void MainWindow::ExportClick()
{
    completeList();
    if (m_mode == Mode::Browsing && m_store)
        exportContacts(this, *m_store, CurrentLanguage);
}

void MainWindow::SynchronizeClick()
{
    completeList();
    if (m_mode == Mode::Browsing && m_store && synchronizeThroughModule(this, *m_store, CurrentLanguage))
        RebuildList();
}

// Merge Duplicates... opens its window beside this one and finds the groups
// anew; a merge there has the list rebuilt.
void MainWindow::MergeDuplicatesClick()
{
    if (m_mode != Mode::Browsing || !m_store || !completeList())
        return;
    if (!m_mergeWindow) {
        m_mergeWindow = new MergeWindow(this, *m_store, CurrentLanguage);
        connect(m_mergeWindow, &MergeWindow::contactsMerged, this, [this] { RebuildList(); });
        connect(m_mergeWindow, &MergeWindow::storeFailed, this, [this](const StoreError& error) {
            reportStoreError(error, mergeText(MergeText::MergeFailed, CurrentLanguage));
        });
        updateInterface(m_mode);
    }
    m_mergeWindow->showBeside(this);
    m_mergeWindow->findGroups();
}

void MainWindow::AboutClick()
{
    setEnabled(false);
    aboutBox()->showFor(CurrentLanguage, m_databasePath);
}

// Back in the mode it had, with its fields and list unchanged.
void MainWindow::aboutBoxDismissed()
{
    setEnabled(true);
    updateInterface(m_mode);
    show();
    raise();
    activateWindow();
}

void MainWindow::EnterEditMode(Mode mode)
{
    deselect();
    updateInterface(mode);
    if (mode == Mode::AddingRecord)
        fillFields({});
    m_editStart = typedRecord();
    m_fields[0]->setFocus(); // selects its whole text
}

void MainWindow::NewRecClick()
{
    if (m_mode != Mode::Browsing)
        return;
    EnterEditMode(Mode::AddingRecord);
}

void MainWindow::EditRecClick()
{
    const int position = m_nameList->selectedPosition();
    if (m_mode != Mode::Browsing || position < 0)
        return;
    EditPosition = position;
    EnterEditMode(Mode::EditingRecord);
}

void MainWindow::SaveRecClick()
{
    if (m_mode == Mode::Browsing)
        return;
    const ContactRecord typed = typedRecord();
    // Only space characters count as blank; a line break is content.
    auto blank = [](const QString& text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' '); });
    };
    const bool namesBlank = blank(typed.Fname) && blank(typed.Lname);
    if (namesBlank && blank(typed.Phone) && blank(typed.Fax) && blank(typed.Address) && blank(typed.Email)) {
        ask(MessageText(Message::EmptyRecord, CurrentLanguage), MessageStyle::Warning, Ferncard);
        return;
    }
    if (namesBlank
        && ask(MessageText(Message::NoNameQuestion, CurrentLanguage), MessageStyle::Confirm, Ferncard) == Answer::No)
        return;

    try {
        m_directory->WriteRecord(typed, IsNewRecord(), EditPosition);
    } catch (const StoreError& error) {
        // Nothing was written; the typed texts stay so the user can try again
        // or cancel.
        if (error.kind() != StoreFailure::RecordGone) {
            reportStoreError(error, MessageText(Message::SaveFailed, CurrentLanguage));
            return;
        }
        // Another copy of the program removed the contact: the list is
        // refreshed from browsing, and what was typed can only be saved again
        // as a new contact.
        reportStoreError(error, MessageText(Message::SaveFailed, CurrentLanguage) + QLatin1Char(' ')
                                    + MessageText(Message::SaveAsNew, CurrentLanguage));
        updateInterface(Mode::Browsing);
        RebuildList();
        fillFields(typed);
        updateInterface(Mode::AddingRecord);
        return;
    }
    updateInterface(Mode::Browsing);
    RebuildList();
    m_nameList->setFocus();
}

void MainWindow::CancelRecClick()
{
    if (m_mode == Mode::Browsing)
        return;
    if (ask(MessageText(Message::CancelQuestion, CurrentLanguage), MessageStyle::Confirm, Ferncard) == Answer::No)
        return;
    fillFields({});
    deselect();
    updateInterface(Mode::Browsing);
    m_nameList->setFocus();
}

void MainWindow::DeleteRecClick()
{
    const int position = m_nameList->selectedPosition();
    if (m_mode != Mode::Browsing || position < 0)
        return;
    if (ask(MessageText(Message::DeleteQuestion, CurrentLanguage), MessageStyle::Confirm, Ferncard) == Answer::No)
        return;
    try {
        m_directory->DeleteRecord(position);
    } catch (const StoreError& error) {
        reportStoreError(error, MessageText(Message::DeleteFailed, CurrentLanguage));
        if (error.kind() == StoreFailure::RecordGone)
            RebuildList();
        return;
    }
    RebuildList();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!mayDropEdit()) {
        event->ignore();
        return;
    }
    event->accept();
    stopWatchingFill();
    delete m_findWindow; // it reads the search, which goes before the store closes
    m_findWindow = nullptr;
    delete m_mergeWindow; // it reads and writes the book
    m_mergeWindow = nullptr;
    m_search.reset();
    m_directory.reset();
    if (m_store)
        m_store->close();
    endProgram();
}

// Find... opens the Find window beside this one. The search reads the book
// from then on, never before.
void MainWindow::FindClick()
{
    if (m_mode != Mode::Browsing || !m_store || !m_directory || !completeList())
        return;
    if (!m_findWindow) {
        m_search = std::make_unique<ContactSearch>(*m_store);
        m_findWindow = new FindWindow(this, *m_search, CurrentLanguage);
        connect(m_findWindow, &FindWindow::contactChosen, this, &MainWindow::chooseFoundContact);
        connect(m_findWindow, &FindWindow::bookChanged, this, [this] { RebuildList(); });
        connect(m_findWindow, &FindWindow::searchFailed, this,
                [this](const StoreError& error) { reportStoreError(error); });
        m_findWindow->listChanged(&m_directory->entries(), &m_directory->IdMap(), m_sortOrder);
        updateInterface(m_mode);
    }
    m_findWindow->showBeside(this);
}

// A result chosen in the Find window is chosen in the list as a click on it
// would, and the list scrolls to it. A contact the list does not show (the
// book changed meanwhile) has the list read again, and Find searches again.
void MainWindow::chooseFoundContact(std::int32_t id)
{
    if (m_mode != Mode::Browsing || !m_directory || !completeList())
        return;
    const std::vector<std::int32_t>& ids = m_directory->IdMap();
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) {
        RebuildList();
        return;
    }
    const QModelIndex index = m_nameList->model()->index(int(it - ids.begin()), 0);
    m_nameList->setCurrentIndex(index);
    m_nameList->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

} // namespace ferncard::ui
