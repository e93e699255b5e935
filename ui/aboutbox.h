#pragma once

#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QDialog>

class QPlainTextEdit;
class QWidget;

namespace ferncard::ui {

// The About box ("Form3"): the product's name, its pictures, and where this
// copy keeps its book. Created once and only hidden after OK, so it keeps its
// state. OK is the only way out; it hides the box and reports dismissed().
class FERNCARD_UI_EXPORT AboutBox : public QDialog
{
    Q_OBJECT

public:
    // The box stays above `owner` (transient for it) but is not its child:
    // a child window would be disabled together with the owner.
    explicit AboutBox(QWidget* owner);

    // Shows the box, not modal, its text in `code`'s language naming the
    // book at `bookPath`.
    void showFor(LanguageCode code, const QString& bookPath);

    void Command1Click();

signals:
    void dismissed();

public slots:
    // Escape does not close the box: OK is the only way out.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_owner;
    QPlainTextEdit* m_aboutText;
};

} // namespace ferncard::ui
