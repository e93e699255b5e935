#include "contacts/textfold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <unordered_map>

namespace ferncard {
namespace {

char foldAscii(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    if (c == '\n')
        return '\n';
    if (c < 0x20 || c == 0x7f)
        return ' ';
    return char(c);
}

void appendUtf8(UChar32 c, std::string& out)
{
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, U8_MAX_LENGTH, c, failed);
    if (!failed)
        out.append(bytes, std::size_t(length));
}

// Letters that Unicode does not decompose, as a reader of Latin script
// would write them without their stroke.
const char* strokeless(UChar32 c)
{
    switch (c) {
    case 0x00F8: // ø
        return "o";
    case 0x0111: // đ
    case 0x00F0: // ð
        return "d";
    case 0x0142: // ł
        return "l";
    case 0x0127: // ħ
        return "h";
    case 0x0167: // ŧ
        return "t";
    case 0x0131: // ı
        return "i";
    case 0x00E6: // æ
        return "ae";
    case 0x0153: // œ
        return "oe";
    default:
        return nullptr;
    }
}

// The folded form of one character beyond ASCII, worked out with ICU.
std::string foldCodePoint(UChar32 c)
{
    UChar source[2];
    std::int32_t sourceLength = 0;
    UBool failed = false;
    U16_APPEND(source, sourceLength, 2, c, failed);
    if (failed)
        return "\xEF\xBF\xBD"; // not a character: U+FFFD
    UErrorCode status = U_ZERO_ERROR;
    UChar cased[32];
    const std::int32_t casedLength = u_strFoldCase(cased, 32, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
    UChar decomposed[64];
    std::int32_t decomposedLength = 0;
    if (U_SUCCESS(status)) {
        const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
        if (U_SUCCESS(status))
            decomposedLength = unorm2_normalize(nfkd, cased, casedLength, decomposed, 64, &status);
    }
    if (U_FAILURE(status)) { // no data for it: the character stands for itself
        decomposedLength = 0;
        U16_APPEND(decomposed, decomposedLength, 64, c, failed);
    }
    std::string folded;
    for (std::int32_t at = 0; at < decomposedLength;) {
        UChar32 d;
        U16_NEXT(decomposed, at, decomposedLength, d);
        const std::int32_t category = U_GET_GC_MASK(d);
        if ((category & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0
            || u_hasBinaryProperty(d, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue; // accents and invisible marks
        d = u_foldCase(d, U_FOLD_CASE_DEFAULT);
        if (d < 0x80) {
            folded.push_back(foldAscii(static_cast<unsigned char>(d)));
        } else if (const char* plain = strokeless(d)) {
            folded += plain;
        } else if (u_isUWhiteSpace(d) || (category & U_GC_CC_MASK) != 0) {
            folded.push_back(' ');
        } else {
            appendUtf8(d, folded);
        }
    }
    return folded;
}

void appendFoldedCodePoint(UChar32 c, std::string& out)
{
    // Worked out once per character and thread: a book holds few distinct ones.
    thread_local std::unordered_map<UChar32, std::string> known;
    auto it = known.find(c);
    if (it == known.end())
        it = known.emplace(c, foldCodePoint(c)).first;
    out += it->second;
}

// The length of the country code that starts `digits` (after "+" or "00"),
// by the zones of ITU-T E.164: 0 when it cannot start one.
std::size_t countryCodeLength(std::string_view digits)
{
    if (digits.empty() || digits[0] == '0')
        return 0;
    const char first = digits[0];
    if (first == '1' || first == '7')
        return 1;
    if (digits.size() < 2)
        return 1; // only the start of a code was typed
    const std::string_view twoDigitSeconds[10] = {"",         "",        "07", "0123469", "013456789",
                                                  "12345678", "0123456", "",   "1246",    "0123458"};
    const std::string_view seconds = twoDigitSeconds[first - '0'];
    return seconds.find(digits[1]) != std::string_view::npos ? 2 : 3;
}

PhoneKey keyFromDigits(std::string digits, bool plus)
{
    PhoneKey key;
    key.digits = std::move(digits);
    std::string_view rest = key.digits;
    bool international = plus;
    if (!international && rest.size() >= 2 && rest[0] == '0' && rest[1] == '0') {
        international = true;
        rest.remove_prefix(2);
    }
    if (international) {
        const std::size_t length = std::min(countryCodeLength(rest), rest.size());
        key.country = std::string(rest.substr(0, length));
        rest.remove_prefix(length);
    } else if (!rest.empty() && rest[0] == '0') {
        key.trunk = true;
        rest.remove_prefix(1);
    }
    key.national = std::string(rest);
    return key;
}

bool isPhonePunctuation(char32_t c)
{
    switch (c) {
    case ' ':
    case '+':
    case '-':
    case '(':
    case ')':
    case '.':
    case '/':
    case '\t':
    case 0x00A0:
        return true;
    default:
        return false;
    }
}

} // namespace

void appendFolded(std::string_view text, std::string& out)
{
    out.reserve(out.size() + text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    for (std::int32_t at = 0; at < length;) {
        if (bytes[at] < 0x80) {
            out.push_back(foldAscii(bytes[at++]));
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        appendFoldedCodePoint(c < 0 ? 0xFFFD : c, out);
    }
}

std::string foldedUtf8(std::string_view text)
{
    std::string folded;
    appendFolded(text, folded);
    return folded;
}

std::string foldedUtf8(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    return foldedUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString foldedText(QStringView text)
{
    const std::string folded = foldedUtf8(text);
    return QString::fromUtf8(folded.data(), qsizetype(folded.size()));
}

bool sameIgnoringCaseAndAccents(QStringView a, QStringView b)
{
    auto trimmed = [](const std::string& text) {
        const std::size_t first = text.find_first_not_of(" \n");
        if (first == std::string::npos)
            return std::string_view();
        const std::size_t last = text.find_last_not_of(" \n");
        return std::string_view(text).substr(first, last - first + 1);
    };
    const std::string foldedA = foldedUtf8(a);
    const std::string foldedB = foldedUtf8(b);
    return trimmed(foldedA) == trimmed(foldedB);
}

PhoneKey phoneKey(std::string_view text)
{
    std::string digits;
    bool plus = false;
    bool started = false; // a digit or a "+" has been seen
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c == '+' && !started) {
            plus = true;
            started = true;
            continue;
        }
        const std::int32_t digit = c < 0 ? -1 : u_charDigitValue(c);
        if (digit >= 0 && digit <= 9) {
            digits.push_back(char('0' + digit));
            started = true;
        }
    }
    return keyFromDigits(std::move(digits), plus);
}

PhoneKey phoneKey(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    return phoneKey(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

bool isPhoneLike(QStringView word)
{
    bool digit = false;
    for (const QChar c : word) {
        if (c.isDigit())
            digit = true;
        else if (!isPhonePunctuation(c.unicode()))
            return false;
    }
    return digit;
}

bool isPhoneLike(std::string_view word)
{
    return isPhoneLike(QString::fromUtf8(word.data(), qsizetype(word.size())));
}

bool phoneMatches(const PhoneKey& stored, const PhoneKey& typed)
{
    if (typed.digits.empty() || stored.digits.empty())
        return false;
    if (stored.digits.find(typed.digits) != std::string::npos)
        return true;
    if (!typed.anchored() || typed.national.empty())
        return false;
    if (!typed.country.empty() && !stored.country.empty() && typed.country != stored.country)
        return false;
    return std::string_view(stored.national).starts_with(typed.national);
}

bool phoneMatches(std::string_view stored, const PhoneKey& typed)
{
    // Most numbers are short ASCII: their digits go on the stack.
    char digits[64];
    std::size_t count = 0;
    bool plus = false;
    for (const char c : stored) {
        if (c >= '0' && c <= '9') {
            if (count == sizeof digits)
                return phoneMatches(phoneKey(stored), typed);
            digits[count++] = c;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            return phoneMatches(phoneKey(stored), typed); // other scripts' digits
        } else if (c == '+' && count == 0) {
            plus = true;
        }
    }
    if (typed.digits.empty() || count == 0)
        return false;
    const std::string_view all(digits, count);
    if (all.find(typed.digits) != std::string_view::npos)
        return true;
    if (!typed.anchored() || typed.national.empty())
        return false;
    std::string_view national = all;
    std::string_view country;
    if (plus || national.starts_with("00")) {
        if (!plus)
            national.remove_prefix(2);
        country = national.substr(0, std::min(countryCodeLength(national), national.size()));
        national.remove_prefix(country.size());
    } else if (national.starts_with('0')) {
        national.remove_prefix(1);
    }
    if (!typed.country.empty() && !country.empty() && typed.country != country)
        return false;
    return national.starts_with(typed.national);
}

std::string lastDigits(std::string_view number, int count)
{
    const std::string digits = phoneKey(number).digits;
    return digits.size() <= std::size_t(count) ? digits : digits.substr(digits.size() - std::size_t(count));
}

bool samePhoneNumber(QStringView a, QStringView b)
{
    const PhoneKey keyA = phoneKey(a);
    const PhoneKey keyB = phoneKey(b);
    if (keyA.digits.empty() || keyB.digits.empty())
        return false;
    constexpr std::size_t Tail = 9;
    if (keyA.digits.size() >= Tail && keyB.digits.size() >= Tail)
        return keyA.digits.compare(keyA.digits.size() - Tail, Tail, keyB.digits, keyB.digits.size() - Tail, Tail) == 0;
    return !keyA.national.empty() && keyA.national == keyB.national;
}

} // namespace ferncard
