#include "contacts/contactbatch.h"

#include "contacts/contactstore.h"
#include "contacts/sqlitefailure.h"
#include "contacts/storeerror.h"

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char InsertSql[] =
    "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char UpdateSql[] = "UPDATE Data SET Fname = ?1, Lname = ?2, Phone = ?3, Fax = ?4, Address = ?5, Email = ?6 "
                             "WHERE Id = ?7";
constexpr char RemoveSql[] = "DELETE FROM Data WHERE Id = ?1";

// Binds the six texts to ?1..?6; the bytes live in `texts` until the step.
void bindRecord(sqlite3_stmt* statement, const ContactRecord& record, QByteArray (&texts)[6])
{
    const QString* fields[] = {&record.Fname, &record.Lname,   &record.Phone,
                               &record.Fax,   &record.Address, &record.Email};
    for (int i = 0; i < 6; ++i) {
        texts[i] = fields[i]->toUtf8();
        sqlite3_bind_text(statement, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
    }
}

} // namespace

ContactBatch::ContactBatch(ContactStore& store)
    : m_db(store.connection())
    , m_path(store.path())
    , m_transaction(m_db)
    , m_cards(m_db)
{
    if (!m_db)
        throw StoreError(StoreFailure::Other, QStringLiteral("The book is closed."), m_path);
    const int rc = m_transaction.begin();
    if (rc != SQLITE_OK)
        fail(rc);
    for (auto [handle, sql] : {std::pair{&m_insert, InsertSql}, {&m_update, UpdateSql}, {&m_remove, RemoveSql}}) {
        sqlite3_stmt* raw = nullptr;
        const int prepared = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        handle->reset(raw);
        if (prepared != SQLITE_OK)
            fail(prepared);
    }
}

ContactBatch::~ContactBatch() = default;

void ContactBatch::fail(int code) const
{
    throwSqliteFailure(m_db, code);
}

void ContactBatch::step(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        fail(rc);
}

std::int32_t ContactBatch::add(const ContactRecord& record)
{
    QByteArray texts[6];
    bindRecord(m_insert.get(), record, texts);
    step(m_insert.get());
    return std::int32_t(sqlite3_last_insert_rowid(m_db));
}

bool ContactBatch::update(std::int32_t id, const ContactRecord& record)
{
    QByteArray texts[6];
    bindRecord(m_update.get(), record, texts);
    sqlite3_bind_int(m_update.get(), 7, id);
    step(m_update.get());
    return sqlite3_changes(m_db) > 0;
}

bool ContactBatch::remove(std::int32_t id)
{
    sqlite3_bind_int(m_remove.get(), 1, id);
    step(m_remove.get());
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
    const int rc = m_transaction.commit();
    if (rc != SQLITE_OK)
        fail(rc);
}

} // namespace ferncard
