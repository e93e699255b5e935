#pragma once

#include "language/languagesetting.h"
#include "ui/uiexport.h"

#include <QDialog>

class QLabel;
class QRadioButton;

namespace ferncard::ui {

// The first-run Language Setup dialog ("Form2"), bilingual by itself. OK
// closes it and reports the choice through languageChosen(); closing the
// dialog any other way ends the program without storing anything.
class FERNCARD_UI_EXPORT LanguageDialog : public QDialog
{
    Q_OBJECT

public:
    // `owner` keeps the dialog out of the task bar; it must stay enabled
    // while the dialog shows.
    explicit LanguageDialog(QWidget* owner);

    void Command1Click();

signals:
    void languageChosen(LanguageCode code);

public slots:
    // Escape closes the dialog like its close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRadioButton* m_option1;
    QRadioButton* m_option2;
    QLabel* m_label3;
    QLabel* m_label4;
    bool LanguageChosen = false;
};

} // namespace ferncard::ui
