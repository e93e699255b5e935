#include "language/languagesetting.h"

#include "contacts/durablefile.h"

#include <QSettings>

namespace ferncard {

LanguageCode CurrentLanguage = 0;

namespace {
// The settings live in the user's INI text file for organisation and
// application "Ferncard" (~/.config/Ferncard/Ferncard.conf by default).
const QString Ferncard = QStringLiteral("Ferncard");
const QString LanguageKey = QStringLiteral("Config/Language");
} // namespace

std::optional<LanguageCode> ReadStoredLanguage()
{
    // A file with lines QSettings can't parse still yields the lines it can
    // (FormatError); only a file that can't be read at all has no language.
    QSettings settings(Ferncard, Ferncard);
    if (settings.status() == QSettings::AccessError)
        return std::nullopt;
    const QVariant stored = settings.value(LanguageKey);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt; // missing, or a list where text belongs
    const QString text = stored.toString();
    if (text == QLatin1String("1"))
        return English;
    if (text == QLatin1String("2"))
        return Spanish;
    return std::nullopt;
}

bool StoreLanguage(LanguageCode code)
{
    QSettings settings(Ferncard, Ferncard);
    if (settings.status() == QSettings::AccessError || !settings.isWritable())
        return false;
    settings.setValue(LanguageKey, QString::number(code));
    settings.sync(); // a file with unparsable lines is rewritten without them
    if (settings.status() == QSettings::AccessError)
        return false;
    // QSettings writes a new file, flushes it and renames it over the old
    // one: a crash or a power cut leaves the old file or the new one, never a
    // damaged one. The rename reaches the disk with the folder; until then a
    // power cut could bring the old choice back.
    syncFolderOf(settings.fileName());
    return true;
}

} // namespace ferncard
