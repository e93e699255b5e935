#include "exchange/propertyconversion.h"

#include "exchange/vcardwriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace ferncard::exchange {
namespace {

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

} // namespace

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

// Writes property `p` of a kept card of version `from` for a card of `to`:
// as it came when the versions agree and nothing changes, else converted.
void writeKept(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to, ParamChange change)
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
        writeProperty(out, p.group, name, params.text, escapeComponents(components(p, from)));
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

void writeChanged(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to, const ParamChange& change,
                  QByteArrayView value)
{
    const QByteArrayView name = convertedName(p, from, to);
    if (!name.isEmpty())
        writeProperty(out, p.group, name, convertParams(p, from, to, change, paramsBuffer()).text, value);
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

void writeLabelAsAddress(QByteArray& out, const Property& label, VCardVersion from)
{
    QByteArray params = convertParams(label, from, VCardVersion::V40, {}, paramsBuffer()).text;
    if (!params.isEmpty())
        params += ';';
    params += QByteArrayLiteral("LABEL=\"") + labelParameter(label, from) + '"';
    writeProperty(out, label.group, "ADR", params, ";;;;;;");
}

} // namespace ferncard::exchange
