#pragma once

// A contact merged here (exchange/bookmerge.h) whose merged card the server
// has not had yet, met by a sync with its card on the server. The merge
// noted the card's ETag and the card the book had then (the server's, as
// last seen); the merged card must reach the server whole, over that card,
// and whatever the server changed meanwhile must not be lost either.

#include "contacts/syncstate.h"
#include "sync/mergerules.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

struct sqlite3;

namespace ferncard::sync {

// The plan for the merged contact `contactId`, paired by `item`, meeting its
// card on the server (`text`, with ETag `etag`); nothing when the contact has
// no merge waiting to be sent (the engine's own rules apply then). The card
// the merged contact keeps is its merged card, whatever the plan:
// - the server's card is the one the merge was made from: the pairing stays
//   as it is with the new ETag, and the merged card goes up over it;
// - the server's card changed since: a conflict, as any other: the server's
//   version becomes a contact of its own (and a card of its own), and the
//   merged card goes up over the changed one.
// Writes the merge's note inside the caller's transaction.
std::optional<MergePlan> planForMergedContact(sqlite3* db, const SyncItem& item, std::int32_t contactId,
                                              const QByteArray& text, const QByteArray& etag);

} // namespace ferncard::sync
