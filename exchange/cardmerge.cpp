#include "exchange/cardmerge.h"

#include "contacts/textfold.h"
#include "exchange/cardmapping.h"
#include "exchange/propertyconversion.h"
#include "exchange/vcardparser.h"
#include "exchange/vcardwriter.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>

namespace ferncard::exchange {
namespace {

enum Field { Fname, Lname, Phone, Fax, Address, Email };

// The kinds of property that a merge puts in a chosen order.
enum class Kind { None, Phone, Fax, Email, Address, Note };

// One contact's card as it is now, parsed and mapped.
struct Side {
    QByteArray bytes;
    LanguageCode language = English;
    std::unique_ptr<VCardParser> parser; // the card's views point into what it holds
    ParsedCard card;
    CardMapping mapping;
};

// A property of the merged card: one of a side's, or one the merge makes.
struct Entry {
    int side = -1;
    int property = -1;
    QByteArray group;
    QByteArray name;  // made entries
    QByteArray value; // made entries, or a side's property with a new value
    bool newValue = false;
    bool dropPref = false;
    Kind kind = Kind::None;
    int pref = 0;
};

QByteArray upper(QByteArrayView bytes)
{
    return bytes.toByteArray().toUpper();
}

bool isAppleExtra(const Property& p)
{
    return p.kind == PropertyName::AbLabel || (p.name.size() > 4 && equalsUpper(p.name.first(4), "X-AB"));
}

// Apple writes its own labels as "_$!<Mobile>!$_"; others are free text.
QString cleanLabel(QString label)
{
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        label = label.mid(4, label.size() - 8);
    return label.trimmed();
}

// The label of a grouped property ("item1.X-ABLabel"), as the mapping reads it.
QString groupLabel(const ParsedCard& card, const Property& p)
{
    if (p.group.isEmpty())
        return {};
    for (const Property& other : card.properties)
        if (other.kind == PropertyName::AbLabel && other.group.compare(p.group, Qt::CaseInsensitive) == 0)
            return cleanLabel(textValue(other, card.version));
    return {};
}

// Which kind the mapping takes `p` for: as cardmapping.cpp tells phones from
// faxes and skips empty values.
Kind kindOf(const ParsedCard& card, const Property& p)
{
    switch (p.kind) {
    case PropertyName::Tel: {
        QString value = textValue(p, card.version).trimmed();
        if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            value = value.mid(4).trimmed();
        if (value.isEmpty())
            return Kind::None;
        const bool fax = (p.types & TypeFax) || groupLabel(card, p).contains(QLatin1String("fax"), Qt::CaseInsensitive);
        return fax ? Kind::Fax : Kind::Phone;
    }
    case PropertyName::Email: {
        QString value = textValue(p, card.version).trimmed();
        if (value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            value = value.mid(7).trimmed();
        return value.isEmpty() ? Kind::None : Kind::Email;
    }
    case PropertyName::Adr:
        return Kind::Address;
    case PropertyName::Note:
        return Kind::Note;
    default:
        return Kind::None;
    }
}

// Properties of the later contacts that give way to the first one's.
bool givesWay(const Property& p)
{
    switch (p.kind) {
    case PropertyName::Version:
    case PropertyName::Uid:
    case PropertyName::N:
    case PropertyName::FN:
    case PropertyName::Kind:
    case PropertyName::AbShowAs:
        return true;
    default:
        return equalsUpper(p.name, "REV") || equalsUpper(p.name, "PRODID");
    }
}

// `params` without PREF=, a bare PREF and "pref" among TYPE's values.
QByteArray withoutPref(QByteArrayView params)
{
    QList<QByteArray> kept;
    qsizetype start = 0;
    bool quoted = false;
    const auto take = [&](QByteArrayView param) {
        const qsizetype equals = param.indexOf('=');
        const QByteArrayView name = equals < 0 ? param : param.first(equals);
        if (equalsUpper(name.trimmed(), "PREF"))
            return;
        if (equals >= 0 && equalsUpper(name.trimmed(), "TYPE")) {
            QList<QByteArray> values;
            for (const QByteArray& value : param.sliced(equals + 1).toByteArray().split(','))
                if (!equalsUpper(QByteArrayView(value).trimmed(), "PREF"))
                    values << value;
            if (!values.isEmpty())
                kept << name.toByteArray() + '=' + values.join(',');
            return;
        }
        kept << param.toByteArray();
    };
    for (qsizetype i = 0; i <= params.size(); ++i) {
        if (i < params.size() && params[i] == '"')
            quoted = !quoted;
        if (i == params.size() || (params[i] == ';' && !quoted)) {
            if (i > start)
                take(params.sliced(start, i - start));
            start = i + 1;
        }
    }
    return kept.join(';');
}

QString joinedName(const QString& first, const QString& last)
{
    return QStringList{first.trimmed(), last.trimmed()}.join(QLatin1Char(' ')).trimmed();
}

// A component of N as its values (N's components are lists).
QStringList nameValues(const QString& component)
{
    QStringList values;
    for (const QString& value : component.split(QLatin1Char(',')))
        if (!value.trimmed().isEmpty())
            values << value.trimmed();
    return values;
}

QByteArray escapedName(const QStringList& parts)
{
    QByteArray value;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            value += ';';
        QList<QByteArray> values;
        for (const QString& part : parts.at(i).split(QLatin1Char(',')))
            values << escapeText(part);
        value += values.join(',');
    }
    return value;
}

class Merge
{
public:
    Merge(const std::vector<MergeContact>& contacts, const FieldChoices& choices, LanguageCode fallback)
        : m_choices(choices)
    {
        for (const MergeContact& contact : contacts)
            if (!contact.card.isEmpty() && m_version == VCardVersion::V21) {
                ParsedCard card;
                VCardParser parser(contact.card);
                if (parser.next(card) == VCardParser::Step::Card) {
                    m_version = card.version == VCardVersion::V40 ? VCardVersion::V40 : VCardVersion::V30;
                    m_language = contact.language == Spanish ? Spanish : English;
                }
            }
        if (m_version == VCardVersion::V21) { // no kept card
            m_version = VCardVersion::V30;
            m_language = fallback;
        }
        for (const MergeContact& contact : contacts) {
            auto side = std::make_unique<Side>();
            side->language = contact.card.isEmpty() ? m_language : LanguageCode(contact.language);
            side->bytes = writeVCard(contact.record, {}, m_version, contact.card, side->language);
            side->parser = std::make_unique<VCardParser>(side->bytes);
            side->parser->next(side->card);
            side->mapping = mapCard(side->card, side->language);
            m_sides.push_back(std::move(side));
        }
    }

    LanguageCode language() const { return m_language; }
    int added() const { return m_added; }
    VCardVersion version() const { return m_version; }

    // The first name and last name chosen, whole (not cut to their fields).
    QString chosenFirst() const { return m_sides[std::size_t(m_choices[Fname])]->mapping.wholeFname; }
    QString chosenLast() const { return m_sides[std::size_t(m_choices[Lname])]->mapping.wholeLname; }

    QByteArray joinedCard()
    {
        gather();
        addNicknames();
        joinNames();
        order();
        QByteArray out;
        out += m_version == VCardVersion::V40 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n" : "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        for (const int e : m_order)
            write(out, m_entries[std::size_t(e)]);
        out += "END:VCARD\r\n";
        return out;
    }

private:
    const Property& propertyOf(const Entry& entry) const
    {
        return m_sides[std::size_t(entry.side)]->card.properties[std::size_t(entry.property)];
    }

    static QByteArray keyOf(const Property& p) { return upper(p.name) + '\0' + p.value.trimmed().toByteArray(); }

    int addEntry(Entry entry)
    {
        if (entry.side != 0)
            ++m_added;
        m_entries.push_back(std::move(entry));
        m_order.push_back(int(m_entries.size()) - 1);
        return int(m_entries.size()) - 1;
    }

    // Every contact's properties, the first contact's as they are, each
    // later one's unless it gives way or is there already.
    void gather()
    {
        QHash<QByteArray, int> seen; // by name and value
        QSet<QByteArray> usedGroups; // upper case
        int made = 0;
        for (int s = 0; s < int(m_sides.size()); ++s) {
            const Side& side = *m_sides[std::size_t(s)];
            const std::vector<Property>& properties = side.card.properties;
            std::vector<int>& origin = m_origin.emplace_back(properties.size(), -1);
            QHash<QByteArray, QByteArray> renamed; // a group of this card, upper, to its name here
            QSet<QByteArray> groupsTaken;          // groups of this card with a property taken
            QHash<QByteArray, int> added;
            const auto groupName = [&](const Property& p) -> QByteArray {
                if (p.group.isEmpty() || s == 0)
                    return p.group.toByteArray();
                const QByteArray key = upper(p.group);
                const auto found = renamed.constFind(key);
                if (found != renamed.cend())
                    return *found;
                QByteArray name = p.group.toByteArray();
                while (usedGroups.contains(upper(name)))
                    name = "item-merged" + QByteArray::number(++made);
                renamed.insert(key, name);
                return name;
            };
            for (int i = 0; i < int(properties.size()); ++i) {
                const Property& p = properties[std::size_t(i)];
                if (p.kind == PropertyName::Version || p.kind == PropertyName::Uid)
                    continue;
                if (s > 0 && (givesWay(p) || (isAppleExtra(p) && !p.group.isEmpty())))
                    continue; // an Apple label goes with its group, below
                const QByteArray key = keyOf(p);
                if (s > 0) {
                    const auto there = seen.constFind(key);
                    if (there != seen.cend()) {
                        origin[std::size_t(i)] = *there;
                        continue;
                    }
                }
                Entry entry;
                entry.side = s;
                entry.property = i;
                entry.group = groupName(p);
                entry.kind = kindOf(side.card, p);
                entry.pref = p.pref;
                origin[std::size_t(i)] = addEntry(std::move(entry));
                if (!p.group.isEmpty())
                    groupsTaken.insert(upper(p.group));
                if (!added.contains(key))
                    added.insert(key, origin[std::size_t(i)]);
            }
            for (int i = 0; s > 0 && i < int(properties.size()); ++i) {
                const Property& p = properties[std::size_t(i)];
                if (!isAppleExtra(p) || p.group.isEmpty() || givesWay(p) || !groupsTaken.contains(upper(p.group)))
                    continue;
                Entry entry;
                entry.side = s;
                entry.property = i;
                entry.group = groupName(p);
                origin[std::size_t(i)] = addEntry(std::move(entry));
            }
            for (auto it = added.cbegin(); it != added.cend(); ++it)
                seen.insert(it.key(), it.value());
            for (const int e : m_order)
                if (!m_entries[std::size_t(e)].group.isEmpty())
                    usedGroups.insert(upper(m_entries[std::size_t(e)].group));
        }
    }

    // A contact's whole name that says more than the merged one (a word the
    // merged name lacks, other capitals and accents aside) is kept as a
    // nickname; "José Muñoz" says nothing more than "José Muñoz García".
    void addNicknames()
    {
        const auto words = [](const QString& text) {
            const QStringList list = foldedText(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return QSet<QString>(list.cbegin(), list.cend());
        };
        const QSet<QString> merged = words(joinedName(chosenFirst(), chosenLast()));
        QSet<QString> known;
        for (const Entry& entry : m_entries) {
            if (entry.side < 0 || propertyOf(entry).kind != PropertyName::Nickname)
                continue;
            const VCardVersion version = m_sides[std::size_t(entry.side)]->card.version;
            for (const QString& nickname : textValue(propertyOf(entry), version).split(QLatin1Char(',')))
                known.insert(foldedText(nickname.trimmed()));
        }
        for (const auto& side : m_sides) {
            const QString name = joinedName(side->mapping.wholeFname, side->mapping.wholeLname);
            const QString folded = foldedText(name);
            if (name.isEmpty() || words(name).subtract(merged).isEmpty() || known.contains(folded))
                continue;
            known.insert(folded);
            Entry entry;
            entry.name = "NICKNAME";
            entry.value = escapeText(name);
            entry.newValue = true;
            addEntry(std::move(entry));
        }
    }

    // The later contacts' middle names, prefixes and suffixes join the
    // first contact's N, unless it has them already.
    void joinNames()
    {
        const Side& first = *m_sides.front();
        if (first.mapping.name < 0)
            return;
        const int e = m_origin.front()[std::size_t(first.mapping.name)];
        if (e < 0)
            return;
        QStringList parts = components(first.card.properties[std::size_t(first.mapping.name)], first.card.version);
        while (parts.size() < 5)
            parts << QString();
        bool changed = false;
        for (std::size_t s = 1; s < m_sides.size(); ++s) {
            const Side& side = *m_sides[s];
            if (side.mapping.name < 0)
                continue;
            const QStringList other =
                components(side.card.properties[std::size_t(side.mapping.name)], side.card.version);
            for (const int part : {2, 3, 4}) {
                QStringList values = nameValues(parts.at(part));
                for (const QString& value : nameValues(other.value(part))) {
                    const bool there = std::any_of(values.cbegin(), values.cend(), [&](const QString& known) {
                        return sameIgnoringCaseAndAccents(known, value);
                    });
                    if (!there) {
                        values << value;
                        changed = true;
                    }
                }
                parts[part] = values.join(QLatin1Char(','));
            }
        }
        if (changed) {
            m_entries[std::size_t(e)].value = escapedName(parts);
            m_entries[std::size_t(e)].newValue = true;
            ++m_added;
        }
    }

    // The chosen phone, fax, e-mail and address first among their kind and
    // preferred over the rest; the chosen notes first among the notes.
    void order()
    {
        const auto entryOf = [&](int side, int property) {
            return property < 0 ? -1 : m_origin[std::size_t(side)][std::size_t(property)];
        };
        const Side& phone = *m_sides[std::size_t(m_choices[Phone])];
        const Side& fax = *m_sides[std::size_t(m_choices[Fax])];
        const Side& email = *m_sides[std::size_t(m_choices[Email])];
        const Side& box = *m_sides[std::size_t(m_choices[Address])];
        putFirst(Kind::Phone, entryOf(m_choices[Phone], phone.mapping.phone));
        putFirst(Kind::Fax, entryOf(m_choices[Fax], fax.mapping.fax));
        putFirst(Kind::Email, entryOf(m_choices[Email], email.mapping.email));
        for (const BoxLine& line : box.mapping.lines)
            if ((line.kind == LineKind::Address || line.kind == LineKind::AddressLabel)
                && box.card.properties[std::size_t(line.property)].kind == PropertyName::Adr) {
                putFirst(Kind::Address, entryOf(m_choices[Address], line.property));
                break;
            }
        std::vector<int> notes;
        for (const int property : box.mapping.noteProperties)
            if (const int e = entryOf(m_choices[Address], property); e >= 0)
                notes.push_back(e);
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            putFirst(Kind::Note, *it);
    }

    void putFirst(Kind kind, int chosen)
    {
        if (chosen < 0 || m_entries[std::size_t(chosen)].kind != kind)
            return;
        const auto isKind = [&](int e) { return m_entries[std::size_t(e)].kind == kind; };
        const auto first = std::find_if(m_order.begin(), m_order.end(), isKind);
        const auto at = std::find(m_order.begin(), m_order.end(), chosen);
        std::rotate(first, at, at + 1);
        // The mapping takes the most preferred of a kind, else the first: the
        // others' preferences go, so that every reader prefers the choice.
        for (const int e : m_order)
            if (e != chosen && m_entries[std::size_t(e)].kind == kind && m_entries[std::size_t(e)].pref > 0) {
                m_entries[std::size_t(e)].dropPref = true;
                m_entries[std::size_t(e)].pref = 0;
            }
    }

    void write(QByteArray& out, const Entry& entry) const
    {
        if (entry.side < 0) {
            writeProperty(out, {}, entry.name, {}, entry.value);
            return;
        }
        const Property& p = propertyOf(entry);
        const QByteArray params = entry.dropPref ? withoutPref(p.params) : p.params.toByteArray();
        writeProperty(out, entry.group, p.name, params, entry.newValue ? QByteArrayView(entry.value) : p.value);
    }

    FieldChoices m_choices;
    VCardVersion m_version = VCardVersion::V21; // none yet
    LanguageCode m_language = English;
    std::vector<std::unique_ptr<Side>> m_sides;
    std::vector<Entry> m_entries;
    std::vector<int> m_order;               // of the entries, as written
    std::vector<std::vector<int>> m_origin; // by side and property: its entry, or -1
    int m_added = 0;
};

} // namespace

const QString& fieldValue(const ContactRecord& record, int field)
{
    switch (field) {
    case Fname:
        return record.Fname;
    case Lname:
        return record.Lname;
    case Phone:
        return record.Phone;
    case Fax:
        return record.Fax;
    case Address:
        return record.Address;
    default:
        return record.Email;
    }
}

FieldChoices defaultChoices(const std::vector<ContactRecord>& records)
{
    FieldChoices choices{};
    for (int field = 0; field < 6; ++field) {
        int best = 0;
        for (int i = 1; i < int(records.size()); ++i)
            if (fieldValue(records[std::size_t(i)], field).trimmed().size()
                > fieldValue(records[std::size_t(best)], field).trimmed().size())
                best = i;
        choices[std::size_t(field)] = best;
    }
    return choices;
}

bool mayChoose(const std::vector<ContactRecord>& records, int field, int index)
{
    if (index < 0 || index >= int(records.size()))
        return false;
    if (!fieldValue(records[std::size_t(index)], field).trimmed().isEmpty())
        return true;
    return std::all_of(records.begin(), records.end(),
                       [&](const ContactRecord& record) { return fieldValue(record, field).trimmed().isEmpty(); });
}

MergedCard mergeCards(const std::vector<MergeContact>& contacts, const FieldChoices& choices, QByteArrayView uid,
                      LanguageCode fallback)
{
    MergedCard merged;
    if (contacts.empty())
        return merged;
    FieldChoices valid = choices;
    for (int& choice : valid)
        choice = std::clamp(choice, 0, int(contacts.size()) - 1);
    Merge merge(contacts, valid, fallback);
    merged.language = merge.language();
    const QByteArray joined = merge.joinedCard();
    merged.added = merge.added();

    // The chosen names become N's given and family names, with FN after
    // them, as an edit of the fields would make them.
    ParsedCard card;
    {
        VCardParser parser(joined);
        parser.next(card);
        ContactRecord named = mapCard(card, merged.language).record;
        named.Fname = merge.chosenFirst();
        named.Lname = merge.chosenLast();
        merged.card = writeVCard(named, uid, merge.version(), joined, merged.language);
    }
    VCardParser parser(merged.card);
    parser.next(card);
    merged.record = mapCard(card, merged.language).record;
    return merged;
}

QStringList addedLines(const QString& kept, const QString& merged)
{
    QHash<QString, int> there;
    for (const QString& line : kept.split(QLatin1Char('\n')))
        ++there[line];
    QStringList added;
    for (const QString& line : merged.split(QLatin1Char('\n'))) {
        int& count = there[line];
        if (count > 0)
            --count;
        else if (!line.trimmed().isEmpty())
            added << line;
    }
    return added;
}

} // namespace ferncard::exchange
