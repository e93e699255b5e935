#include "exchange/cardmapping.h"

#include "exchange/notelines.h"

namespace ferncard::exchange {
namespace {

// Apple writes its own labels as "_$!<Mobile>!$_"; others are free text.
QString cleanLabel(QString label)
{
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")))
        label = label.mid(4, label.size() - 8);
    return label.trimmed();
}

QString stripScheme(QString value, const char* scheme)
{
    value = value.trimmed();
    if (value.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
        value = value.mid(qsizetype(qstrlen(scheme)));
    return value;
}

bool isBinary(const Property& property)
{
    return property.encoding == Encoding::Base64 || property.value.startsWith("data:");
}

// An address offered for the box: its lines, and whether they came from its
// LABEL parameter (an ADR without components) rather than its components.
struct AddressCandidate {
    std::vector<AddressLine> lines;
    QStringList labelLines;
};

} // namespace

QString joinLines(const std::vector<BoxLine>& lines)
{
    qsizetype size = 0;
    for (const BoxLine& line : lines)
        size += line.text.size() + 1;
    QString text;
    text.reserve(size);
    for (const BoxLine& line : lines) {
        if (&line != &lines.front())
            text += QLatin1Char('\n');
        text += line.text;
    }
    return text;
}

CardMapping mapCard(const ParsedCard& card, LanguageCode code)
{
    CardMapping m;
    const std::vector<Property>& properties = card.properties;
    const VCardVersion version = card.version;

    // Labels of grouped properties ("item1.X-ABLabel").
    std::vector<std::pair<QByteArrayView, QString>> groupLabels;
    for (const Property& property : properties)
        if (property.kind == PropertyName::AbLabel && !property.group.isEmpty())
            groupLabels.emplace_back(property.group, cleanLabel(textValue(property, version)));
    auto labelOf = [&](const Property& property) {
        if (!property.group.isEmpty())
            for (const auto& [group, label] : groupLabels)
                if (group.compare(property.group, Qt::CaseInsensitive) == 0)
                    return label;
        return QString();
    };

    QStringList nameParts;
    QString formatted;
    QStringList orgParts;
    bool company = false;
    std::vector<Candidate> phones;
    std::vector<Candidate> faxes;
    std::vector<Candidate> emails;
    std::vector<Candidate> addresses;
    std::vector<AddressCandidate> addressLinesOf; // beside `addresses`
    std::vector<BoxLine> noteLines;
    int plainLabel = -1; // the first 2.1/3.0 LABEL property, for a card without ADR
    struct Extra {
        ExchangeText label;
        QString value;
        int index;
    };
    std::vector<Extra> extras;

    for (int i = 0; i < int(properties.size()); ++i) {
        const Property& p = properties[std::size_t(i)];
        switch (p.kind) {
        case PropertyName::N:
            if (m.name < 0) {
                m.name = i;
                nameParts = components(p, version);
            }
            break;
        case PropertyName::FN:
            if (m.formattedName < 0) {
                m.formattedName = i;
                formatted = textValue(p, version).trimmed();
            }
            break;
        case PropertyName::Org:
            if (m.organization < 0) {
                m.organization = i;
                orgParts = components(p, version);
            }
            break;
        case PropertyName::Kind:
            if (equalsUpper(p.value.trimmed(), "ORG") || equalsUpper(p.value.trimmed(), "ORGANIZATION")) {
                company = true;
                m.kind = i;
            }
            break;
        case PropertyName::AbShowAs:
            if (equalsUpper(p.value.trimmed(), "COMPANY")) {
                company = true;
                m.kind = i;
            }
            break;
        case PropertyName::Tel: {
            QString value = textValue(p, version).trimmed();
            if (p.uriValue || value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                value = stripScheme(value, "tel:");
            if (value.isEmpty())
                break;
            const QString label = labelOf(p);
            const bool fax = (p.types & TypeFax) || label.contains(QLatin1String("fax"), Qt::CaseInsensitive);
            Candidate number{value, p.types, p.pref, label, i};
            if (fax)
                faxes.push_back(number);
            else
                phones.push_back(number);
            break;
        }
        case PropertyName::Email: {
            const QString value = stripScheme(textValue(p, version), "mailto:");
            if (!value.isEmpty())
                emails.push_back({value, p.types, p.pref, labelOf(p), i});
            break;
        }
        case PropertyName::Adr: {
            AddressCandidate lines;
            lines.lines = addressLineParts(components(p, version));
            if (lines.lines.empty() && !p.labelParam.isEmpty()) {
                Property label = p;
                label.value = p.labelParam;
                label.encoding = Encoding::None;
                lines.labelLines = textValue(label, version).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            }
            QStringList texts = lines.labelLines;
            for (const AddressLine& line : lines.lines)
                texts << line.text;
            if (!texts.isEmpty()) {
                addresses.push_back({texts.join(QLatin1Char('\n')), p.types, p.pref, labelOf(p), i});
                addressLinesOf.push_back(std::move(lines));
            }
            break;
        }
        case PropertyName::Label:
            if (plainLabel < 0)
                plainLabel = i;
            break;
        case PropertyName::Note: {
            m.noteProperties.push_back(i);
            const QString note = textValue(p, version);
            if (note.trimmed().isEmpty())
                break;
            for (const QString& line : note.split(QLatin1Char('\n')))
                noteLines.push_back({line, LineKind::Note, i});
            break;
        }
        case PropertyName::Title:
            extras.push_back({ExchangeText::LabelJobTitle, textValue(p, version), i});
            break;
        case PropertyName::Role:
            extras.push_back({ExchangeText::LabelRole, textValue(p, version), i});
            break;
        case PropertyName::Bday:
            extras.push_back({ExchangeText::LabelBirthday, textValue(p, version), i});
            break;
        case PropertyName::Anniversary:
            extras.push_back({ExchangeText::LabelAnniversary, textValue(p, version), i});
            break;
        case PropertyName::Url:
            extras.push_back({ExchangeText::LabelWebPage, textValue(p, version), i});
            break;
        case PropertyName::Impp:
            extras.push_back({ExchangeText::LabelChat, textValue(p, version), i});
            break;
        case PropertyName::Nickname:
            extras.push_back({ExchangeText::LabelNickname, textValue(p, version), i});
            break;
        case PropertyName::Photo:
            ++m.photos;
            break;
        case PropertyName::Logo:
        case PropertyName::Sound:
        case PropertyName::Key:
            if (isBinary(p))
                ++m.otherBinaries;
            break;
        case PropertyName::Uid:
            if (m.uidProperty < 0) {
                m.uidProperty = i;
                m.uid = textValue(p, version).trimmed().toUtf8();
            }
            break;
        default:
            break;
        }
    }

    // Names.
    auto namePart = [&](int i) { return i < nameParts.size() ? nameParts.at(i) : QString(); };
    const QString organization = orgParts.isEmpty() ? QString() : orgParts.first().trimmed();
    const bool namesInN = !namePart(0).trimmed().isEmpty() || !namePart(1).trimmed().isEmpty();
    std::vector<BoxLine> labels;
    auto labelled = [&](LineKind kind, ExchangeText label, const QString& kinds, const QString& value, int property,
                        int component = -1) {
        labels.push_back({labelledLine(label, kinds, value, code), kind, property, component, 0, label});
    };
    if (!namesInN && !formatted.isEmpty() && !organization.isEmpty()
        && (formatted == organization || formatted == orgParts.join(QLatin1Char(' ')).trimmed()))
        company = true;
    int lastNameProperty = m.name;
    int firstNameProperty = m.name;
    if (company) {
        m.names = NameSource::Company;
        m.record.Lname = !organization.isEmpty() ? organization : !formatted.isEmpty() ? formatted : namePart(0);
        lastNameProperty = !organization.isEmpty() ? m.organization : !formatted.isEmpty() ? m.formattedName : m.name;
    } else {
        m.kind = -1;
        if (namesInN) {
            m.names = NameSource::N;
            m.record.Fname = namePart(1);
            m.record.Lname = namePart(0);
        } else if (!formatted.isEmpty()) {
            m.names = NameSource::FormattedName;
            const qsizetype space = formatted.indexOf(QLatin1Char(' '));
            m.record.Fname = space < 0 ? formatted : formatted.left(space);
            m.record.Lname = space < 0 ? QString() : formatted.mid(space + 1).trimmed();
            firstNameProperty = lastNameProperty = m.formattedName;
        }
    }
    if (!company || m.organization != lastNameProperty)
        m.organization = -1;
    if (namePart(3).trimmed().size())
        labelled(LineKind::NamePart, ExchangeText::LabelNamePrefix, {}, namePart(3), m.name, 3);
    if (namePart(2).trimmed().size())
        labelled(LineKind::NamePart, ExchangeText::LabelMiddleName, {}, namePart(2), m.name, 2);
    if (namePart(4).trimmed().size())
        labelled(LineKind::NamePart, ExchangeText::LabelNameSuffix, {}, namePart(4), m.name, 4);

    // A name longer than its field is cut to fit and kept whole as a line.
    m.wholeFname = m.record.Fname;
    m.wholeLname = m.record.Lname;
    if (m.record.Fname.size() > FnameLimit) {
        labelled(LineKind::WholeName, ExchangeText::LabelFirstName, {}, m.record.Fname, firstNameProperty, 0);
        m.record.Fname = cutToLimit(m.record.Fname, FnameLimit);
    }
    if (m.record.Lname.size() > LnameLimit) {
        labelled(LineKind::WholeName, ExchangeText::LabelLastName, {}, m.record.Lname, lastNameProperty, 1);
        m.record.Lname = cutToLimit(m.record.Lname, LnameLimit);
    }

    // Numbers and e-mail: never cut, a value too long for its field is a line.
    const int phone = fittingCandidate(phones, PhoneLimit);
    const int fax = fittingCandidate(faxes, FaxLimit);
    const int email = fittingCandidate(emails, EmailLimit);
    const int address = preferredCandidate(addresses);
    if (phone >= 0) {
        m.phone = phones[std::size_t(phone)].index;
        m.record.Phone = phones[std::size_t(phone)].value;
    }
    if (fax >= 0) {
        m.fax = faxes[std::size_t(fax)].index;
        m.record.Fax = faxes[std::size_t(fax)].value;
    }
    if (email >= 0) {
        m.email = emails[std::size_t(email)].index;
        m.record.Email = emails[std::size_t(email)].value;
    }
    for (int i = 0; i < int(phones.size()); ++i)
        if (i != phone) {
            const Candidate& n = phones[std::size_t(i)];
            labelled(LineKind::Labelled, ExchangeText::LabelPhone, kindWords(n.types, n.label, code), n.value, n.index);
        }
    for (int i = 0; i < int(faxes.size()); ++i)
        if (i != fax) {
            const Candidate& n = faxes[std::size_t(i)];
            labelled(LineKind::Labelled, ExchangeText::LabelFax, kindWords(n.types, n.label, code), n.value, n.index);
        }
    for (int i = 0; i < int(emails.size()); ++i)
        if (i != email) {
            const Candidate& n = emails[std::size_t(i)];
            labelled(LineKind::Labelled, ExchangeText::LabelEmail, kindWords(n.types & ~TypeInternet, n.label, code),
                     n.value, n.index);
        }
    for (int i = 0; i < int(addresses.size()); ++i) {
        if (i == address)
            continue;
        const Candidate& a = addresses[std::size_t(i)];
        QString line = a.value;
        line.replace(QLatin1Char('\n'), QStringLiteral(", "));
        labelled(LineKind::OtherAddress, ExchangeText::LabelAddress, kindWords(a.types, a.label, code), line, a.index);
    }

    // The company, unless it became the last name.
    if (!orgParts.isEmpty()) {
        QStringList parts;
        for (const QString& part : orgParts)
            if (!part.trimmed().isEmpty())
                parts << part.trimmed();
        // A company card shows its name as the last name; its units, if
        // any, still get the labelled line.
        int org = -1;
        for (int i = 0; i < int(properties.size()) && org < 0; ++i)
            if (properties[std::size_t(i)].kind == PropertyName::Org)
                org = i;
        if (!parts.isEmpty() && !(company && parts.size() == 1))
            labelled(LineKind::Company, ExchangeText::LabelCompany, {}, parts.join(QStringLiteral(", ")), org);
    }
    for (const Extra& extra : extras)
        if (!extra.value.trimmed().isEmpty())
            labelled(LineKind::Labelled, extra.label, {}, extra.value, extra.index);

    // The box: the address, the notes, the labelled lines.
    if (address >= 0) {
        const int index = addresses[std::size_t(address)].index;
        const AddressCandidate& lines = addressLinesOf[std::size_t(address)];
        for (const AddressLine& line : lines.lines)
            m.lines.push_back({line.text, LineKind::Address, index, line.component, line.streetLine});
        for (int i = 0; i < int(lines.labelLines.size()); ++i)
            m.lines.push_back({lines.labelLines.at(i), LineKind::AddressLabel, index, -1, i});
    } else if (plainLabel >= 0) {
        const QStringList lines =
            textValue(properties[std::size_t(plainLabel)], version).trimmed().split(QLatin1Char('\n'));
        for (int i = 0; i < int(lines.size()); ++i)
            m.lines.push_back({lines.at(i), LineKind::AddressLabel, plainLabel, -1, i});
    }
    QStringList notes;
    for (const BoxLine& line : noteLines)
        notes << line.text;
    m.notes = notes.join(QLatin1Char('\n'));
    m.lines.insert(m.lines.end(), std::make_move_iterator(noteLines.begin()), std::make_move_iterator(noteLines.end()));
    m.lines.insert(m.lines.end(), std::make_move_iterator(labels.begin()), std::make_move_iterator(labels.end()));
    m.record.Address = joinLines(m.lines);
    return m;
}

} // namespace ferncard::exchange
