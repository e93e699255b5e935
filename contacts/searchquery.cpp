#include "contacts/searchquery.h"

#include <algorithm>

namespace ferncard {
namespace {

bool holds(std::string_view field, std::string_view word)
{
    return field.find(word) != std::string_view::npos;
}

bool anyFieldHolds(const FoldedFields& fields, std::string_view word)
{
    return std::any_of(fields.begin(), fields.end(), [word](std::string_view field) { return holds(field, word); });
}

std::vector<std::string> splitWords(const std::string& folded)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < folded.size()) {
        const std::size_t start = folded.find_first_not_of(" \n", at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(folded.find_first_of(" \n", start), folded.size());
        words.push_back(folded.substr(start, end - start));
        at = end;
    }
    return words;
}

} // namespace

FoldedFields foldRecord(const ContactRecord& record, std::array<std::string, 6>& storage)
{
    const QString* texts[] = {&record.Fname, &record.Lname, &record.Phone, &record.Fax, &record.Address, &record.Email};
    FoldedFields fields;
    for (std::size_t i = 0; i < 6; ++i) {
        storage[i] = foldedUtf8(QStringView(*texts[i]));
        fields[i] = storage[i];
    }
    return fields;
}

SearchQuery::SearchQuery(QStringView typed)
{
    const std::vector<std::string> words = splitWords(foldedUtf8(typed));
    for (std::size_t i = 0; i < words.size();) {
        Token token;
        if (isPhoneLike(words[i])) {
            // Neighbouring number-like words are one number: "+34 600 111 222".
            std::string written;
            for (; i < words.size() && isPhoneLike(words[i]); ++i) {
                token.words.push_back(words[i]);
                written += words[i] + ' ';
            }
            token.number = true;
            token.key = phoneKey(written);
        } else {
            token.words.push_back(words[i++]);
        }
        m_tokens.push_back(std::move(token));
    }
    // Words rule out more contacts than numbers do, and cost less to check.
    std::stable_partition(m_tokens.begin(), m_tokens.end(), [](const Token& token) { return !token.number; });
}

// A number token is found by its digits in the phone or the fax, or else
// word by word as text, like any other word.
bool SearchQuery::tokenMatches(const Token& token, const FoldedFields& fields, bool numbers) const
{
    if (numbers && token.number
        && (phoneMatches(fields[FoldedPhone], token.key) || phoneMatches(fields[FoldedFax], token.key)))
        return true;
    return std::all_of(token.words.begin(), token.words.end(),
                       [&fields](const std::string& word) { return anyFieldHolds(fields, word); });
}

bool SearchQuery::matches(const FoldedFields& fields) const
{
    if (m_tokens.empty())
        return false;
    return std::all_of(m_tokens.begin(), m_tokens.end(),
                       [&](const Token& token) { return tokenMatches(token, fields, true); });
}

MatchPlace SearchQuery::place(const FoldedFields& fields) const
{
    const FoldedFields names = {fields[FoldedFname], fields[FoldedLname], {}, {}, {}, {}};
    for (const Token& token : m_tokens) {
        if (tokenMatches(token, names, false))
            continue;
        if (token.number) {
            if (phoneMatches(fields[FoldedPhone], token.key))
                return {MatchPlace::Phone};
            if (phoneMatches(fields[FoldedFax], token.key))
                return {MatchPlace::Fax};
        }
        const std::pair<FoldedField, MatchPlace::Kind> order[] = {{FoldedPhone, MatchPlace::Phone},
                                                                  {FoldedFax, MatchPlace::Fax},
                                                                  {FoldedEmail, MatchPlace::Email},
                                                                  {FoldedAddress, MatchPlace::Address}};
        for (const auto& [field, kind] : order)
            for (const std::string& word : token.words) {
                const std::size_t at = fields[field].find(word);
                if (at == std::string_view::npos)
                    continue;
                MatchPlace found{kind};
                if (kind == MatchPlace::Address)
                    found.line = int(std::count(fields[field].begin(), fields[field].begin() + qsizetype(at), '\n'));
                return found;
            }
    }
    return {MatchPlace::Name};
}

} // namespace ferncard
