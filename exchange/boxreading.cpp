#include "exchange/boxreading.h"

#include "exchange/notelines.h"

#include <QHash>

#include <optional>

namespace ferncard::exchange {
namespace {

bool isLabelledKind(LineKind kind)
{
    return kind == LineKind::Labelled || kind == LineKind::OtherAddress || kind == LineKind::Company
           || kind == LineKind::NamePart || kind == LineKind::WholeName;
}

bool isAddressKind(LineKind kind)
{
    return kind == LineKind::Address || kind == LineKind::AddressLabel;
}

// The words of a line, for telling an edited address line from new text:
// runs of letters and digits, lower case; single letters left out.
QStringList wordsOf(const QString& text)
{
    QStringList words;
    QString word;
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else {
            if (word.size() > 1 || (word.size() == 1 && word.at(0).isDigit()))
                words << word;
            word.clear();
        }
    }
    return words;
}

bool shareAWord(const QStringList& words, const QStringList& others)
{
    for (const QString& word : others)
        if (words.contains(word))
            return true;
    return false;
}

} // namespace

BoxReading readBox(const std::vector<BoxLine>& lines, const QString& box, LanguageCode code)
{
    const int count = int(lines.size());
    QStringList user = box.split(QLatin1Char('\n'));
    for (QString& line : user)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    const int userCount = int(user.size());
    std::vector<int> owner(std::size_t(userCount), -1); // the card's line each line of the box is
    std::vector<int> at(std::size_t(count), -1);        // the line of the box each of the card's lines is

    BoxReading reading;
    reading.lines.resize(std::size_t(count));

    // The card's lines still there, wherever they are now, in order among
    // lines of the same text.
    QHash<QString, std::pair<int, int>> firstOf; // by text: the first line not yet found, and the last
    firstOf.reserve(count);
    std::vector<int> nextOf(std::size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        std::pair<int, int>& chain = firstOf[lines[std::size_t(i)].text];
        if (chain.second > 0)
            nextOf[std::size_t(chain.second - 1)] = i;
        else
            chain.first = i;
        chain.second = i + 1;
    }
    for (int j = 0; j < userCount; ++j) {
        const auto first = firstOf.find(user.at(j));
        if (first == firstOf.end())
            continue;
        const int i = first.value().first;
        at[std::size_t(i)] = j;
        owner[std::size_t(j)] = i;
        if (nextOf[std::size_t(i)] >= 0)
            first.value().first = nextOf[std::size_t(i)];
        else
            firstOf.erase(first);
        reading.lines[std::size_t(i)].state = LineEdit::State::Kept;
    }

    // Labelled lines whose label is still there: the same kinds first.
    std::vector<bool> labelledForm(std::size_t(userCount), false);
    {
        struct Open {
            int line;
            QString kinds;
        };
        QHash<int, std::vector<Open>> open; // by label
        for (int i = 0; i < count; ++i) {
            const BoxLine& line = lines[std::size_t(i)];
            LabelledText parsed;
            if (at[std::size_t(i)] < 0 && isLabelledKind(line.kind) && readLabelledLine(line.text, code, parsed))
                open[int(line.label)].push_back({i, parsed.kinds});
        }
        for (int j = 0; j < userCount; ++j) {
            LabelledText parsed;
            if (owner[std::size_t(j)] >= 0 || !readLabelledLine(user.at(j), code, parsed))
                continue;
            labelledForm[std::size_t(j)] = true;
            const auto found = open.find(int(parsed.label));
            if (found == open.end() || found.value().empty())
                continue;
            std::vector<Open>& candidates = found.value();
            auto chosen = candidates.begin();
            for (auto it = candidates.begin(); it != candidates.end(); ++it)
                if (it->kinds == parsed.kinds) {
                    chosen = it;
                    break;
                }
            const int i = chosen->line;
            candidates.erase(chosen);
            at[std::size_t(i)] = j;
            owner[std::size_t(j)] = i;
            reading.lines[std::size_t(i)] = {LineEdit::State::Changed, user.at(j)};
        }
    }

    // Address lines: a new line between the same kept lines took the place
    // of the old one when the numbers agree, or when the two share a word.
    {
        std::vector<int> previousKept(std::size_t(count), -1);
        std::vector<int> nextKept(std::size_t(count), userCount);
        int seen = -1;
        for (int i = 0; i < count; ++i) {
            previousKept[std::size_t(i)] = seen;
            if (at[std::size_t(i)] >= 0)
                seen = at[std::size_t(i)];
        }
        seen = userCount;
        for (int i = count - 1; i >= 0; --i) {
            nextKept[std::size_t(i)] = seen;
            if (at[std::size_t(i)] >= 0)
                seen = at[std::size_t(i)];
        }
        for (int i = 0; i < count;) {
            if (at[std::size_t(i)] >= 0 || !isAddressKind(lines[std::size_t(i)].kind)) {
                ++i;
                continue;
            }
            // The run of lost address lines between the same kept lines.
            std::vector<int> lost;
            const int from = previousKept[std::size_t(i)];
            const int to = nextKept[std::size_t(i)];
            while (i < count && at[std::size_t(i)] < 0 && isAddressKind(lines[std::size_t(i)].kind)
                   && previousKept[std::size_t(i)] == from && nextKept[std::size_t(i)] == to)
                lost.push_back(i++);
            std::vector<int> added;
            for (int j = from + 1; j < to; ++j)
                if (owner[std::size_t(j)] < 0 && !labelledForm[std::size_t(j)] && !user.at(j).trimmed().isEmpty())
                    added.push_back(j);
            const bool sameCount = lost.size() == added.size();
            std::vector<std::optional<QStringList>> addedWords(added.size()); // made when first needed
            std::size_t next = 0;
            for (const int line : lost) {
                const QStringList words = sameCount ? QStringList() : wordsOf(lines[std::size_t(line)].text);
                std::optional<std::size_t> match;
                for (std::size_t k = next; k < added.size() && !match; ++k) {
                    if (!sameCount && !addedWords[k])
                        addedWords[k] = wordsOf(user.at(added[k]));
                    if (sameCount || shareAWord(words, *addedWords[k]))
                        match = k;
                }
                if (!match)
                    continue;
                const int j = added[*match];
                next = *match + 1;
                at[std::size_t(line)] = j;
                owner[std::size_t(j)] = line;
                reading.lines[std::size_t(line)] = {LineEdit::State::Changed, user.at(j)};
            }
        }
    }

    // Everything else is the user's: the notes.
    QStringList notes;
    for (int j = 0; j < userCount; ++j) {
        const int i = owner[std::size_t(j)];
        if (i < 0 || lines[std::size_t(i)].kind == LineKind::Note)
            notes << user.at(j);
    }
    reading.notes = notes.join(QLatin1Char('\n'));
    if (reading.notes.trimmed().isEmpty())
        reading.notes.clear();
    return reading;
}

} // namespace ferncard::exchange
