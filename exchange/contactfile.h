#pragma once

// A file of contacts whatever its kind: vCard or CSV, told from the content,
// never from the file's name, and read a card or a row at a time.

#include "contacts/coreexport.h"
#include "exchange/bytewindow.h"
#include "exchange/readresult.h"
#include "language/languagesetting.h"

#include <QByteArrayView>

#include <memory>

class QIODevice;

namespace ferncard::exchange {

enum class FileFormat { VCard, Csv };

// vCard when the first line that is not blank (after any byte-order mark,
// UTF-8 or UTF-16) is BEGIN:VCARD; CSV otherwise, so a CSV file whose notes
// hold a card is still CSV.
FERNCARD_CORE_EXPORT FileFormat detectFormat(QByteArrayView bytes);

// The contacts of one file, a card or a row at a time: however big the file,
// the reader holds no more than the card or row under way and a chunk of the
// file (the limits are in readresult.h). vCard in UTF-16 is read as UTF-8;
// a CSV file is UTF-8 when all of it is valid UTF-8, else windows-1252.
class FERNCARD_CORE_EXPORT ContactReader
{
public:
    // `device` is open for reading at its start, and can go back to it (a
    // file): the format, and a CSV file's encoding, are told from a first
    // look through it.
    ContactReader(QIODevice& device, LanguageCode code, qint64 chunk = ByteWindow::DefaultChunk);
    // Bytes in memory, which must outlive the reader.
    ContactReader(QByteArrayView bytes, LanguageCode code);
    ~ContactReader();

    ContactReader(const ContactReader&) = delete;
    ContactReader& operator=(const ContactReader&) = delete;

    FileFormat format() const;

    // Contact: the next card or row, mapped with the labels of the reader's
    // language, in contact(). Skipped: one that cannot be read, holds nothing
    // for the six fields or is beyond the limits, in skipped(). End after the
    // last; Failed when the file could not be read to its end.
    enum class Step { Contact, Skipped, End, Failed };
    Step next();
    MappedContact& contact();
    const Skipped& skipped() const;

    // How much of the file has been read, in bytes: for progress.
    qint64 position() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Every contact `reader` has left, and every card or row it skipped.
FERNCARD_CORE_EXPORT ReadResult readAll(ContactReader& reader);

// Every contact of a file in memory, read as its format requires.
FERNCARD_CORE_EXPORT ReadResult readContactFile(QByteArrayView bytes, LanguageCode code);

} // namespace ferncard::exchange
