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

SkipReason reasonFor(VCardParser::Problem problem)
{
    return problem == VCardParser::Problem::BadLine ? SkipReason::BadLine : SkipReason::NotEnded;
}

MappedContact mapped(const ParsedCard& card, LanguageCode code)
{
    CardMapping mapping = mapCard(card, code);
    MappedContact contact;
    contact.record = std::move(mapping.record);
    contact.uid = std::move(mapping.uid);
    contact.card = card.original.toByteArray();
    contact.line = card.line;
    contact.photos = mapping.photos;
    contact.otherBinaries = mapping.otherBinaries;
    return contact;
}

} // namespace

ReadResult readVCards(QByteArrayView bytes, LanguageCode code)
{
    ReadResult result;
    VCardParser parser(bytes);
    ParsedCard card;
    for (;;) {
        const VCardParser::Step step = parser.next(card);
        if (step == VCardParser::Step::End)
            break;
        if (step == VCardParser::Step::Skipped) {
            result.skipped.push_back({parser.problemLine(), reasonFor(parser.problem())});
            continue;
        }
        MappedContact contact = mapped(card, code);
        if (isEmpty(contact.record))
            result.skipped.push_back({card.line, SkipReason::Empty});
        else
            result.contacts.push_back(std::move(contact));
    }
    return result;
}

std::optional<MappedContact> readVCard(QByteArrayView bytes, LanguageCode code, Skipped* skipped)
{
    VCardParser parser(bytes);
    ParsedCard card;
    const VCardParser::Step step = parser.next(card);
    if (step != VCardParser::Step::Card) {
        if (skipped)
            *skipped = step == VCardParser::Step::Skipped ? Skipped{parser.problemLine(), reasonFor(parser.problem())}
                                                          : Skipped{1, SkipReason::NotEnded};
        return std::nullopt;
    }
    MappedContact contact = mapped(card, code);
    if (isEmpty(contact.record)) {
        if (skipped)
            *skipped = {card.line, SkipReason::Empty};
        return std::nullopt;
    }
    return contact;
}

} // namespace ferncard::exchange
