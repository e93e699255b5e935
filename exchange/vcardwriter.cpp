#include "exchange/vcardwriter.h"

#include "exchange/boxreading.h"
#include "exchange/cardmapping.h"
#include "exchange/notelines.h"
#include "exchange/propertyconversion.h"
#include "exchange/vcardparser.h"

#include <map>
#include <optional>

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
            const bool same = plain ? p.value.trimmed() == uid : textValue(p, from).trimmed().toUtf8() == uid;
            if (!uid.isEmpty() && !same) {
                ParamChange change;
                change.dropValue = true;
                writeChanged(out, p, from, to, change, uid);
                continue;
            }
        }
        if (p.kind == PropertyName::Label && to == VCardVersion::V40 && from != VCardVersion::V40) {
            if (!addressOf.empty() && addressOf[std::size_t(i)] >= 0)
                continue;                      // written with its address
            writeLabelAsAddress(out, p, from); // a label without an address
            continue;
        }
        ParamChange change = edit ? edit->params : ParamChange();
        if (p.kind == PropertyName::Adr && to == VCardVersion::V40 && from != VCardVersion::V40 && !labelOf.empty()
            && labelOf[std::size_t(i)] >= 0 && !gone[std::size_t(labelOf[std::size_t(i)])])
            change.addLabel = labelParameter(properties[std::size_t(labelOf[std::size_t(i)])], from);
        if (edit && (edit->parts || edit->value)) {
            change.dropLabel = change.dropLabel || edit->parts.has_value();
            writeChanged(out, p, from, to, change, edit->parts ? escapeComponents(*edit->parts) : *edit->value);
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
    writeProperty(out, {}, "N", {}, escapeComponents({contact.Lname, contact.Fname, QString(), QString(), QString()}));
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

// N for a card that lacks one, from the whole names the card gives, never
// from values cut to a field; empty for a company's card (its name is ORG's)
// and for one whose FN is only an e-mail address.
QByteArray madeName(const CardMapping& mapping, const ParsedCard& card, const QString& first, const QString& last)
{
    if (mapping.names == NameSource::Company)
        return ";;;;";
    if (mapping.names == NameSource::FormattedName && mapping.formattedName >= 0
        && looksLikeEmail(textValue(card.properties[std::size_t(mapping.formattedName)], card.version)))
        return ";;;;";
    return escapeComponents({last, first, QString(), QString(), QString()});
}

// FN for a card that lacks one: the company's name, or N's parts in reading
// order with the whole first and last names.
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

// A kept card and what a contact's fields and Address & Notes change in it,
// property by property.
class CardEdit
{
public:
    CardEdit(const ParsedCard& card, LanguageCode language)
        : m_card(card)
        , m_properties(card.properties)
        , m_from(card.version)
        , m_language(language)
        , m_kept(mapCard(card, language))
        , m_edits(card.properties.size())
        , m_wholeFname(m_kept.wholeFname)
        , m_wholeLname(m_kept.wholeLname)
    {
    }

    // The six fields as the card gives them.
    const ContactRecord& given() const { return m_kept.record; }

    // Reads `box` back against the lines the card gave it: an unchanged line
    // leaves its property alone, a changed one changes its own property, a
    // removed one removes it or empties its component, the rest is the NOTE.
    void readAddressAndNotes(const QString& box)
    {
        const BoxReading reading = readBox(m_kept.lines, box, m_language);
        for (std::size_t l = 0; l < m_kept.lines.size(); ++l)
            if (reading.lines[l].state != LineEdit::State::Kept && m_kept.lines[l].kind != LineKind::Note)
                editLine(m_kept.lines[l], reading.lines[l]);
        finishAddresses();
        if (reading.notes != m_kept.notes) {
            bool written = false;
            for (const int index : m_kept.noteProperties) {
                if (!written && !reading.notes.isEmpty())
                    m_edits[std::size_t(index)].value = escapeText(reading.notes);
                else
                    m_edits[std::size_t(index)].remove = true;
                written = true;
            }
            if (!written && !reading.notes.isEmpty())
                m_added.push_back({"NOTE", {}, escapeText(reading.notes)});
        }
    }

    // Names: a changed field is the new whole value; an unchanged one stands
    // for the whole value the card gives (or its edited line). The first name
    // is N's given name, the last name its family name (or a company's name),
    // and FN follows from the whole values.
    void applyNames(const ContactRecord& contact)
    {
        m_first = contact.Fname != given().Fname ? contact.Fname : m_wholeFname;
        m_last = contact.Lname != given().Lname ? contact.Lname : m_wholeLname;
        m_company = m_kept.names == NameSource::Company && contact.Fname.isEmpty();
        const bool firstChanged = m_first != m_kept.wholeFname;
        const bool lastChanged = m_last != m_kept.wholeLname;
        if (!firstChanged && !lastChanged)
            return;
        if (m_company) {
            if (m_kept.organization >= 0)
                partsOf(m_kept.organization, 1)[0] = m_last;
            else if (m_kept.name >= 0 && m_kept.formattedName < 0)
                partsOf(m_kept.name, 5)[0] = m_last;
        } else {
            if (m_kept.names == NameSource::Company && m_kept.kind >= 0)
                m_edits[std::size_t(m_kept.kind)].remove = true; // a person's name now
            if (m_kept.name >= 0) {
                QStringList& parts = partsOf(m_kept.name, 5);
                if (lastChanged || m_kept.names != NameSource::N)
                    parts[0] = m_last;
                if (firstChanged || m_kept.names != NameSource::N)
                    parts[1] = m_first;
            } else {
                m_added.push_back({"N", {}, escapeComponents({m_last, m_first, QString(), QString(), QString()})});
                m_nameMade = true;
            }
        }
        if (m_kept.formattedName >= 0) {
            QString formatted = textValue(m_properties[std::size_t(m_kept.formattedName)], m_from);
            const bool replaced = (!firstChanged || replaceWords(formatted, m_kept.wholeFname, m_first))
                                  && (!lastChanged || replaceWords(formatted, m_kept.wholeLname, m_last));
            m_edits[std::size_t(m_kept.formattedName)].value =
                replaced && !formatted.trimmed().isEmpty() ? escapeText(formatted) : madeFormattedName();
        }
    }

    // Phone, fax and e-mail: a changed field replaces its own property, or
    // adds one. A field showing a value an older import cut stands for it.
    void applyNumbers(const ContactRecord& contact, VCardVersion version)
    {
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
            {contact.Phone, given().Phone, m_kept.phone, PropertyName::Tel, false, PhoneLimit, "TEL",
             phoneParams(version)},
            {contact.Fax, given().Fax, m_kept.fax, PropertyName::Tel, true, FaxLimit, "TEL", faxParams(version)},
            {contact.Email, given().Email, m_kept.email, PropertyName::Email, false, EmailLimit, "EMAIL",
             emailParams(version)},
        };
        for (const Field& field : fields) {
            if (field.now == field.was
                || (!field.now.isEmpty() && isCut(field.now, field.kind, field.fax, field.limit)))
                continue;
            if (field.property >= 0) {
                if (field.now.isEmpty())
                    m_edits[std::size_t(field.property)].remove = true;
                else
                    setValue(field.property, field.now);
            } else if (!field.now.isEmpty()) {
                m_added.push_back({field.name.toByteArray(), field.params.toByteArray(), escapeText(field.now)});
            }
        }
    }

    // FN, and for 3.0 N, when the card lacks them, from the whole names.
    void addWhatTheVersionNeeds(VCardVersion version)
    {
        if (m_kept.formattedName < 0)
            m_added.insert(m_added.begin(), Added{"FN", {}, madeFormattedName()});
        if (m_kept.name < 0 && !m_nameMade && version == VCardVersion::V30)
            m_added.insert(m_added.begin() + (m_kept.formattedName < 0 ? 1 : 0),
                           Added{"N", {}, madeName(m_kept, m_card, m_first, m_last)});
    }

    void write(QByteArray& out, VCardVersion version, QByteArrayView uid) const
    {
        writeCard(out, m_card, version, &m_edits, uid, m_added);
    }

private:
    QStringList& partsOf(int i, int size)
    {
        Edit& edit = m_edits[std::size_t(i)];
        if (!edit.parts)
            edit.parts = components(m_properties[std::size_t(i)], m_from);
        while (edit.parts->size() < size)
            edit.parts->append(QString());
        return *edit.parts;
    }

    QByteArray madeFormattedName() const
    {
        const Edit& name = m_kept.name >= 0 ? m_edits[std::size_t(m_kept.name)] : Edit();
        const QStringList parts = m_kept.name < 0 ? QStringList()
                                  : name.parts    ? *name.parts
                                                  : components(m_properties[std::size_t(m_kept.name)], m_from);
        return exchange::madeFormattedName(m_company, parts, m_first, m_last);
    }

    void setValue(int i, const QString& value)
    {
        Edit& edit = m_edits[std::size_t(i)];
        switch (m_properties[std::size_t(i)].kind) {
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
    }

    // Whether `field` is the whole value of a property of `kind` cut to
    // `limit`, as an older import cut numbers and e-mails.
    bool isCut(const QString& field, PropertyName kind, bool fax, int limit) const
    {
        for (const Property& p : m_properties) {
            if (p.kind != kind || (kind == PropertyName::Tel && bool(p.types & TypeFax) != fax))
                continue;
            const QString whole = textValue(p, m_from).trimmed();
            if (whole.size() > limit && cutToLimit(whole, limit) == field)
                return true;
        }
        return false;
    }

    AddressEdit& addressOf(int i)
    {
        const auto found = m_addresses.find(i);
        if (found != m_addresses.end())
            return found->second;
        AddressEdit& edit = m_addresses[i];
        edit.parts = components(m_properties[std::size_t(i)], m_from);
        while (edit.parts.size() < 7)
            edit.parts.append(QString());
        for (const QString& line : streetLines(edit.parts.at(2)))
            edit.street.emplace_back(line);
        return edit;
    }

    // The lines of an address given only as text: a LABEL property's, or an
    // ADR's LABEL= parameter's.
    std::vector<std::optional<QString>>& labelLinesOf(int i)
    {
        const auto found = m_labels.find(i);
        if (found != m_labels.end())
            return found->second;
        const Property& p = m_properties[std::size_t(i)];
        std::vector<std::optional<QString>>& lines = m_labels[i];
        if (p.kind == PropertyName::Adr) {
            Property label = p;
            label.value = p.labelParam;
            label.encoding = Encoding::None;
            for (const QString& line : textValue(label, m_from).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                lines.emplace_back(line);
        } else {
            for (const QString& line : textValue(p, m_from).trimmed().split(QLatin1Char('\n')))
                lines.emplace_back(line);
        }
        return lines;
    }

    // An address line changed (`text`) or removed (nothing).
    static void editAddressLine(AddressEdit& address, int component, int streetLine, const std::optional<QString>& text)
    {
        address.changed = true;
        if (component == 2) {
            if (streetLine >= 0 && streetLine < int(address.street.size()))
                address.street[std::size_t(streetLine)] = text;
        } else if (component < 0) {
            if (text) {
                splitTown(*text, address.parts[5], address.parts[3]);
            } else {
                address.parts[5].clear();
                address.parts[3].clear();
            }
        } else {
            address.parts[component] = text.value_or(QString());
        }
    }

    // A labelled line's kinds changed: the exporter's own label if the
    // property has one, else TYPE when every word is a kind the program
    // writes; words of the user's own leave the card's types as they are.
    void editKinds(int i, const QString& was, const QString& now)
    {
        if (now.isEmpty() || now == was)
            return;
        const Property& p = m_properties[std::size_t(i)];
        if (!p.group.isEmpty())
            for (int k = 0; k < int(m_properties.size()); ++k) {
                const Property& label = m_properties[std::size_t(k)];
                if (label.kind == PropertyName::AbLabel && label.group.compare(p.group, Qt::CaseInsensitive) == 0) {
                    m_edits[std::size_t(k)].value = escapeText(now);
                    return;
                }
            }
        std::uint32_t flags = 0;
        if (!kindFlags(now, m_language, flags))
            return;
        Edit& edit = m_edits[std::size_t(i)];
        edit.params.setTypes = true;
        edit.params.types = flags | (p.types & (TypeFax | TypeVoice | TypeInternet));
    }

    // "Address (kinds): a, b, c" changed: the lines that stayed at either end
    // are kept, those between change their components; with lines added the
    // address becomes its lines, in their order.
    void editLabelledAddress(int i, const QString& value)
    {
        const std::vector<AddressLine> parts = addressLineParts(components(m_properties[std::size_t(i)], m_from));
        QStringList before;
        for (const AddressLine& part : parts)
            before << part.text;
        const QStringList after = addressPieces(value, before);
        qsizetype head = 0;
        while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
            ++head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < after.size() - head
               && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
            ++tail;
        const qsizetype lost = before.size() - head - tail;
        const qsizetype gained = after.size() - head - tail;
        AddressEdit& address = addressOf(i);
        if (!parts.empty() && (gained == 0 || gained == lost)) {
            for (qsizetype k = head; k < head + lost; ++k)
                editAddressLine(address, parts[std::size_t(k)].component, parts[std::size_t(k)].streetLine,
                                gained == 0 ? std::nullopt : std::optional<QString>(after.at(k)));
            return;
        }
        address.changed = true;
        address.street.clear();
        for (const QString& part : after)
            if (!part.trimmed().isEmpty())
                address.street.emplace_back(part.trimmed());
        for (const int k : {0, 1, 3, 4, 5, 6})
            address.parts[k].clear();
    }

    // "Company: a, b" changed or removed: the components it shows, one for
    // one when they still number the same, else the whole text as one.
    void editCompany(int i, const std::optional<QString>& value)
    {
        QStringList& parts = partsOf(i, 1);
        if (!value) {
            if (m_kept.organization == i) { // a company's card keeps its name
                while (parts.size() > 1)
                    parts.removeLast();
            } else {
                m_edits[std::size_t(i)].remove = true;
            }
            return;
        }
        std::vector<int> shown;
        for (int k = 0; k < int(parts.size()); ++k)
            if (!parts.at(k).trimmed().isEmpty())
                shown.push_back(k);
        const QStringList after = value->split(QStringLiteral(", "));
        if (after.size() != qsizetype(shown.size())) {
            parts = QStringList{*value};
            return;
        }
        for (int k = 0; k < int(after.size()); ++k)
            if (after.at(k) != parts.at(shown[std::size_t(k)]).trimmed())
                parts[shown[std::size_t(k)]] = after.at(k);
    }

    void editLine(const BoxLine& line, const LineEdit& now)
    {
        const bool gone = now.state == LineEdit::State::Removed;
        const std::optional<QString> text = gone ? std::nullopt : std::optional<QString>(now.text);
        LabelledText was;
        LabelledText is;
        if (line.kind != LineKind::Address && line.kind != LineKind::AddressLabel) {
            readLabelledLine(line.text, m_language, was);
            if (!gone)
                readLabelledLine(now.text, m_language, is);
        }
        switch (line.kind) {
        case LineKind::Note:
            break;
        case LineKind::Address:
            editAddressLine(addressOf(line.property), line.component, line.part, text);
            break;
        case LineKind::AddressLabel: {
            std::vector<std::optional<QString>>& lines = labelLinesOf(line.property);
            if (line.part < int(lines.size()))
                lines[std::size_t(line.part)] = text;
            break;
        }
        case LineKind::Labelled:
        case LineKind::OtherAddress:
            if (gone) {
                m_edits[std::size_t(line.property)].remove = true;
                break;
            }
            editKinds(line.property, was.kinds, is.kinds);
            if (is.value != was.value) {
                if (line.kind == LineKind::Labelled)
                    setValue(line.property, is.value);
                else
                    editLabelledAddress(line.property, is.value);
            }
            break;
        case LineKind::Company:
            editCompany(line.property, gone ? std::nullopt : std::optional<QString>(is.value));
            break;
        case LineKind::NamePart:
            partsOf(line.property, 5)[line.component] = gone ? QString() : is.value;
            break;
        case LineKind::WholeName:
            // A removed line leaves the name as the card has it.
            if (!gone)
                (line.component == 0 ? m_wholeFname : m_wholeLname) = is.value;
            break;
        }
    }

    // The edited addresses as components (an address whose every line went
    // is removed), and the edited labels as their text.
    void finishAddresses()
    {
        for (auto& [index, address] : m_addresses) {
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
            if (empty && m_properties[std::size_t(index)].labelParam.isEmpty())
                m_edits[std::size_t(index)].remove = true;
            else
                m_edits[std::size_t(index)].parts = address.parts;
        }
        for (const auto& [index, lines] : m_labels) {
            QStringList text;
            for (const std::optional<QString>& line : lines)
                if (line && !line->trimmed().isEmpty())
                    text << *line;
            Edit& edit = m_edits[std::size_t(index)];
            if (text.isEmpty())
                edit.remove = true;
            else if (m_properties[std::size_t(index)].kind == PropertyName::Adr) // its lines are its street now
                edit.parts = QStringList{QString(), QString(), text.join(QLatin1Char('\n')), QString(), QString(),
                                         QString(), QString()};
            else
                edit.value = escapeText(text.join(QLatin1Char('\n')));
        }
    }

    const ParsedCard& m_card;
    const std::vector<Property>& m_properties;
    VCardVersion m_from;
    LanguageCode m_language;
    CardMapping m_kept;
    std::vector<Edit> m_edits; // one for each property
    std::vector<Added> m_added;
    std::map<int, AddressEdit> m_addresses;
    std::map<int, std::vector<std::optional<QString>>> m_labels;
    QString m_wholeFname; // the whole names, as their lines in the box now read
    QString m_wholeLname;
    QString m_first; // the names written
    QString m_last;
    bool m_company = false;
    bool m_nameMade = false;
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

QByteArray escapeComponents(const QStringList& parts)
{
    QByteArray value;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            value += ';';
        value += escapeText(parts.at(i));
    }
    return value;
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
    CardEdit edit(card, keptLanguage);
    if (contact.Address != edit.given().Address)
        edit.readAddressAndNotes(contact.Address);
    edit.applyNames(contact);
    edit.applyNumbers(contact, version);
    edit.addWhatTheVersionNeeds(version);
    QByteArray out;
    out.reserve(keptCard.size() + 256);
    edit.write(out, version, uid);
    return out;
}

} // namespace ferncard::exchange
