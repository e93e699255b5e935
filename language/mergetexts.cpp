#include "language/mergetexts.h"

#include <QLocale>

#include <array>

namespace ferncard {
namespace {

struct Texts {
    MergeText text;
    const char* english;
    const char* spanish;
};

// The menu item's access keys are no other File menu item's in either
// language (M and C); the buttons' are unique in the window.
constexpr std::array<Texts, 24> Table = {{
    {MergeText::MenuItem, "&Merge Duplicates...", "&Combinar duplicados..."},
    {MergeText::Title, "Merge Duplicates", "Combinar duplicados"},
    {MergeText::Intro,
     "These contacts look like one person. Choose the value to keep in each field; every other value is kept in "
     "Address & Notes, and nothing is lost.",
     "Estos contactos parecen ser una misma persona. Elija el valor que se conserva en cada campo; los demás valores "
     "se guardan en Dirección & Apuntes y no se pierde nada."},
    {MergeText::Looking, "Looking for duplicates...", "Buscando duplicados..."},
    {MergeText::GroupsLeft, "Groups left: %1", "Grupos pendientes: %1"},
    {MergeText::NoGroups, "No duplicates left to merge.", "No quedan duplicados que combinar."},
    {MergeText::FoundBy, "Found by: %1", "Encontrados por: %1"},
    {MergeText::SameName, "the same name", "el mismo nombre"},
    {MergeText::SameNumber, "the same phone or fax number", "el mismo número de teléfono o fax"},
    {MergeText::SameEmail, "the same e-mail address", "el mismo correo electrónico"},
    {MergeText::ContactColumn, "Contact %1 (Id %2)", "Contacto %1 (Id %2)"},
    {MergeText::MergedColumn, "Merged contact", "Contacto combinado"},
    {MergeText::Empty, "(empty)", "(vacío)"},
    {MergeText::Differs, "differs from the other contacts", "distinto en los demás contactos"},
    {MergeText::ChoiceName, "%1 of contact %2: %3", "%1 del contacto %2: %3"},
    {MergeText::MergedName, "%1 of the merged contact", "%1 del contacto combinado"},
    {MergeText::Merge, "&Merge", "&Combinar"},
    {MergeText::NotSame, "&Not the same", "&No son el mismo"},
    {MergeText::Next, "Ne&xt", "&Siguiente"},
    {MergeText::Close, "C&lose", "C&errar"},
    {MergeText::Confirm, "Merge these %1 contacts into one?\nThe values not chosen are kept in Address & Notes.",
     "¿Combinar estos %1 contactos en uno?\nLos valores no elegidos se guardan en Dirección & Apuntes."},
    {MergeText::Changed,
     "These contacts were changed or deleted meanwhile, and were not merged. They are shown again as they are now.",
     "Estos contactos se cambiaron o borraron entretanto y no se combinaron. Se muestran de nuevo tal como están "
     "ahora."},
    {MergeText::MergeFailed, "The contacts were not merged; the contact book is unchanged.",
     "Los contactos no se combinaron; la libreta de contactos no cambió."},
    {MergeText::ChoiceRefused,
     "A contact is being added or edited in the main window. Save or cancel it there to merge.",
     "En la ventana principal se está añadiendo o editando un contacto. Grábelo o cancélelo allí para combinar."},
}};

} // namespace

QString mergeText(MergeText text, LanguageCode code)
{
    for (const Texts& entry : Table)
        if (entry.text == text)
            return QString::fromUtf8(code == Spanish ? entry.spanish : entry.english);
    return {};
}

QString groupsLeftText(int count, LanguageCode code)
{
    const QLocale locale(code == Spanish ? QLocale::Spanish : QLocale::English,
                         code == Spanish ? QLocale::Spain : QLocale::UnitedStates);
    return mergeText(MergeText::GroupsLeft, code).arg(locale.toString(count));
}

} // namespace ferncard
