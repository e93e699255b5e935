#include "exchange/csvwriter.h"

#include "exchange/boxreading.h"
#include "exchange/cardmapping.h"
#include "exchange/notelines.h"
#include "exchange/vcardparser.h"
#include "language/exchangetexts.h"

#include <cstring>

namespace ferncard::exchange {
namespace {

void appendQuoted(QByteArray& out, QByteArrayView utf8)
{
    out += '"';
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\n' || c == '\r') {
            out += "\r\n";
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    out += '"';
}

} // namespace

QByteArray csvStart()
{
    return QByteArrayLiteral("\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Home Phone\",\"Home Fax\",\"E-mail Address\","
                             "\"Notes\"\r\n");
}

QByteArray csvRow(const ContactRecord& contact)
{
    const QByteArray texts[] = {contact.Fname.toUtf8(), contact.Lname.toUtf8(),   contact.Phone.toUtf8(),
                                contact.Fax.toUtf8(),   contact.Address.toUtf8(), contact.Email.toUtf8()};
    QByteArray out;
    appendCsvRow(out, {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
    return out;
}

void appendCsvRow(QByteArray& out, const std::array<QByteArrayView, 6>& utf8)
{
    // The header's order: names, phone, fax, e-mail, then Address & Notes.
    constexpr int Order[] = {0, 1, 2, 3, 5, 4};
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            out += ',';
        appendQuoted(out, utf8[std::size_t(Order[i])]);
    }
    out += "\r\n";
}

ContactRecord csvValues(const ContactRecord& contact, QByteArrayView keptCard, LanguageCode keptLanguage)
{
    VCardParser parser(keptCard);
    ParsedCard card;
    if (keptCard.isEmpty() || parser.next(card) != VCardParser::Step::Card)
        return contact;
    const CardMapping kept = mapCard(card, keptLanguage);
    ContactRecord out = contact;

    // Names: the whole value of a field left as the card gave it, from the
    // line that holds it (as it reads now), which the row then does without.
    QStringList box = contact.Address.split(QLatin1Char('\n'));
    bool boxChanged = false;
    const BoxReading reading = readBox(kept.lines, contact.Address, keptLanguage);
    for (std::size_t i = 0; i < kept.lines.size(); ++i) {
        const BoxLine& line = kept.lines[i];
        const LineEdit& now = reading.lines[i];
        if (line.kind != LineKind::WholeName || now.state == LineEdit::State::Removed)
            continue;
        const bool first = line.component == 0;
        if ((first ? contact.Fname != kept.record.Fname : contact.Lname != kept.record.Lname))
            continue; // changed by the user: the field is the value
        const QString text = now.state == LineEdit::State::Kept ? line.text : now.text;
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        (first ? out.Fname : out.Lname) = text.mid(colon + 1).trimmed();
        const qsizetype at = box.indexOf(text);
        if (at >= 0) {
            box.removeAt(at);
            boxChanged = true;
        }
    }
    if (boxChanged)
        out.Address = box.join(QLatin1Char('\n'));

    // A number or e-mail cut by an older import: the card's whole value.
    struct Field {
        QString* value;
        PropertyName kind;
        bool fax;
        int limit;
    };
    const Field fields[] = {
        {&out.Phone, PropertyName::Tel, false, PhoneLimit},
        {&out.Fax, PropertyName::Tel, true, FaxLimit},
        {&out.Email, PropertyName::Email, false, EmailLimit},
    };
    for (const Field& field : fields) {
        if (field.value->size() < field.limit - 4)
            continue;
        for (const Property& p : card.properties) {
            if (p.kind != field.kind || (field.kind == PropertyName::Tel && bool(p.types & TypeFax) != field.fax))
                continue;
            QString whole = textValue(p, card.version).trimmed();
            for (const char* scheme : {"tel:", "mailto:"})
                if (whole.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
                    whole = whole.mid(qsizetype(qstrlen(scheme)));
            if (whole.size() > field.limit && cutToLimit(whole, field.limit) == *field.value) {
                *field.value = whole;
                break;
            }
        }
    }
    return out;
}

bool mayHoldCutValues(const std::array<QByteArrayView, 6>& utf8, LanguageCode keptLanguage)
{
    // A value cut at a whole character ends at most a few units short of its
    // limit (UTF-8 is never shorter than the text's UTF-16 units), and the
    // box holds the whole value under the field's label.
    struct Limited {
        int field;
        int limit;
        ExchangeText label;
    };
    static constexpr Limited Fields[] = {
        {0, FnameLimit, ExchangeText::LabelFirstName}, {1, LnameLimit, ExchangeText::LabelLastName},
        {2, PhoneLimit, ExchangeText::LabelPhone},     {3, FaxLimit, ExchangeText::LabelFax},
        {5, EmailLimit, ExchangeText::LabelEmail},
    };
    static const auto labels = [] {
        std::array<std::array<QByteArray, 5>, 2> texts;
        for (int language = 0; language < 2; ++language)
            for (std::size_t i = 0; i < 5; ++i)
                texts[std::size_t(language)][i] =
                    ExchangeTextFor(Fields[i].label, language == 1 ? Spanish : English).toUtf8();
        return texts;
    }();
    const std::array<QByteArray, 5>& texts = labels[keptLanguage == Spanish ? 1 : 0];
    std::array<const QByteArray*, 5> wanted{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < 5; ++i)
        if (utf8[std::size_t(Fields[i].field)].size() >= Fields[i].limit - 4)
            wanted[count++] = &texts[i];
    if (count == 0)
        return false;
    // Each line's start against the labels wanted, in one pass over the box.
    const QByteArrayView box = utf8[4];
    const char* data = box.data();
    const qsizetype size = box.size();
    for (qsizetype at = 0; at < size;) {
        for (std::size_t k = 0; k < count; ++k) {
            const QByteArray& label = *wanted[k];
            if (size - at >= label.size() && std::memcmp(data + at, label.constData(), std::size_t(label.size())) == 0)
                return true;
        }
        const void* lineEnd = std::memchr(data + at, '\n', std::size_t(size - at));
        if (!lineEnd)
            break;
        at = static_cast<const char*>(lineEnd) - data + 1;
    }
    return false;
}

} // namespace ferncard::exchange
