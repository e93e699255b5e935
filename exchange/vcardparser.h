#pragma once

// The vCard reader's lower half: files split into cards, lines unfolded and
// properties parsed, all on bytes. Views point into the file or into the
// parser's own buffer of unfolded lines; text is made only for the values the
// mapping keeps (textValue, components). Used by the reader, the mapping and
// the writer; callers outside exchange/ use vcardreader.h and vcardwriter.h.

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

// Walks a file of cards. next() fills `card` with the next card and returns
// Card, returns Skipped (with the line and reason) for a card that cannot be
// read, and End after the last. Text outside cards is passed over.
class VCardParser
{
public:
    enum class Step { Card, Skipped, End };
    enum class Problem { NotEnded, BadLine };

    explicit VCardParser(QByteArrayView bytes);

    Step next(ParsedCard& card);
    int problemLine() const { return m_problemLine; }
    Problem problem() const { return m_problem; }

private:
    struct Line {
        QByteArrayView text; // unfolded
        int number = 0;
        qsizetype rawBegin = 0; // where the line starts in the file
        qsizetype rawEnd = 0;   // after its last line break
    };
    bool nextLine(Line& line);
    bool nextPhysical(QByteArrayView& text, qsizetype& rawEnd);

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    int m_lineNumber = 0;
    // Unfolded lines are copied here; reserved to the file's size at the first fold,
    // so views into it stay valid for the parser's life.
    std::string m_unfolded;
    bool m_reserved = false;
    // A line read ahead while looking for a fold, kept for the next call.
    bool m_havePending = false;
    QByteArrayView m_pendingText;
    qsizetype m_pendingBegin = 0;
    qsizetype m_pendingEnd = 0;
    int m_pendingNumber = 0;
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
