#pragma once

// Importing files into the book and exporting the book, as the File menu and
// the fernbook command both do. An import is one transaction: cancelled,
// failed or killed, it leaves the book exactly as it was.

#include "contacts/coreexport.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace ferncard {
class ContactStore;
}

namespace ferncard::exchange {

// Told how far the work is (`done` of `total` steps); returns false to cancel.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// A file looked at before an import: a readable file that holds contacts.
struct ImportFile {
    QString path;
    qint64 size = 0;
};

// Why a file stopped an import before anything was written.
struct FileProblem {
    enum class Kind { Unreadable, NoContacts };
    QString path;
    Kind kind = Kind::Unreadable;
    QString detail;               // the system's words for an unreadable file
    std::vector<Skipped> skipped; // for a file without contacts: what was passed over, and why
};

// Looks at every file of `paths` (vCard or CSV, told from the content) before
// an import, reading each only as far as its first contact. The first file
// that is missing, cannot be read or holds no contacts stops the look:
// nothing then, and `problem` says which and why.
FERNCARD_CORE_EXPORT std::optional<std::vector<ImportFile>> checkContactFiles(const QStringList& paths,
                                                                              LanguageCode code, FileProblem* problem);

// What a person is told about `problem`, in `code`'s language: the file, and
// why it could not be read or which cards or rows were passed over and why.
FERNCARD_CORE_EXPORT QString fileProblemText(const FileProblem& problem, LanguageCode code);

struct ImportSummary {
    // The most names and skipped cards a summary keeps; beyond them only
    // the counts grow.
    static constexpr int MaxListed = 1000;

    int added = 0;
    int updated = 0;       // changed in the file, not in the book since it came
    int unchanged = 0;     // the very card the book keeps already
    int alreadyInBook = 0; // the same six values as a contact of the book
    int doubled = 0;       // changed in the file and in the book: both versions kept
    QStringList updatedNames;
    QStringList doubledNames; // the book's version's names
    struct Skip {
        QString path;
        int line = 0;
        SkipReason reason = SkipReason::NotEnded;
    };
    std::vector<Skip> skipped; // the first MaxListed of them
    int skippedCount = 0;
    int photos = 0;
    int otherBinaries = 0;
};

// Stores the files' contacts in one transaction, reading each file a card or
// row at a time (files checked by checkContactFiles). A card is found in the
// book by its UID, else by its very bytes when the book keeps it already (a
// card without a UID imported before), else by its six values:
// - the card the book keeps already changes nothing (unchanged);
// - a card changed in the file whose contact was not changed in the book
//   since updates it; changed in both, the file's version is added beside
//   the book's (doubled), unless a contact has that version already (its
//   very card, or its six values);
// - a card or row with the six values of a contact of the book is not added
//   again (already in the book);
// - anything else adds a contact, with its card kept.
// Progress counts bytes of the files. Nothing when `progress` cancelled, or
// when a file could not be read to its end (`problem` then names it): nothing
// is written then. Throws StoreError when the book refuses (a busy book
// before anything is written); nothing is written then either.
FERNCARD_CORE_EXPORT std::optional<ImportSummary> importIntoBook(ContactStore& store,
                                                                 const std::vector<ImportFile>& files,
                                                                 LanguageCode code, const Progress& progress = {},
                                                                 FileProblem* problem = nullptr);

// What an import did, for a person, in `code`'s language: contacts added,
// updated (named), kept twice (named), unchanged and already in the book;
// cards and rows skipped with their files, lines and reasons; photos and
// other binary values kept but not shown. Each list shows its first
// `maxListed` entries.
FERNCARD_CORE_EXPORT QString summaryText(const ImportSummary& summary, LanguageCode code, int maxListed = 10);

// The reason a card or row was skipped, in `code`'s language.
FERNCARD_CORE_EXPORT QString skipReasonText(SkipReason reason, LanguageCode code);

// How a contact is named in a summary: its names, else its e-mail, phone or
// the first line of its Address & Notes, else "?".
FERNCARD_CORE_EXPORT QString displayName(const ContactRecord& record);

enum class ExportFormat { VCard4, VCard3, Csv };

struct ExportResult {
    int written = 0;          // contacts written
    bool cancelled = false;   // `progress` said stop
    bool writeFailed = false; // `out` refused bytes; see its errorString()
};

// Writes every contact of the book to `out`, in the order they were added. A
// vCard export first gives each contact without a UID a new one, kept in the
// book from then on so that every later export names it the same (one write
// transaction; a busy book throws StoreError before anything is written).
// A CSV export writes the whole values of a contact's kept card where its
// fields show them cut (csvValues). Throws StoreError when the book refuses.
FERNCARD_CORE_EXPORT ExportResult exportBook(ContactStore& store, ExportFormat format, QIODevice& out,
                                             const Progress& progress = {});

} // namespace ferncard::exchange
