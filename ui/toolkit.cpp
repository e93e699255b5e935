#include "ui/toolkit.h"

#include "language/captions.h"
#include "language/languagesetting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QStyle>
#include <QWindow>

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

std::function<void(bool)>& busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

bool busyShown = false;

void endBusy()
{
    if (!busyShown)
        return;
    busyShown = false;
    QGuiApplication::restoreOverrideCursor();
    if (busyHook())
        busyHook()(false);
}

// The pictures are XPM, which is C: they are compiled in as they are and
// decoded straight from memory, without the image readers a file would need.
#include "resources/about16.xpm"
#include "resources/about32.xpm"
#include "resources/banner.xpm"
#include "resources/ferncard16.xpm"
#include "resources/ferncard32.xpm"
#include "resources/language16.xpm"
#include "resources/language32.xpm"

QIcon iconFrom(const char* const* large, const char* const* small)
{
    QIcon icon;
    icon.addPixmap(QPixmap(large));
    icon.addPixmap(QPixmap(small));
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

// Room a window manager takes beside a title (the window's icon, its
// buttons and their spacing), in lines of the title's font.
constexpr int TitleBarRoom = 8;

// The window a message box belongs to, which it is centred on: the active
// one, or else the program's main window. Just after a file or progress
// dialog closes no window is active yet, and a box without one would be
// centred on the screen.
QWidget* boxOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->isVisible() && qobject_cast<QMainWindow*>(window))
            return window;
    return nullptr;
}

// Along one side: the start that keeps [start, start + length) inside
// [first, first + room).
int fitAlong(int start, int length, int first, int room)
{
    if (length > room || start < first)
        return first;
    return std::min(start, first + room - length);
}

} // namespace

QIcon applicationIcon()
{
    return iconFrom(ferncard32_xpm, ferncard16_xpm);
}

QIcon languageDialogIcon()
{
    return iconFrom(language32_xpm, language16_xpm);
}

QIcon aboutBoxIcon()
{
    return iconFrom(about32_xpm, about16_xpm);
}

QPixmap banner()
{
    return QPixmap(banner_xpm);
}

QPixmap screenPicture(const QPixmap& picture)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QSize shown(twips(picture.width() * 15), twips(picture.height() * 15));
    const QSize pixels = (QSizeF(shown) * ratio).toSize();
    if (pixels == picture.size() && ratio == 1.0)
        return picture;
    QPixmap scaled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap screenPicture(const QIcon& icon, const QSize& size)
{
    return screenPicture(icon.pixmap(size, 1.0));
}

QFont formFont()
{
    return font(SansSerif, 8.25, QFont::Normal, false); // for MS Sans Serif
}

// The product name and the sort label show the program's own captions only,
// which their faces hold whole: they need no other font to fall back on,
// and asking fontconfig for the list of fallbacks of each face is a
// measurable part of the start-up.
QFont productNameFont()
{
    QFont f = font(SansSerif, 14.25, QFont::Black, true); // for Arial Black
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QFont sortLabelFont()
{
    QFont f = font({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")}, 8.25,
                   QFont::Bold, false);
    f.setStretch(QFont::SemiCondensed); // where no narrow face is installed
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QFont smallFont()
{
    return font(SansSerif, 6.75, QFont::Normal, false); // for Small Fonts
}

void useWholeScaleFactors()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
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

QRect fitWithin(const QRect& frame, const QRect& available)
{
    return QRect(QPoint(fitAlong(frame.left(), frame.width(), available.left(), available.width()),
                        fitAlong(frame.top(), frame.height(), available.top(), available.height())),
                 frame.size());
}

void placeOnScreen(QWidget* window, int left, int top)
{
    if (window->layout())
        window->layout()->activate(); // a window sized by its layout gets its size now
    // The frame's margins, where the platform knows them before the window is
    // shown; under a window manager they are known once it has framed the
    // window, and until then the inner area stands for the whole frame.
    window->winId();
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QPoint inner(twips(left), twips(top));
    const QScreen* screen = QGuiApplication::screenAt(inner);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect wanted(inner - QPoint(frame.left(), frame.top()), window->size().grownBy(frame));
    if (screen)
        wanted = fitWithin(wanted, screen->availableGeometry());
    window->move(wanted.topLeft()); // a window's position is its frame's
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

QString plainCaption(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i; // "&&" shows the second "&"; "&x" shows "x"
        shown.append(caption.at(i));
    }
    return shown;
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

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

Answer ask(const QString& text, MessageStyle style, const QString& title, const QString& detail)
{
    endBusy(); // the wait is over once there is something to say
    if (askHook())
        return askHook()(Question{text, style, title, detail});

    QMessageBox box(boxOwner());
    box.setWindowTitle(title);
    box.setWindowIcon(applicationIcon()); // also where no window of ours is active yet
    box.setFont(formFont());
    box.setText(text);
    box.setDetailedText(detail);
    const bool confirm = style == MessageStyle::Confirm;
    const std::pair<QMessageBox::Icon, QStyle::StandardPixmap> icon =
        confirm                              ? std::pair{QMessageBox::Question, QStyle::SP_MessageBoxQuestion}
        : style == MessageStyle::Warning     ? std::pair{QMessageBox::Warning, QStyle::SP_MessageBoxWarning}
        : style == MessageStyle::Information ? std::pair{QMessageBox::Information, QStyle::SP_MessageBoxInformation}
                                             : std::pair{QMessageBox::Critical, QStyle::SP_MessageBoxCritical};
    box.setIcon(icon.first);
    QPushButton* yes =
        confirm ? box.addButton(MessageText(Message::ButtonYes, CurrentLanguage), QMessageBox::YesRole) : nullptr;
    QPushButton* last = confirm
                            ? box.addButton(MessageText(Message::ButtonNo, CurrentLanguage), QMessageBox::NoRole)
                            : box.addButton(MessageText(Message::ButtonOk, CurrentLanguage), QMessageBox::AcceptRole);
    box.setDefaultButton(last);
    box.setEscapeButton(last);

    // Qt draws the icon at 32 pixels at any scale: here it grows with the
    // text. (Set on Qt's own icon label, so the box keeps its kind of icon.)
    if (auto* iconLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        iconLabel->setPixmap(screenPicture(box.style()->standardIcon(icon.second, nullptr, &box), QSize(32, 32)));
    // Wide enough for the whole title beside the frame's icon and buttons,
    // which window managers draw in a bold face of their own.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleMetrics.horizontalAdvance(title) + TitleBarRoom * titleMetrics.height(), 0),
                      grid->rowCount(), 0, 1, grid->columnCount());

    box.exec();
    return !confirm ? Answer::Ok : box.clickedButton() == yes ? Answer::Yes : Answer::No;
}

void setAskHook(AskHook hook)
{
    askHook() = std::move(hook);
}

void showBusy()
{
    if (busyShown)
        return;
    busyShown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (busyHook())
        busyHook()(true);
    QMetaObject::invokeMethod(qApp, &endBusy, Qt::QueuedConnection);
}

void setBusyHook(std::function<void(bool shown)> hook)
{
    busyHook() = std::move(hook);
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
