// Takes pictures of the real windows as a person sees them: the Language Setup
// dialog, and in English and in Spanish the main window with a contact shown,
// its File menu open and while adding, the Find window (a number, a name, and
// refusing to choose while adding), the Merge Duplicates window (a group, and
// refusing to merge while adding), the Export and Import file dialogs with the
// question before a file is replaced, the About box, a message box with its
// detail open, and the summaries of an import and of one with every skipped
// card in its detail; then the main window with a book of 20,000 contacts, at
// the top of its list and at its end; then the Synchronize dialog in both
// languages (the first time, an address refused, a bound book, the password
// not kept, and the question of "Change account...").
// Runs on a display (scripts/screenshots starts Xvfb), in a temporary folder
// with a sample book; never touches the user's files.

#include "testbook.h"

#include "contacts/bookfile.h"
#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "language/captions.h"
#include "language/languagesetting.h"
#include "language/synctexts.h"
#include "ui/aboutbox.h"
#include "ui/applylanguage.h"
#include "ui/exchangecommands.h"
#include "ui/findwindow.h"
#include "ui/mainwindow.h"
#include "ui/mergewindow.h"
#include "ui/syncdialog.h"
#include "ui/toolkit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace ferncard;

namespace {

// A picture of `window`, or of it and `beside` together.
void snap(QWidget* window, const QString& file, QWidget* beside = nullptr)
{
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "%s: the window did not show\n", qPrintable(file));
    QTest::qWait(300); // the window manager's frame and the last paint
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = beside ? window->frameGeometry().united(beside->frameGeometry()) : window->frameGeometry();
    screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(file);
    std::printf("%s\n", qPrintable(file));
}

// A store refusal as the user meets it, its detail opened.
void snapMessage(LanguageCode code, const QString& file)
{
    QTimer::singleShot(0, [file, code] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == MessageText(Message::ShowDetails, code))
                button->click();
        snap(box, file);
        box->escapeButton()->click();
    });
    const StoreError error(StoreFailure::Busy, QStringLiteral("database is locked"),
                           QStringLiteral("/home/ana/.local/opt/ferncard/fernbook.mdb"));
    ui::ask(MessageText(Message::SaveFailed, code) + QStringLiteral("\n\n") + StoreErrorText(error, code),
            ui::MessageStyle::Warning, QStringLiteral("Ferncard"), StoreErrorDetail(error));
}

// Runs `then` with the modal widget of type T once it shows.
template <typename T>
void whenShown(std::function<void(T*)> then)
{
    QTimer::singleShot(50, [then] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget()))
            then(widget);
        else
            whenShown<T>(then);
    });
}

// File > Export... in `folder`, where a file of the name typed already is:
// the dialog, then Qt's question before it replaces the file (answered No).
void snapExportDialog(ui::MainWindow& window, const QString& folder, const QString& file, const QString& question)
{
    QFile existing(QDir(folder).filePath(QStringLiteral("contactos.vcf")));
    if (existing.open(QIODevice::WriteOnly))
        existing.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ana\r\nEND:VCARD\r\n");
    existing.close();
    whenShown<QFileDialog>([folder, file, question](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("contactos"));
        snap(dialog, file);
        whenShown<QMessageBox>([question](QMessageBox* box) {
            snap(box, question);
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::NoRole)
                    button->click();
        });
        QMetaObject::invokeMethod(dialog, "accept"); // asks, answered No: the dialog stays
        dialog->reject();
    });
    window.ExportClick();
}

void snapImportDialog(ui::MainWindow& window, const QString& folder, const QString& file)
{
    whenShown<QFileDialog>([folder, file](QFileDialog* dialog) {
        dialog->setDirectory(folder);
        snap(dialog, file);
        dialog->reject();
    });
    window.ImportClick();
}

// The summary of an import that skipped `skipped` empty cards, its detail
// open when it has one.
void snapImportSummary(LanguageCode code, int skipped, const QString& file)
{
    QTemporaryDir folder;
    createBook(folder.filePath(QStringLiteral("fernbook.mdb")));
    QByteArray cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz;Ana;;;\r\nEND:VCARD\r\n";
    for (int i = 0; i < skipped; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n";
    const QString vcf = folder.filePath(QStringLiteral("agenda-del-movil.vcf"));
    QFile out(vcf);
    if (out.open(QIODevice::WriteOnly))
        out.write(cards);
    out.close();
    ui::MainWindow window;
    window.Load(folder.path());
    ui::setFileDialogHook([vcf](QWidget*, ui::FileChoice, const QString&, const QStringList&) {
        return ui::ChosenFiles{{vcf}, 0};
    });
    whenShown<QMessageBox>([file, code](QMessageBox* box) {
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == MessageText(Message::ShowDetails, code))
                button->click();
        snap(box, file);
        box->escapeButton()->click();
    });
    window.ImportClick();
    ui::setFileDialogHook({});
}

void chooseFirst(ui::MainWindow& window)
{
    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("NameList"));
    list->setCurrentIndex(list->model()->index(1, 0));
}

} // namespace

int main(int argc, char* argv[])
{
    ui::useWholeScaleFactors(); // as the program does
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
            {"Carmen", "Núñez", "91 555 0123", "", "", "carmen@example.es"},
            {"Íñigo", "Etxeberria", "+34 94 555 0188", "", "", ""},
            {"Óscar", "Peña", "", "", "Plaza Mayor 3", ""},
            {"Daniel", "O'Brien", "555 0707", "", "", ""},
            // Ana again, as another phone gave her: a duplicate to merge.
            {"ANA", "RUIZ", "+34 600 111 222", "555 0102", "Vecina del 3º B\nLlamar por la tarde", "ana@example.com"},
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
        auto* file = window.findChild<QMenu*>(QStringLiteral("File"));
        file->popup(window.mapToGlobal(QPoint(0, 0)));
        snap(file, out.filePath(QStringLiteral("file-menu-%1.png").arg(suffix)));
        file->hide();
        snapExportDialog(window, folder.path(), out.filePath(QStringLiteral("export-dialog-%1.png").arg(suffix)),
                         out.filePath(QStringLiteral("export-replace-%1.png").arg(suffix)));
        snapImportDialog(window, folder.path(), out.filePath(QStringLiteral("import-dialog-%1.png").arg(suffix)));
        snapImportSummary(code, 0, out.filePath(QStringLiteral("import-summary-%1.png").arg(suffix)));
        snapImportSummary(code, 14, out.filePath(QStringLiteral("import-skipped-%1.png").arg(suffix)));
        // Find beside the main window, with a number typed, then a name.
        window.FindClick();
        ui::FindWindow* find = window.findWindow();
        auto* findText = find->findChild<QLineEdit*>(QStringLiteral("FindText"));
        findText->setText(QStringLiteral("555 01"));
        snap(find, out.filePath(QStringLiteral("find-number-%1.png").arg(suffix)), &window);
        findText->setText(QStringLiteral("angel"));
        snap(find, out.filePath(QStringLiteral("find-name-%1.png").arg(suffix)));
        find->hide();
        // Merge Duplicates beside the main window, showing the two Anas.
        window.MergeDuplicatesClick();
        snap(window.mergeWindow(), out.filePath(QStringLiteral("merge-%1.png").arg(suffix)), &window);
        window.mergeWindow()->hide();
        find->show();
        window.NewRecClick();
        snap(&window, out.filePath(QStringLiteral("main-adding-%1.png").arg(suffix)));
        snap(find, out.filePath(QStringLiteral("find-refused-%1.png").arg(suffix)));
        find->close();
        window.mergeWindow()->show();
        snap(window.mergeWindow(), out.filePath(QStringLiteral("merge-refused-%1.png").arg(suffix)));
        window.mergeWindow()->close();
        window.AboutClick();
        snap(window.aboutBox(), out.filePath(QStringLiteral("about-%1.png").arg(suffix)));
        window.aboutBox()->Command1Click();
        snapMessage(code, out.filePath(QStringLiteral("message-%1.png").arg(suffix)));
    }
    {
        QTemporaryDir big;
        const QString path = big.filePath(QStringLiteral("fernbook.mdb"));
        createBook(path);
        addSampleContacts(path, 20000);
        StoreLanguage(English);
        ui::MainWindow window;
        window.Load(big.path());
        snap(&window, out.filePath(QStringLiteral("main-big-book-top.png")));
        if (!QTest::qWaitFor([&] { return !window.listFilling(); }))
            std::fprintf(stderr, "the list of the big book was not read whole\n");
        auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("NameList"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        snap(&window, out.filePath(QStringLiteral("main-big-book-end.png")));
    }
    // The Synchronize dialog, its questions' buttons and Qt's own words in its
    // language as the main window would have set them.
    for (const LanguageCode code : {English, Spanish}) {
        const QString suffix = code == English ? QStringLiteral("english") : QStringLiteral("spanish");
        CurrentLanguage = code;
        ui::useQtLanguage(code);
        {
            ui::SyncAccountDialog dialog(nullptr, code, std::nullopt);
            dialog.findChild<QLineEdit*>(QStringLiteral("SyncPassword"))->setText(QStringLiteral("secret"));
            dialog.show();
            snap(&dialog, out.filePath(QStringLiteral("sync-first-%1.png").arg(suffix)));
            dialog.findChild<QLineEdit*>(QStringLiteral("SyncServer"))->setText(QStringLiteral("not a url at all"));
            dialog.findChild<QLineEdit*>(QStringLiteral("SyncUser"))->setText(QStringLiteral("ana"));
            dialog.findChild<QPushButton*>(QStringLiteral("SyncOk"))->click();
            snap(&dialog, out.filePath(QStringLiteral("sync-refused-address-%1.png").arg(suffix)));
        }
        SyncAccount account{QStringLiteral("https://dav.example.com/"),
                            QStringLiteral("ana"),
                            QStringLiteral("https://dav.example.com/dav/addressbooks/users/ana/contacts/"),
                            {},
                            QStringLiteral("Personal"),
                            QDateTime::currentDateTimeUtc().addSecs(-3 * 3600)};
        ui::SyncAccountDialog bound(nullptr, code, account);
        bound.setPasswordKept(true);
        bound.show();
        snap(&bound, out.filePath(QStringLiteral("sync-bound-%1.png").arg(suffix)));
        bound.setPasswordKept(false);
        bound.showNote(SyncTextFor(SyncText::PasswordNotKept, code).arg(SyncTextFor(SyncText::KeyringMissing, code)));
        snap(&bound, out.filePath(QStringLiteral("sync-password-not-kept-%1.png").arg(suffix)));
        whenShown<QMessageBox>([&](QMessageBox* box) {
            snap(box, out.filePath(QStringLiteral("sync-change-account-%1.png").arg(suffix)));
            box->escapeButton()->click();
        });
        bound.findChild<QPushButton*>(QStringLiteral("SyncChangeAccount"))->click();
    }
    return 0;
}
