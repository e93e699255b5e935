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

} // namespace

QString joinBlocks(const QString& address, const QString& notes, const QString& labels)
{
    QString text = address;
    for (const QString* block : {&notes, &labels}) {
        if (block->isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += *block;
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
    QStringList notes;
    QStringList plainLabels; // 2.1/3.0 LABEL properties
    std::vector<int> labelProperties;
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
            QStringList lines = addressLines(components(p, version));
            if (lines.isEmpty() && !p.labelParam.isEmpty()) {
                Property label = p;
                label.value = p.labelParam;
                label.encoding = Encoding::None;
                lines = textValue(label, version).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            }
            if (!lines.isEmpty())
                addresses.push_back({lines.join(QLatin1Char('\n')), p.types, p.pref, labelOf(p), i});
            else
                m.addressProperties.push_back(i);
            break;
        }
        case PropertyName::Label:
            m.addressProperties.push_back(i);
            plainLabels << textValue(p, version).trimmed();
            break;
        case PropertyName::Note: {
            m.noteProperties.push_back(i);
            const QString note = textValue(p, version);
            if (!note.trimmed().isEmpty())
                notes << note;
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
    QStringList labels;
    if (!namesInN && !formatted.isEmpty() && !organization.isEmpty()
        && (formatted == organization || formatted == orgParts.join(QLatin1Char(' ')).trimmed()))
        company = true;
    if (company) {
        m.record.Lname = !organization.isEmpty() ? organization : !formatted.isEmpty() ? formatted : namePart(0);
    } else {
        m.kind = -1;
        if (namesInN) {
            m.record.Fname = namePart(1);
            m.record.Lname = namePart(0);
        } else if (!formatted.isEmpty()) {
            const qsizetype space = formatted.indexOf(QLatin1Char(' '));
            m.record.Fname = space < 0 ? formatted : formatted.left(space);
            m.record.Lname = space < 0 ? QString() : formatted.mid(space + 1).trimmed();
        }
    }
    if (namePart(3).trimmed().size())
        labels << labelledLine(ExchangeText::LabelNamePrefix, {}, namePart(3), code);
    if (namePart(2).trimmed().size())
        labels << labelledLine(ExchangeText::LabelMiddleName, {}, namePart(2), code);
    if (namePart(4).trimmed().size())
        labels << labelledLine(ExchangeText::LabelNameSuffix, {}, namePart(4), code);

    // Numbers and e-mail.
    const int phone = preferredCandidate(phones);
    const int fax = preferredCandidate(faxes);
    const int email = preferredCandidate(emails);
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

    // Values longer than their fields are kept whole as labelled lines.
    keepWholeValues(m.record, labels, code);

    for (int i = 0; i < int(phones.size()); ++i)
        if (i != phone) {
            const Candidate& n = phones[std::size_t(i)];
            labels << labelledLine(ExchangeText::LabelPhone, kindWords(n.types, n.label, code), n.value, code);
            labelProperties.push_back(n.index);
        }
    for (int i = 0; i < int(faxes.size()); ++i)
        if (i != fax) {
            const Candidate& n = faxes[std::size_t(i)];
            labels << labelledLine(ExchangeText::LabelFax, kindWords(n.types, n.label, code), n.value, code);
            labelProperties.push_back(n.index);
        }
    for (int i = 0; i < int(emails.size()); ++i)
        if (i != email) {
            const Candidate& n = emails[std::size_t(i)];
            labels << labelledLine(ExchangeText::LabelEmail, kindWords(n.types & ~TypeInternet, n.label, code), n.value,
                                   code);
            labelProperties.push_back(n.index);
        }
    for (int i = 0; i < int(addresses.size()); ++i) {
        const Candidate& a = addresses[std::size_t(i)];
        m.addressProperties.push_back(a.index);
        if (i == address)
            continue;
        QString line = a.value;
        line.replace(QLatin1Char('\n'), QStringLiteral(", "));
        labels << labelledLine(ExchangeText::LabelAddress, kindWords(a.types, a.label, code), line, code);
    }

    // The company, unless it became the last name.
    if (m.organization >= 0) {
        QStringList parts;
        for (const QString& part : orgParts)
            if (!part.trimmed().isEmpty())
                parts << part.trimmed();
        // A company card shows its name as the last name; its units, if
        // any, still get the labelled line.
        if (!parts.isEmpty() && !(company && parts.size() == 1))
            labels << labelledLine(ExchangeText::LabelCompany, {}, parts.join(QStringLiteral(", ")), code);
        if (!company) {
            labelProperties.push_back(m.organization);
            m.organization = -1;
        }
    }
    for (const Extra& extra : extras) {
        if (extra.value.trimmed().isEmpty())
            continue;
        labels << labelledLine(extra.label, {}, extra.value, code);
        labelProperties.push_back(extra.index);
    }

    if (address >= 0)
        m.addressBlock = addresses[std::size_t(address)].value;
    else if (!plainLabels.isEmpty())
        m.addressBlock = plainLabels.first();
    m.noteBlock = notes.join(QLatin1Char('\n'));
    m.labelBlock = labels.join(QLatin1Char('\n'));
    m.labelProperties = std::move(labelProperties);
    m.record.Address = joinBlocks(m.addressBlock, m.noteBlock, m.labelBlock);
    return m;
}

} // namespace ferncard::exchange
