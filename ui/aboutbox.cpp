#include "ui/aboutbox.h"

#include "ui/toolkit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace ferncard::ui {

AboutBox::AboutBox(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("About Ferncard"));
    setWindowIcon(aboutBoxIcon());
    setFixedSize(twips(4500), twips(4800));
    move(twips(2280), twips(1890));
    setFont(formFont());

    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    place(image1, 1080, 0, 2505, 465);
    image1->setPixmap(banner());
    image1->setAlignment(Qt::AlignCenter);

    auto* image2 = new QLabel(this);
    image2->setObjectName(QStringLiteral("Image2"));
    place(image2, 120, 120, 480, 480);
    image2->setPixmap(aboutBoxIcon().pixmap(32, 32));

    auto* label5 = new QLabel(QStringLiteral("Ferncard"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    place(label5, 1320, 360, 2055, 375);
    label5->setFont(productNameFont());

    m_aboutText = new QLabel(this);
    m_aboutText->setObjectName(QStringLiteral("AboutText"));
    place(m_aboutText, 240, 840, 3975, 2415);
    m_aboutText->setFont(smallFont());
    m_aboutText->setWordWrap(true);
    m_aboutText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_aboutText->setTextInteractionFlags(Qt::TextSelectableByMouse); // the path can be copied

    auto* command1 = new CommandButton(QStringLiteral("&OK"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    place(command1, 1680, 4320, 1095, 375);
    command1->setDefault(true);
    connect(command1, &QPushButton::clicked, this, &AboutBox::Command1Click);
}

void AboutBox::showFor(LanguageCode code, const QString& bookPath)
{
    // A zero-width space after each "/" lets a long path wrap between folders.
    QString path = bookPath;
    path.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    const QString version = QStringLiteral(FERNCARD_VERSION);
    if (code == Spanish)
        m_aboutText->setText(QStringLiteral("Ferncard %1\n\nUna pequeña libreta de teléfonos y direcciones.\n\n"
                                            "Esta copia guarda sus contactos en:\n%2\n\n"
                                            "Haga una copia de seguridad de ese archivo para no perderlos.")
                                 .arg(version, path));
    else
        m_aboutText->setText(QStringLiteral("Ferncard %1\n\nA small phone and address book.\n\n"
                                            "This copy keeps your contacts in:\n%2\n\n"
                                            "Back up that file to keep them safe.")
                                 .arg(version, path));
    show();
    raise();
    activateWindow();
}

void AboutBox::Command1Click()
{
    hide();
    m_mainWindow->setEnabled(true);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void AboutBox::reject()
{
}

void AboutBox::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

} // namespace ferncard::ui
