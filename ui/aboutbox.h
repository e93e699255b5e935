#pragma once

#include "language/languagesetting.h"

#include <QDialog>

class QLabel;
class QWidget;

namespace ferncard::ui {

// The About box ("Form3"): the product's name, its pictures, and where this
// copy keeps its book. Created once and only hidden after OK, so it keeps its
// state. While it shows, the main window takes no input; OK is the only way out.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    // `mainWindow` is enabled and shown again on OK. It is not the Qt parent:
    // a child window would be disabled together with the main window.
    explicit AboutBox(QWidget* mainWindow);

    // Shows the box, not modal, its text in `code`'s language naming the
    // book at `bookPath`.
    void showFor(LanguageCode code, const QString& bookPath);

    void Command1Click();

public slots:
    // Escape does not close the box: OK is the only way out.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* m_mainWindow;
    QLabel* m_aboutText;
};

} // namespace ferncard::ui
