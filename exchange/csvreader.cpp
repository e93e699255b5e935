#include "exchange/csvreader.h"

#include "exchange/cardmapping.h"
#include "exchange/notelines.h"
#include "exchange/textdecoding.h"
#include "exchange/vcardparser.h"
#include "exchange/vcardwriter.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace ferncard::exchange {
namespace {

enum class Role {
    Other,
    First,
    Middle,
    Last,
    Prefix,
    Suffix,
    Display,
    Nickname,
    Notes,
    Company,
    Department,
    JobTitle,
    Birthday,
    BirthPart, // Thunderbird's "Birth Year", "Birth Month", "Birth Day"
    Anniversary,
    WebPage,
    Phone,
    Fax,
    Email,
    AddressPart,
    PairValue,     // "Phone 1 - Value" and the like (Google)
    PairLabel,     // "Phone 1 - Label" (current) or "Phone 1 - Type" (older)
    PairFormatted, // "Address 1 - Formatted"
};

enum class PairItem { Phone, Email, Address, WebPage, Other };

// Address parts in vCard order.
enum AddressPart { PoBox, Extended, Street, Locality, Region, PostalCode, Country };

struct Column {
    Role role = Role::Other;
    QString header;
    std::uint32_t types = 0;
    bool preferred = false;
    int part = Street; // an address part; for BirthPart 0 year, 1 month, 2 day
    QString group;     // which address a part belongs to; which pair a Google column belongs to
    PairItem item = PairItem::Other;
    QString itemName;      // the Google item's own name ("Website")
    bool dayFirst = false; // dates under this header are written day first (Spanish Outlook)
};

bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

std::uint32_t kindsOf(const QString& text, bool* preferred)
{
    std::uint32_t types = 0;
    if (containsAny(text, {"home", "particular", "casa", "domicilio", "residencia", "personal"}))
        types |= TypeHome;
    if (containsAny(text, {"business", "work", "trabajo", "oficina", "empresa", "organización", "organizacion"}))
        types |= TypeWork;
    if (containsAny(text, {"mobile", "cell", "móvil", "movil", "celular"}))
        types |= TypeCell;
    if (containsAny(text, {"pager", "localizador", "buscapersonas"}))
        types |= TypePager;
    if (containsAny(text, {"car ", "car phone", "automóvil", "coche"}))
        types |= TypeCar;
    if (containsAny(text, {"other", "otro", "otra"}))
        types |= TypeOther;
    if (containsAny(text, {"primary", "principal", "main"})) {
        types |= TypeMain;
        if (preferred)
            *preferred = true;
    }
    return types;
}

Column classify(const QString& header)
{
    Column column;
    column.header = header.trimmed();
    const QString h = column.header.toLower();
    struct Exact {
        const char* name;
        Role role;
    };
    // English, Google, Thunderbird and Outlook headers, and Outlook's in Spanish.
    static constexpr Exact Exacts[] = {
        {"first name", Role::First},
        {"given name", Role::First},
        {"nombre", Role::First},
        {"middle name", Role::Middle},
        {"additional name", Role::Middle},
        {"segundo nombre", Role::Middle},
        {"last name", Role::Last},
        {"family name", Role::Last},
        {"apellidos", Role::Last},
        {"apellido", Role::Last},
        {"title", Role::Prefix},
        {"name prefix", Role::Prefix},
        {"tratamiento", Role::Prefix},
        {"título", Role::Prefix},
        {"suffix", Role::Suffix},
        {"name suffix", Role::Suffix},
        {"sufijo", Role::Suffix},
        {"name", Role::Display},
        {"display name", Role::Display},
        {"full name", Role::Display},
        {"nombre para mostrar", Role::Display},
        {"nombre completo", Role::Display},
        {"nickname", Role::Nickname},
        {"apodo", Role::Nickname},
        {"sobrenombre", Role::Nickname},
        {"notes", Role::Notes},
        {"note", Role::Notes},
        {"notas", Role::Notes},
        {"company", Role::Company},
        {"organization", Role::Company},
        {"organization name", Role::Company},
        {"organisation", Role::Company},
        {"organización", Role::Company},
        {"organizacion", Role::Company},
        {"compañía", Role::Company},
        {"compania", Role::Company},
        {"empresa", Role::Company},
        {"department", Role::Department},
        {"departamento", Role::Department},
        {"job title", Role::JobTitle},
        {"puesto", Role::JobTitle},
        {"cargo", Role::JobTitle},
        {"birthday", Role::Birthday},
        {"cumpleaños", Role::Birthday},
        {"anniversary", Role::Anniversary},
        {"aniversario", Role::Anniversary},
        {"web page", Role::WebPage},
        {"web page 1", Role::WebPage},
        {"web page 2", Role::WebPage},
        {"personal web page", Role::WebPage},
        {"website", Role::WebPage},
        {"página web", Role::WebPage},
        {"sitio web", Role::WebPage},
        {"particular", Role::Phone}, // Spanish Outlook's home phone
    };
    for (const Exact& exact : Exacts)
        if (h == QString::fromUtf8(exact.name)) {
            column.role = exact.role;
            if (exact.role == Role::Phone)
                column.types = TypeHome;
            column.dayFirst = h == QStringLiteral("cumpleaños") || h == QStringLiteral("aniversario");
            return column;
        }
    struct BirthPart {
        const char* name;
        int part;
    };
    static constexpr BirthPart BirthParts[] = {{"birth year", 0}, {"birth month", 1}, {"birth day", 2}};
    for (const BirthPart& part : BirthParts)
        if (h == QString::fromUtf8(part.name)) {
            column.role = Role::BirthPart;
            column.part = part.part;
            return column;
        }

    static const QRegularExpression pair(QStringLiteral("^(.+?) (\\d+) - (.+)$"));
    if (const QRegularExpressionMatch match = pair.match(h); match.hasMatch()) {
        const QString item = match.captured(1);
        const QString field = match.captured(3);
        column.group = item + QLatin1Char(' ') + match.captured(2);
        column.itemName = column.header.left(match.capturedLength(1));
        column.item = item == QLatin1String("phone")                                      ? PairItem::Phone
                      : item == QLatin1String("e-mail") || item == QLatin1String("email") ? PairItem::Email
                      : item == QLatin1String("address")                                  ? PairItem::Address
                      : item == QLatin1String("website")                                  ? PairItem::WebPage
                                                                                          : PairItem::Other;
        if (field == QLatin1String("label") || field == QLatin1String("type")) {
            column.role = Role::PairLabel;
            return column;
        }
        if (field == QLatin1String("value")) {
            column.role = Role::PairValue;
            return column;
        }
        if (item == QLatin1String("organization")) {
            const Role role = field == QLatin1String("name")         ? Role::Company
                              : field == QLatin1String("title")      ? Role::JobTitle
                              : field == QLatin1String("department") ? Role::Department
                                                                     : Role::Other;
            column.group.clear();
            column.role = role;
            return column;
        }
        if (column.item == PairItem::Address) {
            struct Part {
                const char* name;
                int part;
            };
            static constexpr Part Parts[] = {
                {"street", Street},
                {"city", Locality},
                {"po box", PoBox},
                {"region", Region},
                {"postal code", PostalCode},
                {"country", Country},
                {"extended address", Extended},
            };
            if (field == QLatin1String("formatted")) {
                column.role = Role::PairFormatted;
                return column;
            }
            for (const Part& part : Parts)
                if (field == QLatin1String(part.name)) {
                    column.role = Role::AddressPart;
                    column.part = part.part;
                    return column;
                }
        }
        column.group.clear();
        return column; // another Google column ("Organization 1 - Location"): a line of the notes
    }

    // Web, chat and call addresses are no postal addresses, and a post
    // office box "de correo" is no e-mail.
    if (containsAny(h, {"web", "voip", "sip", "mensajería", "mensajeria"})) {
        column.role = containsAny(h, {"web"}) ? Role::WebPage : Role::Other;
        return column;
    }
    if (containsAny(h, {"po box", "apartado"})) {
        column.role = Role::AddressPart;
        column.part = PoBox;
        column.types = kindsOf(h, nullptr) & (TypeHome | TypeWork | TypeOther);
        column.group = QString::number(column.types);
        return column;
    }
    if (h.contains(QLatin1String("fax"))) {
        column.role = Role::Fax;
        column.types = kindsOf(h, &column.preferred);
        return column;
    }
    if (containsAny(h, {"e-mail", "email", "correo"})) {
        if (containsAny(h, {"type", "tipo", "display", "mostrar", "mostrado"})) {
            column.role = Role::Other;
            return column;
        }
        column.role = Role::Email;
        column.types = kindsOf(h, &column.preferred) & ~(TypeMain | TypeCell | TypePager | TypeCar);
        return column;
    }
    if (containsAny(h, {"phone", "teléfono", "telefono", "mobile", "móvil", "movil", "pager", "localizador", "celular",
                        "buscapersonas", "fijo", "isdn", "rdsi", "callback", "devolución de llamada", "centralita",
                        "teletipo"})) {
        column.role = Role::Phone;
        column.types = kindsOf(h, &column.preferred);
        return column;
    }
    struct Part {
        const char* word;
        int part;
    };
    static constexpr Part Parts[] = {
        {"postal code", PostalCode},
        {"zip", PostalCode},
        {"código postal", PostalCode},
        {"codigo postal", PostalCode},
        {"city", Locality},
        {"ciudad", Locality},
        {"localidad", Locality},
        {"población", Locality},
        {"country", Country}, // before "region": Outlook's "Business Country/Region"
        {"país", Country},
        {"pais", Country},
        {"state", Region},
        {"region", Region},
        {"provincia", Region},
        {"street", Street},
        {"address", Street},
        {"calle", Street},
        {"dirección", Street},
        {"direccion", Street},
    };
    for (const Part& part : Parts) {
        if (!h.contains(QString::fromUtf8(part.word)))
            continue;
        column.role = Role::AddressPart;
        column.part = part.part;
        column.types = kindsOf(h, nullptr) & (TypeHome | TypeWork | TypeOther);
        column.group = QString::number(column.types);
        return column;
    }
    return column;
}

// Values Outlook writes into every row when the user left a field alone.
bool isDefaultValue(const QString& value)
{
    static const QStringList Defaults = {
        QStringLiteral("unspecified"), QStringLiteral("normal"),   QStringLiteral("false"),
        QStringLiteral("0/0/00"),      QStringLiteral("0/0/0000"), QStringLiteral("sin especificar"),
        QStringLiteral("falso"),
    };
    return Defaults.contains(value.trimmed().toLower());
}

QChar findDelimiter(const QString& text)
{
    std::array<int, 3> counts{};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++counts[0];
        else if (!quoted && c == QLatin1Char(';'))
            ++counts[1];
        else if (!quoted && c == QLatin1Char('\t'))
            ++counts[2];
    }
    if (counts[1] > counts[0] && counts[1] >= counts[2])
        return QLatin1Char(';');
    if (counts[2] > counts[0] && counts[2] > counts[1])
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

struct Address {
    QString group;
    std::uint32_t types = 0;
    QString formatted;
    std::array<QString, 7> parts;
    QString label;
};

// Google's " ::: " joins several values in one cell.
QStringList multiValues(const QString& cell)
{
    QStringList values;
    for (const QString& value : cell.split(QStringLiteral(" ::: ")))
        if (!value.trimmed().isEmpty())
            values << value.trimmed();
    return values;
}

// A Google label: "* " marks the primary value.
void readLabel(QString label, Candidate& candidate, bool* fax)
{
    label = label.trimmed();
    if (label.startsWith(QLatin1Char('*'))) {
        candidate.pref = 1;
        label = label.mid(1).trimmed();
    }
    if (fax && label.contains(QLatin1String("fax"), Qt::CaseInsensitive))
        *fax = true;
    candidate.label = label;
}

// A date as a vCard 4.0 value: ISO 8601 as it is, a date without a year
// ("--04-12") in 4.0's form, and "4/12/1975" month first or, under
// `dayFirst` headers, day first. Nothing when it is none of these.
QString dateValue(const QString& text, bool dayFirst)
{
    const QString value = text.trimmed();
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression yearless(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression slashed(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    if (iso.match(value).hasMatch())
        return value;
    if (const QRegularExpressionMatch match = yearless.match(value); match.hasMatch())
        return QStringLiteral("--") + match.captured(1) + match.captured(2);
    if (const QRegularExpressionMatch match = slashed.match(value); match.hasMatch()) {
        const int first = match.captured(1).toInt();
        const int second = match.captured(2).toInt();
        const int month = dayFirst ? second : first;
        const int day = dayFirst ? first : second;
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
            return QStringLiteral("%1-%2-%3")
                .arg(match.captured(3))
                .arg(month, 2, 10, QLatin1Char('0'))
                .arg(day, 2, 10, QLatin1Char('0'));
    }
    return {};
}

// A property line of the card a row stands for, folded.
void cardLine(QByteArray& card, QByteArrayView name, QByteArrayView value, QByteArrayView params = {},
              QByteArrayView group = {})
{
    QByteArray line;
    if (!group.isEmpty())
        line += group.toByteArray() + '.';
    line += name;
    if (!params.isEmpty())
        line += ';' + params.toByteArray();
    line += ':';
    line += value;
    appendFolded(card, line);
}

QByteArray typeParam(std::uint32_t types, int pref)
{
    struct Word {
        std::uint32_t flag;
        const char* word;
    };
    static constexpr Word Words[] = {
        {TypeHome, "home"},   {TypeWork, "work"}, {TypeCell, "cell"}, {TypeFax, "fax"},
        {TypePager, "pager"}, {TypeCar, "car"},   {TypeMain, "main"}, {TypeOther, "other"},
    };
    QByteArray words;
    for (const Word& word : Words)
        if (types & word.flag)
            words += (words.isEmpty() ? "" : ",") + QByteArray(word.word);
    QByteArray params = words.isEmpty() ? QByteArray() : "TYPE=" + words;
    if (pref > 0)
        params += QByteArray(params.isEmpty() ? "" : ";") + "PREF=1";
    return params;
}

MappedContact mapRow(const std::vector<Column>& columns, const QStringList& cells, LanguageCode code)
{
    auto cell = [&](std::size_t i) { return qsizetype(i) < cells.size() ? cells.at(qsizetype(i)) : QString(); };
    MappedContact contact;
    QString first;
    QString middle;
    QString last;
    QString prefix;
    QString suffix;
    QString display;
    QString nickname;
    QString company;
    QString department;
    QString jobTitle;
    QString birthday;
    QString anniversary;
    std::array<QString, 3> birthParts; // year, month, day
    QStringList notes;
    std::vector<Candidate> phones;
    std::vector<Candidate> faxes;
    std::vector<Candidate> emails;
    std::vector<Candidate> webPages;
    std::vector<Address> addresses;
    QStringList others;

    auto addressFor = [&](const QString& group) -> Address& {
        for (Address& address : addresses)
            if (address.group == group)
                return address;
        addresses.push_back(Address{group, 0, {}, {}, {}});
        return addresses.back();
    };
    // The "... k - Label" column of each group, found in one pass over the
    // columns when first asked: a pass for every value column made a file
    // with many of them take time with the square of its width.
    QHash<QString, std::size_t> labelColumns;
    bool labelsFound = false;
    auto labelFor = [&](const QString& group) {
        if (!labelsFound) {
            labelsFound = true;
            for (std::size_t j = 0; j < columns.size(); ++j)
                if (columns[j].role == Role::PairLabel && !labelColumns.contains(columns[j].group))
                    labelColumns.insert(columns[j].group, j);
        }
        const auto found = labelColumns.constFind(group);
        return found == labelColumns.cend() ? QString() : cell(*found);
    };
    auto other = [&](const Column& column, std::size_t i, const QString& value) {
        others << (column.header.isEmpty() ? QString::number(i + 1) : column.header) + QStringLiteral(": ")
                      + QString(value).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    };
    auto date = [&](const Column& column, std::size_t i, const QString& value, QString& into) {
        if (isDefaultValue(value))
            return;
        into = dateValue(value, column.dayFirst);
        if (into.isEmpty())
            other(column, i, value);
    };

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const QString value = cell(i);
        if (value.trimmed().isEmpty())
            continue;
        switch (column.role) {
        case Role::First:
            first = value.trimmed();
            break;
        case Role::Last:
            last = value.trimmed();
            break;
        case Role::Middle:
            middle = value.trimmed();
            break;
        case Role::Prefix:
            prefix = value.trimmed();
            break;
        case Role::Suffix:
            suffix = value.trimmed();
            break;
        case Role::Display:
            display = value.trimmed();
            break;
        case Role::Nickname:
            nickname = value.trimmed();
            break;
        case Role::Notes:
            notes << value;
            break;
        case Role::Company:
            company = value.trimmed();
            break;
        case Role::Department:
            department = value.trimmed();
            break;
        case Role::JobTitle:
            jobTitle = value.trimmed();
            break;
        case Role::Birthday:
            date(column, i, value, birthday);
            break;
        case Role::BirthPart:
            birthParts[std::size_t(column.part)] = value.trimmed();
            break;
        case Role::Anniversary:
            date(column, i, value, anniversary);
            break;
        case Role::WebPage:
            for (const QString& one : multiValues(value))
                webPages.push_back({one, 0, 0, {}, int(i)});
            break;
        case Role::Phone:
        case Role::Fax:
        case Role::Email: {
            std::vector<Candidate>& list = column.role == Role::Phone ? phones
                                           : column.role == Role::Fax ? faxes
                                                                      : emails;
            for (const QString& one : multiValues(value))
                list.push_back({one,
                                column.types | (column.role == Role::Fax ? TypeFax : 0u),
                                column.preferred ? 1 : 0,
                                {},
                                int(i)});
            break;
        }
        case Role::AddressPart: {
            Address& address = addressFor(column.group);
            address.types |= column.types;
            QString& part = address.parts[std::size_t(column.part)];
            part += (part.isEmpty() ? QString() : QStringLiteral("\n")) + value.trimmed();
            if (column.item == PairItem::Address && address.label.isEmpty())
                address.label = labelFor(column.group);
            break;
        }
        case Role::PairFormatted: {
            Address& address = addressFor(column.group);
            address.formatted = value.trimmed();
            address.label = labelFor(column.group);
            break;
        }
        case Role::PairValue: {
            const QString label = labelFor(column.group);
            if (column.item == PairItem::Other) {
                const QString kinds =
                    label.trimmed().startsWith(QLatin1Char('*')) ? label.trimmed().mid(1).trimmed() : label.trimmed();
                for (const QString& one : multiValues(value))
                    others << column.itemName + (kinds.isEmpty() ? QString() : QStringLiteral(" (") + kinds + u')')
                                  + QStringLiteral(": ") + one;
                break;
            }
            bool primary = true;
            for (const QString& one : multiValues(value)) {
                Candidate candidate{one, 0, 0, {}, int(i)};
                bool fax = false;
                readLabel(label, candidate, column.item == PairItem::Phone ? &fax : nullptr);
                if (!primary)
                    candidate.pref = 0; // only the first of the cell is the primary one
                primary = false;
                candidate.types = kindsOf(candidate.label.toLower(), nullptr) & ~TypeMain;
                if (column.item == PairItem::Email) {
                    candidate.types &= TypeHome | TypeWork | TypeOther;
                    emails.push_back(candidate);
                } else if (column.item == PairItem::Phone) {
                    if (fax)
                        candidate.types |= TypeFax;
                    (fax ? faxes : phones).push_back(candidate);
                } else if (column.item == PairItem::WebPage) {
                    webPages.push_back(candidate);
                } else {
                    Address& address = addressFor(column.group);
                    address.formatted = one;
                    address.label = candidate.label;
                }
            }
            break;
        }
        case Role::PairLabel:
            break; // read with its value
        case Role::Other:
            if (!isDefaultValue(value))
                other(column, i, value);
            break;
        }
    }
    for (qsizetype i = qsizetype(columns.size()); i < cells.size(); ++i)
        if (!cells.at(i).trimmed().isEmpty())
            others << QString::number(i + 1) + QStringLiteral(": ") + cells.at(i).trimmed();
    if (birthday.isEmpty() && !birthParts[1].isEmpty() && !birthParts[2].isEmpty()) {
        const QString monthDay = QStringLiteral("%1-%2")
                                     .arg(birthParts[1].toInt(), 2, 10, QLatin1Char('0'))
                                     .arg(birthParts[2].toInt(), 2, 10, QLatin1Char('0'));
        birthday = birthParts[0].isEmpty() ? QStringLiteral("--") + QString(monthDay).remove(QLatin1Char('-'))
                                           : birthParts[0] + QLatin1Char('-') + monthDay;
    }

    // The card the row stands for, in vCard 4.0: what its columns hold, each
    // in its own property, so that an export loses none of it.
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    QStringList spoken;
    for (const QString& part : {prefix, first, middle, last, suffix})
        if (!part.isEmpty())
            spoken << part;
    const QString formatted = !display.isEmpty() ? display : !spoken.isEmpty() ? spoken.join(u' ') : company;
    cardLine(card, "FN", escapeText(formatted));
    if (!spoken.isEmpty()) {
        cardLine(card, "N", escapeComponents({last, first, middle, prefix, suffix}));
    }
    if (!nickname.isEmpty())
        cardLine(card, "NICKNAME", escapeText(nickname));
    int group = 0;
    auto numbered = [&](QByteArrayView name, const Candidate& candidate, QByteArray params, QByteArray value) {
        if (candidate.label.isEmpty()) {
            cardLine(card, name, value, params);
            return;
        }
        // The exporter's own label, as Apple and Google keep one.
        const QByteArray item = "item" + QByteArray::number(++group);
        cardLine(card, name, value, params, item);
        cardLine(card, "X-ABLabel", escapeText(candidate.label), {}, item);
    };
    for (const Candidate& phone : phones)
        numbered("TEL", phone, typeParam(phone.types, phone.pref), escapeText(phone.value));
    for (const Candidate& fax : faxes)
        numbered("TEL", fax, typeParam(fax.types | TypeFax, fax.pref), escapeText(fax.value));
    for (const Candidate& email : emails)
        numbered("EMAIL", email, typeParam(email.types, email.pref), escapeText(email.value));
    for (const Address& address : addresses) {
        QStringList parts(address.parts.begin(), address.parts.end());
        if (parts.join(QString()).isEmpty() && address.formatted.isEmpty())
            continue;
        const QByteArray value = escapeComponents(parts);
        QByteArray params = typeParam(address.types, 0);
        if (!address.formatted.isEmpty()) {
            // The address as the exporter formatted it, as 4.0 keeps it.
            QString label = address.formatted;
            label.replace(QLatin1Char('"'), QLatin1Char('\''));
            QByteArray text = label.toUtf8();
            text.replace('\\', "\\\\").replace('\n', "\\n");
            params += QByteArray(params.isEmpty() ? "" : ";") + "LABEL=\"" + text + '"';
        }
        numbered("ADR", Candidate{{}, 0, 0, address.label, 0}, params, value);
    }
    if (!company.isEmpty() || !department.isEmpty())
        cardLine(card, "ORG",
                 escapeText(company) + (department.isEmpty() ? QByteArray() : ";" + escapeText(department)));
    if (!jobTitle.isEmpty())
        cardLine(card, "TITLE", escapeText(jobTitle));
    if (!birthday.isEmpty())
        cardLine(card, "BDAY", birthday.toUtf8());
    if (!anniversary.isEmpty())
        cardLine(card, "ANNIVERSARY", anniversary.toUtf8());
    for (const Candidate& page : webPages)
        numbered("URL", page, {}, page.value.toUtf8());
    const QString note = (notes + others).join(u'\n');
    if (!note.trimmed().isEmpty())
        cardLine(card, "NOTE", escapeText(note));
    card += "END:VCARD\r\n";

    // A row beyond what a card may hold (more lines than any contact has)
    // comes back without a card: the caller skips it, naming the limit.
    VCardParser parser(card);
    ParsedCard parsed;
    if (parser.next(parsed) != VCardParser::Step::Card)
        return {};
    contact.record = mapCard(parsed, code).record;
    contact.card = card;
    return contact;
}

} // namespace

QString csvText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder(bytes.sliced(2));
    }
    return textFromBytes(bytes);
}

std::vector<QStringList> csvRows(const QString& text, std::vector<int>* lines, bool* unclosed)
{
    const QChar delimiter = findDelimiter(text);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldQuoted = false;
    int line = 1;
    int rowLine = 1;
    auto endField = [&] {
        row << field;
        field.clear();
        fieldQuoted = false;
    };
    auto endRow = [&] {
        endField();
        if (!(row.size() == 1 && row.first().isEmpty())) { // blank lines are no rows
            rows.push_back(row);
            if (lines)
                lines->push_back(rowLine);
        }
        row.clear();
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if (lineBreak && c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (lineBreak) {
                field += QLatin1Char('\n');
                ++line;
            } else {
                field += c;
            }
            continue;
        }
        if (row.isEmpty() && field.isEmpty() && !fieldQuoted)
            rowLine = line;
        if (c == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            quoted = true;
            fieldQuoted = true;
        } else if (c == delimiter) {
            endField();
        } else if (lineBreak) {
            endRow();
            ++line;
            rowLine = line;
        } else {
            field += c;
        }
    }
    if (unclosed)
        *unclosed = quoted;
    if (!field.isEmpty() || !row.isEmpty() || fieldQuoted)
        endRow();
    return rows;
}

ReadResult readCsv(QByteArrayView bytes, LanguageCode code)
{
    ReadResult result;
    std::vector<int> lines;
    bool unclosed = false;
    const std::vector<QStringList> rows = csvRows(csvText(bytes), &lines, &unclosed);
    if (rows.empty())
        return result;
    std::vector<Column> columns;
    bool known = false;
    for (const QString& header : rows.front()) {
        columns.push_back(classify(header));
        known = known || columns.back().role != Role::Other;
    }
    // A file whose header names nothing of a contact (a photo, a letter) is
    // no contact list, whatever it holds.
    if (!known)
        return result;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (unclosed && i + 1 == rows.size()) {
            result.skipped.push_back({lines[i], SkipReason::BadRow});
            break;
        }
        MappedContact contact = mapRow(columns, rows[i], code);
        contact.line = lines[i];
        if (contact.card.isEmpty()) {
            result.skipped.push_back({lines[i], SkipReason::CardTooLarge});
            continue;
        }
        const ContactRecord& r = contact.record;
        if (r.Fname.isEmpty() && r.Lname.isEmpty() && r.Phone.isEmpty() && r.Fax.isEmpty() && r.Address.isEmpty()
            && r.Email.isEmpty())
            continue; // a row of empty cells
        result.contacts.push_back(std::move(contact));
    }
    return result;
}

struct CsvColumns::Columns {
    std::vector<Column> list;
};

CsvColumns::CsvColumns(const QStringList& header)
    : m_columns(std::make_unique<Columns>())
{
    m_columns->list.reserve(std::size_t(header.size()));
    for (const QString& name : header) {
        m_columns->list.push_back(classify(name));
        m_namesAContact = m_namesAContact || m_columns->list.back().role != Role::Other;
    }
}

CsvColumns::~CsvColumns() = default;

MappedContact CsvColumns::map(const QStringList& cells, LanguageCode code) const
{
    return mapRow(m_columns->list, cells, code);
}

} // namespace ferncard::exchange
