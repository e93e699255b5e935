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
