#include "ui/toolkit.h"

#include "language/captions.h"
#include "language/languagesetting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>

namespace ferncard::ui {
namespace {

AskHook& askHook()
{
    static AskHook hook;
    return hook;
}

std::function<void()>& endHook()
{
    static std::function<void()> hook;
    return hook;
}

QIcon iconFrom(const char* large, const char* small)
{
    QIcon icon;
    icon.addFile(QLatin1String(large), QSize(32, 32));
    icon.addFile(QLatin1String(small), QSize(16, 16));
    return icon;
}

// The classic faces of the windows are rarely installed on Linux: the fonts
// name the installed look-alikes directly, which also spares the start-up a
// search for absent families.
QFont font(const QStringList& families, qreal points, QFont::Weight weight, bool italic)
{
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(points);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

const QStringList SansSerif = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};

} // namespace

QIcon applicationIcon()
{
    return iconFrom(":/ferncard32.xpm", ":/ferncard16.xpm");
}

QIcon languageDialogIcon()
{
    return iconFrom(":/language32.xpm", ":/language16.xpm");
}

QIcon aboutBoxIcon()
{
    return iconFrom(":/about32.xpm", ":/about16.xpm");
}

QPixmap banner()
{
    return QPixmap(QStringLiteral(":/banner.xpm"));
}

QFont formFont()
{
    return font(SansSerif, 8.25, QFont::Normal, false); // for MS Sans Serif
}

QFont productNameFont()
{
    return font(SansSerif, 14.25, QFont::Black, true); // for Arial Black
}

QFont sortLabelFont()
{
    QFont f = font({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")}, 8.25,
                   QFont::Bold, false);
    f.setStretch(QFont::SemiCondensed); // where no narrow face is installed
    return f;
}

QFont smallFont()
{
    return font(SansSerif, 6.75, QFont::Normal, false); // for Small Fonts
}

int twips(int value)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(value * dpi / 1440.0);
}

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

QColor LockedGrey()
{
    return QColor(192, 192, 192);
}

QColor WindowBackground()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    widget->setPalette(palette);
}

void setLocked(QWidget* box, bool locked)
{
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setReadOnly(locked);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
        text->setReadOnly(locked);
        // Read-only, it would drop keyboard selection and caret movement.
        text->setTextInteractionFlags(locked ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                             : Qt::TextEditorInteraction);
    }
}

QString boxText(const QWidget* box)
{
    if (auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(box))
        return text->toPlainText();
    return {};
}

void setBoxText(QWidget* box, const QString& text)
{
    if (auto* limited = dynamic_cast<SelectAllTextBox*>(box))
        limited->setWholeText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setText(text);
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(box))
        multi->setPlainText(text);
}

void setCaption(QObject* control, const QString& caption)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(label->buddy() ? caption : plainCaption(caption));
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* menu = qobject_cast<QMenu*>(control))
        menu->setTitle(caption);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setText(caption);
    else if (auto* window = qobject_cast<QWidget*>(control))
        window->setWindowTitle(caption);
}

SelectAllTextBox::SelectAllTextBox(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &SelectAllTextBox::dropBrokenCharacters);
}

void SelectAllTextBox::setLimit(int length)
{
    m_limit = length;
    setMaxLength(std::max<qsizetype>(m_limit, text().size()));
}

void SelectAllTextBox::setWholeText(const QString& text)
{
    setMaxLength(std::max<qsizetype>(m_limit, text.size()));
    setText(text);
}

// The limit counts UTF-16 units, so a character made of two (an emoji) can be
// cut in half at the limit; such a half is dropped again at once.
void SelectAllTextBox::dropBrokenCharacters()
{
    const QString typed = text();
    if (typed.isValidUtf16())
        return;
    QString whole;
    whole.reserve(typed.size());
    int cursor = cursorPosition();
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        const bool paired = c.isHighSurrogate()  ? i + 1 < typed.size() && typed.at(i + 1).isLowSurrogate()
                            : c.isLowSurrogate() ? i > 0 && typed.at(i - 1).isHighSurrogate()
                                                 : true;
        if (paired)
            whole.append(c);
        else if (i < cursor)
            --cursor;
    }
    setText(whole);
    setCursorPosition(cursor);
}

void SelectAllTextBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The focus coming back with the window, or from a closed menu, is no
    // move into this box: the user's caret and selection stay.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    selectAll(); // a mouse press that brought the focus then places the caret
}

bool CommandButton::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        if (focusPolicy() != Qt::NoFocus)
            setFocus(Qt::ShortcutFocusReason);
        click();
        return true;
    }
    return QPushButton::event(event);
}

int ask(const QString& text, int style, const QString& title)
{
    if (askHook())
        return askHook()(text, style, title);

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (style & 0xf0) {
    case StyleCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case StyleQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case StyleExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::Information);
        break;
    }
    if ((style & 0xf) == StyleYesNo) {
        QPushButton* yes = box.addButton(MessageText(Message::ButtonYes, CurrentLanguage), QMessageBox::YesRole);
        QPushButton* no = box.addButton(MessageText(Message::ButtonNo, CurrentLanguage), QMessageBox::NoRole);
        box.setDefaultButton((style & StyleSecondDefault) ? no : yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? AnswerYes : AnswerNo;
    }
    QPushButton* ok = box.addButton(MessageText(Message::ButtonOk, CurrentLanguage), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return AnswerOk;
}

void setAskHook(AskHook hook)
{
    askHook() = std::move(hook);
}

void endProgram()
{
    if (endHook()) {
        endHook()();
        return;
    }
    QCoreApplication::exit(0);
}

void setEndProgramHook(std::function<void()> hook)
{
    endHook() = std::move(hook);
}

} // namespace ferncard::ui
