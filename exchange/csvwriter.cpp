#include "exchange/csvwriter.h"

namespace ferncard::exchange {
namespace {

void appendQuoted(QByteArray& out, const QString& value)
{
    out += '"';
    const QByteArray utf8 = value.toUtf8();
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
    QByteArray out;
    out.reserve(64 + contact.Address.size());
    const QString* fields[] = {&contact.Fname, &contact.Lname, &contact.Phone,
                               &contact.Fax,   &contact.Email, &contact.Address};
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            out += ',';
        appendQuoted(out, *fields[i]);
    }
    out += "\r\n";
    return out;
}

} // namespace ferncard::exchange
