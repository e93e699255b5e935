#include "sync/mergerules.h"

namespace ferncard::sync {

MergePlan planMerge(const ContactVersions& versions)
{
    using Book = MergePlan::Book;
    MergePlan plan;
    const std::optional<ContactRecord> agreed = versions.paired ? versions.agreed : std::nullopt;

    if (!versions.server) {
        // Deleted on the server (or never there).
        plan.pairing = MergePlan::Pairing::Drop;
        if (!versions.local)
            return plan; // deleted on both sides
        if (agreed && *versions.local == *agreed) {
            plan.book = Book::Remove;
            return plan;
        }
        // Changed here since: the change wins, and the contact goes back to
        // the server as a new card.
        if (agreed)
            plan.report = MergePlan::Report::ChangeWon;
        return plan;
    }
    const ContactRecord& server = *versions.server;

    if (!versions.local) {
        if (versions.paired && agreed && server == *agreed) {
            // Deleted here, unchanged there: the deletion goes on.
            plan.pairing = MergePlan::Pairing::AwaitDeletion;
            return plan;
        }
        // A card new to the book; or deleted here and changed (or never
        // confirmed) there, where the server's version wins and comes back.
        plan.book = Book::Add;
        plan.record = server;
        if (versions.paired)
            plan.report = MergePlan::Report::ChangeWon;
        return plan;
    }
    const ContactRecord& local = *versions.local;

    const bool changedHere = !agreed || local != *agreed;
    if (!changedHere || local == server) {
        if (local != server) {
            plan.book = Book::Write;
            plan.record = server;
        }
    } else if (agreed && server == *agreed) {
        // Only what the six fields do not show changed there: the change
        // made here goes on top of the server's card.
    } else {
        // Changed on both sides: both versions stay, on both sides.
        plan.keepServerCopy = true;
        plan.report = MergePlan::Report::Conflict;
    }
    return plan;
}

} // namespace ferncard::sync
