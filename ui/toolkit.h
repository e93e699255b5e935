#pragma once

// The thin layer over Qt Widgets that the windows are written against: places
// and sizes in twips, windows kept on the screen, the locked grey look of
// read-only fields, captions with access keys, message boxes by
// style, and ending the program. Tests replace the message box and the ending
// through the hooks below.

#include "ui/uiexport.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace ferncard::ui {

// Call before the QApplication is made. Windows are laid out in twips for
// the screen's dpi, as the classic desktop does it, rather than drawn at 96
// dpi and scaled by a fraction (at 120 or 144 dpi Qt's fractional scaling
// loses frame lines and cuts rows in half). Only a whole factor, from 192
// dpi on, is left to Qt.
FERNCARD_UI_EXPORT void useWholeScaleFactors();

// 1440 twips to the inch: 15 to a pixel at 96 dots per inch, scaled with the
// screen's logical dpi.
FERNCARD_UI_EXPORT int twips(int value);
// Puts `widget` at a place and size given in twips, relative to its parent.
void place(QWidget* widget, int left, int top, int width, int height);

// Where a window whose frame is `frame` goes on a screen whose free area is
// `available`: where it is when it fits there; otherwise moved just enough to
// be wholly inside; along a side longer than the area, its start at the area's
// start, so that its top-left corner (title bar, menus) stays on the screen.
FERNCARD_UI_EXPORT QRect fitWithin(const QRect& frame, const QRect& available);
// Moves the top-level `window` so that its inner area is at (left, top) twips
// on the screen, fitted within that screen's free area.
void placeOnScreen(QWidget* window, int left, int top);

// The background of read-only fields and of the disabled list.
FERNCARD_UI_EXPORT QColor LockedGrey();
// The background of writable fields and of the live list.
QColor WindowBackground();
void setBackground(QWidget* widget, const QColor& colour);

// The pictures, compiled into the program.
FERNCARD_UI_EXPORT QIcon applicationIcon();
QIcon languageDialogIcon();
QIcon aboutBoxIcon();
QPixmap banner();
// A picture of the windows for the screen: `picture`, drawn for 96 dpi, as
// large as the twips it stands for at the screen's dpi, with as many pixels
// as the screen has there (at 1.5x and 2x scale smoothly enlarged from the
// design's pixels).
QPixmap screenPicture(const QPixmap& picture);
// The icon's picture of `size` pixels at 96 dpi, for the screen likewise.
QPixmap screenPicture(const QIcon& icon, const QSize& size);

// The fonts of the windows, with legible substitutes where the classic faces
// are missing: the body text, the heavy product name, the bold sort label
// (narrow, so "Ordenar por:" fits its place) and the About box's small text.
FERNCARD_UI_EXPORT QFont formFont();
QFont productNameFont();
QFont sortLabelFont();
QFont smallFont();

// A locked text box keeps focus, selection and scrolling but refuses typing.
// Works on the single-line and the multi-line boxes.
void setLocked(QWidget* box, bool locked);
FERNCARD_UI_EXPORT QString boxText(const QWidget* box);
FERNCARD_UI_EXPORT void setBoxText(QWidget* box, const QString& text);

// A caption as shown where no access key applies: "&&" becomes "&" and a
// lone "&" is dropped.
FERNCARD_UI_EXPORT QString plainCaption(const QString& caption);
// Sets the caption of a label, button, menu, menu item or window, following
// the access-key rule: "&" marks the next letter, "&&" shows one "&". A label
// without a buddy has no access key and shows the plain text.
void setCaption(QObject* control, const QString& caption);

// A single-line text box that selects its whole text whenever the focus moves
// into it (after Tab, or when the program moves the focus there); not when
// its window is merely activated again.
//
// Its length limit refuses typing and pasting beyond the limit, and refuses a
// character that does not fit whole. A text the program puts in is shown
// whole even when longer (another tool may have stored it), so that saving
// the contact again never cuts it.
class FERNCARD_UI_EXPORT SelectAllTextBox : public QLineEdit
{
public:
    explicit SelectAllTextBox(QWidget* parent = nullptr);

    void setLimit(int length);
    void setWholeText(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void dropBrokenCharacters();

    int m_limit = 32767;
};

// A command button as the classic desktop has them: its access key clicks it
// at once (Qt's own buttons animate the press and click 100 ms later, so what
// a quick typist types right after Alt+N would land before New had moved the
// focus), and Enter presses it while it has the focus, in any window.
class FERNCARD_UI_EXPORT CommandButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Message boxes. The styles carry the platform's style values: buttons, icon
// and default button added up.
enum class MessageStyle {
    Confirm = 292,    // Yes (4) + question mark (32) + No the default (256)
    Warning = 48,     // OK (0) + exclamation mark (48)
    Information = 64, // OK (0) + information mark (64): a report of work done
    Critical = 16,    // OK (0) + stop sign (16): the program cannot go on
};
// The answers, as the platform numbers them.
enum class Answer { Ok = 1, Yes = 6, No = 7 };

// What a message box shows: its text, style and title, and the detail a
// person may open below it (the engine's own words, a file's full path).
struct Question {
    QString text;
    MessageStyle style;
    QString title;
    QString detail;
};

// Shows a modal message box in the program's font and icon and returns the
// answer. Its buttons read in the current language. The box is centred on the
// active window of the program, or on its main window when none is active
// (just after a file or progress dialog closed), and is wide enough for its
// whole title.
FERNCARD_UI_EXPORT Answer ask(const QString& text, MessageStyle style, const QString& title,
                              const QString& detail = {});
using AskHook = std::function<Answer(const Question& question)>;
// Replaces the message box (tests answer without a person); an empty hook
// restores the real one.
FERNCARD_UI_EXPORT void setAskHook(AskHook hook);

// Shows at once that the program is busy (a wait cursor over its windows),
// while a handler waits for something outside the program (a book another
// program holds locked). The sign goes when the program is back in its event
// loop, or when a message box opens, whichever comes first.
void showBusy();
// Tests see the sign come (true) and go (false) through this hook.
FERNCARD_UI_EXPORT void setBusyHook(std::function<void(bool shown)> hook);

// Ends the program at once: no closing step of any window runs.
void endProgram();
FERNCARD_UI_EXPORT void setEndProgramHook(std::function<void()> hook);

} // namespace ferncard::ui
