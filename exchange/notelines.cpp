#include "exchange/notelines.h"

#include "exchange/vcardparser.h"

#include <QTextBoundaryFinder>

namespace ferncard::exchange {

QString labelledLine(ExchangeText label, const QString& kinds, const QString& value, LanguageCode code)
{
    QString text = value;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString name = ExchangeTextFor(label, code);
    if (kinds.isEmpty())
        return name + QStringLiteral(": ") + text.trimmed();
    return name + QStringLiteral(" (") + kinds + QStringLiteral("): ") + text.trimmed();
}

QString kindWords(std::uint32_t types, const QString& label, LanguageCode code)
{
    if (!label.isEmpty())
        return label;
    struct Kind {
        std::uint32_t flag;
        ExchangeText text;
    };
    static constexpr Kind Kinds[] = {
        {TypeHome, ExchangeText::KindHome},   {TypeWork, ExchangeText::KindWork}, {TypeCell, ExchangeText::KindMobile},
        {TypePager, ExchangeText::KindPager}, {TypeCar, ExchangeText::KindCar},   {TypeVideo, ExchangeText::KindVideo},
        {TypeText, ExchangeText::KindText},   {TypeMain, ExchangeText::KindMain}, {TypeOther, ExchangeText::KindOther},
    };
    QStringList words;
    for (const Kind& kind : Kinds)
        if (types & kind.flag)
            words << ExchangeTextFor(kind.text, code);
    return words.join(QStringLiteral(", "));
}

QStringList addressLines(const QStringList& parts)
{
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).trimmed() : QString(); };
    QStringList lines;
    for (const QString& line : part(2).split(QLatin1Char('\n'))) // the street may span lines
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    for (const int i : {1, 0}) // extended address, post office box
        if (!part(i).isEmpty())
            lines << part(i);
    const QString town = QStringList{part(5), part(3)}.join(QLatin1Char(' ')).trimmed();
    if (!town.isEmpty())
        lines << town;
    for (const int i : {4, 6}) // region, country
        if (!part(i).isEmpty())
            lines << part(i);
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

void keepWholeValues(ContactRecord& record, QStringList& labels, LanguageCode code)
{
    struct Limited {
        QString* field;
        int limit;
        ExchangeText label;
    };
    const Limited limited[] = {
        {&record.Fname, FnameLimit, ExchangeText::LabelFirstName},
        {&record.Lname, LnameLimit, ExchangeText::LabelLastName},
        {&record.Phone, PhoneLimit, ExchangeText::LabelPhone},
        {&record.Fax, FaxLimit, ExchangeText::LabelFax},
        {&record.Email, EmailLimit, ExchangeText::LabelEmail},
    };
    for (const Limited& field : limited) {
        if (field.field->size() > field.limit) {
            labels << labelledLine(field.label, {}, *field.field, code);
            *field.field = cutToLimit(*field.field, field.limit);
        }
    }
}

} // namespace ferncard::exchange
