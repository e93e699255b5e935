#include "exchange/vcardreader.h"

#include "exchange/cardmapping.h"
#include "exchange/vcardparser.h"

namespace ferncard::exchange {
namespace {

bool isEmpty(const ContactRecord& record)
{
    return record.Fname.isEmpty() && record.Lname.isEmpty() && record.Phone.isEmpty() && record.Fax.isEmpty()
           && record.Address.isEmpty() && record.Email.isEmpty();
}

} // namespace

std::optional<MappedContact> mapParsedCard(const ParsedCard& card, LanguageCode code, Skipped& skipped)
{
    CardMapping mapping = mapCard(card, code);
    if (isEmpty(mapping.record)) {
        skipped = {card.line, SkipReason::Empty};
        return std::nullopt;
    }
    if (mapping.record.Address.size() > NoteLimit) {
        skipped = {card.line, SkipReason::NoteTooLong};
        return std::nullopt;
    }
    MappedContact contact;
    contact.record = std::move(mapping.record);
    contact.uid = std::move(mapping.uid);
    contact.card = card.original.toByteArray();
    contact.line = card.line;
    contact.photos = mapping.photos;
    contact.otherBinaries = mapping.otherBinaries;
    return contact;
}

ReadResult readVCards(QByteArrayView bytes, LanguageCode code)
{
    ReadResult result;
    VCardParser parser(bytes);
    ParsedCard card;
    for (;;) {
        const VCardParser::Step step = parser.next(card);
        if (step == VCardParser::Step::End || step == VCardParser::Step::Failed)
            break;
        if (step == VCardParser::Step::Skipped) {
            result.skipped.push_back(parser.skipped());
            continue;
        }
        Skipped skipped;
        if (std::optional<MappedContact> contact = mapParsedCard(card, code, skipped))
            result.contacts.push_back(std::move(*contact));
        else
            result.skipped.push_back(skipped);
    }
    return result;
}

std::optional<MappedContact> readVCard(QByteArrayView bytes, LanguageCode code, Skipped* skipped)
{
    VCardParser parser(bytes);
    ParsedCard card;
    const VCardParser::Step step = parser.next(card);
    Skipped why{1, SkipReason::NotEnded};
    std::optional<MappedContact> contact;
    if (step == VCardParser::Step::Card)
        contact = mapParsedCard(card, code, why);
    else if (step == VCardParser::Step::Skipped)
        why = parser.skipped();
    if (!contact && skipped)
        *skipped = why;
    return contact;
}

} // namespace ferncard::exchange
