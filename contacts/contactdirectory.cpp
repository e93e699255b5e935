#include "contacts/contactdirectory.h"

#include "contacts/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ferncard {
namespace {

// The Spanish collation at its primary strength: letters only, without case
// or accents. One for the process; the program has a single thread.
UCollator* primaryCollator()
{
    static UCollator* const collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("es", &status);
        if (U_FAILURE(status))
            return static_cast<UCollator*>(nullptr);
        ucol_setStrength(c, UCOL_PRIMARY);
        return c;
    }();
    return collator;
}

bool isMark(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// The length, in bytes, of the start of the UTF-8 `text` that holds as many
// characters as `characters`, with the accents that follow the last one.
std::int32_t startLength(std::string_view text, qsizetype characters)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    std::int32_t at = 0;
    while (at < length && characters > 0) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        --characters;
        std::int32_t next = at;
        while (next < length) {
            U8_NEXT(bytes, next, length, c);
            if (c < 0 || !isMark(c))
                break;
            at = next;
        }
    }
    return at;
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// More than any real book; a higher Id (another tool's) only means the list
// may be moved once or twice as it grows.
constexpr std::int32_t MostReserved = 1 << 22;

std::string_view separatorOf(SortOrder order)
{
    return order == SortOrder::FirstName ? std::string_view(" ") : std::string_view(", ");
}

} // namespace

NameList::NameList(std::string_view separator)
    : m_separator(separator)
{
}

const char* NameList::at(std::uint32_t start) const
{
    return m_blocks[start >> BlockBits].get() + (start & (BlockSize - 1));
}

QString NameList::text(int position) const
{
    const std::string_view bytes = utf8(position);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

std::string_view NameList::utf8(int position) const
{
    const Entry& entry = m_entries[std::size_t(position)];
    return {at(entry.start), entry.length};
}

std::string_view NameList::major(int position) const
{
    const Entry& entry = m_entries[std::size_t(position)];
    return {at(entry.start), entry.majorLength};
}

std::string_view NameList::minor(int position) const
{
    const Entry& entry = m_entries[std::size_t(position)];
    const std::uint32_t skipped = entry.majorLength + std::uint32_t(m_separator.size());
    return {at(entry.start) + skipped, entry.length - skipped};
}

// An entry goes whole into the last block, or a new one; one longer than a
// block gets a block of its own.
NameList::Entry NameList::store(std::string_view major, std::string_view minor)
{
    const std::size_t length = major.size() + m_separator.size() + minor.size();
    if (m_blocks.empty() || m_used + length > BlockSize) {
        const std::size_t size = std::max<std::size_t>(BlockSize, length);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_used = length > BlockSize ? BlockSize : 0;
    }
    Entry entry;
    entry.start = std::uint32_t((m_blocks.size() - 1) << BlockBits) | (m_used & (BlockSize - 1));
    entry.majorLength = std::uint32_t(major.size());
    entry.length = std::uint32_t(length);
    char* text = m_blocks.back().get() + (m_used & (BlockSize - 1));
    std::copy(major.begin(), major.end(), text);
    std::copy(m_separator.begin(), m_separator.end(), text + major.size());
    std::copy(minor.begin(), minor.end(), text + major.size() + m_separator.size());
    if (length <= BlockSize)
        m_used += std::uint32_t(length);
    return entry;
}

void NameList::reserve(int entries)
{
    m_entries.reserve(std::size_t(entries));
    m_ids.reserve(std::size_t(entries));
}

void NameList::append(std::int32_t id, std::string_view major, std::string_view minor)
{
    m_entries.push_back(store(major, minor));
    m_ids.push_back(id);
}

// The texts of an entry moved in place stay where they were stored; the
// space of a removed one is given back when the list is next read anew.
void NameList::insert(int position, std::int32_t id, std::string_view major, std::string_view minor)
{
    m_entries.insert(m_entries.begin() + position, store(major, minor));
    m_ids.insert(m_ids.begin() + position, id);
}

void NameList::remove(int position)
{
    m_entries.erase(m_entries.begin() + position);
    m_ids.erase(m_ids.begin() + position);
}

void NameList::clear(std::string_view separator)
{
    // Given back, not kept: a list read anew in the other order may be smaller.
    m_separator = separator;
    std::vector<std::unique_ptr<char[]>>().swap(m_blocks);
    m_used = BlockSize;
    std::vector<Entry>().swap(m_entries);
    std::vector<std::int32_t>().swap(m_ids);
}

ContactDirectory::ContactDirectory(ContactStore& store)
    : m_store(store)
{
}

ContactDirectory::~ContactDirectory()
{
    if (m_collator)
        closeNameCollator(m_collator);
}

QStringList ContactDirectory::FillNameList(SortOrder order)
{
    startFill(order);
    readRows(AllRows);
    QStringList entries;
    entries.reserve(m_list.size());
    for (int position = 0; position < m_list.size(); ++position)
        entries.append(m_list.text(position));
    return entries;
}

void ContactDirectory::updateNameList(SortOrder order, int rows)
{
    if (m_filling && order == m_order)
        return; // the list being read is already the book as it is
    if (m_pending && !m_collator)
        m_collator = openNameCollator();
    const bool kept = m_complete && !m_filling && order == m_order && (!m_pending || (m_allText && m_collator))
                      && m_store.dataVersion() == m_seen.dataVersion && m_store.totalChanges() == m_seen.changes;
    if (kept) {
        applyChange();
        return;
    }
    startFill(order);
    readRows(rows);
}

void ContactDirectory::finishFill()
{
    if (m_filling)
        readRows(AllRows);
}

// Starts reading the list anew. The versions are taken before the scan, so
// that any change that could slip in between shows as a change later.
void ContactDirectory::startFill(SortOrder order)
{
    m_filling = false;
    m_complete = false;
    m_pending.reset();
    m_list.clear(separatorOf(order));
    m_allText = true;
    m_order = order;
    m_seen = Seen{m_store.dataVersion(), m_store.totalChanges()};
    // Room for as many entries as the highest Id: never fewer than the rows,
    // so the list is not moved as it grows, and memory is only taken as
    // entries fill it.
    m_list.reserve(std::min(m_store.highestId(), MostReserved));
    m_store.setIndex(order);
    try {
        m_store.moveFirst();
    } catch (const StoreError& error) {
        if (error.kind() != StoreFailure::NoCurrentRecord)
            throw;
        m_complete = true; // an empty book has no first row: an empty list
        return;
    }
    m_filling = true;
}

// Reads up to `rows` more entries. A failure leaves an empty list, so that
// no part of the book is ever shown as the whole of it.
void ContactDirectory::readRows(int rows)
{
    const bool byFirst = m_order == SortOrder::FirstName;
    const Field major = byFirst ? Field::Fname : Field::Lname;
    const Field minor = byFirst ? Field::Lname : Field::Fname;
    try {
        for (; rows > 0 && m_store.hasCurrentRow(); --rows) {
            m_list.append(m_store.id(), m_store.utf8(major), m_store.utf8(minor));
            m_allText = m_allText && m_store.storedAsText(major) && m_store.storedAsText(minor);
            m_store.moveNext();
        }
    } catch (const StoreError&) {
        m_filling = false;
        m_list.clear(separatorOf(m_order));
        throw;
    }
    if (!m_store.hasCurrentRow()) {
        m_filling = false;
        m_complete = true;
    }
}

void ContactDirectory::seekPosition(int position)
{
    finishFill();
    if (position < 0 || position >= m_list.size())
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("No contact stands at this place in the list."),
                         m_store.path());
    m_store.setPrimaryKeyIndex();
    m_store.seek(IdMap()[std::size_t(position)]);
    if (!m_store.hasCurrentRow())
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("The record was deleted by another user."),
                         m_store.path());
}

ContactRecord ContactDirectory::ShowRecord(int position)
{
    seekPosition(position);
    return ContactRecord{m_store.text(Field::Fname), m_store.text(Field::Lname),   m_store.text(Field::Phone),
                         m_store.text(Field::Fax),   m_store.text(Field::Address), m_store.text(Field::Email)};
}

// Whether the list is exactly the book as it is now, with nothing of this
// directory's own left to make in it.
bool ContactDirectory::listMatchesBook()
{
    return m_complete && !m_filling && m_allText && !m_pending && m_store.dataVersion() == m_seen.dataVersion
           && m_store.totalChanges() == m_seen.changes;
}

void ContactDirectory::WriteRecord(const ContactRecord& record, bool IsNewRecord, int EditPosition)
{
    finishFill();
    const bool matched = listMatchesBook();
    Change change;
    if (IsNewRecord) {
        m_store.addNew();
    } else {
        seekPosition(EditPosition);
        m_store.edit();
        change.removed = EditPosition;
        change.id = IdMap()[std::size_t(EditPosition)];
    }
    m_store.setField(Field::Fname, record.Fname);
    m_store.setField(Field::Lname, record.Lname);
    m_store.setField(Field::Phone, record.Phone);
    m_store.setField(Field::Fax, record.Fax);
    m_store.setField(Field::Email, record.Email);
    m_store.setField(Field::Address, record.Address);
    m_store.update();
    if (IsNewRecord)
        change.id = m_store.lastAddedId();
    change.adds = true;
    change.first = record.Fname.toUtf8();
    change.last = record.Lname.toUtf8();
    noteChange(matched, std::move(change));
}

void ContactDirectory::DeleteRecord(int position)
{
    seekPosition(position);
    const bool matched = listMatchesBook();
    m_store.deleteCurrent();
    Change change;
    change.removed = position;
    noteChange(matched, std::move(change));
}

// Keeps this directory's change for the next update when the list matched the
// book before it and no other program wrote meanwhile (the write itself would
// have seen such a commit and moved the data version on).
void ContactDirectory::noteChange(bool matchedBefore, Change&& change)
{
    if (matchedBefore && m_store.dataVersion() == m_seen.dataVersion) {
        m_pending = std::move(change);
        m_seen.changes = m_store.totalChanges();
    } else {
        m_complete = false; // read anew at the next update
        m_pending.reset();
    }
}

void ContactDirectory::applyChange()
{
    if (!m_pending)
        return;
    const Change change = std::move(*m_pending);
    m_pending.reset();
    if (change.removed >= 0)
        m_list.remove(change.removed);
    if (!change.adds)
        return;
    const bool byFirst = m_order == SortOrder::FirstName;
    const std::string_view major = view(byFirst ? change.first : change.last);
    const std::string_view minor = view(byFirst ? change.last : change.first);
    m_list.insert(sortedPosition(major, minor, change.id), change.id, major, minor);
}

// Where the name index puts a row: by the major name, then the minor one,
// both under the index's collation, then by Id.
int ContactDirectory::sortedPosition(std::string_view major, std::string_view minor, std::int32_t id) const
{
    auto compare = [this](std::string_view a, std::string_view b) {
        return compareNames(m_collator, int(a.size()), a.data(), int(b.size()), b.data());
    };
    int low = 0;
    int high = m_list.size();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        int order = compare(m_list.major(middle), major);
        if (order == 0)
            order = compare(m_list.minor(middle), minor);
        const bool before = order < 0 || (order == 0 && m_list.ids()[std::size_t(middle)] < id);
        if (before)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int findListEntry(const NameList& entries, const QString& typed, int start)
{
    const int count = entries.size();
    UCollator* collator = primaryCollator();
    if (typed.isEmpty() || count == 0 || !collator)
        return -1;
    qsizetype characters = 0;
    for (qsizetype at = 0; at < typed.size(); ++at)
        if (!typed.at(at).isMark() && !typed.at(at).isLowSurrogate())
            ++characters;
    const QByteArray typed8 = typed.toUtf8();
    const int first = qBound(0, start, count - 1);
    for (int i = 0; i < count; ++i) {
        const int position = (first + i) % count;
        const std::string_view entry = entries.utf8(position);
        UErrorCode status = U_ZERO_ERROR;
        if (ucol_strcollUTF8(collator, typed8.constData(), int(typed8.size()), entry.data(),
                             startLength(entry, characters), &status)
                == UCOL_EQUAL
            && U_SUCCESS(status))
            return position;
    }
    return -1;
}

} // namespace ferncard
