#include "sync/mergedsending.h"

#include "contacts/mergehistory.h"

namespace ferncard::sync {

std::optional<MergePlan> planForMergedContact(sqlite3* db, const SyncItem& item, std::int32_t contactId,
                                              const QByteArray& text, const QByteArray& etag)
{
    MergeHistory history(db);
    const std::optional<PendingMerge> pending = history.pendingMerge(contactId);
    if (!pending)
        return std::nullopt;
    if (item.isAgreed || pending->etag != item.etag) {
        // Sent since (the pairing agreed on a card after the merge): done.
        history.forgetPendingMerge(contactId);
        return std::nullopt;
    }
    MergePlan plan;
    if (!pending->card.isEmpty() && text == pending->card) {
        plan.pairing = MergePlan::Pairing::AwaitDeletion; // paired as before, with the card's ETag
        history.setPendingEtag(contactId, etag);
        return plan;
    }
    plan.keepServerCopy = true;
    plan.pairing = MergePlan::Pairing::Agree;
    plan.report = MergePlan::Report::Conflict;
    history.forgetPendingMerge(contactId);
    return plan;
}

} // namespace ferncard::sync
