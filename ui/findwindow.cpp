#include "ui/findwindow.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactsearch.h"
#include "language/findtexts.h"
#include "ui/toolkit.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ferncard::ui {

// The contacts found, as list positions in list order. A row's text is made
// when a view asks for it: the entry as the main list shows it, and where the
// contact matched, read from the book as it is now.
class FoundModel : public QAbstractListModel
{
public:
    FoundModel(QObject* parent, ContactSearch& search)
        : QAbstractListModel(parent)
        , m_search(search)
    {
    }

    void setResults(std::vector<int> positions, const NameList* list, const std::vector<std::int32_t>* idMap,
                    const SearchQuery& query)
    {
        beginResetModel();
        m_positions = std::move(positions);
        m_list = list;
        m_idMap = idMap;
        m_query = query;
        m_texts.clear();
        endResetModel();
    }

    void setLanguage(LanguageCode code)
    {
        m_code = code;
        m_texts.clear();
        if (!m_positions.empty())
            emit dataChanged(index(0), index(int(m_positions.size()) - 1));
    }

    std::int32_t idAt(int row) const
    {
        const int position = m_positions[std::size_t(row)];
        return (*m_idMap)[std::size_t(position)];
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_positions.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount()
            || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        return text(index.row());
    }

    QString text(int row) const
    {
        const auto cached = m_texts.constFind(row);
        if (cached != m_texts.cend())
            return *cached;
        const int position = m_positions[std::size_t(row)];
        if (position >= m_list->size())
            return {}; // the owner's list shrank; it tells this window at once
        QString shown = m_list->text(position);
        const QString where = place(idAt(row));
        if (!where.isEmpty())
            shown += QStringLiteral(" \u2014 ") + where;
        if (m_texts.size() > 512) // the rows on screen, and a few pages round them
            m_texts.clear();
        m_texts.insert(row, shown);
        return shown;
    }

private:
    // "Phone: ..." and the like, or nothing when the name matched.
    QString place(std::int32_t id) const
    {
        std::optional<ContactRecord> record;
        try {
            record = m_search.contact(id);
        } catch (const StoreError&) {
            return {}; // the next search tells the owner
        }
        if (!record)
            return {};
        std::array<std::string, 6> folded;
        const MatchPlace place = m_query.place(foldRecord(*record, folded));
        switch (place.kind) {
        case MatchPlace::Name:
            return {};
        case MatchPlace::Phone:
            return findText(FindText::InPhone, m_code).arg(record->Phone.trimmed());
        case MatchPlace::Fax:
            return findText(FindText::InFax, m_code).arg(record->Fax.trimmed());
        case MatchPlace::Email:
            return findText(FindText::InEmail, m_code).arg(record->Email.trimmed());
        case MatchPlace::Address:
            return findText(FindText::InAddress, m_code)
                .arg(record->Address.split(QLatin1Char('\n')).value(place.line).trimmed());
        }
        return {};
    }

    ContactSearch& m_search;
    LanguageCode m_code = English;
    std::vector<int> m_positions;
    const NameList* m_list = nullptr;
    const std::vector<std::int32_t>* m_idMap = nullptr;
    SearchQuery m_query;
    mutable QHash<int, QString> m_texts;
};

FindWindow::FindWindow(QWidget* owner, ContactSearch& search, LanguageCode code)
    : QDialog(owner)
    , m_search(search)
    , m_code(code)
{
    setObjectName(QStringLiteral("FindWindow"));
    setModal(false);
    setFont(formFont());
    setWindowIcon(applicationIcon());
    setSizeGripEnabled(true);

    m_lookForLabel = new QLabel(this);
    m_lookForLabel->setObjectName(QStringLiteral("LookFor"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    m_text->setClearButtonEnabled(true);
    m_lookForLabel->setBuddy(m_text);
    m_resultsLabel = new QLabel(this);
    m_resultsLabel->setObjectName(QStringLiteral("Results"));
    m_results = new QListView(this);
    m_results->setObjectName(QStringLiteral("FoundList"));
    m_results->setUniformItemSizes(true); // 200,000 results lay out at once
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultsLabel->setBuddy(m_results);
    m_model = new FoundModel(this, search);
    m_results->setModel(m_model);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("FoundCount"));
    m_count->setWordWrap(true);
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("ChoiceRefused"));
    m_refusal->setWordWrap(true);
    m_refusal->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lookForLabel);
    layout->addWidget(m_text);
    layout->addWidget(m_resultsLabel);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_refusal);
    resize(twips(4710), twips(5685));

    connect(m_text, &QLineEdit::textChanged, this, &FindWindow::search);
    connect(m_results, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    m_text->installEventFilter(this);
    m_results->installEventFilter(this);
    applyLanguage(code);
}

FindWindow::~FindWindow() = default;

void FindWindow::listChanged(const NameList* list, const std::vector<std::int32_t>* idMap, SortOrder order)
{
    m_list = list;
    m_idMap = idMap;
    m_search.setOrder(order, *idMap);
    search();
}

void FindWindow::setChoosingAllowed(bool allowed)
{
    m_choosingAllowed = allowed;
    m_refusal->setVisible(!allowed);
}

void FindWindow::applyLanguage(LanguageCode code)
{
    m_code = code;
    setCaption(this, findText(FindText::Title, code));
    setCaption(m_lookForLabel, findText(FindText::LookFor, code));
    setCaption(m_resultsLabel, findText(FindText::Results, code));
    m_text->setAccessibleName(plainCaption(findText(FindText::LookFor, code)));
    m_results->setAccessibleName(plainCaption(findText(FindText::Results, code)));
    // The text box's own clear button, which Qt leaves unnamed.
    for (QAbstractButton* button : m_text->findChildren<QAbstractButton*>())
        button->setAccessibleName(findText(FindText::ClearText, code));
    m_refusal->setText(findText(FindText::ChoiceRefused, code));
    m_model->setLanguage(code);
    showCount();
}

void FindWindow::showBeside(QWidget* owner)
{
    if (!isVisible()) {
        const QRect frame = owner->frameGeometry();
        const QRect available = owner->screen() ? owner->screen()->availableGeometry() : frame;
        QRect place(QPoint(frame.right() + 1, frame.top()), size());
        if (place.right() > available.right())
            place.moveRight(frame.left() - 1); // no room on the right: on the left
        move(fitWithin(place, available).topLeft());
        show();
        // What the search reads is made now, after this window is on the screen.
        QTimer::singleShot(0, this, [this] {
            try {
                if (!m_search.isBuilt()) {
                    showBusy();
                    m_search.refresh();
                }
            } catch (const StoreError& error) {
                emit searchFailed(error);
            }
        });
    }
    raise();
    activateWindow();
    m_text->setFocus();
    m_text->selectAll();
}

int FindWindow::resultCount() const
{
    return m_model->rowCount();
}

QString FindWindow::resultText(int row) const
{
    return m_model->text(row);
}

// A keystroke's answer comes in two steps: the first screenful of results,
// found in the first blocks that can hold them, is shown at once; every
// result and their count follow right after that paint.
void FindWindow::search()
{
    m_query = SearchQuery(QStringView(m_text->text()));
    const int generation = ++m_generation;
    m_counting = false;
    FirstFound first;
    first.complete = true;
    if (!m_query.isEmpty() && m_list && m_idMap) {
        try {
            if (!m_search.isBuilt())
                showBusy();
            const int screenful = std::max(32, m_results->viewport()->height() / m_results->fontMetrics().height() + 8);
            first = m_search.findFirst(m_query, *m_idMap, screenful);
        } catch (const StoreError& error) {
            m_model->setResults({}, m_list, m_idMap, m_query);
            showCount();
            emit searchFailed(error);
            return;
        }
        // Another program changed the book: the owner's list may want reading again.
        if (m_bookVersion >= 0 && m_search.dataVersion() != m_bookVersion)
            QMetaObject::invokeMethod(this, &FindWindow::bookChanged, Qt::QueuedConnection);
        m_bookVersion = m_search.dataVersion();
    }
    m_model->setResults(std::move(first.positions), m_list, m_idMap, m_query);
    if (m_model->rowCount() > 0)
        m_results->setCurrentIndex(m_model->index(0));
    m_counting = !first.complete;
    showCount();
    if (m_counting)
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                countAll();
        });
}

void FindWindow::countAll()
{
    std::vector<int> positions;
    try {
        positions = listPositions(m_search.find(m_query), *m_idMap);
    } catch (const StoreError& error) {
        m_counting = false;
        emit searchFailed(error);
        return;
    }
    const int current = std::max(0, m_results->currentIndex().row());
    m_model->setResults(std::move(positions), m_list, m_idMap, m_query);
    if (m_model->rowCount() > 0)
        m_results->setCurrentIndex(m_model->index(std::min(current, m_model->rowCount() - 1)));
    m_counting = false;
    showCount();
}

void FindWindow::showCount()
{
    m_count->setText(m_query.isEmpty() ? findText(FindText::Hint, m_code)
                     : m_counting      ? QString()
                                       : foundCountText(resultCount(), m_code));
}

void FindWindow::chooseRow(int row)
{
    if (row < 0 || row >= resultCount())
        return;
    if (!m_choosingAllowed) {
        m_refusal->show();
        QApplication::beep();
        return;
    }
    emit contactChosen(m_model->idAt(row));
}

// Enter in the text box or the list chooses the current result; the arrow
// and page keys in the text box move through the results.
bool FindWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            chooseRow(m_results->currentIndex().row());
            return true;
        }
        if (watched == m_text
            && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || key->key() == Qt::Key_PageDown
                || key->key() == Qt::Key_PageUp)) {
            QCoreApplication::sendEvent(m_results, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ferncard::ui
