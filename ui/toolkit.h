#pragma once

// The thin layer over Qt Widgets that the windows are written against: places
// and sizes in twips, the locked grey look of read-only fields, captions with
// access keys, message boxes by style value, and ending the program. Tests
// replace the message box and the ending through the hooks below.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace ferncard::ui {

// 1440 twips to the inch: 15 to a pixel at 96 dots per inch, scaled with the
// screen's logical dpi.
int twips(int value);
// Puts `widget` at a place and size given in twips, relative to its parent.
void place(QWidget* widget, int left, int top, int width, int height);

// The background of read-only fields and of the disabled list.
QColor LockedGrey();
// The background of writable fields and of the live list.
QColor WindowBackground();
void setBackground(QWidget* widget, const QColor& colour);

// The pictures, compiled into the program.
QIcon applicationIcon();
QIcon languageDialogIcon();
QIcon aboutBoxIcon();
QPixmap banner();

// The fonts of the windows, with legible substitutes where the classic faces
// are missing: the body text, the heavy product name, the bold sort label
// (narrow, so "Ordenar por:" fits its place) and the About box's small text.
QFont formFont();
QFont productNameFont();
QFont sortLabelFont();
QFont smallFont();

// A locked text box keeps focus, selection and scrolling but refuses typing.
// Works on the single-line and the multi-line boxes.
void setLocked(QWidget* box, bool locked);
QString boxText(const QWidget* box);
void setBoxText(QWidget* box, const QString& text);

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
class SelectAllTextBox : public QLineEdit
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

// A command button whose access key clicks it at once. (Qt's own buttons
// animate the press and click 100 ms later, so what a quick typist types right
// after Alt+N would land before New had moved the focus.)
class CommandButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override;
};

// Message-box styles: buttons + icon + default button, as the platform's
// style values combine them.
inline constexpr int StyleOk = 0;
inline constexpr int StyleYesNo = 4;
inline constexpr int StyleCritical = 16;
inline constexpr int StyleQuestion = 32;
inline constexpr int StyleExclamation = 48;
inline constexpr int StyleSecondDefault = 256;
inline constexpr int StyleConfirm = StyleYesNo | StyleQuestion | StyleSecondDefault; // 292
inline constexpr int StyleWarning = StyleOk | StyleExclamation;                      // 48

// Answers, as the platform numbers them.
inline constexpr int AnswerOk = 1;
inline constexpr int AnswerYes = 6;
inline constexpr int AnswerNo = 7;

// Shows a modal message box and returns the answer. Its buttons read in the
// current language.
int ask(const QString& text, int style, const QString& title);
using AskHook = std::function<int(const QString& text, int style, const QString& title)>;
// Replaces the message box (tests answer without a person); an empty hook
// restores the real one.
void setAskHook(AskHook hook);

// Ends the program at once: no closing step of any window runs.
void endProgram();
void setEndProgramHook(std::function<void()> hook);

} // namespace ferncard::ui
