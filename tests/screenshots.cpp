// Takes pictures of the real windows as a person sees them: the main window
// in English and in Spanish with a contact shown, the Language Setup dialog
// and the About box. Runs on a display (scripts/screenshots starts Xvfb), in a
// temporary folder with a sample book; never touches the user's files.

#include "contacts/bookfile.h"
#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "ui/aboutbox.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ferncard;

namespace {

void snap(QWidget* window, const QString& file)
{
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(file);
    std::printf("%s\n", qPrintable(file));
}

void chooseFirst(ui::MainWindow& window)
{
    auto* list = window.findChild<QListView*>(QStringLiteral("NameList"));
    list->setCurrentIndex(list->model()->index(1, 0));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferncard-screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath(QStringLiteral("config")));
    ui::setEndProgramHook([] {});
    createBook(folder.filePath(QStringLiteral("fernbook.mdb")));
    {
        ContactStore store(folder.filePath(QStringLiteral("fernbook.mdb")));
        ContactDirectory directory(store);
        const ContactRecord contacts[] = {
            {"Ana", "Ruiz", "555 0101", "555 0102", "Calle Mayor 12, 3º B\n28013 Madrid\nBirthday 4 May",
             "ana.ruiz@example.es"},
            {"Ángel", "Muñoz Pérez", "+34 91 555 0199", "", "Avenida de la Constitución 7\nSevilla",
             "angel@example.es"},
            {"Beatriz", "Gil", "555 0303", "", "", ""},
            {"John", "Smith", "(555) 010-4477", "(555) 010-4478", "221B Baker Street\nLondon",
             "john.smith@example.com"},
            {"Zoe", "Álvarez", "", "", "", ""},
        };
        for (const ContactRecord& c : contacts)
            directory.WriteRecord(c, true, -1);
    }

    {
        // First run: only the Language Setup dialog shows.
        ui::MainWindow window;
        window.Load(folder.path());
        QWidget* dialog = window.findChild<QWidget*>(QStringLiteral("Form2"));
        snap(dialog, out.filePath(QStringLiteral("language-setup.png")));
        dialog->close();
    }
    for (const LanguageCode code : {English, Spanish}) {
        StoreLanguage(code);
        ui::MainWindow window;
        window.Load(folder.path());
        chooseFirst(window);
        const QString suffix = code == English ? QStringLiteral("english") : QStringLiteral("spanish");
        snap(&window, out.filePath(QStringLiteral("main-%1.png").arg(suffix)));
        window.NewRecClick();
        snap(&window, out.filePath(QStringLiteral("main-adding-%1.png").arg(suffix)));
        window.AboutClick();
        snap(window.aboutBox(), out.filePath(QStringLiteral("about-%1.png").arg(suffix)));
        window.aboutBox()->Command1Click();
    }
    return 0;
}
