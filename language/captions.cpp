#include "language/captions.h"

#include <array>

namespace ferncard {
namespace {

constexpr std::array<Caption, 28> MainWindowTable = {{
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
    {"Import", "&Import...", "&Importar..."},
    {"Export", "&Export...", "&Exportar..."},
    {"Synchronize", "&Synchronize...", "&Sincronizar..."},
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

// For a screen reader: the controls that show no caption of their own. The
// text boxes are named by their labels.
constexpr std::array<Caption, 1> MainWindowNameTable = {{
    {"NameList", "Contacts", "Contactos"},
}};

constexpr std::array<Caption, 1> AboutBoxNameTable = {{
    {"AboutText", "About this copy of Ferncard", "Acerca de esta copia de Ferncard"},
}};

struct MessageTexts {
    Message message;
    const char* english;
    const char* spanish;
};

constexpr std::array<MessageTexts, 16> MessageTable = {{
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
    {Message::DamagedBook,
     "The contact book %1 is damaged: not all of its contacts could be read, so Ferncard will not show it.\n\n"
     "To get the contacts back, close Ferncard and run:\n%2\n"
     "If the repair cannot bring them all back, put in its place a copy made earlier with fernbook backup.",
     "La libreta de contactos %1 está dañada: no se pudieron leer todos sus contactos, así que Ferncard no la "
     "mostrará.\n\n"
     "Para recuperar los contactos, cierre Ferncard y ejecute:\n%2\n"
     "Si la reparación no puede recuperarlos todos, ponga en su lugar una copia hecha antes con fernbook backup."},
    {Message::ButtonYes, "&Yes", "&Sí"},
    {Message::ButtonNo, "&No", "&No"},
    {Message::ButtonOk, "OK", "OK"},
    {Message::ShowDetails, "Show Details...", "Mostrar detalles..."},
    {Message::HideDetails, "Hide Details...", "Ocultar detalles..."},
    {Message::DiscardQuestion, "Discard the changes to this contact?", "¿Descartar los cambios de este contacto?"},
    {Message::ReplaceQuestion, "%1 already exists.\nDo you want to replace it?",
     "El archivo %1 ya existe.\n¿Desea reemplazarlo?"},
}};

struct FailureTexts {
    StoreFailure failure;
    const char* english;
    const char* spanish;
};

constexpr std::array<FailureTexts, 12> FailureTable = {{
    {StoreFailure::Missing, "The contact book was not found.", "No se encontró la libreta de contactos."},
    {StoreFailure::NotABook, "This file is not a contact book, or it is damaged.",
     "Este archivo no es una libreta de contactos, o está dañado."},
    {StoreFailure::OldEngine, "The contact book is in the old Microsoft Jet format, which Ferncard can no longer open.",
     "La libreta de contactos está en el antiguo formato Microsoft Jet, que Ferncard ya no puede abrir."},
    {StoreFailure::WrongShape, "This file is not a Ferncard contact book: its table \"Data\" is missing or incomplete.",
     "Este archivo no es una libreta de contactos de Ferncard: su tabla \"Data\" falta o está incompleta."},
    {StoreFailure::Damaged, "The contact book is damaged.", "La libreta de contactos está dañada."},
    {StoreFailure::ReadOnly, "The contact book cannot be written: the file or its folder is read-only.",
     "No se puede escribir en la libreta de contactos: el archivo o su carpeta es de solo lectura."},
    {StoreFailure::Busy, "The contact book is in use by another program. Try again in a moment.",
     "Otro programa está usando la libreta de contactos. Inténtelo de nuevo en un momento."},
    {StoreFailure::DiskFull,
     "The contact book could not be written: the disk is full, or the book has reached the largest file size "
     "allowed. Make room on the disk and try again.",
     "No se pudo escribir en la libreta de contactos: el disco está lleno, o la libreta alcanzó el tamaño de "
     "archivo máximo permitido. Libere espacio en el disco e inténtelo de nuevo."},
    {StoreFailure::DiskError, "The contact book could not be read or written: the disk reported an error.",
     "No se pudo leer ni escribir la libreta de contactos: el disco informó de un error."},
    {StoreFailure::NoCurrentRecord, "This contact could not be found in the contact book.",
     "No se encontró este contacto en la libreta de contactos."},
    {StoreFailure::RecordGone,
     "This contact is no longer in the contact book: another copy of Ferncard removed it. The list has been "
     "refreshed.",
     "Este contacto ya no está en la libreta de contactos: otra copia de Ferncard lo borró. La lista se ha "
     "actualizado."},
    {StoreFailure::Other, "The contact book could not be used.", "No se pudo usar la libreta de contactos."},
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

std::span<const Caption> MainWindowAccessibleNames()
{
    return MainWindowNameTable;
}

std::span<const Caption> AboutBoxAccessibleNames()
{
    return AboutBoxNameTable;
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
    for (const FailureTexts& row : FailureTable)
        if (row.failure == error.kind())
            return pick(row.english, row.spanish, code);
    return {};
}

QString StoreErrorDetail(const StoreError& error)
{
    if (error.detail().isEmpty())
        return error.path();
    if (error.path().isEmpty())
        return error.detail();
    return error.path() + QStringLiteral("\n\n") + error.detail();
}

} // namespace ferncard
