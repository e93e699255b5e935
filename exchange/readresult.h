#pragma once

#include "contacts/contactrecord.h"

#include <QByteArray>

#include <vector>

namespace ferncard::exchange {

// Why a card or a CSV row was not imported.
enum class SkipReason {
    NotEnded, // a card without END:VCARD (cut off, or another BEGIN:VCARD first)
    BadLine,  // a line of the card that is no property
    Empty,    // nothing that any of the six fields could hold
    BadRow,   // a CSV row whose quote never closes
};

struct Skipped {
    int line = 0; // where the card or row starts in its file (1-based)
    SkipReason reason = SkipReason::NotEnded;
};

// One card or row, read and mapped to the six fields.
struct MappedContact {
    ContactRecord record;
    QByteArray uid;        // the card's UID, UTF-8; empty when it has none (and for CSV rows)
    QByteArray card;       // the card's bytes as in the file, BEGIN:VCARD to END:VCARD; a CSV row's made card
    int line = 0;          // where it starts in its file (1-based)
    int photos = 0;        // photos the six fields do not keep
    int otherBinaries = 0; // logos, sounds and keys the six fields do not keep
};

// What a file gave: its contacts in file order, and what was skipped.
struct ReadResult {
    std::vector<MappedContact> contacts;
    std::vector<Skipped> skipped;
};

} // namespace ferncard::exchange
