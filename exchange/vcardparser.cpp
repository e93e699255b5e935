#include "exchange/vcardparser.h"

#include "exchange/textdecoding.h"

#include <algorithm>
#include <cstring>

namespace ferncard::exchange {
namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

QByteArrayView trimmed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

QByteArrayView unquoted(QByteArrayView bytes)
{
    bytes = trimmed(bytes);
    if (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"')
        return bytes.sliced(1, bytes.size() - 2);
    if (!bytes.isEmpty() && bytes.front() == '"')
        return bytes.sliced(1);
    return bytes;
}

// "BEGIN:VCARD" or "END:VCARD", any case, blanks allowed around.
bool isMarker(QByteArrayView line, QByteArrayView marker)
{
    return equalsUpper(trimmed(line), marker);
}

bool hasQuotedPrintable(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    constexpr QByteArrayView Word = "QUOTED-PRINTABLE";
    for (qsizetype i = 0; i + Word.size() <= head.size(); ++i)
        if (equalsUpper(head.sliced(i, Word.size()), Word))
            return true;
    return false;
}

PropertyName nameKind(QByteArrayView name)
{
    struct Entry {
        QByteArrayView upper;
        PropertyName kind;
    };
    static constexpr Entry Names[] = {
        {"VERSION", PropertyName::Version},
        {"N", PropertyName::N},
        {"FN", PropertyName::FN},
        {"TEL", PropertyName::Tel},
        {"EMAIL", PropertyName::Email},
        {"ADR", PropertyName::Adr},
        {"LABEL", PropertyName::Label},
        {"NOTE", PropertyName::Note},
        {"ORG", PropertyName::Org},
        {"TITLE", PropertyName::Title},
        {"ROLE", PropertyName::Role},
        {"BDAY", PropertyName::Bday},
        {"ANNIVERSARY", PropertyName::Anniversary},
        {"URL", PropertyName::Url},
        {"NICKNAME", PropertyName::Nickname},
        {"IMPP", PropertyName::Impp},
        {"PHOTO", PropertyName::Photo},
        {"LOGO", PropertyName::Logo},
        {"SOUND", PropertyName::Sound},
        {"KEY", PropertyName::Key},
        {"UID", PropertyName::Uid},
        {"KIND", PropertyName::Kind},
        {"X-ABLABEL", PropertyName::AbLabel},
        {"X-ABSHOWAS", PropertyName::AbShowAs},
    };
    for (const Entry& entry : Names)
        if (entry.upper.size() == name.size() && equalsUpper(name, entry.upper))
            return entry.kind;
    return PropertyName::Other;
}

std::uint32_t typeFlag(QByteArrayView word)
{
    struct Entry {
        QByteArrayView upper;
        std::uint32_t flag;
    };
    static constexpr Entry Types[] = {
        {"HOME", TypeHome},     {"WORK", TypeWork},         {"CELL", TypeCell},   {"MOBILE", TypeCell},
        {"IPHONE", TypeCell},   {"FAX", TypeFax},           {"VOICE", TypeVoice}, {"PAGER", TypePager},
        {"PREF", TypePref},     {"CAR", TypeCar},           {"VIDEO", TypeVideo}, {"TEXT", TypeText},
        {"MSG", TypeText},      {"MAIN", TypeMain},         {"X-MAIN", TypeMain}, {"OTHER", TypeOther},
        {"X-OTHER", TypeOther}, {"INTERNET", TypeInternet},
    };
    word = unquoted(word);
    for (const Entry& entry : Types)
        if (entry.upper.size() == word.size() && equalsUpper(word, entry.upper))
            return entry.flag;
    return 0;
}

// Splits `bytes` on `separator` outside double quotes and calls `each` with
// every piece.
template <typename Each>
void splitOutsideQuotes(QByteArrayView bytes, char separator, Each each)
{
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == separator && !quoted) {
            each(bytes.sliced(start, i - start));
            start = i + 1;
        }
    }
    each(bytes.sliced(start));
}

void readParameter(QByteArrayView parameter, Property& property)
{
    parameter = trimmed(parameter);
    if (parameter.isEmpty())
        return;
    const qsizetype equals = parameter.indexOf('=');
    if (equals < 0) { // a bare 2.1 parameter: an encoding or a type
        if (equalsUpper(parameter, "QUOTED-PRINTABLE"))
            property.encoding = Encoding::QuotedPrintable;
        else if (equalsUpper(parameter, "BASE64") || equalsUpper(parameter, "B"))
            property.encoding = Encoding::Base64;
        else if (const std::uint32_t flag = typeFlag(parameter))
            property.types |= flag;
        return;
    }
    const QByteArrayView key = trimmed(parameter.first(equals));
    const QByteArrayView value = parameter.sliced(equals + 1);
    if (equalsUpper(key, "TYPE")) {
        splitOutsideQuotes(unquoted(value), ',', [&](QByteArrayView word) { property.types |= typeFlag(word); });
    } else if (equalsUpper(key, "ENCODING")) {
        const QByteArrayView encoding = unquoted(value);
        if (equalsUpper(encoding, "QUOTED-PRINTABLE") || equalsUpper(encoding, "QP"))
            property.encoding = Encoding::QuotedPrintable;
        else if (equalsUpper(encoding, "B") || equalsUpper(encoding, "BASE64"))
            property.encoding = Encoding::Base64;
    } else if (equalsUpper(key, "CHARSET")) {
        const QByteArrayView charset = unquoted(value);
        if (equalsUpper(charset, "UTF-8") || equalsUpper(charset, "UTF8"))
            property.charset = Charset::Utf8;
        else if (equalsUpper(charset, "ISO-8859-1") || equalsUpper(charset, "LATIN1")
                 || equalsUpper(charset, "ISO-8859-15"))
            property.charset = Charset::Latin1;
        else if (equalsUpper(charset, "WINDOWS-1252") || equalsUpper(charset, "CP1252"))
            property.charset = Charset::Windows1252;
        else
            property.charset = Charset::Unknown;
    } else if (equalsUpper(key, "PREF")) {
        bool ok = false;
        const int pref = unquoted(value).toInt(&ok);
        if (ok && pref >= 1 && pref <= 100 && (property.pref == 0 || pref < property.pref))
            property.pref = pref;
    } else if (equalsUpper(key, "VALUE")) {
        property.uriValue = equalsUpper(unquoted(value), "URI");
    } else if (equalsUpper(key, "LABEL")) {
        property.labelParam = unquoted(value);
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the backslash escapes of versions 3.0 and 4.0 ("\n" and "\N" a line
// break, "\," "\;" "\\" and "\:" the character); an unknown escape is kept as
// it stands. Line breaks of any kind become "\n".
QString unescaped(const QString& text, bool escapes)
{
    if (!text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (escapes && c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
                out.append(QLatin1Char('\n'));
                ++i;
            } else if (next == QLatin1Char(',') || next == QLatin1Char(';') || next == QLatin1Char('\\')
                       || next == QLatin1Char(':')) {
                out.append(next);
                ++i;
            } else {
                out.append(c);
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

QString decodeText(QByteArrayView bytes, Charset charset)
{
    return textFromBytes(bytes, charset == Charset::Latin1 || charset == Charset::Windows1252);
}

} // namespace

bool equalsUpper(QByteArrayView bytes, QByteArrayView upperWord)
{
    if (bytes.size() != upperWord.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (upper(bytes[i]) != upperWord[i])
            return false;
    return true;
}

VCardParser::VCardParser(QByteArrayView bytes)
    : m_bytes(bytes)
{
    // A byte-order mark before the first card.
    if (m_bytes.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

// The next physical line, without its line break; "\r\r\n" (some exporters
// end lines so) counts as one break, like "\r\n", "\n" and "\r".
bool VCardParser::nextPhysical(QByteArrayView& text, qsizetype& rawEnd)
{
    if (m_pos >= m_bytes.size())
        return false;
    const char* begin = m_bytes.data() + m_pos;
    const char* end = m_bytes.data() + m_bytes.size();
    // The next "\n", and a "\r" before it (files ended by CR alone have none).
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(end - begin)));
    const char* lineEnd = newline ? newline : end;
    const auto* carriage = static_cast<const char*>(std::memchr(begin, '\r', std::size_t(lineEnd - begin)));
    const char* p = carriage ? carriage : lineEnd;
    text = QByteArrayView(begin, p - begin);
    if (p < end && *p == '\r') {
        while (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    } else if (p < end) {
        ++p;
    }
    ++m_lineNumber;
    m_pos = p - m_bytes.data();
    rawEnd = m_pos;
    return true;
}

// The next logical line: a physical line with its folds (lines starting with
// a blank) and its quoted-printable soft breaks joined. Blank lines are passed
// over, also inside a fold.
bool VCardParser::nextLine(Line& line)
{
    QByteArrayView text;
    qsizetype rawBegin = 0;
    qsizetype rawEnd = 0;
    int number = 0;
    if (m_havePending) {
        m_havePending = false;
        text = m_pendingText;
        rawBegin = m_pendingBegin;
        rawEnd = m_pendingEnd;
        number = m_pendingNumber;
    } else {
        do {
            rawBegin = m_pos;
            if (!nextPhysical(text, rawEnd))
                return false;
            number = m_lineNumber;
        } while (text.isEmpty());
    }

    bool copied = false;
    std::size_t copyStart = 0;
    int quotedPrintable = -1; // unknown yet
    for (;;) {
        QByteArrayView next;
        qsizetype nextBegin = m_pos;
        qsizetype nextEnd = 0;
        bool more = false;
        while ((more = nextPhysical(next, nextEnd)) && next.isEmpty())
            nextBegin = m_pos;
        if (!more)
            break;
        const QByteArrayView current =
            copied ? QByteArrayView(m_unfolded.data() + copyStart, m_unfolded.size() - copyStart) : text;
        QByteArrayView piece;
        bool softBreak = false;
        if (next.front() == ' ' || next.front() == '\t') {
            piece = next.sliced(1);
        } else if (current.endsWith('=') && !isMarker(next, "END:VCARD")) {
            if (quotedPrintable < 0)
                quotedPrintable = hasQuotedPrintable(current) ? 1 : 0;
            if (quotedPrintable == 0) {
                m_havePending = true;
            } else {
                piece = next;
                softBreak = true;
            }
        } else {
            m_havePending = true;
        }
        if (m_havePending) {
            m_pendingText = next;
            m_pendingBegin = nextBegin;
            m_pendingEnd = nextEnd;
            m_pendingNumber = m_lineNumber;
            break;
        }
        if (!copied) {
            if (!m_reserved) { // views point into it: it must never move
                m_unfolded.reserve(std::size_t(m_bytes.size()));
                m_reserved = true;
            }
            copyStart = m_unfolded.size();
            m_unfolded.append(text.data(), std::size_t(text.size()));
            copied = true;
        }
        if (softBreak)
            m_unfolded.pop_back(); // the "=" that marked the soft break
        m_unfolded.append(piece.data(), std::size_t(piece.size()));
        rawEnd = nextEnd;
    }
    line.text = copied ? QByteArrayView(m_unfolded.data() + copyStart, m_unfolded.size() - copyStart) : text;
    line.number = number;
    line.rawBegin = rawBegin;
    line.rawEnd = rawEnd;
    return true;
}

VCardParser::Step VCardParser::next(ParsedCard& card)
{
    Line line;
    bool inCard = false;
    bool bad = false;
    qsizetype cardBegin = 0;
    while (nextLine(line)) {
        if (isMarker(line.text, "BEGIN:VCARD")) {
            if (inCard) { // the card before never ended: read this line again next time
                m_havePending = true;
                m_pendingText = line.text;
                m_pendingBegin = line.rawBegin;
                m_pendingEnd = line.rawEnd;
                m_pendingNumber = line.number;
                m_problemLine = card.line;
                m_problem = Problem::NotEnded;
                return Step::Skipped;
            }
            inCard = true;
            bad = false;
            card.line = line.number;
            card.version = VCardVersion::V30;
            card.properties.clear();
            cardBegin = line.rawBegin;
            continue;
        }
        if (!inCard)
            continue;
        if (isMarker(line.text, "END:VCARD")) {
            card.original = m_bytes.sliced(cardBegin, line.rawEnd - cardBegin);
            return bad ? Step::Skipped : Step::Card;
        }
        Property property;
        if (!parseProperty(line.text, property)) {
            if (!bad) {
                bad = true;
                m_problemLine = line.number;
                m_problem = Problem::BadLine;
            }
            continue;
        }
        property.line = line.number;
        if (property.kind == PropertyName::Version) {
            const QByteArrayView version = trimmed(property.value);
            if (version.startsWith("2"))
                card.version = VCardVersion::V21;
            else if (version.startsWith("4"))
                card.version = VCardVersion::V40;
            else
                card.version = VCardVersion::V30;
        }
        card.properties.push_back(property);
    }
    if (inCard) {
        m_problemLine = card.line;
        m_problem = Problem::NotEnded;
        return Step::Skipped;
    }
    return Step::End;
}

bool parseProperty(QByteArrayView line, Property& property)
{
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (i < size && line[i] != ';' && line[i] != ':')
        ++i;
    if (i == size)
        return false;
    QByteArrayView name = trimmed(line.first(i));
    if (name.isEmpty())
        return false;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        property.group = name.first(dot);
        name = name.sliced(dot + 1);
        if (name.isEmpty())
            return false;
    }
    property.name = name;
    property.kind = nameKind(name);
    qsizetype colon = i;
    if (line[i] == ';') {
        bool quoted = false;
        colon = -1;
        for (qsizetype j = i + 1; j < size; ++j) {
            if (line[j] == '"')
                quoted = !quoted;
            else if (line[j] == ':' && !quoted) {
                colon = j;
                break;
            }
        }
        if (colon < 0) // an unclosed quote: the first ":" ends the parameters
            colon = line.indexOf(':', i + 1);
        if (colon < 0)
            return false;
        property.params = line.sliced(i + 1, colon - i - 1);
        splitOutsideQuotes(property.params, ';', [&](QByteArrayView parameter) { readParameter(parameter, property); });
        if (property.types & TypePref && property.pref == 0)
            property.pref = 1;
    }
    property.value = line.sliced(colon + 1);
    return true;
}

QByteArray decodedBytes(const Property& property)
{
    const QByteArrayView value = property.value;
    if (property.encoding != Encoding::QuotedPrintable)
        return value.toByteArray();
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '=' && i + 2 < value.size()) {
            const int high = hexDigit(value[i + 1]);
            const int low = hexDigit(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        if (c == '=' && i + 1 == value.size())
            continue; // a soft break at the very end
        out.append(c);
    }
    return out;
}

QString textValue(const Property& property, VCardVersion version)
{
    if (property.encoding == Encoding::QuotedPrintable)
        return unescaped(decodeText(decodedBytes(property), property.charset), version != VCardVersion::V21);
    return unescaped(decodeText(property.value, property.charset), version != VCardVersion::V21);
}

// Version 2.1 escapes ";" inside compound values as the later versions do;
// its other escapes are rare enough to read the same way.
QStringList components(const Property& property, VCardVersion)
{
    QByteArray decoded;
    QByteArrayView bytes = property.value;
    if (property.encoding == Encoding::QuotedPrintable) {
        decoded = decodedBytes(property);
        bytes = decoded;
    }
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\') {
            ++i;
        } else if (bytes[i] == ';') {
            parts.append(unescaped(decodeText(bytes.sliced(start, i - start), property.charset), true));
            start = i + 1;
        }
    }
    parts.append(unescaped(decodeText(bytes.sliced(std::min(start, bytes.size())), property.charset), true));
    return parts;
}

} // namespace ferncard::exchange
