#include "language/synctexts.h"

namespace ferncard {
namespace {

struct Texts {
    SyncText text;
    const char* english;
    const char* spanish;
};

constexpr Texts Table[] = {
    {SyncText::BadAddress, "\"%1\" is not a server address Ferncard can use.",
     "\"%1\" no es una dirección de servidor que Ferncard pueda usar."},
    {SyncText::InsecureAddress,
     "Ferncard connects to %1 only over HTTPS, so that your password and contacts never travel unencrypted. "
     "Plain http is allowed only to this computer.",
     "Ferncard se conecta a %1 solo por HTTPS, para que su contraseña y sus contactos nunca viajen sin cifrar. "
     "Solo se permite http sin cifrar hacia este mismo equipo."},
    {SyncText::Redirected,
     "%1 sent Ferncard on to another address (%2). Ferncard does not follow it with your password; if you trust "
     "that address, give it as the server address.",
     "%1 envió a Ferncard a otra dirección (%2). Ferncard no la sigue con su contraseña; si confía en esa "
     "dirección, escríbala como dirección del servidor."},
    {SyncText::Unauthorized, "%1 refused the user name or password.",
     "%1 rechazó el nombre de usuario o la contraseña."},
    {SyncText::Forbidden,
     "%1 refused access to this address book: it belongs to another user, or this user may not change it.",
     "%1 rechazó el acceso a esta libreta de direcciones: pertenece a otro usuario, o este usuario no puede "
     "cambiarla."},
    {SyncText::NotFound, "%1 has no address book at that address.",
     "%1 no tiene ninguna libreta de direcciones en esa dirección."},
    {SyncText::HttpError, "%1 answered with an error (HTTP status %2).", "%1 respondió con un error (estado HTTP %2)."},
    {SyncText::Network, "Ferncard could not reach %1: %2", "Ferncard no pudo comunicarse con %1: %2"},
    {SyncText::Timeout, "%1 did not answer in time.", "%1 no respondió a tiempo."},
    {SyncText::Certificate, "The identity of %1 could not be verified, so Ferncard did not send anything to it: %2",
     "No se pudo verificar la identidad de %1, así que Ferncard no le envió nada: %2"},
    {SyncText::TooLarge, "%1 sent an answer larger than %2 MB, which Ferncard does not accept.",
     "%1 envió una respuesta de más de %2 MB, que Ferncard no acepta."},
    {SyncText::BadResponse, "%1 sent an answer Ferncard could not read.",
     "%1 envió una respuesta que Ferncard no pudo leer."},
    {SyncText::NoAddressBook, "No address book was found for this user on %1.",
     "No se encontró ninguna libreta de direcciones de este usuario en %1."},
    {SyncText::NotAddressBook, "The address given on %1 is not an address book.",
     "La dirección indicada en %1 no es una libreta de direcciones."},
    {SyncText::SeveralAddressBooks, "%1 has several address books, and none was chosen:",
     "%1 tiene varias libretas de direcciones, y no se eligió ninguna:"},
    {SyncText::NoSuchAddressBook, "%1 has no address book called \"%2\". Its address books are:",
     "%1 no tiene ninguna libreta de direcciones llamada \"%2\". Sus libretas de direcciones son:"},
    {SyncText::SameNamedAddressBooks,
     "%1 has more than one address book called \"%2\"; name the one to use by its address:",
     "%1 tiene más de una libreta de direcciones llamada \"%2\"; indique cuál usar por su dirección:"},
    {SyncText::OtherCollection, "This contact book is synchronized with %1. It cannot be synchronized with %2 as well.",
     "Esta libreta de contactos se sincroniza con %1. No puede sincronizarse también con %2."},
    {SyncText::NotBound, "This contact book has not been synchronized yet: give the server address and the user name.",
     "Esta libreta de contactos aún no se ha sincronizado: indique la dirección del servidor y el usuario."},
    {SyncText::Cancelled, "Synchronization cancelled. Nothing was lost: the next synchronization finishes the work.",
     "Sincronización cancelada. No se perdió nada: la próxima sincronización termina el trabajo."},
    {SyncText::StoreFailed, "The contact book could not be written: %1",
     "No se pudo escribir en la libreta de contactos: %1"},
    {SyncText::Unavailable,
     "Synchronization is not available: its part of the program (%1) could not be loaded. Installing Ferncard "
     "again puts it back.",
     "La sincronización no está disponible: no se pudo cargar su parte del programa (%1). Instalar Ferncard de "
     "nuevo la repone."},
    {SyncText::ServerSaid, "The server said: %1", "El servidor dijo: %1"},
    {SyncText::WhileConnecting, "This happened while checking the address.", "Ocurrió al comprobar la dirección."},
    {SyncText::WhileDiscovering, "This happened while looking for the address book.",
     "Ocurrió al buscar la libreta de direcciones."},
    {SyncText::WhileListing, "This happened while asking the server what changed.",
     "Ocurrió al preguntar al servidor qué cambió."},
    {SyncText::WhileFetching, "This happened while reading contacts from the server.",
     "Ocurrió al leer contactos del servidor."},
    {SyncText::WhileUploading, "This happened while sending a contact to the server.",
     "Ocurrió al enviar un contacto al servidor."},
    {SyncText::WhileDeleting, "This happened while deleting a contact on the server.",
     "Ocurrió al borrar un contacto en el servidor."},
    {SyncText::Synchronized, "Synchronized with %1.", "Sincronizado con %1."},
    {SyncText::ChangedHere, "On this computer: %1 added, %2 changed, %3 deleted.",
     "En este equipo: %1 añadido(s), %2 cambiado(s), %3 borrado(s)."},
    {SyncText::ChangedThere, "On the server: %1 added, %2 changed, %3 deleted.",
     "En el servidor: %1 añadido(s), %2 cambiado(s), %3 borrado(s)."},
    {SyncText::NothingChanged, "Nothing needed changing: both sides already agreed.",
     "No hubo nada que cambiar: los dos lados ya coincidían."},
    {SyncText::Conflicts,
     "Changed on both sides since the last synchronization (both versions are kept, on both "
     "sides):",
     "Cambiados en los dos lados desde la última sincronización (se conservan las dos versiones, en los dos "
     "lados):"},
    {SyncText::EditWon, "Deleted on one side but changed on the other (the changed contact is kept):",
     "Borrados en un lado pero cambiados en el otro (se conserva el contacto cambiado):"},
    {SyncText::SkippedCards, "Cards on the server that could not be taken (they are left as they are):",
     "Tarjetas del servidor que no se pudieron tomar (se dejan como están):"},
    {SyncText::RefusedCards, "Contacts the server would not take:", "Contactos que el servidor no aceptó:"},
    {SyncText::Unfinished, "Some changes are still to be made: synchronize again to finish.",
     "Quedan cambios por hacer: sincronice de nuevo para terminar."},
    {SyncText::DuplicateUid, "another card on the server has the same UID",
     "otra tarjeta del servidor tiene el mismo UID"},
    {SyncText::RefusedStatus, "the server refused it (HTTP status %1)", "el servidor lo rechazó (estado HTTP %1)"},
    {SyncText::TooBigCard, "the server would not send it, or it is too large",
     "el servidor no la envió, o es demasiado grande"},
    {SyncText::DialogTitle, "Synchronize", "Sincronizar"},
    {SyncText::DialogIntro, "Synchronize this contact book with an address book on a CardDAV server.",
     "Sincronizar esta libreta de contactos con una libreta de direcciones en un servidor CardDAV."},
    {SyncText::ServerLabel, "&Server address:", "&Dirección del servidor:"},
    {SyncText::UserLabel, "&User name:", "&Usuario:"},
    {SyncText::PasswordLabel, "&Password:", "&Contraseña:"},
    {SyncText::OkButton, "OK", "Aceptar"},
    {SyncText::CancelButton, "Cancel", "Cancelar"},
    {SyncText::ChooseAddressBook,
     "Choose the address book to synchronize with:", "Elija la libreta de direcciones con la que sincronizar:"},
    {SyncText::Connecting, "Connecting to %1...", "Conectando con %1..."},
    {SyncText::LookingForChanges, "Looking for changes...", "Buscando cambios..."},
    {SyncText::Reading, "Reading %1 contacts from the server...", "Leyendo %1 contacto(s) del servidor..."},
    {SyncText::Sending, "Sending changes to the server (%1 of %2)...", "Enviando cambios al servidor (%1 de %2)..."},
    {SyncText::EmptyField, "Please fill in the server address and the user name.",
     "Indique la dirección del servidor y el usuario."},
    {SyncText::BoundIntro,
     "This contact book is synchronized with the address book below. To use another one, or another user "
     "name, choose Change account.",
     "Esta libreta de contactos se sincroniza con la libreta de direcciones indicada abajo. Para usar otra, u "
     "otro usuario, elija Cambiar de cuenta."},
    {SyncText::AddressBookLabel, "Address book:", "Libreta de direcciones:"},
    {SyncText::LastSyncLabel, "Last synchronized:", "Última sincronización:"},
    {SyncText::LastSyncNever, "not yet", "todavía no"},
    {SyncText::ChangeAccountButton, "C&hange account...", "Ca&mbiar de cuenta..."},
    {SyncText::ForgetQuestion,
     "Stop synchronizing this contact book with %1 as %2?\n\n"
     "Ferncard forgets the server, the user name, the kept password and what both sides last agreed on. No "
     "contact is deleted, here or on the server. The next synchronization asks for an account and starts as "
     "the first one did: contacts and cards that match are paired instead of doubled.\n\n"
     "What changed on either side since the last synchronization is then no longer known as a change: if you "
     "synchronize with the same address book again, a contact changed on one side comes back in both versions, "
     "and one deleted here comes back. Synchronize first to avoid that.",
     "¿Dejar de sincronizar esta libreta de contactos con %1 como %2?\n\n"
     "Ferncard olvida el servidor, el usuario, la contraseña guardada y lo último en que coincidieron los dos "
     "lados. No se borra ningún contacto, ni aquí ni en el servidor. La próxima sincronización pide una cuenta "
     "y empieza como la primera: los contactos y las tarjetas que coinciden se emparejan en lugar de "
     "duplicarse.\n\n"
     "Lo que cambió en cualquiera de los dos lados desde la última sincronización deja entonces de conocerse "
     "como cambio: si vuelve a sincronizar con la misma libreta de direcciones, un contacto cambiado en un lado "
     "vuelve en sus dos versiones, y uno borrado aquí vuelve. Sincronice antes para evitarlo."},
    {SyncText::PasswordKept, "kept by the desktop's keyring", "guardada en el depósito de claves del escritorio"},
    {SyncText::PasswordNotKept, "The password could not be kept: %1. It is asked for at each synchronization.",
     "No se pudo guardar la contraseña: %1. Se pide en cada sincronización."},
    {SyncText::KeyringMissing, "no keyring service is running on this desktop",
     "no hay ningún servicio de depósito de claves en este escritorio"},
    {SyncText::KeyringRefused, "the desktop's keyring refused access",
     "el depósito de claves del escritorio negó el acceso"},
    {SyncText::KeyringFailed, "the desktop's keyring said \"%1\"", "el depósito de claves del escritorio dijo \"%1\""},
};

} // namespace

QString SyncTextFor(SyncText text, LanguageCode code)
{
    for (const Texts& row : Table)
        if (row.text == text)
            return QString::fromUtf8(code == Spanish ? row.spanish : row.english);
    return {};
}

} // namespace ferncard
