#include "contacts/contactdirectory.h"

#include <unicode/ucol.h>

#include <string>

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

// The length, in UTF-16 units, of the start of `text` that holds as many
// characters as `characters`, with the accents that follow the last one.
qsizetype startLength(const QString& text, qsizetype characters)
{
    qsizetype at = 0;
    while (at < text.size() && characters > 0) {
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        --characters;
        while (at < text.size() && text.at(at).isMark())
            ++at;
    }
    return at;
}

} // namespace

ContactDirectory::ContactDirectory(ContactStore& store)
    : m_store(store)
{
}

QStringList ContactDirectory::FillNameList(SortOrder order)
{
    QStringList entries;
    m_idMap.clear();
    const bool byFirst = order == SortOrder::FirstName;
    const Field major = byFirst ? Field::Fname : Field::Lname;
    const Field minor = byFirst ? Field::Lname : Field::Fname;
    const std::string_view separator = byFirst ? std::string_view(" ") : std::string_view(", ");
    try {
        m_store.setIndex(order);
        m_store.moveLast(); // fails on an empty book, which ends the list empty
        const int rowCount = m_store.recordCount();
        entries.reserve(rowCount);
        m_idMap.reserve(std::size_t(rowCount));
        m_store.moveFirst();
        std::string joined; // one buffer and one conversion per entry
        while (m_store.hasCurrentRow()) {
            const std::string_view first = m_store.utf8(major);
            const std::string_view second = m_store.utf8(minor);
            joined.assign(first);
            joined.append(separator);
            joined.append(second);
            entries.append(QString::fromUtf8(joined.data(), qsizetype(joined.size())));
            m_idMap.push_back(m_store.id());
            m_store.moveNext();
        }
    } catch (const StoreError&) {
        // The list ends with what was gathered; IdMap matches it.
        m_idMap.resize(std::size_t(entries.size()));
    }
    return entries;
}

void ContactDirectory::seekPosition(int position)
{
    if (position < 0 || std::size_t(position) >= m_idMap.size())
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("No contact stands at this place in the list."),
                         m_store.path());
    m_store.setPrimaryKeyIndex();
    m_store.seek(m_idMap[std::size_t(position)]);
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

void ContactDirectory::WriteRecord(const ContactRecord& record, bool IsNewRecord, int EditPosition)
{
    if (IsNewRecord) {
        m_store.addNew();
    } else {
        seekPosition(EditPosition);
        m_store.edit();
    }
    m_store.setField(Field::Fname, record.Fname);
    m_store.setField(Field::Lname, record.Lname);
    m_store.setField(Field::Phone, record.Phone);
    m_store.setField(Field::Fax, record.Fax);
    m_store.setField(Field::Email, record.Email);
    m_store.setField(Field::Address, record.Address);
    m_store.update();
}

void ContactDirectory::DeleteRecord(int position)
{
    seekPosition(position);
    m_store.deleteCurrent();
}

int findListEntry(const QStringList& entries, const QString& typed, int start)
{
    const qsizetype count = entries.size();
    UCollator* collator = primaryCollator();
    if (typed.isEmpty() || count == 0 || !collator)
        return -1;
    qsizetype characters = 0;
    for (qsizetype at = 0; at < typed.size(); ++at)
        if (!typed.at(at).isMark() && !typed.at(at).isLowSurrogate())
            ++characters;
    const auto* typedText = reinterpret_cast<const UChar*>(typed.utf16());
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype position = (qBound(0, start, int(count) - 1) + i) % count;
        const QString& entry = entries.at(position);
        const qsizetype length = startLength(entry, characters);
        if (ucol_strcoll(collator, typedText, int(typed.size()), reinterpret_cast<const UChar*>(entry.utf16()),
                         int(length))
            == UCOL_EQUAL)
            return int(position);
    }
    return -1;
}

} // namespace ferncard
