#include "contacts/contactsearch.h"

#include "contacts/collation.h"
#include "contacts/contactstore.h"
#include "contacts/sqlitefailure.h"

#include <sqlite3.h>

#include <lz4.h>

#include <algorithm>
#include <climits>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ferncard {
namespace {

// A block is sealed once its text reaches this size: big enough for LZ4 to
// find the repeats of names, towns and domains, small enough to stay in the
// processor's cache while it is searched, and to be packed again at once
// when one of its contacts changes.
constexpr std::size_t BlockText = 48 * 1024;

// Reading the changed rows one by one costs more than reading the whole
// book once more than this share of it changed.
constexpr std::size_t RereadShare = 8;

// Each block keeps which runs of three bytes its text holds, hashed into
// this many bits (2 KiB): a search skips, without unpacking it, a block that
// lacks one of a word's runs. Nearly half the bits of a full block are set,
// so a word of five letters or more that a block lacks is told apart almost
// always; short and common words are in every block anyway.
constexpr std::size_t SignatureBits = 16384;

std::size_t trigramBit(const char* text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::uint32_t hash = (std::uint32_t(bytes[0]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[2]) * 2654435761u;
    return hash >> (32 - 14); // 14 bits: SignatureBits
}

// Every row in the order of a name index, so that the blocks come in the
// list's order: the first screenful of results is then found in the first
// blocks. Each ORDER BY names its index's columns and collation exactly.
constexpr auto rowsInOrder(const char (&major)[6], const char (&minor)[6])
{
    return sqlText("SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data INDEXED BY ", major, " ORDER BY ",
                   major, " COLLATE ", NameCollation, ", ", minor, " COLLATE ", NameCollation);
}
constexpr auto RowsByFnameSql = rowsInOrder("Fname", "Lname");
constexpr auto RowsByLnameSql = rowsInOrder("Lname", "Fname");
constexpr char RowByIdSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data WHERE Id = ?1";

std::string_view columnView(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

// A contact's folded record: its six folded fields, then the digits of its
// phone and of its fax, each ended by '\0' (folded text holds no '\0'). The
// digits let a search find the contacts whose numbers may match by looking
// through a whole block at once.
void appendRecord(sqlite3_stmt* row, std::string& out)
{
    for (int column = 1; column <= 6; ++column) {
        appendFolded(columnView(row, column), out);
        out.push_back('\0');
    }
    for (int column : {3, 4}) {
        out += phoneKey(columnView(row, column)).digits;
        out.push_back('\0');
    }
}

// Where `word` (two bytes or more) first occurs in `text` from `from` on.
// Sixteen places are tried at once by their first and last bytes, so that a
// common first letter costs little (the standard search stops at each one).
std::size_t findWord(std::string_view text, std::string_view word, std::size_t from)
{
#ifdef __SSE2__
    const std::size_t length = word.size();
    if (length >= 2) {
        const __m128i first = _mm_set1_epi8(word.front());
        const __m128i last = _mm_set1_epi8(word.back());
        for (; from + length - 1 + 16 <= text.size(); from += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(text.data() + from);
            const auto* end = reinterpret_cast<const __m128i*>(text.data() + from + length - 1);
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), first), _mm_cmpeq_epi8(_mm_loadu_si128(end), last))));
            while (mask != 0) {
                const std::size_t offset = from + std::size_t(__builtin_ctz(mask));
                if (std::memcmp(text.data() + offset + 1, word.data() + 1, length - 2) == 0)
                    return offset;
                mask &= mask - 1;
            }
        }
    }
#endif
    return text.find(word, from);
}

FoldedFields splitRecord(std::string_view record)
{
    FoldedFields fields;
    std::size_t at = 0;
    for (std::string_view& field : fields) {
        const std::size_t end = record.find('\0', at);
        field = record.substr(at, end - at);
        at = end + 1;
    }
    return fields;
}

} // namespace

struct ContactSearch::Block {
    std::vector<std::int32_t> ids;
    std::vector<std::uint32_t> ends; // where each record's text ends
    std::unique_ptr<char[]> packed;
    int packedSize = 0;
    int textSize = 0;
    std::unique_ptr<std::uint64_t[]> signature; // SignatureBits

    // Whether the text may hold `word`: false only when it surely does not.
    bool mayHold(std::string_view word) const
    {
        for (std::size_t at = 0; at + 3 <= word.size(); ++at) {
            const std::size_t bit = trigramBit(word.data() + at);
            if ((signature[bit / 64] & (std::uint64_t(1) << (bit % 64))) == 0)
                return false;
        }
        return true;
    }

    std::string_view record(const char* text, std::size_t i) const
    {
        const std::uint32_t start = i == 0 ? 0 : ends[i - 1];
        return {text + start, ends[i] - start};
    }
};

// Gathers records into blocks and seals each when it is full.
class ContactSearch::Builder
{
public:
    explicit Builder(std::vector<Block>& blocks)
        : m_blocks(blocks)
    {
    }

    std::string& text() { return m_text; }

    // Ends the record just appended to text(), for the contact `id`.
    void endRecord(std::int32_t id)
    {
        m_ids.push_back(id);
        m_ends.push_back(std::uint32_t(m_text.size()));
        if (m_text.size() >= BlockText)
            seal();
    }

    void seal()
    {
        if (m_ids.empty())
            return;
        Block block;
        const int bound = LZ4_compressBound(int(m_text.size()));
        auto packed = std::make_unique_for_overwrite<char[]>(std::size_t(bound));
        block.packedSize = LZ4_compress_default(m_text.data(), packed.get(), int(m_text.size()), bound);
        block.packed = std::make_unique_for_overwrite<char[]>(std::size_t(block.packedSize));
        std::memcpy(block.packed.get(), packed.get(), std::size_t(block.packedSize));
        block.textSize = int(m_text.size());
        block.signature = std::make_unique<std::uint64_t[]>(SignatureBits / 64);
        for (std::size_t at = 0; at + 3 <= m_text.size(); ++at) {
            const std::size_t bit = trigramBit(m_text.data() + at);
            block.signature[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
        block.ids = std::move(m_ids);
        block.ends = std::move(m_ends);
        block.ids.shrink_to_fit();
        block.ends.shrink_to_fit();
        m_blocks.push_back(std::move(block));
        m_text.clear();
        m_ids = {};
        m_ends = {};
    }

private:
    std::vector<Block>& m_blocks;
    std::string m_text;
    std::vector<std::int32_t> m_ids;
    std::vector<std::uint32_t> m_ends;
};

ContactSearch::ContactSearch(ContactStore& store)
    : m_store(store)
    , m_db(store.connection())
{
    sqlite3_update_hook(m_db, &ContactSearch::noteChange, this);
}

ContactSearch::~ContactSearch()
{
    sqlite3_update_hook(m_db, nullptr, nullptr);
}

// Called by SQLite for every row a statement on the connection inserts,
// updates or deletes, committed or not: the row is read again (as it then
// is) before the next search.
void ContactSearch::noteChange(void* self, int, const char* database, const char* table, long long id)
{
    auto* search = static_cast<ContactSearch*>(self);
    if (!search->m_built || std::strcmp(database, "main") != 0 || std::strcmp(table, "Data") != 0)
        return;
    if (search->m_changed.size() > std::size_t(search->m_count) / RereadShare + 64) {
        search->m_built = false; // so much changed that the whole book is read again
        std::vector<std::int32_t>().swap(search->m_changed);
        return;
    }
    search->m_changed.push_back(std::int32_t(id));
}

std::size_t ContactSearch::memoryBytes() const
{
    std::size_t bytes = m_scratch.capacity() + m_blocks.capacity() * sizeof(Block)
                        + m_changed.capacity() * sizeof(std::int32_t) + m_holds.capacity()
                        + m_positions.capacity() * sizeof(int);
    for (const Block& block : m_blocks)
        bytes += std::size_t(block.packedSize) + SignatureBits / 8 + block.ids.capacity() * sizeof(std::int32_t)
                 + block.ends.capacity() * sizeof(std::uint32_t);
    return bytes;
}

const char* ContactSearch::unpack(const Block& block)
{
    if (m_scratch.size() < std::size_t(block.textSize))
        m_scratch.resize(std::size_t(block.textSize));
    LZ4_decompress_safe(block.packed.get(), m_scratch.data(), block.packedSize, block.textSize);
    return m_scratch.data();
}

void ContactSearch::refresh()
{
    if (!m_built || m_store.dataVersion() != m_dataVersion) {
        rebuild();
        return;
    }
    if (m_changed.empty())
        return;
    std::vector<std::int32_t> changed;
    changed.swap(m_changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (changed.size() > std::size_t(m_count) / RereadShare + 64) {
        rebuild();
        return;
    }
    applyChanges(std::move(changed));
}

// Reads every contact of the book, in the list's order. The data
// version is taken first, so a change that slips in meanwhile shows later.
void ContactSearch::rebuild()
{
    m_built = false;
    m_changed.clear();
    std::vector<Block>().swap(m_blocks);
    m_count = 0;
    m_dataVersion = m_store.dataVersion();

    sqlite3_stmt* raw = nullptr;
    const char* sql = m_order == SortOrder::FirstName ? RowsByFnameSql.data() : RowsByLnameSql.data();
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr);
    StatementHandle rows(raw);
    if (rc != SQLITE_OK)
        throwSqliteFailure(m_db, rc);
    std::vector<Block> blocks;
    Builder builder(blocks);
    int count = 0;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        appendRecord(raw, builder.text());
        builder.endRecord(sqlite3_column_int(raw, 0));
        ++count;
    }
    if (rc != SQLITE_DONE)
        throwSqliteFailure(m_db, rc);
    builder.seal();
    m_blocks = std::move(blocks);
    m_count = count;
    m_built = true;
}

sqlite3_stmt* ContactSearch::rowById()
{
    if (!m_rowById) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, RowByIdSql, -1, &raw, nullptr);
        m_rowById.reset(raw);
        if (rc != SQLITE_OK)
            throwSqliteFailure(m_db, rc);
    }
    return m_rowById.get();
}

// Reads the rows `ids` (sorted, distinct) again: each block that holds one
// of them is unpacked, its records kept, replaced or dropped, and packed
// again; rows that are new go at the end.
void ContactSearch::applyChanges(std::vector<std::int32_t> ids)
{
    // The new folded record of each changed Id, or none for a deleted row.
    std::vector<std::optional<std::string>> records(ids.size());
    sqlite3_stmt* row = rowById();
    try {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sqlite3_bind_int(row, 1, ids[i]);
            const int rc = sqlite3_step(row);
            if (rc == SQLITE_ROW) {
                records[i].emplace();
                appendRecord(row, *records[i]);
            }
            sqlite3_reset(row);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                throwSqliteFailure(m_db, rc);
        }
    } catch (...) {
        m_built = false; // read whole at the next refresh
        throw;
    }

    std::vector<bool> placed(ids.size(), false);
    std::vector<Block> blocks;
    blocks.reserve(m_blocks.size() + 1);
    Builder builder(blocks);
    int count = 0;
    for (Block& block : m_blocks) {
        const bool touched = std::any_of(block.ids.begin(), block.ids.end(), [&ids](std::int32_t id) {
            return std::binary_search(ids.begin(), ids.end(), id);
        });
        if (!touched) {
            builder.seal(); // records gathered so far stay before this block
            count += int(block.ids.size());
            blocks.push_back(std::move(block));
            continue;
        }
        const char* text = unpack(block);
        for (std::size_t i = 0; i < block.ids.size(); ++i) {
            const auto it = std::lower_bound(ids.begin(), ids.end(), block.ids[i]);
            if (it == ids.end() || *it != block.ids[i]) {
                builder.text() += block.record(text, i);
                builder.endRecord(block.ids[i]);
                ++count;
                continue;
            }
            const std::size_t changed = std::size_t(it - ids.begin());
            placed[changed] = true;
            if (records[changed]) {
                builder.text() += *records[changed];
                builder.endRecord(block.ids[i]);
                ++count;
            }
        }
    }
    // New rows join the last block while it has room, so that saving one
    // contact after another does not leave a block for each.
    bool adds = false;
    for (std::size_t i = 0; i < ids.size(); ++i)
        adds = adds || (!placed[i] && records[i]);
    if (adds && builder.text().empty() && !blocks.empty() && std::size_t(blocks.back().textSize) < BlockText) {
        const Block last = std::move(blocks.back());
        blocks.pop_back();
        const char* text = unpack(last);
        for (std::size_t i = 0; i < last.ids.size(); ++i) {
            builder.text() += last.record(text, i);
            builder.endRecord(last.ids[i]);
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (!placed[i] && records[i]) {
            builder.text() += *records[i];
            builder.endRecord(ids[i]);
            ++count;
        }
    builder.seal();
    m_blocks = std::move(blocks);
    m_count = count;
}

namespace {

// Marks in `marks` the records (ending at `ends`) of a block whose text is
// `all` that hold `word` anywhere.
void markHolders(const std::string_view all, const std::vector<std::uint32_t>& ends, std::string_view word,
                 std::vector<unsigned char>& marks)
{
    const std::size_t records = ends.size();
    std::size_t record = 0;
    std::size_t at = findWord(all, word, 0);
    while (at != std::string_view::npos) {
        while (ends[record] <= at)
            ++record;
        marks[record] = 1;
        at = ++record < records ? findWord(all, word, ends[record - 1]) : std::string_view::npos;
    }
}

} // namespace

void ContactSearch::setOrder(SortOrder order, const std::vector<std::int32_t>& idMap)
{
    if (order == m_order)
        return;
    m_order = order;
    if (m_built)
        reorder(idMap);
}

// Puts the records in the order of `idMap`, unpacking every block once: the
// folded text is moved, never made again from the book, so a change of the
// list's order costs a small share of reading the book.
void ContactSearch::reorder(const std::vector<std::int32_t>& idMap)
{
    std::size_t total = 0;
    for (const Block& block : m_blocks)
        total += std::size_t(block.textSize);
    std::string all;
    all.reserve(total);
    struct Place {
        std::int32_t id;
        std::uint32_t begin;
        std::uint32_t end;
        bool operator<(const Place& other) const { return id < other.id; }
    };
    std::vector<Place> places;
    places.reserve(std::size_t(m_count));
    for (Block& block : m_blocks) {
        const std::size_t base = all.size();
        all.resize(base + std::size_t(block.textSize));
        LZ4_decompress_safe(block.packed.get(), all.data() + base, block.packedSize, block.textSize);
        for (std::size_t i = 0; i < block.ids.size(); ++i) {
            const std::uint32_t begin = i == 0 ? 0 : block.ends[i - 1];
            places.push_back({block.ids[i], std::uint32_t(base + begin), std::uint32_t(base + block.ends[i])});
        }
        block = Block(); // its memory goes as the text comes out
    }
    std::sort(places.begin(), places.end());

    std::vector<Block> blocks;
    Builder builder(blocks);
    std::vector<bool> taken(places.size(), false);
    const auto take = [&](std::size_t at) {
        taken[at] = true;
        builder.text().append(all, places[at].begin, places[at].end - places[at].begin);
        builder.endRecord(places[at].id);
    };
    for (const std::int32_t id : idMap) {
        const auto it = std::lower_bound(places.begin(), places.end(), Place{id, 0, 0});
        if (it != places.end() && it->id == id && !taken[std::size_t(it - places.begin())])
            take(std::size_t(it - places.begin()));
    }
    for (std::size_t at = 0; at < places.size(); ++at)
        if (!taken[at])
            take(at);
    builder.seal();
    m_blocks = std::move(blocks);
}

// A search looks through each whole block for what every found contact must
// hold somewhere: the longest word typed, or, when only numbers were typed,
// the first number's longest word, its digits or its national digits (a
// block whose signature lacks it is passed over unopened). Only the
// contacts that hold it are checked in full by SearchQuery::matches, which
// alone decides.
struct ContactSearch::Plan {
    std::vector<std::string_view> held; // a found contact holds one of these
    bool exact = false;                 // holding it is being found

    explicit Plan(const SearchQuery& query)
    {
        for (const SearchQuery::Token& token : query.tokens())
            for (const std::string& word : token.words)
                if (!token.number && (held.empty() || word.size() > held.front().size()))
                    held = {word};
        if (held.empty()) {
            const SearchQuery::Token& number = query.tokens().front();
            // The longest word, the last of equals: a country code comes first.
            const std::string* longest = &number.words.front();
            for (const std::string& word : number.words)
                longest = word.size() >= longest->size() ? &word : longest;
            held = {*longest, number.key.digits};
            if (number.key.anchored() && !number.key.national.empty())
                held.push_back(number.key.national);
        }
        // One word typed: the contacts that hold it are the ones found (a word
        // that is not a number never matches the digits kept beside the fields).
        exact = query.tokens().size() == 1 && !query.tokens().front().number;
    }
};

void ContactSearch::searchBlock(const Block& block, const SearchQuery& query, const Plan& plan,
                                std::vector<std::int32_t>& found)
{
    if (std::none_of(plan.held.begin(), plan.held.end(),
                     [&block](std::string_view word) { return block.mayHold(word); }))
        return;
    const char* text = unpack(block);
    const std::string_view all(text, std::size_t(block.textSize));
    m_holds.assign(block.ids.size(), 0);
    for (std::string_view word : plan.held)
        markHolders(all, block.ends, word, m_holds);
    for (std::size_t i = 0; i < m_holds.size(); ++i)
        if (m_holds[i] && (plan.exact || query.matches(splitRecord(block.record(text, i)))))
            found.push_back(block.ids[i]);
}

std::vector<std::int32_t> ContactSearch::find(const SearchQuery& query)
{
    refresh();
    std::vector<std::int32_t> found;
    if (query.isEmpty())
        return found;
    const Plan plan(query);
    for (const Block& block : m_blocks)
        searchBlock(block, query, plan, found);
    return found;
}

// The blocks are searched from the one that holds the list's earliest
// contact on, and the search stops as soon as no block left can hold a
// contact listed before the last of the `wanted` found so far. With the
// blocks in the list's order, a screenful of a common word is found in the
// first block or two.
FirstFound ContactSearch::findFirst(const SearchQuery& query, const std::vector<std::int32_t>& idMap, int wanted)
{
    refresh();
    FirstFound first;
    if (query.isEmpty() || idMap.empty()) {
        first.complete = true;
        return first;
    }
    const auto [low, high] = std::minmax_element(idMap.begin(), idMap.end());
    const std::int64_t span = std::int64_t(*high) - *low + 1;
    if (span > std::int64_t(idMap.size()) * 4 + (1 << 20)) { // Ids far apart: no table of them
        first.positions = listPositions(find(query), idMap);
        first.seen = int(first.positions.size());
        first.complete = true;
        return first;
    }
    constexpr int Unlisted = INT_MAX;
    m_positions.assign(std::size_t(span), Unlisted);
    for (std::size_t position = 0; position < idMap.size(); ++position)
        m_positions[std::size_t(idMap[position] - *low)] = int(position);
    const std::int32_t lowest = *low;
    auto positionOf = [&](std::int32_t id) {
        const std::int64_t offset = std::int64_t(id) - lowest;
        return offset >= 0 && offset < span ? m_positions[std::size_t(offset)] : Unlisted;
    };

    std::vector<std::pair<int, std::size_t>> order; // (earliest position, block)
    order.reserve(m_blocks.size());
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        int earliest = Unlisted;
        for (std::int32_t id : m_blocks[i].ids)
            earliest = std::min(earliest, positionOf(id));
        order.emplace_back(earliest, i);
    }
    std::sort(order.begin(), order.end());

    const Plan plan(query);
    std::vector<int> best; // a heap of the earliest positions found, the latest on top
    std::vector<std::int32_t> found;
    std::size_t searched = 0;
    for (; searched < order.size(); ++searched) {
        const auto [earliest, index] = order[searched];
        if (earliest == Unlisted || (int(best.size()) == wanted && best.front() < earliest))
            break;
        found.clear();
        searchBlock(m_blocks[index], query, plan, found);
        for (std::int32_t id : found) {
            const int position = positionOf(id);
            if (position == Unlisted)
                continue;
            ++first.seen;
            if (int(best.size()) < wanted) {
                best.push_back(position);
                std::push_heap(best.begin(), best.end());
            } else if (position < best.front()) {
                std::pop_heap(best.begin(), best.end());
                best.back() = position;
                std::push_heap(best.begin(), best.end());
            }
        }
    }
    std::sort_heap(best.begin(), best.end());
    first.positions = std::move(best);
    first.complete = first.seen <= wanted && (searched == order.size() || order[searched].first == Unlisted);
    return first;
}

std::optional<ContactRecord> ContactSearch::contact(std::int32_t id)
{
    sqlite3_stmt* row = rowById();
    sqlite3_bind_int(row, 1, id);
    const int rc = sqlite3_step(row);
    std::optional<ContactRecord> record;
    if (rc == SQLITE_ROW)
        record = ContactRecord{columnText(row, 1), columnText(row, 2), columnText(row, 3),
                               columnText(row, 4), columnText(row, 5), columnText(row, 6)};
    sqlite3_reset(row);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throwSqliteFailure(m_db, rc);
    return record;
}

std::vector<int> listPositions(const std::vector<std::int32_t>& found, const std::vector<std::int32_t>& idMap)
{
    std::vector<int> positions;
    if (found.empty())
        return positions;
    const auto [low, high] = std::minmax_element(found.begin(), found.end());
    const std::int64_t span = std::int64_t(*high) - *low + 1;
    if (span <= std::int64_t(found.size()) * 64 + (1 << 20)) {
        // Ids are dense in a book: one bit each.
        std::vector<bool> wanted(std::size_t(span), false);
        for (std::int32_t id : found)
            wanted[std::size_t(id - *low)] = true;
        for (std::size_t position = 0; position < idMap.size(); ++position) {
            const std::int64_t offset = std::int64_t(idMap[position]) - *low;
            if (offset >= 0 && offset < span && wanted[std::size_t(offset)])
                positions.push_back(int(position));
        }
        return positions;
    }
    std::vector<std::int32_t> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t position = 0; position < idMap.size(); ++position)
        if (std::binary_search(sorted.begin(), sorted.end(), idMap[position]))
            positions.push_back(int(position));
    return positions;
}

} // namespace ferncard
