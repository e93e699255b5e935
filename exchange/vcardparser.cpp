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
    : m_window(bytes)
{
}

VCardParser::VCardParser(ByteReader reader, qint64 chunk)
    : m_window(std::move(reader), chunk)
{
}

// The first line feed or carriage return in [from, end), or -1. The line
// feed found is remembered, so that a file of carriage returns alone is
// searched for line feeds once, not once per line.
qint64 VCardParser::lineBreakFrom(qint64 from, qint64 end)
{
    const bool stale = from < m_lfFrom || (m_lf >= 0 ? m_lf < from : m_lfScanned < from);
    if (stale) {
        m_lfFrom = from;
        m_lf = -1;
        m_lfScanned = from;
    }
    if (m_lf < 0 && m_lfScanned < end) {
        const auto* found =
            static_cast<const char*>(std::memchr(m_window.at(m_lfScanned), '\n', std::size_t(end - m_lfScanned)));
        m_lf = found ? m_lfScanned + (found - m_window.at(m_lfScanned)) : -1;
        m_lfScanned = found ? m_lf + 1 : end;
    }
    const qint64 stop = m_lf >= 0 ? m_lf : end;
    const auto* carriage = static_cast<const char*>(std::memchr(m_window.at(from), '\r', std::size_t(stop - from)));
    if (carriage)
        return from + (carriage - m_window.at(from));
    return m_lf;
}

// Starts the next physical line: its position and first byte, which tell a
// fold or a blank line. False at the end of the input.
bool VCardParser::startPhysical(Physical& line)
{
    if (!m_started) { // a byte-order mark before the first card
        m_started = true;
        if (byteAt(2) != '\0' && QByteArrayView(m_window.at(0), 3) == "\xEF\xBB\xBF")
            m_pos = 3;
    }
    if (m_pos >= m_window.end() && !m_window.fill())
        return false;
    line = Physical{};
    line.begin = m_pos;
    line.lead = *m_window.at(m_pos);
    return true;
}

// The byte at `offset`, reading on as far as that; '\0' past the end.
char VCardParser::byteAt(qint64 offset)
{
    while (offset >= m_window.end())
        if (!m_window.fill())
            return '\0';
    return *m_window.at(offset);
}

// Reads a started line to its end; "\r\r\n" (some exporters end lines so)
// counts as one break, like "\r\n", "\n" and "\r". A line that outgrows what
// a card may hold is let go as it is read: it comes back `cut`, its text
// gone, and with it whatever was held before it.
void VCardParser::finishPhysical(Physical& line)
{
    qint64 scan = line.begin;
    qint64 stop = -1;
    for (;;) {
        const qint64 end = m_window.end();
        stop = lineBreakFrom(scan, end);
        if (stop >= 0)
            break;
        scan = end;
        if (end - m_window.keep() > CardLimit) {
            m_window.keepFrom(end);
            line.cut = true;
        }
        if (!m_window.fill())
            break;
    }
    if (stop < 0)
        stop = m_window.end(); // the last line has no break
    line.textEnd = stop;
    qint64 p = stop;
    if (byteAt(p) == '\r') {
        while (byteAt(p) == '\r')
            ++p;
        if (byteAt(p) == '\n')
            ++p;
    } else if (byteAt(p) == '\n') {
        ++p;
    }
    line.rawEnd = p;
    line.number = ++m_lineNumber;
    m_pos = p;
}

// Whether a started line is END:VCARD, looking no further than a marker
// with blanks around it can reach.
bool VCardParser::isEndMarker(const Physical& line)
{
    constexpr qint64 Reach = 256;
    qint64 end = line.begin;
    while (end < line.begin + Reach) {
        const char c = byteAt(end);
        if (c == '\r' || c == '\n' || (c == '\0' && end >= m_window.end()))
            return isMarker(QByteArrayView(m_window.at(line.begin), end - line.begin), "END:VCARD");
        ++end;
    }
    return false;
}

QByteArrayView VCardParser::text(const Physical& line) const
{
    return QByteArrayView(m_window.at(line.begin), line.textEnd - line.begin);
}

QByteArrayView VCardParser::text(const Logical& line) const
{
    if (line.folded)
        return QByteArrayView(m_unfolded.constData() + line.unfoldedBegin, line.unfoldedEnd - line.unfoldedBegin);
    return QByteArrayView(m_window.at(line.rawBegin), line.textEnd - line.rawBegin);
}

// The next logical line: a physical line with its folds (lines starting with
// a blank) and its quoted-printable soft breaks joined. Blank lines are passed
// over, also inside a fold. Outside a card only the line under way is held;
// inside one, the whole card from its BEGIN:VCARD. The line after it is only
// started, so a huge line after END:VCARD never pushes out the card before.
bool VCardParser::nextLogical(Logical& line)
{
    if (!m_inCard || m_tooLarge) {
        m_unfolded.clear();
        m_window.keepFrom(m_havePending ? m_pending.begin : m_pos);
    }
    Physical first;
    if (m_havePending) {
        first = m_pending;
        m_havePending = false;
        finishPhysical(first);
    } else {
        do {
            if (!startPhysical(first))
                return false;
            finishPhysical(first);
        } while (first.blank());
    }
    line = Logical{};
    line.rawBegin = first.begin;
    line.rawEnd = first.rawEnd;
    line.textEnd = first.textEnd;
    line.number = first.number;
    line.overlong = first.cut;

    int quotedPrintable = -1; // unknown yet
    for (;;) {
        Physical next;
        bool more = false;
        while ((more = startPhysical(next)) && next.blank())
            finishPhysical(next);
        if (!more)
            break;
        const bool fold = next.lead == ' ' || next.lead == '\t';
        bool softBreak = false;
        if (!fold && !line.overlong) {
            const QByteArrayView current = text(line);
            if (current.endsWith('=') && !isEndMarker(next)) {
                if (quotedPrintable < 0)
                    quotedPrintable = hasQuotedPrintable(text(line)) ? 1 : 0;
                softBreak = quotedPrintable == 1;
            }
        }
        if (!fold && !softBreak) {
            m_havePending = true;
            m_pending = next;
            break;
        }
        if (!line.overlong && !line.folded) {
            line.folded = true;
            line.unfoldedBegin = m_unfolded.size();
            m_unfolded.append(text(first));
        }
        finishPhysical(next);
        line.rawEnd = next.rawEnd;
        if (next.cut)
            line.overlong = true;
        if (line.overlong)
            continue; // its continuation lines are read past, their text not kept
        const QByteArrayView piece = fold ? text(next).sliced(1) : text(next);
        if (softBreak)
            m_unfolded.chop(1); // the "=" that marked the soft break
        if (m_unfolded.size() - line.unfoldedBegin + piece.size() > CardLimit) {
            line.overlong = true;
            continue;
        }
        m_unfolded.append(piece);
    }
    if (line.overlong) {
        if (line.folded)
            m_unfolded.truncate(line.unfoldedBegin);
        line.folded = false;
    } else if (line.folded) {
        line.unfoldedEnd = m_unfolded.size();
    }
    return true;
}

void VCardParser::startCard(const Logical& line)
{
    m_inCard = true;
    m_tooLarge = false;
    m_cardLine = line.number;
    m_cardBegin = line.rawBegin;
    m_window.keepFrom(line.rawBegin);
    m_lines.clear();
    m_unfolded.clear();
}

VCardParser::Step VCardParser::finishCard(ParsedCard& card, const Logical& end)
{
    card.line = m_cardLine;
    card.version = VCardVersion::V30;
    card.original = QByteArrayView(m_window.at(m_cardBegin), end.rawEnd - m_cardBegin);
    card.properties.clear();
    card.properties.reserve(m_lines.size());
    bool bad = false;
    for (const Logical& line : m_lines) {
        Property property;
        if (!parseProperty(text(line), property)) {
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
    return bad ? Step::Skipped : Step::Card;
}

Skipped VCardParser::skipped() const
{
    switch (m_problem) {
    case Problem::BadLine:
        return {m_problemLine, SkipReason::BadLine};
    case Problem::TooLarge:
        return {m_problemLine, SkipReason::CardTooLarge};
    case Problem::NotEnded:
        break;
    }
    return {m_problemLine, SkipReason::NotEnded};
}

VCardParser::Step VCardParser::next(ParsedCard& card)
{
    Logical line;
    while (nextLogical(line)) {
        const QByteArrayView lineText = line.overlong ? QByteArrayView() : text(line);
        if (!line.overlong && isMarker(lineText, "BEGIN:VCARD")) {
            if (m_inCard) { // the card before never ended; this line begins the next one
                m_problemLine = m_cardLine;
                m_problem = m_tooLarge ? Problem::TooLarge : Problem::NotEnded;
                startCard(line);
                return Step::Skipped;
            }
            startCard(line);
            continue;
        }
        if (!m_inCard)
            continue;
        if (!line.overlong && isMarker(lineText, "END:VCARD")) {
            m_inCard = false;
            if (m_tooLarge || line.rawEnd - m_cardBegin > CardLimit) {
                m_problemLine = m_cardLine;
                m_problem = Problem::TooLarge;
                return Step::Skipped;
            }
            return finishCard(card, line);
        }
        if (m_tooLarge)
            continue;
        if (line.overlong || line.rawEnd - m_cardBegin > CardLimit || int(m_lines.size()) >= CardLineLimit) {
            // From here on the card is only read past, to its end.
            m_tooLarge = true;
            m_lines.clear();
            continue;
        }
        m_lines.push_back(line);
    }
    if (m_window.failed())
        return Step::Failed;
    if (m_inCard) {
        m_inCard = false;
        m_problemLine = m_cardLine;
        m_problem = m_tooLarge ? Problem::TooLarge : Problem::NotEnded;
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
