#include "exchange/notelines.h"

#include "exchange/vcardparser.h"

#include <QTextBoundaryFinder>

#include <array>
#include <iterator>

namespace ferncard::exchange {
namespace {

struct Kind {
    std::uint32_t flag;
    ExchangeText text;
};
constexpr Kind Kinds[] = {
    {TypeHome, ExchangeText::KindHome},   {TypeWork, ExchangeText::KindWork}, {TypeCell, ExchangeText::KindMobile},
    {TypePager, ExchangeText::KindPager}, {TypeCar, ExchangeText::KindCar},   {TypeVideo, ExchangeText::KindVideo},
    {TypeText, ExchangeText::KindText},   {TypeMain, ExchangeText::KindMain}, {TypeOther, ExchangeText::KindOther},
};

constexpr ExchangeText Labels[] = {
    ExchangeText::LabelFirstName,  ExchangeText::LabelLastName,   ExchangeText::LabelNamePrefix,
    ExchangeText::LabelMiddleName, ExchangeText::LabelNameSuffix, ExchangeText::LabelNickname,
    ExchangeText::LabelPhone,      ExchangeText::LabelFax,        ExchangeText::LabelEmail,
    ExchangeText::LabelAddress,    ExchangeText::LabelCompany,    ExchangeText::LabelJobTitle,
    ExchangeText::LabelRole,       ExchangeText::LabelBirthday,   ExchangeText::LabelAnniversary,
    ExchangeText::LabelWebPage,    ExchangeText::LabelChat,
};

} // namespace

QString labelledLine(ExchangeText label, const QString& kinds, const QString& value, LanguageCode code)
{
    QString text = value;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString name = ExchangeTextFor(label, code);
    if (kinds.isEmpty())
        return name + QStringLiteral(": ") + text.trimmed();
    return name + QStringLiteral(" (") + kinds + QStringLiteral("): ") + text.trimmed();
}

bool readLabelledLine(const QString& line, LanguageCode code, LabelledText& out)
{
    // A long note is read line by line: the labels are looked up once.
    constexpr std::size_t Count = std::size(Labels);
    static const auto names = [] {
        std::array<std::array<QString, Count>, 2> texts;
        for (std::size_t i = 0; i < Count; ++i) {
            texts[0][i] = ExchangeTextFor(Labels[i], English);
            texts[1][i] = ExchangeTextFor(Labels[i], Spanish);
        }
        return texts;
    }();
    if (!line.contains(QLatin1Char(':')))
        return false;
    for (std::size_t i = 0; i < Count; ++i) {
        const ExchangeText label = Labels[i];
        const QString& name = names[code == Spanish ? 1 : 0][i];
        if (!line.startsWith(name))
            continue;
        const QStringView rest = QStringView(line).sliced(name.size());
        if (rest.startsWith(u':')) {
            out = {label, QString(), rest.sliced(1).trimmed().toString()};
            return true;
        }
        if (rest.startsWith(u" (")) {
            const qsizetype close = rest.indexOf(u"):");
            if (close < 0)
                continue;
            out = {label, rest.sliced(2, close - 2).trimmed().toString(), rest.sliced(close + 2).trimmed().toString()};
            return true;
        }
    }
    return false;
}

QString kindWords(std::uint32_t types, const QString& label, LanguageCode code)
{
    if (!label.isEmpty())
        return label;
    QStringList words;
    for (const Kind& kind : Kinds)
        if (types & kind.flag)
            words << ExchangeTextFor(kind.text, code);
    return words.join(QStringLiteral(", "));
}

bool kindFlags(const QString& words, LanguageCode code, std::uint32_t& flags)
{
    flags = 0;
    for (const QString& word : words.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool known = false;
        for (const Kind& kind : Kinds)
            if (word.trimmed().compare(ExchangeTextFor(kind.text, code), Qt::CaseInsensitive) == 0) {
                flags |= kind.flag;
                known = true;
            }
        if (!known)
            return false;
    }
    return true;
}

QStringList streetLines(const QString& street)
{
    QStringList lines;
    for (const QString& line : street.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

std::vector<AddressLine> addressLineParts(const QStringList& parts)
{
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).trimmed() : QString(); };
    std::vector<AddressLine> lines;
    const QStringList street = streetLines(part(2));
    for (int i = 0; i < int(street.size()); ++i)
        lines.push_back({street.at(i), 2, i});
    for (const int i : {1, 0}) // extended address, post office box
        if (!part(i).isEmpty())
            lines.push_back({part(i), i, 0});
    const QString town = QStringList{part(5), part(3)}.join(QLatin1Char(' ')).trimmed();
    if (!town.isEmpty())
        lines.push_back({town, -1, 0});
    for (const int i : {4, 6}) // region, country
        if (!part(i).isEmpty())
            lines.push_back({part(i), i, 0});
    return lines;
}

QStringList addressLines(const QStringList& parts)
{
    QStringList lines;
    for (const AddressLine& line : addressLineParts(parts))
        lines << line.text;
    return lines;
}

int preferredCandidate(const std::vector<Candidate>& candidates)
{
    int best = -1;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const int pref = candidates[std::size_t(i)].pref;
        if (pref > 0 && (best < 0 || pref < candidates[std::size_t(best)].pref))
            best = i;
    }
    return best >= 0 ? best : (candidates.empty() ? -1 : 0);
}

QString cutToLimit(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    const qsizetype end = graphemes.position() < 0 ? 0 : graphemes.position();
    return text.left(end);
}

int fittingCandidate(const std::vector<Candidate>& candidates, int limit)
{
    const int preferred = preferredCandidate(candidates);
    if (preferred < 0 || candidates[std::size_t(preferred)].value.size() <= limit)
        return preferred;
    for (int i = 0; i < int(candidates.size()); ++i)
        if (candidates[std::size_t(i)].value.size() <= limit)
            return i;
    return -1;
}

} // namespace ferncard::exchange
