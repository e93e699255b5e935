#pragma once

#include <QDialog>

class QRadioButton;

namespace ferncard::ui {

class MainWindow;

// The first-run Language Setup dialog ("Form2"), bilingual by itself. OK
// stores the choice, applies it and reveals the main window; closing the
// dialog any other way ends the program without storing anything.
class LanguageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LanguageDialog(MainWindow* mainWindow);

    void Command1Click();

public slots:
    // Escape closes the dialog like its close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindow* m_mainWindow;
    QRadioButton* m_option1;
    QRadioButton* m_option2;
    bool LanguageChosen = false;
};

} // namespace ferncard::ui
