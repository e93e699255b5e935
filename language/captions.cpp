#include "language/captions.h"

#include <array>

namespace ferncard {
namespace {

constexpr std::array<Caption, 25> MainWindowTable = {{
    {"Label1", "Sort by:", "Ordenar por:"},
    {"Option1", "First name", "Nombre"},
    {"Option2", "Last name", "Apellido"},
    {"FN", "First name", "Nombre"},
    {"LN", "Last name", "Apellido"},
    {"PH", "Phone", "Fono"},
    {"AD", "Address && Notes", "Dirección && Apuntes"},
    {"FX", "Fax", "Fax"},
    {"EM", "Email address", "Correo electrónico"},
    {"NewRec", "&New", "&Nuevo"},
    {"SaveRec", "&Save", "&Grabar"},
    {"EditRec", "&Edit", "&Editar"},
    {"DeleteRec", "&Delete", "&Borrar"},
    {"CancelRec", "&Cancel", "&Cancelar"},
    {"File", "&File", "&Archivo"},
    {"Exit", "Exit", "Salir"},
    {"Options", "&Options", "&Opciones"},
    {"Language", "Language", "Lenguaje"},
    {"English", "English", "Ingles"},
    {"Spanish", "Spanish", "Español"},
    {"Sortby", "Sort by", "Ordenar por"},
    {"FNsort", "First Name", "Nombre"},
    {"LNsort", "Last Name", "Apellido"},
    {"Help", "&Help", "A&yuda"},
    {"About", "About", "Acerca de"},
}};

constexpr std::array<Caption, 1> AboutBoxTable = {{
    {"Form3", "About Ferncard", "Acerca de Ferncard"},
}};

struct MessageTexts {
    Message message;
    const char* english;
    const char* spanish;
};

constexpr std::array<MessageTexts, 11> MessageTable = {{
    {Message::DeleteQuestion, "Delete this record?", "¿Borrar este registro?"},
    {Message::CancelQuestion, "Cancel operation?", "¿Cancelar operación?"},
    {Message::EmptyRecord, "Can't store empty records!", "¡No puede guardar un registro vacio!"},
    {Message::NoNameQuestion, "You didn't specify a First Name and Last Name.\nSave anyway?",
     "No especifico ni un Nombre ni un Apellido.\n¿Guardar de todos modos?"},
    {Message::LanguageNotStored,
     "Your language choice could not be saved in your settings, so it will not be remembered next time.",
     "No se pudo guardar su elección de idioma en su configuración; no se recordará la próxima vez."},
    {Message::SaveFailed, "The contact was not saved. What you typed is still on screen.",
     "El contacto no se guardó. Lo que escribió sigue en pantalla."},
    {Message::SaveAsNew, "Press Save to add it as a new contact, or Cancel to discard it.",
     "Pulse Grabar para añadirlo como un contacto nuevo, o Cancelar para descartarlo."},
    {Message::DeleteFailed, "The contact was not deleted.", "El contacto no se borró."},
    {Message::ButtonYes, "&Yes", "&Sí"},
    {Message::ButtonNo, "&No", "&No"},
    {Message::ButtonOk, "OK", "OK"},
}};

struct FailureTexts {
    StoreFailure failure;
    const char* english;
    const char* spanish;
};

// %1 is the book's full path.
constexpr std::array<FailureTexts, 10> FailureTable = {{
    {StoreFailure::Missing, "The contact book \"%1\" was not found.", "No se encontró la libreta de contactos \"%1\"."},
    {StoreFailure::NotABook, "\"%1\" is not a contact book, or it is damaged.",
     "\"%1\" no es una libreta de contactos, o está dañada."},
    {StoreFailure::OldEngine,
     "\"%1\" is a contact book in the old Microsoft Jet format, which Ferncard can no longer open.",
     "\"%1\" es una libreta de contactos en el antiguo formato Microsoft Jet, que Ferncard ya no puede abrir."},
    {StoreFailure::WrongShape, "\"%1\" is not a Ferncard contact book: its table \"Data\" is missing or incomplete.",
     "\"%1\" no es una libreta de contactos de Ferncard: su tabla \"Data\" falta o está incompleta."},
    {StoreFailure::Damaged, "The contact book \"%1\" is damaged.", "La libreta de contactos \"%1\" está dañada."},
    {StoreFailure::ReadOnly, "The contact book \"%1\" cannot be written: the file or its folder is read-only.",
     "No se puede escribir en la libreta de contactos \"%1\": el archivo o su carpeta es de solo lectura."},
    {StoreFailure::Busy, "The contact book \"%1\" is in use by another program. Try again in a moment.",
     "Otro programa está usando la libreta de contactos \"%1\". Inténtelo de nuevo en un momento."},
    {StoreFailure::NoCurrentRecord, "This contact is no longer in the contact book \"%1\".",
     "Este contacto ya no está en la libreta de contactos \"%1\"."},
    {StoreFailure::RecordGone,
     "This contact is no longer in the contact book \"%1\": another copy of Ferncard removed it. The list has been "
     "refreshed.",
     "Este contacto ya no está en la libreta de contactos \"%1\": otra copia de Ferncard lo borró. La lista se ha "
     "actualizado."},
    {StoreFailure::Other, "The contact book \"%1\" could not be used.",
     "No se pudo usar la libreta de contactos \"%1\"."},
}};

QString pick(const char* english, const char* spanish, LanguageCode code)
{
    return QString::fromUtf8(code == Spanish ? spanish : english);
}

} // namespace

QString Caption::text(LanguageCode code) const
{
    return pick(english, spanish, code);
}

std::span<const Caption> MainWindowCaptions()
{
    return MainWindowTable;
}

std::span<const Caption> AboutBoxCaptions()
{
    return AboutBoxTable;
}

QString plainCaption(const QString& caption)
{
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i; // "&&" shows the second "&"; "&x" shows "x"
        shown.append(caption.at(i));
    }
    return shown;
}

QString MessageText(Message message, LanguageCode code)
{
    for (const MessageTexts& row : MessageTable)
        if (row.message == message)
            return pick(row.english, row.spanish, code);
    return {};
}

QString StoreErrorText(const StoreError& error, LanguageCode code)
{
    QString text;
    for (const FailureTexts& row : FailureTable)
        if (row.failure == error.kind())
            text = pick(row.english, row.spanish, code).arg(error.path());
    if (!error.detail().isEmpty())
        text += QStringLiteral("\n\n") + error.detail();
    return text;
}

} // namespace ferncard
