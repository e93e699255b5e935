#pragma once

#include "contacts/contactrecord.h"

#include <QByteArray>

#include <vector>

namespace ferncard::exchange {

// Limits no real contact comes near, so that no file, however big or
// strange, makes a reader hold more than a few cards' worth of memory or
// puts a monster into the book. The README says why these sizes.
//
// A card (BEGIN:VCARD to END:VCARD, as bytes in the file) or a CSV row
// (the header too): room for a contact photo many times over. The sync
// takes no bigger card from a server either. A line of a card counts
// within its card; text outside cards is read past and never held.
inline constexpr qint64 CardLimit = 8 * 1024 * 1024;
// Lines of a card and columns of a CSV row: each costs the reader some
// bookkeeping, so a card of tiny lines must not cost a hundred times its
// size. Real cards have tens of lines; Google's CSV has under a hundred
// columns.
inline constexpr int CardLineLimit = 10'000;
inline constexpr int CsvColumnLimit = 100'000;
// Address & Notes as the import would store it, in characters: about a
// thousand printed pages. The five other fields are cut to their boxes.
inline constexpr qsizetype NoteLimit = 2'000'000;

// Why a card or a CSV row was not imported.
enum class SkipReason {
    NotEnded,     // a card without END:VCARD (cut off, or another BEGIN:VCARD first)
    BadLine,      // a line of the card that is no property
    Empty,        // nothing that any of the six fields could hold
    BadRow,       // a CSV row whose quote never closes
    CardTooLarge, // a card bigger than CardLimit, or longer than CardLineLimit
    RowTooLarge,  // a CSV row bigger than CardLimit, or wider than CsvColumnLimit
    NoteTooLong,  // Address & Notes would be longer than NoteLimit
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
