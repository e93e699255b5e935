#include "ui/mergewindow.h"

#include "contacts/contactstore.h"
#include "language/captions.h"
#include "language/mergetexts.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace ferncard::ui {
namespace {

const QString Ferncard = QStringLiteral("Ferncard");

// The fields as FieldChoices numbers them: their names in the main window
// (the field and its label), shown in rows in this order (Address & Notes,
// the tall one, last).
struct FieldName {
    const char* field;
    const char* label;
};
constexpr FieldName Fields[6] = {{"Fname", "FN"}, {"Lname", "LN"},   {"Phone", "PH"},
                                 {"Fax", "FX"},   {"Address", "AD"}, {"Email", "EM"}};
constexpr int RowOrder[6] = {0, 1, 2, 3, 5, 4};
constexpr int AddressField = 4;

// How much of a value a choice shows; all of it is in its tooltip.
constexpr int ShownLines = 6;
constexpr int ShownWidth = 40;

QString fieldCaption(int field, LanguageCode code)
{
    for (const Caption& caption : MainWindowCaptions())
        if (qstrcmp(caption.control, Fields[field].label) == 0)
            return plainCaption(caption.text(code));
    return {};
}

// A value as a choice shows it: a few lines, each cut to a width, with "&"
// shown as itself.
QString shownValue(const QString& value, LanguageCode code)
{
    if (value.trimmed().isEmpty())
        return mergeText(MergeText::Empty, code);
    const QStringList lines = value.split(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& line : lines.mid(0, ShownLines))
        shown << (line.size() > ShownWidth ? line.left(ShownWidth - 1) + QChar(0x2026) : line);
    if (lines.size() > ShownLines)
        shown << QString(QChar(0x2026));
    QString text = shown.join(QLatin1Char('\n'));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

// A value on one line, as a screen reader reads it.
QString spokenValue(const QString& value, LanguageCode code)
{
    if (value.trimmed().isEmpty())
        return mergeText(MergeText::Empty, code);
    QString text = value.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" / "));
    return text.size() > 200 ? text.left(199) + QChar(0x2026) : text;
}

bool valuesDiffer(const std::vector<ContactRecord>& records, int field)
{
    return std::any_of(records.begin(), records.end(), [&](const ContactRecord& record) {
        return exchange::fieldValue(record, field) != exchange::fieldValue(records.front(), field);
    });
}

} // namespace

MergeWindow::MergeWindow(QWidget* owner, ContactStore& store, LanguageCode code)
    : QDialog(owner)
    , m_store(store)
    , m_code(code)
{
    setObjectName(QStringLiteral("MergeWindow"));
    setModal(false);
    setFont(formFont());
    setWindowIcon(applicationIcon());
    setSizeGripEnabled(true);

    m_intro = new QLabel(this);
    m_intro->setObjectName(QStringLiteral("Intro"));
    m_intro->setWordWrap(true);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("GroupsLeft"));
    m_foundBy = new QLabel(this);
    m_foundBy->setObjectName(QStringLiteral("FoundBy"));
    m_foundBy->setWordWrap(true);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("Group"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to the controls in it, which it scrolls to
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("MergeRefused"));
    m_refusal->setWordWrap(true);
    m_refusal->hide();

    const auto button = [this](const char* name) {
        auto* b = new CommandButton(this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_merge = button("Merge");
    m_notSame = button("NotSame");
    m_next = button("Next");
    m_close = button("Close");
    connect(m_merge, &QPushButton::clicked, this, &MergeWindow::MergeClick);
    connect(m_notSame, &QPushButton::clicked, this, &MergeWindow::NotSameClick);
    connect(m_next, &QPushButton::clicked, this, &MergeWindow::NextClick);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_merge);
    buttons->addWidget(m_notSame);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addWidget(m_count);
    layout->addWidget(m_foundBy);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_refusal);
    layout->addLayout(buttons);
    resize(twips(9600), twips(7200));
    showTexts();
}

MergeWindow::~MergeWindow() = default;

std::vector<std::int32_t> MergeWindow::shownIds() const
{
    return m_groups.empty() ? std::vector<std::int32_t>() : m_shown.ids;
}

void MergeWindow::findGroups()
{
    showBusy();
    try {
        m_groups = findDuplicates(m_store);
    } catch (const StoreError& error) {
        m_groups.clear();
        showGroup();
        emit storeFailed(error);
        return;
    }
    m_current = 0;
    showGroup();
}

void MergeWindow::setMergingAllowed(bool allowed)
{
    m_mergingAllowed = allowed;
    m_refusal->setVisible(!allowed);
}

void MergeWindow::applyLanguage(LanguageCode code)
{
    m_code = code;
    showTexts();
    showMerged();
}

void MergeWindow::showBeside(QWidget* owner)
{
    if (!isVisible()) {
        const QRect frame = owner->frameGeometry();
        const QRect available = owner->screen() ? owner->screen()->availableGeometry() : frame;
        QRect place(QPoint(frame.right() + 1, frame.top()), size());
        if (place.right() > available.right())
            place.moveRight(frame.left() - 1); // no room on the right: on the left
        move(fitWithin(place, available).topLeft());
        show();
    }
    raise();
    activateWindow();
}

// Shows the group at m_current as the book holds it now. A group one of
// whose contacts is gone (another program, a merge of another group) keeps
// the contacts left, if they are two or more.
void MergeWindow::showGroup()
{
    while (!m_groups.empty()) {
        m_current %= m_groups.size();
        DuplicateGroup& group = m_groups[m_current];
        std::optional<exchange::MergeCandidates> read;
        try {
            read = exchange::readForMerge(m_store, group.ids);
            if (!read) {
                DuplicateGroup left;
                for (std::size_t i = 0; i < group.ids.size(); ++i)
                    if (exchange::readForMerge(m_store, {group.ids[i]})) {
                        left.ids.push_back(group.ids[i]);
                        left.reasons.push_back(group.reasons[i]);
                    }
                if (left.ids.size() >= 2)
                    group = std::move(left);
                else
                    m_groups.erase(m_groups.begin() + std::ptrdiff_t(m_current));
                continue;
            }
        } catch (const StoreError& error) {
            m_groups.clear();
            clearGroup();
            showTexts();
            emit storeFailed(error);
            return;
        }
        m_shown = std::move(*read);
        m_choices = exchange::defaultChoices(m_shown.records());
        buildGroup();
        return;
    }
    clearGroup();
    showTexts();
}

void MergeWindow::clearGroup()
{
    m_shown = {};
    m_headings.clear();
    for (std::vector<QWidget*>& options : m_options)
        options.clear();
    m_fieldLabels = {};
    m_groupsOfField = {};
    m_merged = {};
    m_grid = new QWidget;
    m_scroll->setWidget(m_grid); // the old one goes with its controls
}

// The group's grid: a row for each field, a column for each contact and
// one for the merged contact.
void MergeWindow::buildGroup()
{
    const exchange::MergeCandidates shown = m_shown;
    clearGroup();
    m_shown = shown;
    const std::vector<ContactRecord> records = m_shown.records();
    const int contacts = int(records.size());
    auto* grid = new QGridLayout(m_grid);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (int c = 0; c <= contacts; ++c) {
        auto* heading = new QLabel(m_grid);
        heading->setObjectName(c < contacts ? QStringLiteral("Contact%1").arg(c + 1) : QStringLiteral("MergedContact"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        grid->addWidget(heading, 0, c + 1);
        m_headings.push_back(heading);
    }
    for (int row = 0; row < 6; ++row) {
        const int field = RowOrder[row];
        const QString name = QLatin1String(Fields[field].field);
        const bool differs = valuesDiffer(records, field);
        auto* label = new QLabel(m_grid);
        label->setObjectName(QStringLiteral("Field") + name);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, row + 1, 0);
        m_fieldLabels[std::size_t(field)] = label;

        auto* group = new QButtonGroup(m_grid);
        group->setExclusive(true);
        m_groupsOfField[std::size_t(field)] = group;
        for (int c = 0; c < contacts; ++c) {
            auto* option = new QRadioButton(m_grid);
            option->setObjectName(QStringLiteral("Choice%1_%2").arg(name).arg(c + 1));
            option->setEnabled(exchange::mayChoose(records, field, c));
            option->setChecked(m_choices[std::size_t(field)] == c);
            if (differs) {
                QFont bold = option->font();
                bold.setBold(true);
                option->setFont(bold);
            }
            option->setToolTip(exchange::fieldValue(records[std::size_t(c)], field));
            group->addButton(option, c);
            grid->addWidget(option, row + 1, c + 1, Qt::AlignTop);
            m_options[std::size_t(field)].push_back(option);
        }
        connect(group, &QButtonGroup::idToggled, this, [this, field](int contact, bool on) {
            if (on)
                choose(field, contact);
        });

        QWidget* merged = nullptr;
        if (field == AddressField) {
            auto* box = new QPlainTextEdit(m_grid);
            box->setReadOnly(true);
            box->setTabChangesFocus(true);
            box->setMinimumWidth(twips(2700));
            box->setFixedHeight(twips(1500));
            merged = box;
        } else {
            auto* box = new QLineEdit(m_grid);
            box->setReadOnly(true);
            box->setMinimumWidth(twips(2700));
            merged = box;
        }
        merged->setObjectName(QStringLiteral("Merged") + name);
        setBackground(merged, LockedGrey());
        grid->addWidget(merged, row + 1, contacts + 1, Qt::AlignTop);
        m_merged[std::size_t(field)] = merged;
    }
    grid->setColumnStretch(contacts + 2, 1);
    orderForTheKeyboard();
    showTexts();
    showMerged();
}

// Tab goes through the group field by field (the field's choice, then its
// merged value) and then to the buttons. A window whose focus went with the
// last group starts at the first field that has a choice to make.
void MergeWindow::orderForTheKeyboard()
{
    QWidget* previous = nullptr;
    const auto follow = [&previous](QWidget* next) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    };
    const std::vector<ContactRecord> records = m_shown.records();
    QWidget* start = nullptr;
    for (int row = 0; row < 6; ++row) {
        const std::size_t field = std::size_t(RowOrder[row]);
        int choosable = 0;
        QWidget* chosen = nullptr;
        for (QWidget* option : m_options[field]) {
            follow(option);
            choosable += option->isEnabled() ? 1 : 0;
            if (static_cast<QRadioButton*>(option)->isChecked())
                chosen = option;
        }
        if (!start && choosable > 1 && valuesDiffer(records, RowOrder[row]))
            start = chosen;
        follow(m_merged[field]);
    }
    for (QWidget* button : {m_merge, m_notSame, m_next, m_close})
        follow(button);
    if (!focusWidget())
        (start ? start : static_cast<QWidget*>(m_merge))->setFocus();
}

void MergeWindow::choose(int field, int contact)
{
    m_choices[std::size_t(field)] = contact;
    showMerged();
}

void MergeWindow::showMerged()
{
    if (m_groups.empty() || m_shown.ids.empty())
        return;
    const ContactRecord merged = exchange::previewMerge(m_shown, m_choices, m_code);
    for (int field = 0; field < 6; ++field)
        if (QWidget* box = m_merged[std::size_t(field)])
            setBoxText(box, exchange::fieldValue(merged, field));
}

// Every text of the window in the language in force.
void MergeWindow::showTexts()
{
    const LanguageCode code = m_code;
    setCaption(this, mergeText(MergeText::Title, code));
    m_intro->setText(mergeText(MergeText::Intro, code));
    m_count->setText(m_groups.empty() ? mergeText(MergeText::NoGroups, code) : groupsLeftText(groupsLeft(), code));
    m_refusal->setText(mergeText(MergeText::ChoiceRefused, code));
    setCaption(m_merge, mergeText(MergeText::Merge, code));
    setCaption(m_notSame, mergeText(MergeText::NotSame, code));
    setCaption(m_next, mergeText(MergeText::Next, code));
    setCaption(m_close, mergeText(MergeText::Close, code));
    const bool any = !m_groups.empty() && !m_shown.ids.empty();
    m_merge->setEnabled(any);
    m_notSame->setEnabled(any);
    m_next->setEnabled(any && m_groups.size() > 1);
    m_foundBy->setVisible(any);
    m_scroll->setVisible(any);
    if (!any)
        return;

    std::uint8_t reasons = 0;
    for (const std::uint8_t reason : m_groups[m_current].reasons)
        reasons |= reason;
    QStringList why;
    if (reasons & SameName)
        why << mergeText(MergeText::SameName, code);
    if (reasons & SameNumber)
        why << mergeText(MergeText::SameNumber, code);
    if (reasons & SameEmail)
        why << mergeText(MergeText::SameEmail, code);
    m_foundBy->setText(mergeText(MergeText::FoundBy, code).arg(why.join(QStringLiteral(", "))));

    const std::vector<ContactRecord> records = m_shown.records();
    for (std::size_t c = 0; c < m_headings.size(); ++c)
        m_headings[c]->setText(c < records.size()
                                   ? mergeText(MergeText::ContactColumn, code).arg(c + 1).arg(m_shown.ids[c])
                                   : mergeText(MergeText::MergedColumn, code));
    for (int field = 0; field < 6; ++field) {
        if (!m_fieldLabels[std::size_t(field)])
            continue;
        const QString caption = fieldCaption(field, code);
        const bool differs = valuesDiffer(records, field);
        // A mark a reader sees; a screen reader hears the field's name alone
        // and, on each choice, that it differs.
        m_fieldLabels[std::size_t(field)]->setText(differs ? QStringLiteral("\u2260 ") + caption : caption);
        m_fieldLabels[std::size_t(field)]->setAccessibleName(caption);
        for (std::size_t c = 0; c < m_options[std::size_t(field)].size(); ++c) {
            auto* option = static_cast<QRadioButton*>(m_options[std::size_t(field)][c]);
            const QString& value = exchange::fieldValue(records[c], field);
            option->setText(shownValue(value, code));
            option->setAccessibleName(
                mergeText(MergeText::ChoiceName, code).arg(caption).arg(c + 1).arg(spokenValue(value, code)));
            option->setAccessibleDescription(differs ? mergeText(MergeText::Differs, code) : QString());
        }
        m_merged[std::size_t(field)]->setAccessibleName(mergeText(MergeText::MergedName, code).arg(caption));
    }
}

void MergeWindow::dropGroup()
{
    m_groups.erase(m_groups.begin() + std::ptrdiff_t(m_current));
}

void MergeWindow::MergeClick()
{
    if (m_groups.empty() || m_shown.ids.empty())
        return;
    if (!m_mergingAllowed) {
        m_refusal->show();
        QApplication::beep();
        return;
    }
    if (ask(mergeText(MergeText::Confirm, m_code).arg(m_shown.ids.size()), MessageStyle::Confirm, Ferncard)
        != Answer::Yes)
        return;
    const std::vector<ContactRecord> shown = m_shown.records();
    exchange::MergeResult result;
    try {
        result = exchange::mergeInBook(m_store, m_shown.ids, m_choices, m_code, &shown);
    } catch (const StoreError& error) {
        emit storeFailed(error);
        return;
    }
    if (result.outcome != exchange::MergeResult::Outcome::Merged) {
        ask(mergeText(MergeText::Changed, m_code), MessageStyle::Warning, Ferncard);
        showGroup();
        return;
    }
    // The merged contacts are one now in the other groups too.
    const std::vector<std::int32_t> merged = m_shown.ids;
    dropGroup();
    const auto isMerged = [&](std::int32_t id) { return std::find(merged.begin(), merged.end(), id) != merged.end(); };
    for (DuplicateGroup& group : m_groups) {
        if (std::none_of(group.ids.begin(), group.ids.end(), isMerged))
            continue;
        std::map<std::int32_t, std::uint8_t> members;
        for (std::size_t i = 0; i < group.ids.size(); ++i) {
            members[isMerged(group.ids[i]) ? result.kept : group.ids[i]] |= group.reasons[i];
        }
        group.ids.clear();
        group.reasons.clear();
        for (const auto& [id, reasons] : members) {
            group.ids.push_back(id);
            group.reasons.push_back(reasons);
        }
    }
    std::erase_if(m_groups, [](const DuplicateGroup& group) { return group.ids.size() < 2; });
    emit contactsMerged(result.kept);
    showGroup();
}

void MergeWindow::NotSameClick()
{
    if (m_groups.empty() || m_shown.ids.empty())
        return;
    try {
        exchange::keepNotSame(m_store, m_shown.ids);
    } catch (const StoreError& error) {
        emit storeFailed(error);
        return;
    }
    dropGroup();
    showGroup();
}

void MergeWindow::NextClick()
{
    if (m_groups.size() < 2)
        return;
    m_current = (m_current + 1) % m_groups.size();
    showGroup();
}

} // namespace ferncard::ui
