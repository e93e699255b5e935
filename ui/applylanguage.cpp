#include "ui/applylanguage.h"

#include "language/captions.h"
#include "ui/toolkit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace ferncard::ui {
namespace {

QObject* findControl(QWidget* window, const Caption& caption)
{
    const QString name = QLatin1String(caption.control);
    QObject* control = window->objectName() == name ? window : window->findChild<QObject*>(name);
    Q_ASSERT_X(control, "ApplyLanguage", caption.control);
    return control;
}

void applyTable(std::span<const Caption> table, LanguageCode code, QWidget* window)
{
    if (!window)
        return;
    for (const Caption& caption : table)
        if (QObject* control = findControl(window, caption))
            setCaption(control, caption.text(code));
}

void applyNames(std::span<const Caption> table, LanguageCode code, QWidget* window)
{
    if (!window)
        return;
    for (const Caption& caption : table)
        if (auto* control = qobject_cast<QWidget*>(findControl(window, caption)))
            control->setAccessibleName(caption.text(code));
}

// Qt's words in Spanish: Qt's own catalogue, with two amendments. The
// detail button of a message box reads as the program's other texts have it,
// and the file dialogs' "Folder" and "%1 File" (a context of their own since
// Qt 6, which the catalogue does not have yet) read as the catalogue has them
// for the file dialog.
class QtWords : public QTranslator
{
public:
    QtWords()
    {
        // Without the catalogue only the amendments answer.
        m_catalogue = load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        if (qstrcmp(context, "QMessageBox") == 0) {
            if (qstrcmp(source, "Show Details...") == 0)
                return MessageText(Message::ShowDetails, Spanish);
            if (qstrcmp(source, "Hide Details...") == 0)
                return MessageText(Message::HideDetails, Spanish);
        }
        if (!m_catalogue)
            return {};
        QString text = QTranslator::translate(context, source, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", source, disambiguation, n);
        return text;
    }

private:
    bool m_catalogue = false;
};

// Made the first time Spanish is used, then kept for the run.
QtWords& qtWords()
{
    static QtWords words;
    return words;
}

bool qtWordsInstalled = false;

} // namespace

void useQtLanguage(LanguageCode code)
{
    if (code == Spanish && !qtWordsInstalled) {
        qtWordsInstalled = QCoreApplication::installTranslator(&qtWords());
        // The kinds of file the file dialogs name ("tarjeta de visita
        // electrónica") come in the default locale's language.
        QLocale::setDefault(QLocale(QLocale::Spanish));
    } else if (code == English && qtWordsInstalled) {
        QCoreApplication::removeTranslator(&qtWords());
        QLocale::setDefault(QLocale::system());
        qtWordsInstalled = false;
    }
}

void ApplyLanguage(LanguageCode code, QWidget* mainWindow, QWidget* aboutBox)
{
    if (code != English && code != Spanish)
        return;
    useQtLanguage(code);
    applyTable(MainWindowCaptions(), code, mainWindow);
    applyNames(MainWindowAccessibleNames(), code, mainWindow);
    applyTable(AboutBoxCaptions(), code, aboutBox);
    applyNames(AboutBoxAccessibleNames(), code, aboutBox);
}

} // namespace ferncard::ui
