#include "language/exchangetexts.h"

#include <array>

namespace ferncard {
namespace {

struct Row {
    ExchangeText text;
    const char* english;
    const char* spanish;
};

constexpr std::array<Row, 59> Table = {{
    {ExchangeText::LabelFirstName, "First name", "Nombre"},
    {ExchangeText::LabelLastName, "Last name", "Apellido"},
    {ExchangeText::LabelNamePrefix, "Name prefix", "Tratamiento"},
    {ExchangeText::LabelMiddleName, "Middle name", "Segundo nombre"},
    {ExchangeText::LabelNameSuffix, "Name suffix", "Sufijo"},
    {ExchangeText::LabelNickname, "Nickname", "Apodo"},
    {ExchangeText::LabelPhone, "Phone", "Teléfono"},
    {ExchangeText::LabelFax, "Fax", "Fax"},
    {ExchangeText::LabelEmail, "E-mail", "Correo"},
    {ExchangeText::LabelAddress, "Address", "Dirección"},
    {ExchangeText::LabelCompany, "Company", "Empresa"},
    {ExchangeText::LabelJobTitle, "Job title", "Cargo"},
    {ExchangeText::LabelRole, "Role", "Función"},
    {ExchangeText::LabelBirthday, "Birthday", "Cumpleaños"},
    {ExchangeText::LabelAnniversary, "Anniversary", "Aniversario"},
    {ExchangeText::LabelWebPage, "Web page", "Página web"},
    {ExchangeText::LabelChat, "Chat", "Chat"},
    {ExchangeText::KindHome, "home", "casa"},
    {ExchangeText::KindWork, "work", "trabajo"},
    {ExchangeText::KindMobile, "mobile", "móvil"},
    {ExchangeText::KindPager, "pager", "buscapersonas"},
    {ExchangeText::KindCar, "car", "coche"},
    {ExchangeText::KindVideo, "video", "vídeo"},
    {ExchangeText::KindText, "text", "mensajes"},
    {ExchangeText::KindMain, "main", "principal"},
    {ExchangeText::KindOther, "other", "otro"},
    {ExchangeText::SkipNotEnded, "the card has no END:VCARD line", "la tarjeta no tiene línea END:VCARD"},
    {ExchangeText::SkipBadLine, "a line of the card cannot be read", "una línea de la tarjeta no se puede leer"},
    {ExchangeText::SkipEmpty, "nothing in it to store", "no contiene nada que guardar"},
    {ExchangeText::SkipBadRow, "the row has an unclosed quote", "la fila tiene unas comillas sin cerrar"},
    {ExchangeText::ImportTitle, "Import contacts", "Importar contactos"},
    {ExchangeText::ExportTitle, "Export contacts", "Exportar contactos"},
    {ExchangeText::FilterContactFiles, "vCard and CSV files (*.vcf *.vcard *.csv *.txt)",
     "Archivos vCard y CSV (*.vcf *.vcard *.csv *.txt)"},
    {ExchangeText::FilterVCard, "vCard files (*.vcf *.vcard)", "Archivos vCard (*.vcf *.vcard)"},
    {ExchangeText::FilterCsv, "CSV files (*.csv *.txt)", "Archivos CSV (*.csv *.txt)"},
    {ExchangeText::FilterAll, "All files (*)", "Todos los archivos (*)"},
    {ExchangeText::FilterVCard4, "vCard 4.0 (*.vcf)", "vCard 4.0 (*.vcf)"},
    {ExchangeText::FilterVCard3, "vCard 3.0, for older programs (*.vcf)", "vCard 3.0, para programas antiguos (*.vcf)"},
    {ExchangeText::FilterCsvExport, "CSV for Outlook and Google (*.csv)", "CSV para Outlook y Google (*.csv)"},
    {ExchangeText::Importing, "Importing contacts...", "Importando contactos..."},
    {ExchangeText::Exporting, "Exporting contacts...", "Exportando contactos..."},
    {ExchangeText::CancelButton, "Cancel", "Cancelar"},
    {ExchangeText::SummaryAdded, "Contacts added: %1", "Contactos añadidos: %1"},
    {ExchangeText::SummaryUpdated, "Contacts updated: %1", "Contactos actualizados: %1"},
    {ExchangeText::SummarySkipped, "Cards or rows skipped: %1", "Tarjetas o filas omitidas: %1"},
    {ExchangeText::SummarySkippedLine, "%1, line %2: %3", "%1, línea %2: %3"},
    {ExchangeText::SummaryMoreSkipped, "... and %1 more", "... y %1 más"},
    {ExchangeText::SummaryPhotos, "Photos kept with their contacts, not shown: %1",
     "Fotos guardadas con su contacto, sin mostrar: %1"},
    {ExchangeText::SummaryOtherBinaries, "Logos, sounds and keys kept with their contacts, not shown: %1",
     "Logotipos, sonidos y claves guardados con su contacto, sin mostrar: %1"},
    {ExchangeText::FileUnreadable, "The file \"%1\" could not be read.", "No se pudo leer el archivo \"%1\"."},
    {ExchangeText::FileNoContacts, "The file \"%1\" holds no contacts that Ferncard can read.",
     "El archivo \"%1\" no contiene contactos que Ferncard pueda leer."},
    {ExchangeText::NothingImported, "Nothing was imported; the contact book is unchanged.",
     "No se importó nada; la libreta de contactos no ha cambiado."},
    {ExchangeText::ImportCancelled, "The import was cancelled; the contact book is unchanged.",
     "La importación se canceló; la libreta de contactos no ha cambiado."},
    {ExchangeText::ImportFailed, "The contacts were not imported; the contact book is unchanged.",
     "Los contactos no se importaron; la libreta de contactos no ha cambiado."},
    {ExchangeText::Exported, "Contacts exported to \"%2\": %1", "Contactos exportados a \"%2\": %1"},
    {ExchangeText::ExportCancelled, "The export was cancelled; no file was written.",
     "La exportación se canceló; no se escribió ningún archivo."},
    {ExchangeText::ExportFailed, "The file \"%1\" could not be written: %2",
     "No se pudo escribir el archivo \"%1\": %2"},
}};

// What an import found and did besides adding.
constexpr Row ImportTable[] = {
    {ExchangeText::SkipCardTooLarge, "the card is larger than %1 MB or has more than %2 lines",
     "la tarjeta ocupa más de %1 MB o tiene más de %2 líneas"},
    {ExchangeText::SkipRowTooLarge, "the row is larger than %1 MB or has more than %2 columns",
     "la fila ocupa más de %1 MB o tiene más de %2 columnas"},
    {ExchangeText::SkipNoteTooLong, "its Address & Notes would hold more than %1 characters",
     "su Dirección & Apuntes tendría más de %1 caracteres"},
    {ExchangeText::SummaryUnchanged, "Contacts unchanged: %1", "Contactos sin cambios: %1"},
    {ExchangeText::SummaryAlreadyInBook, "Contacts already in the book, not added again: %1",
     "Contactos que ya estaban en la libreta, no añadidos otra vez: %1"},
    {ExchangeText::SummaryDoubled, "Contacts changed both here and in the file, now kept in both versions: %1",
     "Contactos cambiados aquí y en el archivo, ahora guardados en las dos versiones: %1"},
};

} // namespace

QString ExchangeTextFor(ExchangeText text, LanguageCode code)
{
    for (const Row& row : Table)
        if (row.text == text)
            return QString::fromUtf8(code == Spanish ? row.spanish : row.english);
    for (const Row& row : ImportTable)
        if (row.text == text)
            return QString::fromUtf8(code == Spanish ? row.spanish : row.english);
    return {};
}

} // namespace ferncard
