#include "exchange/vcardwriter.h"

#include "exchange/cardmapping.h"
#include "exchange/vcardparser.h"

#include <algorithm>

namespace ferncard::exchange {
namespace {

QByteArrayView versionText(VCardVersion version)
{
    return version == VCardVersion::V40 ? "4.0" : "3.0";
}

QByteArray formattedName(const ContactRecord& contact)
{
    if (contact.Fname.isEmpty() || contact.Lname.isEmpty())
        return escapeText(contact.Fname + contact.Lname);
    return escapeText(contact.Fname + QLatin1Char(' ') + contact.Lname);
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

QByteArray nameValue(const ContactRecord& contact, const QStringList& kept)
{
    QStringList parts{contact.Lname, contact.Fname, QString(), QString(), QString()};
    for (int i = 2; i < 5 && i < kept.size(); ++i)
        parts[i] = kept.at(i);
    return structured(parts);
}

void writeProperty(QByteArray& out, QByteArrayView group, QByteArrayView name, QByteArrayView params,
                   QByteArrayView value)
{
    // Written in place; only a line longer than a fold is copied out and
    // folded.
    const qsizetype start = out.size();
    if (!group.isEmpty()) {
        out += group;
        out += '.';
    }
    out += name;
    if (!params.isEmpty()) {
        out += ';';
        out += params;
    }
    out += ':';
    out += value;
    if (out.size() - start <= 75) {
        out += "\r\n";
        return;
    }
    const QByteArray line = out.sliced(start);
    out.truncate(start);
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

// The parameters of `p` for a card of `version`: encodings and charsets
// dropped (the value is rewritten as UTF-8 text), bare 2.1 types made TYPE=,
// VALUE=uri dropped when the value is no longer a URI. The image type of a
// binary value is returned through `imageType`.
QByteArray convertedParams(const Property& p, VCardVersion version, bool dropValue, QByteArray* imageType)
{
    QByteArray out;
    auto add = [&](QByteArrayView parameter) {
        if (!out.isEmpty())
            out += ';';
        out += parameter;
    };
    bool quoted = false;
    qsizetype start = 0;
    const QByteArrayView params = p.params;
    for (qsizetype i = 0; i <= params.size(); ++i) {
        if (i < params.size() && params[i] == '"')
            quoted = !quoted;
        if (i < params.size() && (params[i] != ';' || quoted))
            continue;
        const QByteArrayView parameter = params.sliced(start, i - start).trimmed();
        start = i + 1;
        if (parameter.isEmpty())
            continue;
        const qsizetype equals = parameter.indexOf('=');
        const QByteArrayView key = equals < 0 ? parameter : parameter.first(equals).trimmed();
        const QByteArrayView value = equals < 0 ? QByteArrayView() : parameter.sliced(equals + 1).trimmed();
        if (equals < 0) {
            if (equalsUpper(key, "QUOTED-PRINTABLE") || equalsUpper(key, "BASE64") || equalsUpper(key, "B")
                || equalsUpper(key, "8BIT") || equalsUpper(key, "7BIT"))
                continue;
            if (p.encoding == Encoding::Base64 && imageType && imageType->isEmpty()) {
                *imageType = key.toByteArray();
                if (version == VCardVersion::V40)
                    continue;
            }
            add(QByteArrayLiteral("TYPE=") + key.toByteArray());
            continue;
        }
        if (equalsUpper(key, "ENCODING") || equalsUpper(key, "CHARSET"))
            continue;
        if (equalsUpper(key, "VALUE") && dropValue)
            continue;
        if (equalsUpper(key, "TYPE") && p.encoding == Encoding::Base64 && imageType) {
            *imageType = value.toByteArray();
            if (version == VCardVersion::V40)
                continue;
        }
        add(parameter);
    }
    return out;
}

bool isStructured(PropertyName kind)
{
    return kind == PropertyName::N || kind == PropertyName::Adr || kind == PropertyName::Org;
}

// Writes a property of a kept card back as it came; when the card's version
// differs from the one written, its value and parameters are converted.
void writeKept(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to)
{
    const bool plain = p.encoding == Encoding::None && (p.charset == Charset::Unstated || p.charset == Charset::Utf8);
    // 3.0 and 4.0 escape values alike; only URIs that 3.0 lacks need a change.
    const bool sameSyntax = from == to || (from != VCardVersion::V21 && to != VCardVersion::V21);
    const bool uriFor30 =
        to == VCardVersion::V30 && from == VCardVersion::V40
        && (p.value.startsWith("data:") || (p.kind == PropertyName::Tel && p.value.startsWith("tel:")));
    if (plain && sameSyntax && !uriFor30) {
        // The line as it came: group, name, parameters and value lie together.
        const char* begin = p.group.isEmpty() ? p.name.data() : p.group.data();
        const QByteArrayView line(begin, p.value.data() + p.value.size() - begin);
        if (line.size() <= 75) {
            out += line;
            out += "\r\n";
        } else {
            appendFolded(out, line);
        }
        return;
    }
    if (p.encoding == Encoding::Base64) {
        QByteArray imageType;
        const QByteArray params = convertedParams(p, to, false, &imageType);
        QByteArray data = p.value.toByteArray();
        data.replace(' ', QByteArray()).replace('\t', QByteArray());
        if (to == VCardVersion::V40) {
            writeProperty(out, p.group, p.name, params,
                          QByteArrayLiteral("data:") + mediaType(imageType) + QByteArrayLiteral(";base64,") + data);
        } else {
            writeProperty(out, p.group, p.name, params.isEmpty() ? "ENCODING=b" : params + ";ENCODING=b", data);
        }
        return;
    }
    if (to == VCardVersion::V30 && p.value.startsWith("data:") && p.value.contains(";base64,")) {
        const qsizetype comma = p.value.indexOf(',');
        const QByteArrayView type = p.value.sliced(5, p.value.indexOf(';') - 5);
        const qsizetype slash = type.indexOf('/');
        QByteArray params = convertedParams(p, to, true, nullptr);
        if (!params.isEmpty())
            params += ';';
        params += QByteArrayLiteral("ENCODING=b;TYPE=") + type.sliced(slash + 1).toByteArray().toUpper();
        writeProperty(out, p.group, p.name, params, p.value.sliced(comma + 1));
        return;
    }
    const bool telUri = p.kind == PropertyName::Tel && p.value.startsWith("tel:") && to == VCardVersion::V30;
    const QByteArray params = convertedParams(p, to, telUri, nullptr);
    if (isStructured(p.kind)) {
        writeProperty(out, p.group, p.name, params, structured(components(p, from)));
    } else if (p.kind == PropertyName::Other && from != VCardVersion::V21 && plain) {
        writeProperty(out, p.group, p.name, params, p.value);
    } else {
        QString text = textValue(p, from);
        if (telUri)
            text = text.mid(4);
        writeProperty(out, p.group, p.name, params, escapeText(text));
    }
}

// A kept property with a new value, its group and parameters kept.
void writeReplaced(QByteArray& out, const Property& p, VCardVersion to, QByteArrayView value)
{
    writeProperty(out, p.group, p.name, convertedParams(p, to, true, nullptr), value);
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
    writeProperty(out, {}, "FN", {}, formattedName(contact));
    writeProperty(out, {}, "N", {}, nameValue(contact, {}));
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

bool contains(const std::vector<int>& indexes, int index)
{
    return std::find(indexes.begin(), indexes.end(), index) != indexes.end();
}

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
    if (!hasName || !hasFormattedName)
        return false;
    out += "BEGIN:VCARD\r\nVERSION:";
    out += versionText(version);
    out += "\r\n";
    bool uidSeen = false;
    for (const Property& p : card.properties) {
        if (p.kind == PropertyName::Version)
            continue;
        if (p.kind == PropertyName::Uid && !uidSeen) {
            uidSeen = true;
            const bool plain = p.encoding == Encoding::None && !p.value.contains('\\');
            const bool same = plain ? p.value.trimmed() == uid : textValue(p, card.version).trimmed().toUtf8() == uid;
            if (!uid.isEmpty() && !same) {
                writeReplaced(out, p, version, uid);
                continue;
            }
        }
        writeKept(out, p, card.version, version);
    }
    if (!uidSeen && !uid.isEmpty())
        writeProperty(out, {}, "UID", {}, uid);
    out += "END:VCARD\r\n";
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

    const bool namesChanged = contact.Fname != given.Fname || contact.Lname != given.Lname;
    const bool addressChanged = contact.Address != given.Address;
    bool keepAddresses = true;
    bool keepLabels = true;
    QString note;
    if (addressChanged) {
        const QString& text = contact.Address;
        const QString& addresses = kept.addressBlock;
        const QString& labels = kept.labelBlock;
        QString rest = text;
        keepAddresses = !addresses.isEmpty() && (text == addresses || text.startsWith(addresses + QLatin1Char('\n')));
        if (keepAddresses)
            rest = text.mid(std::min(text.size(), addresses.size() + 1));
        keepLabels = !labels.isEmpty() && (rest == labels || rest.endsWith(QLatin1Char('\n') + labels));
        note = keepLabels ? rest.left(std::max<qsizetype>(0, rest.size() - labels.size() - 1)) : rest;
        if (keepLabels && rest == labels)
            note.clear();
    }

    QByteArray out;
    out.reserve(keptCard.size() + 256);
    out += "BEGIN:VCARD\r\nVERSION:";
    out += versionText(version);
    out += "\r\n";
    bool noteWritten = false;
    const std::vector<Property>& properties = card.properties;
    for (int i = 0; i < int(properties.size()); ++i) {
        const Property& p = properties[std::size_t(i)];
        if (p.kind == PropertyName::Version)
            continue;
        if (i == kept.name) {
            if (namesChanged || !keepLabels)
                writeReplaced(out, p, version, nameValue(contact, keepLabels ? components(p, from) : QStringList()));
            else
                writeKept(out, p, from, version);
        } else if (i == kept.formattedName && namesChanged) {
            writeReplaced(out, p, version, formattedName(contact));
        } else if (i == kept.organization && namesChanged) {
            // A company card: its name is the last name.
            QStringList parts = components(p, from);
            if (contact.Fname.isEmpty() && !parts.isEmpty())
                parts[0] = contact.Lname;
            writeReplaced(out, p, version, structured(parts));
        } else if (i == kept.kind && namesChanged && !contact.Fname.isEmpty()) {
            continue; // a person's name now: the card is no longer a company's
        } else if (i == kept.phone && contact.Phone != given.Phone) {
            if (!contact.Phone.isEmpty())
                writeReplaced(out, p, version, escapeText(contact.Phone));
        } else if (i == kept.fax && contact.Fax != given.Fax) {
            if (!contact.Fax.isEmpty())
                writeReplaced(out, p, version, escapeText(contact.Fax));
        } else if (i == kept.email && contact.Email != given.Email) {
            if (!contact.Email.isEmpty())
                writeReplaced(out, p, version, escapeText(contact.Email));
        } else if (i == kept.uidProperty && !uid.isEmpty() && QByteArrayView(kept.uid) != uid) {
            writeReplaced(out, p, version, uid);
        } else if (addressChanged && contains(kept.noteProperties, i)) {
            if (!noteWritten && !note.isEmpty())
                writeReplaced(out, p, version, escapeText(note));
            noteWritten = true;
        } else if (addressChanged && !keepAddresses && contains(kept.addressProperties, i)) {
            continue;
        } else if (addressChanged && !keepLabels && contains(kept.labelProperties, i)) {
            continue;
        } else {
            writeKept(out, p, from, version);
        }
    }
    if (kept.uidProperty < 0 && !uid.isEmpty())
        writeProperty(out, {}, "UID", {}, uid);
    if (kept.formattedName < 0)
        writeProperty(out, {}, "FN", {}, formattedName(contact));
    if (kept.name < 0)
        writeProperty(out, {}, "N", {}, nameValue(contact, {}));
    if (kept.phone < 0 && !contact.Phone.isEmpty())
        writeProperty(out, {}, "TEL", phoneParams(version), escapeText(contact.Phone));
    if (kept.fax < 0 && !contact.Fax.isEmpty())
        writeProperty(out, {}, "TEL", faxParams(version), escapeText(contact.Fax));
    if (kept.email < 0 && !contact.Email.isEmpty())
        writeProperty(out, {}, "EMAIL", emailParams(version), escapeText(contact.Email));
    if (addressChanged && !noteWritten && !note.isEmpty())
        writeProperty(out, {}, "NOTE", {}, escapeText(note));
    out += "END:VCARD\r\n";
    return out;
}

} // namespace ferncard::exchange
