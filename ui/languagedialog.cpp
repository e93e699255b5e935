#include "ui/languagedialog.h"

#include "ui/toolkit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace ferncard::ui {
namespace {

// A label at its designed place, made just wide enough for its text where
// the font runs wider than the twips at the screen's dpi (" ( Elija idioma )"
// at 120 and 144 dpi); the space to the right of each label is free.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    place(l, left, top, width, height);
    if (!text.isEmpty())
        l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
    return l;
}

} // namespace

// Parented to the main window, so it stays out of the task bar; the main
// window is hidden, never disabled, while the dialog shows.
LanguageDialog::LanguageDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Language Setup"));
    setWindowIcon(languageDialogIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(4005), twips(2475));
    placeOnScreen(this, 3525, 2955);
    setFont(formFont());

    auto* image1 = label(this, "Image1", {}, 720, 120, 2505, 465);
    image1->setPixmap(screenPicture(banner()));
    image1->setAlignment(Qt::AlignCenter);
    label(this, "Label5", QStringLiteral("Ferncard"), 960, 480, 2055, 375)->setFont(productNameFont());
    label(this, "Label1", QStringLiteral("Choose language :"), 120, 1080, 1455, 255);
    label(this, "Label2", QStringLiteral(" ( Elija idioma )"), 240, 1320, 1095, 255);
    m_label3 = label(this, "Label3", QStringLiteral("English  (Ingles)"), 2400, 1080, 1575, 255);
    m_label4 = label(this, "Label4", QStringLiteral("Spanish (Español)"), 2400, 1440, 1575, 255);

    m_option1 = new QRadioButton(this);
    m_option1->setObjectName(QStringLiteral("Option1"));
    place(m_option1, 2040, 1080, 255, 255);
    m_option1->setChecked(true);
    m_option2 = new QRadioButton(this);
    m_option2->setObjectName(QStringLiteral("Option2"));
    place(m_option2, 2040, 1440, 255, 255);
    // The text beside an option chooses it, as the option's own text would,
    // and names it for a screen reader (no access key: the texts mark none).
    m_label3->setBuddy(m_option1);
    m_label4->setBuddy(m_option2);
    for (QLabel* text : {m_label3, m_label4})
        text->installEventFilter(this);

    auto* command1 = new CommandButton(QStringLiteral("&OK"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    place(command1, 1440, 1920, 1095, 375);
    command1->setDefault(true);
    connect(command1, &QPushButton::clicked, this, &LanguageDialog::Command1Click);

    setTabOrder(command1, m_option1);
    setTabOrder(m_option1, m_option2);
    command1->setFocus();
}

void LanguageDialog::Command1Click()
{
    const LanguageCode code = m_option1->isChecked() ? English : Spanish;
    LanguageChosen = true;
    close(); // discarded once control is back in the event loop
    emit languageChosen(code);
}

void LanguageDialog::reject()
{
    close();
}

void LanguageDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!LanguageChosen)
        endProgram();
}

bool LanguageDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QRadioButton* option = watched == m_label3 ? m_option1 : watched == m_label4 ? m_option2 : nullptr;
        if (option) {
            option->setFocus(Qt::MouseFocusReason);
            option->setChecked(true);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ferncard::ui
