#pragma once

#include "contacts/coreexport.h"
#include "language/languagesetting.h"

#include <QString>

namespace ferncard {

// The texts of importing and exporting contacts, in English and Spanish: the
// labels of the lines an import adds to Address & Notes, the words for phone
// and address kinds, the reasons a card or row is skipped, and the texts of
// the import and export dialogs and their summaries. English for any code but 2.
enum class ExchangeText {
    // Labels of lines in Address & Notes ("Company: Acme").
    LabelFirstName,
    LabelLastName,
    LabelNamePrefix,
    LabelMiddleName,
    LabelNameSuffix,
    LabelNickname,
    LabelPhone,
    LabelFax,
    LabelEmail,
    LabelAddress,
    LabelCompany,
    LabelJobTitle,
    LabelRole,
    LabelBirthday,
    LabelAnniversary,
    LabelWebPage,
    LabelChat,
    // Kinds of numbers and addresses, shown in brackets after a label.
    KindHome,
    KindWork,
    KindMobile,
    KindPager,
    KindCar,
    KindVideo,
    KindText,
    KindMain,
    KindOther,
    // Why a card or row was not imported.
    SkipNotEnded,
    SkipBadLine,
    SkipEmpty,
    SkipBadRow,
    // Dialogs.
    ImportTitle,
    ExportTitle,
    FilterContactFiles,
    FilterVCard,
    FilterCsv,
    FilterAll,
    FilterVCard4,
    FilterVCard3,
    FilterCsvExport,
    Importing,
    Exporting,
    CancelButton,
    // The summary of an import ("%1" a number, a file or a line).
    SummaryAdded,
    SummaryUpdated,
    SummarySkipped,
    SummarySkippedLine,
    SummaryMoreSkipped,
    SummaryPhotos,
    SummaryOtherBinaries,
    FileUnreadable,
    FileNoContacts,
    NothingImported,
    ImportCancelled,
    ImportFailed,
    Exported,
    ExportCancelled,
    ExportFailed,
    // What an import found and did besides adding ("%1" a number; the
    // limits' numbers are filled in by the caller).
    SkipCardTooLarge,
    SkipRowTooLarge,
    SkipNoteTooLong,
    SummaryUnchanged,
    SummaryAlreadyInBook,
    SummaryDoubled,
};

FERNCARD_CORE_EXPORT QString ExchangeTextFor(ExchangeText text, LanguageCode code);

} // namespace ferncard
