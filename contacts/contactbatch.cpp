#include "contacts/contactbatch.h"

#include "contacts/contactrows.h"
#include "contacts/contactstore.h"
#include "contacts/storeerror.h"

#include <sqlite3.h>

namespace ferncard {
namespace {

std::array<QByteArray, 6> utf8Texts(const ContactRecord& record)
{
    return {record.Fname.toUtf8(), record.Lname.toUtf8(),   record.Phone.toUtf8(),
            record.Fax.toUtf8(),   record.Address.toUtf8(), record.Email.toUtf8()};
}

} // namespace

ContactBatch::ContactBatch(ContactStore& store)
    : m_db(store.connection())
    , m_path(store.path())
    , m_transaction(m_db, m_path)
    , m_cards(m_db)
{
    if (!m_db)
        throw StoreError(StoreFailure::Other, QStringLiteral("The book is closed."), m_path);
    m_transaction.begin();
    m_insert = Statement(m_db, InsertContactSql, m_path);
    m_update = Statement(m_db, UpdateContactSql, m_path);
    m_remove = Statement(m_db, DeleteContactSql, m_path);
}

ContactBatch::~ContactBatch() = default;

std::int32_t ContactBatch::add(const ContactRecord& record)
{
    const std::array<QByteArray, 6> texts = utf8Texts(record);
    bindContactTexts(m_insert, texts);
    m_insert.exec();
    return std::int32_t(sqlite3_last_insert_rowid(m_db));
}

bool ContactBatch::update(std::int32_t id, const ContactRecord& record)
{
    const std::array<QByteArray, 6> texts = utf8Texts(record);
    bindContactTexts(m_update, texts);
    m_update.bindInt(7, id);
    m_update.exec();
    return sqlite3_changes(m_db) > 0;
}

bool ContactBatch::remove(std::int32_t id)
{
    m_remove.bindInt(1, id);
    m_remove.exec();
    const bool removed = sqlite3_changes(m_db) > 0;
    m_cards.remove(id);
    return removed;
}

ContactBatch::Outcome ContactBatch::put(const ContactRecord& record, QByteArrayView uid, QByteArrayView card,
                                        std::int16_t language, std::int32_t* id)
{
    KeptCard kept;
    kept.uid = uid.isEmpty() ? KeptCards::newUid() : uid.toByteArray();
    kept.card = card.toByteArray();
    kept.language = language;
    kept.fields = KeptCards::fieldsFingerprint(record);
    Outcome outcome = Outcome::Added;
    const std::optional<std::int32_t> known = uid.isEmpty() ? std::nullopt : m_cards.idForUid(uid);
    // A UID whose contact another tool removed is taken by a new contact;
    // storing the card then drops the stale row.
    if (known && update(*known, record)) {
        kept.id = *known;
        outcome = Outcome::Updated;
    } else {
        kept.id = add(record);
    }
    m_cards.store(kept);
    if (id)
        *id = kept.id;
    return outcome;
}

void ContactBatch::commit()
{
    m_transaction.commit();
}

} // namespace ferncard
