#include "exchange/vcardwriter.h"

#include "exchange/boxreading.h"
#include "exchange/cardmapping.h"
#include "exchange/notelines.h"
#include "exchange/vcardparser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <span>

namespace ferncard::exchange {
namespace {

QByteArrayView versionText(VCardVersion version)
{
    return version == VCardVersion::V40 ? "4.0" : "3.0";
}

QString joinedName(const QString& first, const QString& last)
{
    if (first.isEmpty() || last.isEmpty())
        return first + last;
    return first + QLatin1Char(' ') + last;
}

QByteArray structured(const QStringList& parts)
{
    QByteArray value;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            value += ';';
        value += escapeText(parts.at(i));
    }
    return value;
}

// A text list (NICKNAME): escaped as text, but its commas are the list's.
QByteArray escapeList(const QString& text)
{
    QByteArray value = escapeText(text);
    value.replace("\\,", ",");
    return value;
}

// A value that is no text (a date, a URI): only what would break the line.
QByteArray plainValue(const QString& text)
{
    QString value = text;
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value.toUtf8();
}

constexpr QByteArrayView Crlf = "\r\n";

// Appends the pieces to `out` with one resize: an export writes hundreds of
// thousands of lines.
void appendPieces(QByteArray& out, std::initializer_list<QByteArrayView> pieces)
{
    qsizetype size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    const qsizetype at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    for (const QByteArrayView piece : pieces) {
        if (!piece.isEmpty())
            std::memcpy(to, piece.data(), std::size_t(piece.size()));
        to += piece.size();
    }
}

void writeProperty(QByteArray& out, QByteArrayView group, QByteArrayView name, QByteArrayView params,
                   QByteArrayView value)
{
    // Written in place; only a line longer than a fold is copied out and
    // folded.
    constexpr QByteArrayView Dot = ".";
    constexpr QByteArrayView Semicolon = ";";
    constexpr QByteArrayView Colon = ":";
    const qsizetype start = out.size();
    appendPieces(out, {group, group.isEmpty() ? QByteArrayView() : Dot, name,
                       params.isEmpty() ? QByteArrayView() : Semicolon, params, Colon, value});
    if (out.size() - start <= 75) {
        appendPieces(out, {Crlf});
        return;
    }
    const QByteArray line = out.sliced(start);
    out.truncate(start);
    appendFolded(out, line);
}

// The property's line as it came: group, name, parameters and value lie
// together in the parser's text.
void writeAsItCame(QByteArray& out, const Property& p)
{
    const char* begin = p.group.isEmpty() ? p.name.data() : p.group.data();
    const QByteArrayView line(begin, p.value.data() + p.value.size() - begin);
    if (line.size() <= 75)
        appendPieces(out, {line, Crlf});
    else
        appendFolded(out, line);
}

QByteArray mediaType(QByteArrayView type)
{
    if (equalsUpper(type, "JPEG") || equalsUpper(type, "JPG"))
        return "image/jpeg";
    if (equalsUpper(type, "PNG"))
        return "image/png";
    if (equalsUpper(type, "GIF"))
        return "image/gif";
    if (type.contains('/'))
        return type.toByteArray();
    return "application/octet-stream";
}

// Whether `bytes` is the ASCII word `upper` (in capitals) in any case; the
// word's length is known when compiling, which matters in an export's loop.
template <std::size_t N>
bool isWord(QByteArrayView bytes, const char (&upper)[N])
{
    return bytes.size() == qsizetype(N - 1) && equalsUpper(bytes, QByteArrayView(upper, qsizetype(N - 1)));
}

template <typename... Words>
bool isOneOf(QByteArrayView bytes, const Words&... uppers)
{
    return (isWord(bytes, uppers) || ...);
}

QByteArrayView trimmedView(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

QByteArrayView unquotedView(QByteArrayView bytes)
{
    bytes = trimmedView(bytes);
    if (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"')
        return bytes.sliced(1, bytes.size() - 2);
    return bytes;
}

// Calls `each` with every piece of `bytes` split on `separator` outside
// double quotes.
template <typename Each>
void splitOutside(QByteArrayView bytes, char separator, Each each)
{
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] == '"')
            quoted = !quoted;
        if (i < bytes.size() && (bytes[i] != separator || quoted))
            continue;
        each(bytes.sliced(start, i - start));
        start = i + 1;
    }
}

// TYPE words for TypeFlag bits, in the case each version's writers use.
QByteArray typeWords(std::uint32_t types, VCardVersion to)
{
    struct Word {
        std::uint32_t flag;
        const char* word;
    };
    static constexpr Word Words[] = {
        {TypeHome, "home"}, {TypeWork, "work"},   {TypeCell, "cell"},   {TypeVoice, "voice"},
        {TypeFax, "fax"},   {TypePager, "pager"}, {TypeCar, "car"},     {TypeVideo, "video"},
        {TypeText, "text"}, {TypeMain, "main"},   {TypeOther, "other"}, {TypeInternet, "internet"},
        {TypePref, "pref"},
    };
    QByteArray words;
    for (const Word& word : Words) {
        if (!(types & word.flag) || (to == VCardVersion::V40 && (word.flag & (TypeInternet | TypePref))))
            continue;
        if (!words.isEmpty())
            words += ',';
        words += to == VCardVersion::V40 ? QByteArray(word.word) : QByteArray(word.word).toUpper();
    }
    return words;
}

// What changes in a property's parameters besides its version's.
struct ParamChange {
    bool dropValue = false; // VALUE= no longer fits the value written
    bool dropLabel = false; // an ADR whose LABEL= no longer fits its components
    bool setTypes = false;  // TYPE words replaced by `types`
    std::uint32_t types = 0;
    QByteArray addLabel; // 4.0: a LABEL= parameter to add (escaped, unquoted)

    bool any() const { return dropValue || dropLabel || setTypes || !addLabel.isEmpty(); }
};

struct ConvertedParams {
    QByteArray& text;     // the caller's buffer, written from its start
    bool changed = false; // differs from the parameters as they came
    QByteArray imageType; // a binary value's image type, when taken out
    QByteArrayView label; // 4.0 to 3.0: the ADR's LABEL= taken out (escaped)
    bool pref = false;    // the property was preferred (a 3.0 "pref" or a 4.0 PREF=1)
};

// The parameters of `p` for a card of `to`: encodings and charsets dropped
// (values are written as UTF-8 text), bare 2.1 types made TYPE=; for 4.0
// TYPE=pref made PREF=1 and the types 4.0 removed (INTERNET, X400; an ADR's
// DOM, INTL, POSTAL, PARCEL) dropped; for 3.0 PREF=1 made TYPE=pref, LABEL=
// taken out for a LABEL property of its own, and the parameters 3.0 lacks
// dropped. What is not converted stays byte for byte.
ConvertedParams convertParams(const Property& p, VCardVersion from, VCardVersion to, const ParamChange& change,
                              QByteArray& buffer)
{
    buffer.resize(0); // keeps its room for the next property
    ConvertedParams r{buffer, false, {}, {}, false};
    QByteArray& out = r.text;
    auto add = [&](QByteArrayView parameter) {
        if (!out.isEmpty())
            out += ';';
        out += parameter;
    };
    const bool to40 = to == VCardVersion::V40 && from != VCardVersion::V40;
    const bool to30 = to == VCardVersion::V30 && from == VCardVersion::V40;
    const bool binary = p.encoding == Encoding::Base64;
    bool hasPrefParam = false;
    bool prefWord = false;

    auto typeList = [&](QByteArrayView parameter, QByteArrayView list, bool bare) {
        // Written as it goes; taken back when it stays as it came.
        const qsizetype mark = out.size();
        if (!out.isEmpty())
            out += ';';
        out += "TYPE=";
        const qsizetype start = out.size();
        bool dropped = false;
        splitOutside(unquotedView(list), ',', [&](QByteArrayView word) {
            word = unquotedView(word);
            if (word.isEmpty())
                return;
            const bool pref = isWord(word, "PREF");
            prefWord = prefWord || pref;
            if (change.setTypes || (to40 && (pref || isOneOf(word, "INTERNET", "X400")))
                || (to40 && p.kind == PropertyName::Adr && isOneOf(word, "DOM", "INTL", "POSTAL", "PARCEL"))) {
                dropped = true;
                return;
            }
            if (out.size() > start)
                out += ',';
            out += word;
        });
        if (!bare && !dropped) {
            out.truncate(mark);
            add(parameter);
            return;
        }
        r.changed = true;
        if (out.size() == start)
            out.truncate(mark);
    };

    splitOutside(p.params, ';', [&](QByteArrayView parameter) {
        parameter = trimmedView(parameter);
        if (parameter.isEmpty())
            return;
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) {
            r.changed = true; // bare parameters are 2.1's
            if (isOneOf(parameter, "QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"))
                return;
            if (binary && r.imageType.isEmpty()) {
                r.imageType = parameter.toByteArray();
                if (to == VCardVersion::V40)
                    return;
            }
            typeList(parameter, parameter, true);
            return;
        }
        const QByteArrayView key = trimmedView(parameter.first(equals));
        const QByteArrayView value = trimmedView(parameter.sliced(equals + 1));
        if (isOneOf(key, "ENCODING", "CHARSET")) {
            r.changed = true;
            return;
        }
        if (isWord(key, "VALUE")) {
            if (change.dropValue) {
                r.changed = true;
                return;
            }
            add(parameter);
            return;
        }
        if (isWord(key, "TYPE")) {
            if (binary && r.imageType.isEmpty()) {
                r.imageType = unquotedView(value).toByteArray();
                if (to == VCardVersion::V40) {
                    r.changed = true;
                    return;
                }
                add(parameter);
                return;
            }
            typeList(parameter, value, false);
            return;
        }
        if (isWord(key, "PREF")) {
            hasPrefParam = true;
            r.pref = r.pref || unquotedView(value) == "1";
            if (to30) {
                r.changed = true;
                return;
            }
            add(parameter);
            return;
        }
        if (isWord(key, "LABEL")) {
            if (change.dropLabel || to30) {
                if (to30 && !change.dropLabel)
                    r.label = unquotedView(value);
                r.changed = true;
                return;
            }
            add(parameter);
            return;
        }
        if (to30 && isOneOf(key, "PID", "ALTID", "CALSCALE", "GEO", "TZ", "MEDIATYPE", "SORT-AS", "INDEX", "LEVEL")) {
            r.changed = true;
            return;
        }
        add(parameter);
    });

    r.pref = r.pref || prefWord;
    if (change.setTypes) {
        std::uint32_t types = change.types;
        if (prefWord && to == VCardVersion::V30)
            types |= TypePref;
        const QByteArray words = typeWords(types, to);
        if (!words.isEmpty())
            add(QByteArrayLiteral("TYPE=") + words);
        r.changed = true;
    }
    if (to30 && r.pref) {
        add("TYPE=pref");
        r.changed = true;
    }
    if (to == VCardVersion::V40 && from != VCardVersion::V40 && prefWord && !hasPrefParam) {
        add("PREF=1");
        r.changed = true;
    }
    if (!change.addLabel.isEmpty()) {
        add(QByteArrayLiteral("LABEL=\"") + change.addLabel + '"');
        r.changed = true;
    }
    return r;
}

// The buffer parameters are converted into, reused from one property and
// card to the next.
QByteArray& paramsBuffer()
{
    thread_local QByteArray buffer;
    return buffer;
}

// convertParams for a property written as it came but for its version:
// exporters repeat the same few parameter lists card after card, so the last
// few conversions are kept. Not for binary values or a 4.0 address's label,
// whose conversions give more than the parameters.
ConvertedParams cachedParams(const Property& p, VCardVersion from, VCardVersion to)
{
    struct Entry {
        PropertyName kind = PropertyName::Other;
        VCardVersion from = VCardVersion::V30;
        VCardVersion to = VCardVersion::V30;
        QByteArray params;
        QByteArray text;
        bool changed = false;
        bool pref = false;
    };
    constexpr int Size = 8;
    thread_local std::array<Entry, Size> entries;
    thread_local int used = 0;
    thread_local int next = 0;
    for (int i = 0; i < used; ++i) {
        Entry& entry = entries[std::size_t(i)];
        if (entry.kind == p.kind && entry.from == from && entry.to == to && entry.params == p.params)
            return ConvertedParams{entry.text, entry.changed, {}, {}, entry.pref};
    }
    const ConvertedParams converted = convertParams(p, from, to, {}, paramsBuffer());
    Entry& entry = entries[std::size_t(next)];
    entry = Entry{p.kind, from, to, p.params.toByteArray(), converted.text, converted.changed, converted.pref};
    next = (next + 1) % Size;
    used = std::max(used, next == 0 ? Size : next);
    return ConvertedParams{entry.text, entry.changed, {}, {}, entry.pref};
}

// A 4.0 tel: URI as the number 3.0 writes: "tel:+34-91-555;ext=12" is
// "+34-91-555 ext. 12".
QString telText(const QString& uri)
{
    QString value = uri.trimmed();
    if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        value = value.mid(4);
    const QStringList pieces = value.split(QLatin1Char(';'));
    QString number = pieces.first();
    for (qsizetype i = 1; i < pieces.size(); ++i)
        if (pieces.at(i).startsWith(QLatin1String("ext="), Qt::CaseInsensitive))
            number += QStringLiteral(" ext. ") + pieces.at(i).mid(4);
    return number;
}

// A 4.0 date without a year ("--0412", "--04-12"): its month and day.
bool yearlessDate(QByteArrayView value, QByteArray& month, QByteArray& day)
{
    value = trimmedView(value);
    if (!value.startsWith("--"))
        return false;
    QByteArray digits;
    for (const char c : value.sliced(2))
        if (c != '-')
            digits += c;
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    month = digits.first(2);
    day = digits.sliced(2);
    return true;
}

// A name of `p` for a card of `to`; empty when `to` has no place for it.
// 4.0 has no AGENT, CLASS, MAILER, NAME, PROFILE or SORT-STRING, and 3.0
// none of 4.0's new properties: kept as extensions where they mean
// something, left out where they do not (NAME, PROFILE, CLIENTPIDMAP).
QByteArrayView convertedName(const Property& p, VCardVersion from, VCardVersion to)
{
    if (from == to || (from == VCardVersion::V21 && to == VCardVersion::V30))
        return p.name;
    struct Rename {
        PropertyName kind;
        const char* name;
        const char* as; // empty: left out
    };
    static constexpr Rename To40[] = {
        {PropertyName::Other, "NAME", ""},           {PropertyName::Other, "PROFILE", ""},
        {PropertyName::Other, "AGENT", "X-AGENT"},   {PropertyName::Other, "CLASS", "X-CLASS"},
        {PropertyName::Other, "MAILER", "X-MAILER"}, {PropertyName::Other, "SORT-STRING", "X-SORT-STRING"},
    };
    static constexpr Rename To30[] = {
        {PropertyName::Anniversary, "ANNIVERSARY", "X-ANNIVERSARY"},
        {PropertyName::Other, "GENDER", "X-GENDER"},
        {PropertyName::Other, "LANG", "X-LANG"},
        {PropertyName::Other, "RELATED", "X-RELATED"},
        {PropertyName::Other, "XML", "X-XML"},
        {PropertyName::Other, "MEMBER", "X-ADDRESSBOOKSERVER-MEMBER"},
        {PropertyName::Other, "CLIENTPIDMAP", ""},
    };
    if (p.kind != PropertyName::Other && p.kind != PropertyName::Anniversary)
        return p.name;
    for (const Rename& rename : to == VCardVersion::V40 ? std::span<const Rename>(To40) : std::span<const Rename>(To30))
        if (p.kind == rename.kind && p.name.size() == qsizetype(qstrlen(rename.name))
            && equalsUpper(p.name, rename.name))
            return QByteArrayView(rename.as, qsizetype(qstrlen(rename.as)));
    return p.name;
}

// Whether `bytes` holds `upper` (an ASCII word in capitals) in any case.
bool containsUpper(QByteArrayView bytes, QByteArrayView upper)
{
    for (qsizetype i = 0; i + upper.size() <= bytes.size(); ++i)
        if (equalsUpper(bytes.sliced(i, upper.size()), upper))
            return true;
    return false;
}

// Whether property `p` of a card of `from` reads differently in a card of
// `to` (3.0 and 4.0 only; 2.1 always does). Most do not: an export of
// thousands of cards writes those as they came without a second look.
bool needsConversion(const Property& p, VCardVersion from, VCardVersion to)
{
    if (from == to)
        return false;
    if (from == VCardVersion::V21)
        return true;
    if (to == VCardVersion::V40) {
        switch (p.kind) {
        case PropertyName::Label:
            return true;
        case PropertyName::Adr:
            return (p.types & TypePref)
                   || (!p.params.isEmpty()
                       && (containsUpper(p.params, "DOM") || containsUpper(p.params, "INTL")
                           || containsUpper(p.params, "POSTAL") || containsUpper(p.params, "PARCEL")));
        case PropertyName::Email:
            return (p.types & (TypePref | TypeInternet)) || (!p.params.isEmpty() && containsUpper(p.params, "X400"));
        case PropertyName::Other:
            return isOneOf(p.name, "NAME", "PROFILE", "AGENT", "CLASS", "MAILER", "SORT-STRING", "GEO");
        default:
            return p.types & TypePref;
        }
    }
    // 4.0 to 3.0: parameters 3.0 lacks, URIs and dates it writes otherwise,
    // properties it does not have.
    if (!p.params.isEmpty() || p.value.startsWith("data:"))
        return true;
    switch (p.kind) {
    case PropertyName::Kind:
    case PropertyName::Anniversary:
    case PropertyName::Bday:
    case PropertyName::Tel:
        return true;
    case PropertyName::Other:
        return isOneOf(p.name, "GENDER", "LANG", "RELATED", "XML", "MEMBER", "CLIENTPIDMAP", "GEO");
    default:
        return false;
    }
}

// Writes property `p` of a kept card of version `from` for a card of `to`:
// as it came when the versions agree and nothing changes, else converted.
void writeKept(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to, ParamChange change = {})
{
    const bool plain = p.encoding == Encoding::None && (p.charset == Charset::Unstated || p.charset == Charset::Utf8);
    if (plain && !change.any() && !needsConversion(p, from, to)) {
        writeAsItCame(out, p);
        return;
    }
    const bool to30 = to == VCardVersion::V30 && from == VCardVersion::V40;
    if (to30 && p.kind == PropertyName::Kind) {
        const QByteArrayView kind = trimmedView(p.value);
        if (isOneOf(kind, "ORG", "ORGANIZATION"))
            writeProperty(out, p.group, "X-ABShowAs", {}, "COMPANY");
        else if (!isOneOf(kind, "INDIVIDUAL"))
            writeProperty(out, p.group, "X-ADDRESSBOOKSERVER-KIND", {}, kind);
        return;
    }
    const QByteArrayView name = convertedName(p, from, to);
    if (name.isEmpty())
        return;
    if (p.encoding == Encoding::Base64) {
        const ConvertedParams params = convertParams(p, from, to, change, paramsBuffer());
        QByteArray data = p.value.toByteArray();
        data.replace(' ', QByteArray()).replace('\t', QByteArray());
        if (to == VCardVersion::V40) {
            writeProperty(out, p.group, name, params.text,
                          QByteArrayLiteral("data:") + mediaType(params.imageType) + QByteArrayLiteral(";base64,")
                              + data);
        } else {
            writeProperty(out, p.group, name, params.text.isEmpty() ? "ENCODING=b" : params.text + ";ENCODING=b", data);
        }
        return;
    }
    if (to30 && p.value.startsWith("data:") && p.value.contains(";base64,")) {
        const qsizetype comma = p.value.indexOf(',');
        const QByteArrayView type = p.value.sliced(5, p.value.indexOf(';') - 5);
        const qsizetype slash = type.indexOf('/');
        change.dropValue = true;
        QByteArray params = convertParams(p, from, to, change, paramsBuffer()).text;
        if (!params.isEmpty())
            params += ';';
        params += QByteArrayLiteral("ENCODING=b;TYPE=") + type.sliced(slash + 1).toByteArray().toUpper();
        writeProperty(out, p.group, name, params, p.value.sliced(comma + 1));
        return;
    }
    if (to30 && p.kind == PropertyName::Tel && (p.uriValue || p.value.startsWith("tel:"))) {
        change.dropValue = true;
        writeProperty(out, p.group, name, convertParams(p, from, to, change, paramsBuffer()).text,
                      escapeText(telText(textValue(p, from))));
        return;
    }
    QByteArray month;
    QByteArray day;
    if (to30 && (p.kind == PropertyName::Bday || p.kind == PropertyName::Anniversary)
        && yearlessDate(p.value, month, day)) {
        // 3.0 dates have a year: Apple's way of leaving it out.
        QByteArray params = convertParams(p, from, to, change, paramsBuffer()).text;
        if (!params.isEmpty())
            params += ';';
        params += "X-APPLE-OMIT-YEAR=1604";
        writeProperty(out, p.group, name, params, "1604-" + month + '-' + day);
        return;
    }
    const bool cacheable = !change.any() && p.encoding != Encoding::Base64 && p.labelParam.isEmpty();
    const ConvertedParams params =
        cacheable ? cachedParams(p, from, to) : convertParams(p, from, to, change, paramsBuffer());
    if (isOneOf(p.name, "GEO") && from != to && from != VCardVersion::V21) {
        // 3.0 "lat;lon", 4.0 a geo: URI.
        QByteArray value = trimmedView(p.value).toByteArray();
        if (to == VCardVersion::V40 && !value.startsWith("geo:"))
            value = "geo:" + value.replace("\\;", ";").replace(';', ',');
        else if (to30 && value.startsWith("geo:"))
            value = value.mid(4).split(';').first().replace(',', ';');
        writeProperty(out, p.group, name, params.text, value);
        return;
    }
    if (plain && from != VCardVersion::V21) {
        // 3.0 and 4.0 escape values alike.
        if (!params.changed && name == p.name)
            writeAsItCame(out, p);
        else
            writeProperty(out, p.group, name, params.text, p.value);
    } else if (p.kind == PropertyName::N || p.kind == PropertyName::Adr || p.kind == PropertyName::Org) {
        writeProperty(out, p.group, name, params.text, structured(components(p, from)));
    } else {
        writeProperty(out, p.group, name, params.text, escapeText(textValue(p, from)));
    }
    if (!params.label.isEmpty()) {
        // 4.0's LABEL= of an address is 3.0's LABEL property.
        Property label = p;
        label.value = params.label;
        label.encoding = Encoding::None;
        writeProperty(out, p.group, "LABEL", params.text, escapeText(textValue(label, from)));
    }
}

// A LABEL property's text as a 4.0 LABEL= parameter (quoted by the caller).
QByteArray labelParameter(const Property& label, VCardVersion from)
{
    QString text = textValue(label, from).trimmed();
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    QByteArray value = text.toUtf8();
    value.replace('\\', "\\\\").replace('\n', "\\n");
    return value;
}

// What changes in one property of a kept card.
struct Edit {
    bool remove = false;
    std::optional<QByteArray> value;  // the new value, escaped
    std::optional<QStringList> parts; // N, ADR, ORG: the new components
    ParamChange params;
};

// A property added after the kept ones.
struct Added {
    QByteArray name;
    QByteArray params;
    QByteArray value;
};

bool isAppleExtra(const Property& p)
{
    return p.kind == PropertyName::AbLabel || (p.name.size() > 4 && equalsUpper(p.name.first(4), "X-AB"));
}

// Writes `card` for a card of `to` with `edits` (one per property, or none)
// applied, `uid` in place of the card's own when they differ, and `added`
// at the end.
void writeCard(QByteArray& out, const ParsedCard& card, VCardVersion to, const std::vector<Edit>* edits,
               QByteArrayView uid, const std::vector<Added>& added)
{
    const std::vector<Property>& properties = card.properties;
    const VCardVersion from = card.version;
    const int count = int(properties.size());
    auto removed = [&](int i) { return edits && (*edits)[std::size_t(i)].remove; };

    // 2.1 and 3.0 give an address's label as a LABEL property of the same
    // type; 4.0 as the ADR's LABEL= parameter. A label stays with its
    // address only as long as the address is unchanged.
    std::vector<int> labelOf;
    std::vector<int> addressOf;
    std::vector<bool> gone;
    bool anyLabel = false;
    bool anyRemoved = false;
    for (int i = 0; i < count; ++i) {
        anyLabel = anyLabel || properties[std::size_t(i)].kind == PropertyName::Label;
        anyRemoved = anyRemoved || removed(i);
    }
    if (anyLabel || anyRemoved) {
        labelOf.assign(std::size_t(count), -1);
        addressOf.assign(std::size_t(count), -1);
        gone.assign(std::size_t(count), false);
        for (int i = 0; i < count; ++i)
            gone[std::size_t(i)] = removed(i);
    }
    if (anyLabel) {
        const auto kindOf = [](const Property& p) { return p.types & (TypeHome | TypeWork); };
        for (int l = 0; l < count; ++l) {
            const Property& label = properties[std::size_t(l)];
            if (label.kind != PropertyName::Label || gone[std::size_t(l)])
                continue;
            int chosen = -1;
            for (int pass = 0; pass < 2 && chosen < 0; ++pass)
                for (int a = 0; a < count && chosen < 0; ++a) {
                    const Property& address = properties[std::size_t(a)];
                    if (address.kind == PropertyName::Adr && !gone[std::size_t(a)] && labelOf[std::size_t(a)] < 0
                        && address.labelParam.isEmpty() && (pass == 1 || kindOf(address) == kindOf(label)))
                        chosen = a;
                }
            if (chosen < 0)
                continue;
            labelOf[std::size_t(chosen)] = l;
            addressOf[std::size_t(l)] = chosen;
            if (edits && (*edits)[std::size_t(chosen)].parts)
                gone[std::size_t(l)] = true; // the address changed: its old label is wrong now
        }
    }
    if (anyRemoved) {
        // Apple's label of a grouped property goes with it.
        for (int i = 0; i < count; ++i) {
            const Property& p = properties[std::size_t(i)];
            if (p.group.isEmpty() || !isAppleExtra(p))
                continue;
            bool alive = false;
            bool sawRemoved = false;
            for (int k = 0; k < count; ++k) {
                const Property& other = properties[std::size_t(k)];
                if (k == i || other.group.compare(p.group, Qt::CaseInsensitive) != 0 || isAppleExtra(other))
                    continue;
                (removed(k) ? sawRemoved : alive) = true;
            }
            if (sawRemoved && !alive)
                gone[std::size_t(i)] = true;
        }
    }

    out += "BEGIN:VCARD\r\nVERSION:";
    out += versionText(to);
    out += "\r\n";
    bool uidSeen = false;
    for (int i = 0; i < count; ++i) {
        const Property& p = properties[std::size_t(i)];
        if (p.kind == PropertyName::Version || (!gone.empty() && gone[std::size_t(i)]))
            continue;
        const Edit* edit = edits ? &(*edits)[std::size_t(i)] : nullptr;
        if (p.kind == PropertyName::Uid && !uidSeen) {
            uidSeen = true;
            const bool plain = p.encoding == Encoding::None && !p.value.contains('\\');
            const bool same = plain ? trimmedView(p.value) == uid : textValue(p, from).trimmed().toUtf8() == uid;
            if (!uid.isEmpty() && !same) {
                ParamChange change;
                change.dropValue = true;
                writeProperty(out, p.group, p.name, convertParams(p, from, to, change, paramsBuffer()).text, uid);
                continue;
            }
        }
        if (p.kind == PropertyName::Label && to == VCardVersion::V40 && from != VCardVersion::V40) {
            if (!addressOf.empty() && addressOf[std::size_t(i)] >= 0)
                continue; // written with its address
            // A label without an address: 4.0 gives it an empty one.
            QByteArray params = convertParams(p, from, to, {}, paramsBuffer()).text;
            if (!params.isEmpty())
                params += ';';
            params += QByteArrayLiteral("LABEL=\"") + labelParameter(p, from) + '"';
            writeProperty(out, p.group, "ADR", params, ";;;;;;");
            continue;
        }
        ParamChange change = edit ? edit->params : ParamChange();
        if (p.kind == PropertyName::Adr && to == VCardVersion::V40 && from != VCardVersion::V40 && !labelOf.empty()
            && labelOf[std::size_t(i)] >= 0 && !gone[std::size_t(labelOf[std::size_t(i)])])
            change.addLabel = labelParameter(properties[std::size_t(labelOf[std::size_t(i)])], from);
        if (edit && (edit->parts || edit->value)) {
            const QByteArrayView name = convertedName(p, from, to);
            if (name.isEmpty())
                continue;
            change.dropLabel = change.dropLabel || edit->parts.has_value();
            const ConvertedParams params = convertParams(p, from, to, change, paramsBuffer());
            writeProperty(out, p.group, name, params.text, edit->parts ? structured(*edit->parts) : *edit->value);
            continue;
        }
        writeKept(out, p, from, to, change);
    }
    if (!uidSeen && !uid.isEmpty())
        writeProperty(out, {}, "UID", {}, uid);
    for (const Added& property : added)
        writeProperty(out, {}, property.name, property.params, property.value);
    out += "END:VCARD\r\n";
}

QByteArrayView phoneParams(VCardVersion version)
{
    return version == VCardVersion::V40 ? "TYPE=voice" : "TYPE=VOICE";
}

QByteArrayView faxParams(VCardVersion version)
{
    return version == VCardVersion::V40 ? "TYPE=fax" : "TYPE=FAX";
}

QByteArrayView emailParams(VCardVersion version)
{
    return version == VCardVersion::V40 ? "" : "TYPE=INTERNET";
}

QByteArray freshCard(const ContactRecord& contact, QByteArrayView uid, VCardVersion version)
{
    QByteArray out;
    out.reserve(256 + contact.Address.size() * 2);
    out += "BEGIN:VCARD\r\nVERSION:";
    out += versionText(version);
    out += "\r\n";
    if (!uid.isEmpty())
        writeProperty(out, {}, "UID", {}, uid);
    writeProperty(out, {}, "FN", {}, escapeText(joinedName(contact.Fname, contact.Lname)));
    writeProperty(out, {}, "N", {}, structured({contact.Lname, contact.Fname, QString(), QString(), QString()}));
    if (!contact.Phone.isEmpty())
        writeProperty(out, {}, "TEL", phoneParams(version), escapeText(contact.Phone));
    if (!contact.Fax.isEmpty())
        writeProperty(out, {}, "TEL", faxParams(version), escapeText(contact.Fax));
    if (!contact.Email.isEmpty())
        writeProperty(out, {}, "EMAIL", emailParams(version), escapeText(contact.Email));
    if (!contact.Address.isEmpty())
        writeProperty(out, {}, "NOTE", {}, escapeText(contact.Address));
    out += "END:VCARD\r\n";
    return out;
}

bool looksLikeEmail(const QString& text)
{
    return text.contains(QLatin1Char('@')) && !text.trimmed().contains(QLatin1Char(' '));
}

// N and FN for a card that lacks them, from the whole names the card gives
// (never from values cut to a field, never from an e-mail standing as FN).
QByteArray madeName(const CardMapping& mapping, const ParsedCard& card, const QString& first, const QString& last)
{
    if (mapping.names == NameSource::Company)
        return ";;;;";
    if (mapping.names == NameSource::FormattedName && mapping.formattedName >= 0
        && looksLikeEmail(textValue(card.properties[std::size_t(mapping.formattedName)], card.version)))
        return ";;;;";
    return structured({last, first, QString(), QString(), QString()});
}

QByteArray madeFormattedName(bool company, const QStringList& nameParts, const QString& first, const QString& last)
{
    if (company)
        return escapeText(last);
    const auto part = [&](int i) { return i < nameParts.size() ? nameParts.at(i).trimmed() : QString(); };
    QStringList words;
    for (const QString& word : {part(3), first, part(2), last, part(4)})
        if (!word.trimmed().isEmpty())
            words << word.trimmed();
    return escapeText(words.join(QLatin1Char(' ')));
}

// `text` with the word or words `from` replaced by `to`; false unless `from`
// stands in it exactly once between blanks or ends.
bool replaceWords(QString& text, const QString& from, const QString& to)
{
    if (from.isEmpty())
        return false;
    qsizetype found = -1;
    for (qsizetype at = text.indexOf(from); at >= 0; at = text.indexOf(from, at + 1)) {
        const bool startOk = at == 0 || text.at(at - 1).isSpace();
        const bool endOk = at + from.size() == text.size() || text.at(at + from.size()).isSpace();
        if (!startOk || !endOk)
            continue;
        if (found >= 0)
            return false;
        found = at;
    }
    if (found < 0)
        return false;
    text.replace(found, from.size(), to);
    return true;
}

// "postal-code locality" read back into its two components.
void splitTown(const QString& text, QString& postalCode, QString& locality)
{
    const QString code = postalCode.trimmed();
    const QString town = locality.trimmed();
    if (code.isEmpty() || town.isEmpty()) {
        (code.isEmpty() ? locality : postalCode) = text; // the line was that one component
        return;
    }
    if (text.startsWith(code + QLatin1Char(' '))) {
        locality = text.mid(code.size() + 1).trimmed();
        return;
    }
    if (text.endsWith(QLatin1Char(' ') + town)) {
        postalCode = text.left(text.size() - town.size() - 1).trimmed();
        return;
    }
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0) {
        postalCode.clear();
        locality = text;
        return;
    }
    postalCode = text.left(space);
    locality = text.mid(space + 1).trimmed();
}

// The lines of a labelled address ("a, b, c") read against its old lines:
// split on ", ", and joined again where the pieces make one of the old lines
// (a street "Mayor 1, 2º").
QStringList addressPieces(const QString& value, const QStringList& oldLines)
{
    const QStringList pieces = value.split(QStringLiteral(", "));
    QStringList lines;
    for (qsizetype i = 0; i < pieces.size();) {
        qsizetype take = 1;
        for (const QString& old : oldLines) {
            const qsizetype count = old.count(QStringLiteral(", ")) + 1;
            if (count > take && i + count <= pieces.size() && pieces.mid(i, count).join(QStringLiteral(", ")) == old)
                take = count;
        }
        lines << pieces.mid(i, take).join(QStringLiteral(", "));
        i += take;
    }
    return lines;
}

// An address as it is being edited: its components, the street line by line.
struct AddressEdit {
    QStringList parts;
    std::vector<std::optional<QString>> street;
    bool changed = false;
};

} // namespace

QByteArray escapeText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        case '\r':
            out += "\\n";
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void appendFolded(QByteArray& out, QByteArrayView line)
{
    qsizetype pos = 0;
    bool first = true;
    for (;;) {
        const qsizetype room = first ? 75 : 74; // a continuation starts with its blank
        if (!first)
            out += ' ';
        if (line.size() - pos <= room) {
            out += line.sliced(pos);
            out += "\r\n";
            return;
        }
        qsizetype cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        if (cut == pos)
            cut = pos + room;
        out += line.sliced(pos, cut - pos);
        out += "\r\n";
        pos = cut;
        first = false;
    }
}

QByteArray writeUnchangedVCard(QByteArrayView uid, VCardVersion version, QByteArrayView keptCard)
{
    QByteArray out;
    appendUnchangedVCard(out, uid, version, keptCard);
    return out;
}

bool appendUnchangedVCard(QByteArray& out, QByteArrayView uid, VCardVersion version, QByteArrayView keptCard)
{
    // An export writes thousands of cards in a row: the parsed card's
    // storage is reused from one to the next.
    thread_local ParsedCard card;
    VCardParser parser(keptCard);
    if (keptCard.isEmpty() || parser.next(card) != VCardParser::Step::Card)
        return false;
    bool hasName = false;
    bool hasFormattedName = false;
    for (const Property& p : card.properties) {
        hasName = hasName || p.kind == PropertyName::N;
        hasFormattedName = hasFormattedName || p.kind == PropertyName::FN;
    }
    std::vector<Added> added;
    if (!hasFormattedName || (!hasName && version == VCardVersion::V30)) {
        // Names the version needs, from the whole values the card gives.
        const CardMapping mapping = mapCard(card, English);
        QStringList nameParts;
        if (mapping.name >= 0)
            nameParts = components(card.properties[std::size_t(mapping.name)], card.version);
        if (!hasFormattedName)
            added.push_back({"FN",
                             {},
                             madeFormattedName(mapping.names == NameSource::Company, nameParts, mapping.wholeFname,
                                               mapping.wholeLname)});
        if (!hasName && version == VCardVersion::V30)
            added.push_back({"N", {}, madeName(mapping, card, mapping.wholeFname, mapping.wholeLname)});
    }
    writeCard(out, card, version, nullptr, uid, added);
    return true;
}

QByteArray writeVCard(const ContactRecord& contact, QByteArrayView uid, VCardVersion version, QByteArrayView keptCard,
                      LanguageCode keptLanguage)
{
    if (keptCard.isEmpty())
        return freshCard(contact, uid, version);
    VCardParser parser(keptCard);
    ParsedCard card;
    if (parser.next(card) != VCardParser::Step::Card)
        return freshCard(contact, uid, version);
    const CardMapping kept = mapCard(card, keptLanguage);
    const ContactRecord& given = kept.record;
    const VCardVersion from = card.version;
    const std::vector<Property>& properties = card.properties;
    std::vector<Edit> edits(properties.size());
    std::vector<Added> added;
    auto partsOf = [&](int i, int size) -> QStringList& {
        Edit& edit = edits[std::size_t(i)];
        if (!edit.parts)
            edit.parts = components(properties[std::size_t(i)], from);
        while (edit.parts->size() < size)
            edit.parts->append(QString());
        return *edit.parts;
    };
    auto currentParts = [&](int i) {
        const Edit& edit = edits[std::size_t(i)];
        return edit.parts ? *edit.parts : components(properties[std::size_t(i)], from);
    };
    auto setValue = [&](int i, const QString& value) {
        const Property& p = properties[std::size_t(i)];
        Edit& edit = edits[std::size_t(i)];
        switch (p.kind) {
        case PropertyName::Tel:
        case PropertyName::Email:
            edit.value = escapeText(value);
            edit.params.dropValue = true; // no tel: or mailto: URI any more
            break;
        case PropertyName::Nickname:
            edit.value = escapeList(value);
            break;
        case PropertyName::Bday:
        case PropertyName::Anniversary:
        case PropertyName::Url:
        case PropertyName::Impp:
            edit.value = plainValue(value);
            break;
        default:
            edit.value = escapeText(value);
        }
    };

    // Address & Notes, line by line.
    QString wholeFname = kept.wholeFname;
    QString wholeLname = kept.wholeLname;
    if (contact.Address != given.Address) {
        const BoxReading reading = readBox(kept.lines, contact.Address, keptLanguage);
        std::map<int, AddressEdit> addressEdits;
        std::map<int, std::vector<std::optional<QString>>> labelEdits;
        auto addressOf = [&](int i) -> AddressEdit& {
            const auto found = addressEdits.find(i);
            if (found != addressEdits.end())
                return found->second;
            AddressEdit& edit = addressEdits[i];
            edit.parts = components(properties[std::size_t(i)], from);
            while (edit.parts.size() < 7)
                edit.parts.append(QString());
            for (const QString& line : streetLines(edit.parts.at(2)))
                edit.street.emplace_back(line);
            return edit;
        };
        auto labelLinesOf = [&](int i) -> std::vector<std::optional<QString>>& {
            const auto found = labelEdits.find(i);
            if (found != labelEdits.end())
                return found->second;
            const Property& p = properties[std::size_t(i)];
            std::vector<std::optional<QString>>& lines = labelEdits[i];
            if (p.kind == PropertyName::Adr) {
                Property label = p;
                label.value = p.labelParam;
                label.encoding = Encoding::None;
                for (const QString& line : textValue(label, from).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    lines.emplace_back(line);
            } else {
                for (const QString& line : textValue(p, from).trimmed().split(QLatin1Char('\n')))
                    lines.emplace_back(line);
            }
            return lines;
        };
        // An address line, changed (`text`) or removed (nothing).
        auto editAddressLine = [&](AddressEdit& address, int component, int streetLine,
                                   const std::optional<QString>& text) {
            address.changed = true;
            if (component == 2) {
                if (streetLine >= 0 && streetLine < int(address.street.size()))
                    address.street[std::size_t(streetLine)] = text;
            } else if (component < 0) {
                if (text)
                    splitTown(*text, address.parts[5], address.parts[3]);
                else
                    address.parts[5].clear(), address.parts[3].clear();
            } else {
                address.parts[component] = text.value_or(QString());
            }
        };
        // A labelled line's kinds changed: the exporter's own label, or TYPE.
        auto editKinds = [&](int i, const QString& was, const QString& now) {
            if (now.isEmpty() || now == was)
                return;
            const Property& p = properties[std::size_t(i)];
            if (!p.group.isEmpty())
                for (int k = 0; k < int(properties.size()); ++k) {
                    const Property& label = properties[std::size_t(k)];
                    if (label.kind == PropertyName::AbLabel && label.group.compare(p.group, Qt::CaseInsensitive) == 0) {
                        edits[std::size_t(k)].value = escapeText(now);
                        return;
                    }
                }
            std::uint32_t flags = 0;
            if (!kindFlags(now, keptLanguage, flags))
                return; // words of the user's own: the card keeps its types
            Edit& edit = edits[std::size_t(i)];
            edit.params.setTypes = true;
            edit.params.types = flags | (p.types & (TypeFax | TypeVoice | TypeInternet));
        };

        for (std::size_t l = 0; l < kept.lines.size(); ++l) {
            const BoxLine& line = kept.lines[l];
            const LineEdit& now = reading.lines[l];
            if (now.state == LineEdit::State::Kept || line.kind == LineKind::Note)
                continue;
            const bool gone = now.state == LineEdit::State::Removed;
            LabelledText was;
            LabelledText is;
            if (line.kind != LineKind::Address && line.kind != LineKind::AddressLabel) {
                readLabelledLine(line.text, keptLanguage, was);
                if (!gone)
                    readLabelledLine(now.text, keptLanguage, is);
            }
            switch (line.kind) {
            case LineKind::Note:
                break;
            case LineKind::Address:
                editAddressLine(addressOf(line.property), line.component, line.part,
                                gone ? std::nullopt : std::optional<QString>(now.text));
                break;
            case LineKind::AddressLabel: {
                std::vector<std::optional<QString>>& lines = labelLinesOf(line.property);
                if (line.part < int(lines.size()))
                    lines[std::size_t(line.part)] = gone ? std::nullopt : std::optional<QString>(now.text);
                break;
            }
            case LineKind::Labelled:
                if (gone) {
                    edits[std::size_t(line.property)].remove = true;
                    break;
                }
                if (is.value != was.value)
                    setValue(line.property, is.value);
                editKinds(line.property, was.kinds, is.kinds);
                break;
            case LineKind::OtherAddress: {
                if (gone) {
                    edits[std::size_t(line.property)].remove = true;
                    break;
                }
                editKinds(line.property, was.kinds, is.kinds);
                if (is.value == was.value)
                    break;
                const Property& p = properties[std::size_t(line.property)];
                const std::vector<AddressLine> parts = addressLineParts(components(p, from));
                QStringList before;
                for (const AddressLine& part : parts)
                    before << part.text;
                const QStringList after = addressPieces(is.value, before);
                // The lines that stayed at either end; those between changed.
                qsizetype head = 0;
                while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
                    ++head;
                qsizetype tail = 0;
                while (tail < before.size() - head && tail < after.size() - head
                       && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
                    ++tail;
                const qsizetype lost = before.size() - head - tail;
                const qsizetype gained = after.size() - head - tail;
                AddressEdit& address = addressOf(line.property);
                if (!parts.empty() && (gained == 0 || gained == lost)) {
                    for (qsizetype k = head; k < head + lost; ++k)
                        editAddressLine(address, parts[std::size_t(k)].component, parts[std::size_t(k)].streetLine,
                                        gained == 0 ? std::nullopt : std::optional<QString>(after.at(k)));
                } else {
                    // Lines added: the address as its lines, in their order.
                    address.changed = true;
                    address.street.clear();
                    for (const QString& part : after)
                        if (!part.trimmed().isEmpty())
                            address.street.emplace_back(part.trimmed());
                    for (const int k : {0, 1, 3, 4, 5, 6})
                        address.parts[k].clear();
                }
                break;
            }
            case LineKind::Company: {
                QStringList& parts = partsOf(line.property, 1);
                const bool companyName = kept.organization == line.property;
                if (gone) {
                    if (companyName) {
                        while (parts.size() > 1)
                            parts.removeLast();
                    } else {
                        edits[std::size_t(line.property)].remove = true;
                    }
                    break;
                }
                std::vector<int> shown;
                for (int k = 0; k < int(parts.size()); ++k)
                    if (!parts.at(k).trimmed().isEmpty())
                        shown.push_back(k);
                const QStringList after = is.value.split(QStringLiteral(", "));
                if (int(after.size()) == int(shown.size())) {
                    for (int k = 0; k < int(after.size()); ++k)
                        if (after.at(k) != parts.at(shown[std::size_t(k)]).trimmed())
                            parts[shown[std::size_t(k)]] = after.at(k);
                } else {
                    parts = QStringList{is.value};
                }
                break;
            }
            case LineKind::NamePart:
                partsOf(line.property, 5)[line.component] = gone ? QString() : is.value;
                break;
            case LineKind::WholeName:
                // A removed line leaves the name as the card has it.
                if (!gone)
                    (line.component == 0 ? wholeFname : wholeLname) = is.value;
                break;
            }
        }
        for (auto& [index, address] : addressEdits) {
            if (!address.changed)
                continue;
            QStringList street;
            for (const std::optional<QString>& line : address.street)
                if (line && !line->trimmed().isEmpty())
                    street << *line;
            address.parts[2] = street.join(QLatin1Char('\n'));
            bool empty = true;
            for (const QString& part : address.parts)
                empty = empty && part.trimmed().isEmpty();
            if (empty && properties[std::size_t(index)].labelParam.isEmpty())
                edits[std::size_t(index)].remove = true;
            else
                edits[std::size_t(index)].parts = address.parts;
        }
        for (const auto& [index, lines] : labelEdits) {
            QStringList text;
            for (const std::optional<QString>& line : lines)
                if (line && !line->trimmed().isEmpty())
                    text << *line;
            const Property& p = properties[std::size_t(index)];
            if (text.isEmpty()) {
                edits[std::size_t(index)].remove = true;
            } else if (p.kind == PropertyName::Adr) {
                // An address that was only a label: its lines are its street now.
                edits[std::size_t(index)].parts = QStringList{
                    QString(), QString(), text.join(QLatin1Char('\n')), QString(), QString(), QString(), QString()};
            } else {
                edits[std::size_t(index)].value = escapeText(text.join(QLatin1Char('\n')));
            }
        }
        if (reading.notes != kept.notes) {
            bool written = false;
            for (const int index : kept.noteProperties) {
                if (!written && !reading.notes.isEmpty())
                    edits[std::size_t(index)].value = escapeText(reading.notes);
                else
                    edits[std::size_t(index)].remove = true;
                written = true;
            }
            if (!written && !reading.notes.isEmpty())
                added.push_back({"NOTE", {}, escapeText(reading.notes)});
        }
    }

    // Names: a changed field is the new whole value; an unchanged one stands
    // for the whole value the card gives (or its edited line).
    const QString newFirst = contact.Fname != given.Fname ? contact.Fname : wholeFname;
    const QString newLast = contact.Lname != given.Lname ? contact.Lname : wholeLname;
    const bool firstChanged = newFirst != kept.wholeFname;
    const bool lastChanged = newLast != kept.wholeLname;
    bool nameMade = false;
    const bool company = kept.names == NameSource::Company && contact.Fname.isEmpty();
    if (firstChanged || lastChanged) {
        if (company) {
            // A company's card: its name is the last name.
            if (kept.organization >= 0)
                partsOf(kept.organization, 1)[0] = newLast;
            else if (kept.name >= 0 && kept.formattedName < 0)
                partsOf(kept.name, 5)[0] = newLast;
        } else {
            if (kept.names == NameSource::Company && kept.kind >= 0)
                edits[std::size_t(kept.kind)].remove = true; // a person's name now
            if (kept.name >= 0) {
                QStringList& parts = partsOf(kept.name, 5);
                if (lastChanged || kept.names != NameSource::N)
                    parts[0] = newLast;
                if (firstChanged || kept.names != NameSource::N)
                    parts[1] = newFirst;
            } else {
                added.push_back({"N", {}, structured({newLast, newFirst, QString(), QString(), QString()})});
                nameMade = true;
            }
        }
        if (kept.formattedName >= 0) {
            QString formatted = textValue(properties[std::size_t(kept.formattedName)], from);
            bool replaced = true;
            if (firstChanged && !replaceWords(formatted, kept.wholeFname, newFirst))
                replaced = false;
            if (lastChanged && replaced && !replaceWords(formatted, kept.wholeLname, newLast))
                replaced = false;
            if (replaced && !formatted.trimmed().isEmpty()) {
                edits[std::size_t(kept.formattedName)].value = escapeText(formatted);
            } else {
                const QStringList nameParts = kept.name >= 0 ? currentParts(kept.name) : QStringList();
                edits[std::size_t(kept.formattedName)].value = madeFormattedName(company, nameParts, newFirst, newLast);
            }
        }
    }

    // Phone, fax and e-mail: a changed field replaces its own property. A
    // field showing a value cut by an older import stands for that value.
    auto cutOf = [&](const QString& field, PropertyName kind, bool fax, int limit) {
        for (const Property& p : properties) {
            if (p.kind != kind || (kind == PropertyName::Tel && bool(p.types & TypeFax) != fax))
                continue;
            const QString whole = textValue(p, from).trimmed();
            if (whole.size() > limit && cutToLimit(whole, limit) == field)
                return true;
        }
        return false;
    };
    struct Field {
        const QString& now;
        const QString& was;
        int property;
        PropertyName kind;
        bool fax;
        int limit;
        QByteArrayView name;
        QByteArrayView params;
    };
    const Field fields[] = {
        {contact.Phone, given.Phone, kept.phone, PropertyName::Tel, false, PhoneLimit, "TEL", phoneParams(version)},
        {contact.Fax, given.Fax, kept.fax, PropertyName::Tel, true, FaxLimit, "TEL", faxParams(version)},
        {contact.Email, given.Email, kept.email, PropertyName::Email, false, EmailLimit, "EMAIL", emailParams(version)},
    };
    for (const Field& field : fields) {
        if (field.now == field.was || (!field.now.isEmpty() && cutOf(field.now, field.kind, field.fax, field.limit)))
            continue;
        if (field.property >= 0) {
            if (field.now.isEmpty())
                edits[std::size_t(field.property)].remove = true;
            else
                setValue(field.property, field.now);
        } else if (!field.now.isEmpty()) {
            added.push_back({field.name.toByteArray(), field.params.toByteArray(), escapeText(field.now)});
        }
    }

    // What the version needs and the card lacks, from the whole names.
    if (kept.formattedName < 0) {
        const QStringList nameParts = kept.name >= 0 ? currentParts(kept.name) : QStringList();
        added.insert(added.begin(), Added{"FN", {}, madeFormattedName(company, nameParts, newFirst, newLast)});
    }
    if (kept.name < 0 && !nameMade && version == VCardVersion::V30)
        added.insert(added.begin() + (kept.formattedName < 0 ? 1 : 0),
                     Added{"N", {}, madeName(kept, card, newFirst, newLast)});

    QByteArray out;
    out.reserve(keptCard.size() + 256);
    writeCard(out, card, version, &edits, uid, added);
    return out;
}

} // namespace ferncard::exchange
