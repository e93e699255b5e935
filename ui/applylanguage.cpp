#include "ui/applylanguage.h"

#include "language/captions.h"
#include "ui/toolkit.h"

#include <QWidget>

namespace ferncard::ui {
namespace {

void applyTable(std::span<const Caption> table, LanguageCode code, QWidget* window)
{
    if (!window)
        return;
    for (const Caption& caption : table) {
        const QString name = QLatin1String(caption.control);
        QObject* control = window->objectName() == name ? window : window->findChild<QObject*>(name);
        Q_ASSERT_X(control, "ApplyLanguage", caption.control);
        if (control)
            setCaption(control, caption.text(code));
    }
}

} // namespace

void ApplyLanguage(LanguageCode code, QWidget* mainWindow, QWidget* aboutBox)
{
    if (code != English && code != Spanish)
        return;
    applyTable(MainWindowCaptions(), code, mainWindow);
    applyTable(AboutBoxCaptions(), code, aboutBox);
}

} // namespace ferncard::ui
