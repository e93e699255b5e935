#pragma once

#include "contacts/contactrecord.h"
#include "contacts/contactstore.h"
#include "contacts/coreexport.h"
#include "contacts/searchquery.h"
#include "contacts/sqlitehandles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ferncard {

// The first contacts a search finds in a list: their positions in list
// order, and whether they are all it finds.
struct FirstFound {
    std::vector<int> positions;
    int seen = 0;          // contacts found on the way (more may be found later)
    bool complete = false; // `positions` are all the list's contacts the query finds
};

// What Find reads: the folded text of every contact of the book, held in
// memory and always the book as it is.
//
// The six fields of each contact are folded (textfold.h), with the digits of
// its phone and fax, and kept in the order of the name list in blocks of
// about 48 KiB, each compressed with LZ4: a block is unpacked into one small
// buffer while it is searched, which costs about what reading the plain text
// would, while the whole index takes about 60% of its plain size (a book of
// 200,000 contacts holds 18 MiB of folded text). A search looks through each
// block for the one word every found contact must hold, checking only the
// contacts that hold it (SearchQuery::matches); a block whose signature of
// three-byte runs lacks the word is not unpacked. In list order, the first
// screenful of a search is found in the first blocks (findFirst).
//
// Nothing is read before the first search. From then on the index follows
// the book: every row of "Data" that any writer on the store's connection
// adds, changes or deletes (the window's save and delete, an import, a sync)
// is noted as it is written, through SQLite's update hook, and read again
// before the next search; a change by another program (the book's data
// version moved) has the whole book read again. (A writer on the connection
// that changed a row's Id, or emptied "Data" with a bare DELETE, would go
// unnoticed; nothing of the program does either.) The store must outlive
// this object, and its connection must not be closed before it is destroyed.
class FERNCARD_CORE_EXPORT ContactSearch
{
public:
    explicit ContactSearch(ContactStore& store);
    ~ContactSearch();

    ContactSearch(const ContactSearch&) = delete;
    ContactSearch& operator=(const ContactSearch&) = delete;

    // The Ids of the contacts `query` finds, in no particular order; none for
    // an empty query. Brings the index up to date with the book first.
    // Throws StoreError when the book cannot be read.
    std::vector<std::int32_t> find(const SearchQuery& query);

    // The first `wanted` contacts `query` finds in the list `idMap`
    // (position -> Id), in list order, found without searching the whole
    // book when the blocks allow it: a screenful to show at once, before
    // find() counts them all. Throws StoreError as find() does.
    FirstFound findFirst(const SearchQuery& query, const std::vector<std::int32_t>& idMap, int wanted);

    // Keeps the contacts in the order of the name list `idMap` (position ->
    // Id) in `order` (first-name order unless told), so that findFirst finds
    // a screenful in the first blocks. An index already read is put in the
    // new order in memory, without reading the book again; contacts the list
    // does not show yet go at the end. The order only makes findFirst
    // faster: its answer is the same in any order.
    void setOrder(SortOrder order, const std::vector<std::int32_t>& idMap);

    // Reads what changed in the book since the last search, or the whole
    // book when another program changed it or nothing was read yet. Throws
    // StoreError when the book cannot be read; the index is then empty and
    // the next call reads the whole book again.
    void refresh();

    // The contact with this Id as the book holds it now, or nothing when
    // there is none. Throws StoreError.
    std::optional<ContactRecord> contact(std::int32_t id);

    // Whether the book has been read (refresh() or find() has run).
    bool isBuilt() const { return m_built; }
    // The book's data version (PRAGMA data_version) when it was last read
    // whole: it moves when another program changed the book.
    std::int64_t dataVersion() const { return m_dataVersion; }

    // The contacts indexed, and the memory the index holds, in bytes.
    int size() const { return m_count; }
    std::size_t memoryBytes() const;

private:
    struct Block;
    struct Plan;
    class Builder;

    static void noteChange(void* self, int operation, const char* database, const char* table, long long id);
    void rebuild();
    void reorder(const std::vector<std::int32_t>& idMap);
    void applyChanges(std::vector<std::int32_t> ids);
    sqlite3_stmt* rowById();
    const char* unpack(const Block& block);
    void searchBlock(const Block& block, const SearchQuery& query, const Plan& plan, std::vector<std::int32_t>& found);

    ContactStore& m_store;
    sqlite3* m_db;
    StatementHandle m_rowById;
    std::vector<Block> m_blocks;
    std::string m_scratch;              // one block's text while it is searched or changed
    std::vector<unsigned char> m_holds; // which records of a block hold a word
    std::vector<int> m_positions;       // list position by Id, for findFirst
    SortOrder m_order = SortOrder::FirstName;
    int m_count = 0;
    bool m_built = false;
    std::int64_t m_dataVersion = -1;
    std::vector<std::int32_t> m_changed; // Ids written on the connection since the last refresh
};

// The list positions of the contacts `found` names, in list order: `idMap`
// is the list (position -> Id). Contacts the list does not show are left out.
FERNCARD_CORE_EXPORT std::vector<int> listPositions(const std::vector<std::int32_t>& found,
                                                    const std::vector<std::int32_t>& idMap);

} // namespace ferncard
