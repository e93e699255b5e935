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

// A file read for an import.
struct LoadedFile {
    QString path;
    ReadResult result;
};

// Why a file stopped an import before anything was written.
struct FileProblem {
    enum class Kind { Unreadable, NoContacts };
    QString path;
    Kind kind = Kind::Unreadable;
    QString detail; // the system's words for an unreadable file
};

// Reads every file of `paths` (vCard or CSV, told from the content). The
// first file that is missing, cannot be read or holds no contacts stops the
// reading: nothing then, and `problem` says which and why.
FERNCARD_CORE_EXPORT std::optional<std::vector<LoadedFile>> readContactFiles(const QStringList& paths,
                                                                             LanguageCode code, FileProblem* problem);

struct ImportSummary {
    int added = 0;
    int updated = 0;
    struct Skip {
        QString path;
        int line = 0;
        SkipReason reason = SkipReason::NotEnded;
    };
    std::vector<Skip> skipped;
    int photos = 0;
    int otherBinaries = 0;
};

// Stores the files' contacts in one transaction: a card whose UID is kept
// already updates that contact, any other card or row adds one, and each
// card is kept with its contact. Nothing when `progress` cancelled (nothing
// written then). Throws StoreError when the book refuses (a busy book before
// anything is written); nothing is written then either.
FERNCARD_CORE_EXPORT std::optional<ImportSummary> importIntoBook(ContactStore& store,
                                                                 const std::vector<LoadedFile>& files,
                                                                 LanguageCode code, const Progress& progress = {});

// What an import did, for a person, in `code`'s language: contacts added and
// updated, cards and rows skipped with their files, lines and reasons (the
// first `maxSkipped` of them), photos and other binary values not kept.
FERNCARD_CORE_EXPORT QString summaryText(const ImportSummary& summary, LanguageCode code, int maxSkipped = 10);

// The reason a card or row was skipped, in `code`'s language.
FERNCARD_CORE_EXPORT QString skipReasonText(SkipReason reason, LanguageCode code);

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
// Throws StoreError when the book refuses.
FERNCARD_CORE_EXPORT ExportResult exportBook(ContactStore& store, ExportFormat format, QIODevice& out,
                                             const Progress& progress = {});

} // namespace ferncard::exchange
