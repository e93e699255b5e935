#include "exchange/csvwriter.h"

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

} // namespace ferncard::exchange
