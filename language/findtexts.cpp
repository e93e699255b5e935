#include "language/findtexts.h"

#include <QLocale>

#include <array>

namespace ferncard {
namespace {

struct Texts {
    FindText text;
    const char* english;
    const char* spanish;
};

// The access keys of the menu items are unique in the File menu in both
// languages: F and B are no other item's.
constexpr std::array<Texts, 14> Table = {{
    {FindText::MenuItem, "&Find...", "&Buscar..."},
    {FindText::Title, "Find", "Buscar"},
    {FindText::LookFor, "&Look for:", "&Buscar:"},
    {FindText::Results, "&Results:", "&Resultados:"},
    {FindText::Hint, "Type any part of a name, phone number, e-mail address, address or note.",
     "Escriba cualquier parte de un nombre, número de teléfono, correo, dirección o apunte."},
    {FindText::NoneFound, "No contacts found", "Ningún contacto encontrado"},
    {FindText::OneFound, "1 contact found", "1 contacto encontrado"},
    {FindText::SomeFound, "%1 contacts found", "%1 contactos encontrados"},
    {FindText::ChoiceRefused,
     "A contact is being added or edited in the main window. Save or cancel it there to choose a result.",
     "En la ventana principal se está añadiendo o editando un contacto. Grábelo o cancélelo allí para elegir "
     "un resultado."},
    {FindText::InPhone, "Phone: %1", "Fono: %1"},
    {FindText::InFax, "Fax: %1", "Fax: %1"},
    {FindText::InEmail, "E-mail: %1", "Correo: %1"},
    {FindText::InAddress, "Address & Notes: %1", "Dirección & Apuntes: %1"},
    {FindText::ClearText, "Clear", "Borrar el texto"},
}};

} // namespace

QString findText(FindText text, LanguageCode code)
{
    for (const Texts& entry : Table)
        if (entry.text == text)
            return QString::fromUtf8(code == Spanish ? entry.spanish : entry.english);
    return {};
}

QString foundCountText(int count, LanguageCode code)
{
    if (count == 0)
        return findText(FindText::NoneFound, code);
    if (count == 1)
        return findText(FindText::OneFound, code);
    const QLocale locale(code == Spanish ? QLocale::Spanish : QLocale::English,
                         code == Spanish ? QLocale::Spain : QLocale::UnitedStates);
    return findText(FindText::SomeFound, code).arg(locale.toString(count));
}

} // namespace ferncard
