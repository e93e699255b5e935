#include "ui/aboutbox.h"

#include "ui/toolkit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

namespace ferncard::ui {

AboutBox::AboutBox(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("About Ferncard"));
    setWindowIcon(aboutBoxIcon());
    setFixedSize(twips(4500), twips(4800));
    placeOnScreen(this, 2280, 1890);
    setFont(formFont());

    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    place(image1, 1080, 0, 2505, 465);
    image1->setPixmap(screenPicture(banner()));
    image1->setAlignment(Qt::AlignCenter);

    auto* image2 = new QLabel(this);
    image2->setObjectName(QStringLiteral("Image2"));
    place(image2, 120, 120, 480, 480);
    image2->setPixmap(screenPicture(aboutBoxIcon(), QSize(32, 32)));

    auto* label5 = new QLabel(QStringLiteral("Ferncard"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    place(label5, 1320, 360, 2055, 375);
    label5->setFont(productNameFont());

    // Drawn as a label, but a text box underneath: it wraps a long path
    // between any two characters where no word ends, and what is selected
    // copies exactly as the path is.
    m_aboutText = new QPlainTextEdit(this);
    m_aboutText->setObjectName(QStringLiteral("AboutText"));
    place(m_aboutText, 240, 840, 3975, 2415);
    m_aboutText->setFont(smallFont());
    m_aboutText->setReadOnly(true);
    m_aboutText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_aboutText->setFocusPolicy(Qt::ClickFocus);
    m_aboutText->setFrameShape(QFrame::NoFrame);
    m_aboutText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_aboutText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_aboutText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_aboutText->document()->setDocumentMargin(0);
    m_aboutText->viewport()->setAutoFillBackground(false);

    auto* command1 = new CommandButton(QStringLiteral("&OK"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    place(command1, 1680, 4320, 1095, 375);
    command1->setDefault(true);
    connect(command1, &QPushButton::clicked, this, &AboutBox::Command1Click);
}

void AboutBox::showFor(LanguageCode code, const QString& bookPath)
{
    const QString version = QStringLiteral(FERNCARD_VERSION);
    if (code == Spanish)
        m_aboutText->setPlainText(QStringLiteral("Ferncard %1\n\nUna pequeña libreta de teléfonos y direcciones.\n\n"
                                                 "Esta copia guarda sus contactos en:\n%2\n\n"
                                                 "Haga una copia de seguridad de ese archivo para no perderlos.")
                                      .arg(version, bookPath));
    else
        m_aboutText->setPlainText(QStringLiteral("Ferncard %1\n\nA small phone and address book.\n\n"
                                                 "This copy keeps your contacts in:\n%2\n\n"
                                                 "Back up that file to keep them safe.")
                                      .arg(version, bookPath));
    // Transient for the owner, so a window manager keeps the box above it
    // even when the disabled owner is clicked.
    winId();
    if (m_owner && m_owner->window()->winId() && windowHandle())
        windowHandle()->setTransientParent(m_owner->window()->windowHandle());
    show();
    raise();
    activateWindow();
}

void AboutBox::Command1Click()
{
    hide();
    emit dismissed();
}

void AboutBox::reject()
{
}

void AboutBox::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

} // namespace ferncard::ui
