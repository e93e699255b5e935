#pragma once

// The vCard reader's lower half: files split into cards, lines unfolded and
// properties parsed, all on bytes. A card's views point into the bytes the
// parser holds for that card (the file's own, or its unfolded lines), which
// stay where they are until the parser's next step; text is made only for
// the values the mapping keeps (textValue, components). Used by the reader,
// the mapping and the writer; callers outside exchange/ use vcardreader.h and
// vcardwriter.h.

#include "exchange/bytewindow.h"
#include "exchange/readresult.h"
#include "exchange/vcardversion.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace ferncard::exchange {

enum class PropertyName : std::uint8_t {
    Other,
    Version,
    N,
    FN,
    Tel,
    Email,
    Adr,
    Label,
    Note,
    Org,
    Title,
    Role,
    Bday,
    Anniversary,
    Url,
    Nickname,
    Impp,
    Photo,
    Logo,
    Sound,
    Key,
    Uid,
    Kind,
    AbLabel,  // X-ABLabel, the label of a grouped property (Apple, Google)
    AbShowAs, // X-ABShowAs:COMPANY (Apple's mark of a company card)
};

// TYPE values, and the bare types of version 2.1.
enum TypeFlag : std::uint32_t {
    TypeHome = 1u << 0,
    TypeWork = 1u << 1,
    TypeCell = 1u << 2,
    TypeFax = 1u << 3,
    TypeVoice = 1u << 4,
    TypePager = 1u << 5,
    TypePref = 1u << 6,
    TypeCar = 1u << 7,
    TypeVideo = 1u << 8,
    TypeText = 1u << 9,
    TypeMain = 1u << 10,
    TypeOther = 1u << 11,
    TypeInternet = 1u << 12,
};

enum class Encoding : std::uint8_t { None, QuotedPrintable, Base64 };
enum class Charset : std::uint8_t { Unstated, Utf8, Latin1, Windows1252, Unknown };

struct Property {
    QByteArrayView group;  // "item1" of "item1.TEL", or empty
    QByteArrayView name;   // as written ("TEL", "tel", "X-ABLabel")
    QByteArrayView params; // everything between the name and the value's ":", without the first ";"
    QByteArrayView value;  // raw, still encoded and escaped
    int line = 0;          // the file's line where the property starts (1-based)
    PropertyName kind = PropertyName::Other;
    Encoding encoding = Encoding::None;
    Charset charset = Charset::Unstated;
    bool uriValue = false;     // VALUE=uri
    std::uint32_t types = 0;   // TypeFlag bits
    int pref = 0;              // 1 is the most preferred; 0 when not preferred at all
    QByteArrayView labelParam; // ADR;LABEL="..." of version 4.0 (still escaped)
};

struct ParsedCard {
    VCardVersion version = VCardVersion::V30;
    int line = 0;                     // the line of BEGIN:VCARD
    QByteArrayView original;          // the card's bytes as in the file, BEGIN:VCARD to the end of END:VCARD
    std::vector<Property> properties; // between BEGIN and END, in order
};

// Walks a file of cards, holding one card at a time. next() fills `card`
// with the next card and returns Card; returns Skipped (with the line and
// reason) for a card that cannot be read, End after the last, and Failed
// when the input could not be read. Text outside cards is passed over. The
// views of `card` are good until the next call of next().
//
// A card bigger than CardLimit or longer than CardLineLimit is skipped as
// TooLarge without being held whole: a line longer than a card may be is let
// go as it is read.
class VCardParser
{
public:
    enum class Step { Card, Skipped, End, Failed };
    enum class Problem { NotEnded, BadLine, TooLarge };

    // Bytes already in memory, which must outlive the parser.
    explicit VCardParser(QByteArrayView bytes);
    // An input read a chunk at a time.
    explicit VCardParser(ByteReader reader, qint64 chunk = ByteWindow::DefaultChunk);

    Step next(ParsedCard& card);
    int problemLine() const { return m_problemLine; }
    Problem problem() const { return m_problem; }
    // The skipped card's line and reason, after Skipped.
    Skipped skipped() const;
    // How far into the input the parser has read, in bytes.
    qint64 position() const { return m_pos; }

private:
    // A line of the file without its line break, as positions in the input.
    // Started, only its first byte is known: enough to tell a fold.
    struct Physical {
        qint64 begin = 0;
        qint64 textEnd = 0;
        qint64 rawEnd = 0; // after its line break
        int number = 0;
        char lead = 0;    // its first byte
        bool cut = false; // so long that its start was let go
        bool blank() const { return lead == '\r' || lead == '\n'; }
    };
    // A line with its folds and soft line breaks joined: its text is the
    // file's own bytes when nothing was joined, else in m_unfolded.
    struct Logical {
        qint64 rawBegin = 0;
        qint64 rawEnd = 0;
        qint64 textEnd = 0; // when not folded
        qsizetype unfoldedBegin = 0;
        qsizetype unfoldedEnd = 0; // when folded
        int number = 0;
        bool folded = false;
        bool overlong = false; // longer than a card may be; its text is gone
    };

    bool startPhysical(Physical& line);
    void finishPhysical(Physical& line);
    bool isEndMarker(const Physical& line);
    bool nextLogical(Logical& line);
    qint64 lineBreakFrom(qint64 from, qint64 end);
    char byteAt(qint64 offset);
    QByteArrayView text(const Logical& line) const;
    QByteArrayView text(const Physical& line) const;
    void startCard(const Logical& line);
    Step finishCard(ParsedCard& card, const Logical& end);

    ByteWindow m_window;
    qint64 m_pos = 0;
    int m_lineNumber = 0;
    bool m_started = false;
    // The first line feed at or after m_lfFrom (-1: none before m_lfScanned),
    // so that files ended by carriage returns alone are not searched to their
    // end for a line feed on every line.
    qint64 m_lfFrom = 0;
    qint64 m_lf = -1;
    qint64 m_lfScanned = 0;
    // The line started while looking for a fold, read first next time.
    bool m_havePending = false;
    Physical m_pending;
    // Unfolded lines of the card under way; cleared with each card.
    QByteArray m_unfolded;
    bool m_inCard = false;
    bool m_tooLarge = false;
    int m_cardLine = 0;
    qint64 m_cardBegin = 0;
    std::vector<Logical> m_lines; // the card's lines between BEGIN and END
    int m_problemLine = 0;
    Problem m_problem = Problem::NotEnded;
};

// Splits `line` (unfolded) into a property; false when it has no ":" outside
// quotes, or no name.
bool parseProperty(QByteArrayView line, Property& property);

// Case-insensitive comparison with an ASCII word in capitals.
bool equalsUpper(QByteArrayView bytes, QByteArrayView upper);

// The value as text: quoted-printable decoded, the charset applied (UTF-8 when
// unstated, windows-1252 when the bytes are not UTF-8), escapes undone for the
// card's version. Line breaks come out as "\n".
QString textValue(const Property& property, VCardVersion version);
// The value's components, split on unescaped ";" (N, ADR, ORG), each as text.
QStringList components(const Property& property, VCardVersion version);
// The value's bytes after quoted-printable decoding (no charset applied).
QByteArray decodedBytes(const Property& property);

} // namespace ferncard::exchange
