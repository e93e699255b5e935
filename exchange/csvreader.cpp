#include "exchange/csvreader.h"

#include "exchange/cardmapping.h"
#include "exchange/notelines.h"
#include "exchange/textdecoding.h"
#include "exchange/vcardparser.h"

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
    Display,
    Notes,
    Company,
    Phone,
    Fax,
    Email,
    AddressPart,
    PairValue,     // "Phone 1 - Value" and the like (Google)
    PairLabel,     // "Phone 1 - Label" (current) or "Phone 1 - Type" (older)
    PairFormatted, // "Address 1 - Formatted"
};

enum class PairItem { Phone, Email, Address, Other };

// Address parts in vCard order.
enum AddressPart { PoBox, Extended, Street, Locality, Region, PostalCode, Country };

struct Column {
    Role role = Role::Other;
    QString header;
    std::uint32_t types = 0;
    bool preferred = false;
    int part = Street;
    QString group; // which address a part belongs to; which pair a Google column belongs to
    PairItem item = PairItem::Other;
    QString itemName; // the Google item's own name ("Website")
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
    if (containsAny(text, {"business", "work", "trabajo", "oficina", "empresa"}))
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
        {"name", Role::Display},
        {"display name", Role::Display},
        {"full name", Role::Display},
        {"nombre para mostrar", Role::Display},
        {"nombre completo", Role::Display},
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
    };
    for (const Exact& exact : Exacts)
        if (h == QString::fromUtf8(exact.name)) {
            column.role = exact.role;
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
                                                                                          : PairItem::Other;
        if (field == QLatin1String("label") || field == QLatin1String("type")) {
            column.role = Role::PairLabel;
            return column;
        }
        if (field == QLatin1String("value")) {
            column.role = Role::PairValue;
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
        return column; // another Google column ("Organization 1 - Title"): a labelled line
    }

    if (h.contains(QLatin1String("fax"))) {
        column.role = Role::Fax;
        column.types = kindsOf(h, &column.preferred);
        return column;
    }
    if (containsAny(h, {"e-mail", "email", "correo"})) {
        if (containsAny(h, {"type", "tipo", "display", "mostrar"})) {
            column.role = Role::Other;
            return column;
        }
        column.role = Role::Email;
        column.types = kindsOf(h, &column.preferred) & ~(TypeMain | TypeCell | TypePager | TypeCar);
        return column;
    }
    if (containsAny(h, {"phone", "teléfono", "telefono", "mobile", "móvil", "movil", "pager", "localizador", "celular",
                        "buscapersonas"})) {
        column.role = Role::Phone;
        column.types = kindsOf(h, &column.preferred);
        return column;
    }
    struct Part {
        const char* word;
        int part;
    };
    static constexpr Part Parts[] = {
        {"po box", PoBox},
        {"apartado", PoBox},
        {"postal code", PostalCode},
        {"zip", PostalCode},
        {"código postal", PostalCode},
        {"codigo postal", PostalCode},
        {"city", Locality},
        {"ciudad", Locality},
        {"localidad", Locality},
        {"población", Locality},
        {"state", Region},
        {"region", Region},
        {"provincia", Region},
        {"country", Country},
        {"país", Country},
        {"pais", Country},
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

MappedContact mapRow(const std::vector<Column>& columns, const QStringList& cells, LanguageCode code)
{
    auto cell = [&](std::size_t i) { return qsizetype(i) < cells.size() ? cells.at(qsizetype(i)) : QString(); };
    MappedContact contact;
    ContactRecord& r = contact.record;
    QString display;
    QString displayHeader;
    QString middle;
    QString company;
    QStringList notes;
    std::vector<Candidate> phones;
    std::vector<Candidate> faxes;
    std::vector<Candidate> emails;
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

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const QString value = cell(i);
        if (value.trimmed().isEmpty())
            continue;
        switch (column.role) {
        case Role::First:
            r.Fname = value.trimmed();
            break;
        case Role::Last:
            r.Lname = value.trimmed();
            break;
        case Role::Middle:
            middle = value.trimmed();
            others << column.header + QStringLiteral(": ") + value.trimmed();
            break;
        case Role::Display:
            display = value.trimmed();
            displayHeader = column.header;
            break;
        case Role::Notes:
            notes << value;
            break;
        case Role::Company:
            company = value.trimmed();
            break;
        case Role::Phone:
        case Role::Fax:
        case Role::Email: {
            std::vector<Candidate>& list = column.role == Role::Phone ? phones
                                           : column.role == Role::Fax ? faxes
                                                                      : emails;
            for (const QString& one : multiValues(value))
                list.push_back({one, column.types, column.preferred ? 1 : 0, {}, int(i)});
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
            bool first = true;
            for (const QString& one : multiValues(value)) {
                Candidate candidate{one, 0, 0, {}, int(i)};
                bool fax = false;
                readLabel(label, candidate, column.item == PairItem::Phone ? &fax : nullptr);
                if (!first)
                    candidate.pref = 0; // only the first of the cell is the primary one
                first = false;
                if (column.item == PairItem::Email)
                    emails.push_back(candidate);
                else if (column.item == PairItem::Phone)
                    (fax ? faxes : phones).push_back(candidate);
                else
                    addressFor(column.group).formatted = one;
            }
            break;
        }
        case Role::PairLabel:
            break; // read with its value
        case Role::Other:
            if (!isDefaultValue(value))
                others << (column.header.isEmpty() ? QString::number(i + 1) : column.header) + QStringLiteral(": ")
                              + QString(value).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
            break;
        }
    }
    for (qsizetype i = qsizetype(columns.size()); i < cells.size(); ++i)
        if (!cells.at(i).trimmed().isEmpty())
            others << QString::number(i + 1) + QStringLiteral(": ") + cells.at(i).trimmed();

    // Names: from the name columns, else the display name, else the company.
    bool companyIsName = false;
    if (r.Fname.isEmpty() && r.Lname.isEmpty()) {
        if (!display.isEmpty() && display != company) {
            const qsizetype space = display.indexOf(QLatin1Char(' '));
            r.Fname = space < 0 ? display : display.left(space);
            r.Lname = space < 0 ? QString() : display.mid(space + 1).trimmed();
            display.clear();
        } else if (!company.isEmpty()) {
            r.Lname = company;
            companyIsName = true;
            display.clear();
        }
    }
    if (!display.isEmpty()) {
        const QStringList spoken = {
            QStringList{r.Fname, r.Lname}.join(u' ').trimmed(),
            QStringList{r.Fname, middle, r.Lname}.join(u' ').simplified(),
            r.Lname + QStringLiteral(", ") + r.Fname,
        };
        if (!spoken.contains(display))
            others.prepend(displayHeader + QStringLiteral(": ") + display);
    }

    const int phone = preferredCandidate(phones);
    const int fax = preferredCandidate(faxes);
    const int email = preferredCandidate(emails);
    if (phone >= 0)
        r.Phone = phones[std::size_t(phone)].value;
    if (fax >= 0)
        r.Fax = faxes[std::size_t(fax)].value;
    if (email >= 0)
        r.Email = emails[std::size_t(email)].value;

    QStringList labels;
    keepWholeValues(r, labels, code);
    auto addOthers = [&](const std::vector<Candidate>& list, int chosen, ExchangeText label, std::uint32_t mask) {
        for (int i = 0; i < int(list.size()); ++i)
            if (i != chosen) {
                const Candidate& c = list[std::size_t(i)];
                labels << labelledLine(label, kindWords(c.types & mask, c.label, code), c.value, code);
            }
    };
    addOthers(phones, phone, ExchangeText::LabelPhone, ~0u);
    addOthers(faxes, fax, ExchangeText::LabelFax, ~0u);
    addOthers(emails, email, ExchangeText::LabelEmail, ~TypeInternet);

    QString addressBlock;
    for (const Address& address : addresses) {
        QString text = address.formatted;
        if (text.isEmpty())
            text = addressLines(QStringList(address.parts.begin(), address.parts.end())).join(u'\n');
        if (text.isEmpty())
            continue;
        if (addressBlock.isEmpty()) {
            addressBlock = text;
        } else {
            labels << labelledLine(ExchangeText::LabelAddress, kindWords(address.types, address.label, code),
                                   text.replace(QLatin1Char('\n'), QStringLiteral(", ")), code);
        }
    }
    if (!company.isEmpty() && !companyIsName)
        labels << labelledLine(ExchangeText::LabelCompany, {}, company, code);
    labels << others;
    r.Address = joinBlocks(addressBlock, notes.join(u'\n'), labels.join(u'\n'));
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
