#include "contacts/contactstore.h"

#include "contacts/bookconnection.h"
#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/contactrows.h"
#include "contacts/sqlitefailure.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ferncard {
namespace {

constexpr std::array<const char*, 7> FieldNames = {"Id", "Fname", "Lname", "Phone", "Fax", "Address", "Email"};

// The name scans read only what the list needs, so that the covering name
// indexes answer them without touching the table. Each ORDER BY names its
// index's columns and collation exactly; otherwise SQLite would sort.
constexpr auto nameScan(const char (&major)[6], const char (&minor)[6])
{
    return sqlText("SELECT Id, Fname, Lname FROM Data INDEXED BY ", major, " ORDER BY ", major, " COLLATE ",
                   NameCollation, ", ", minor, " COLLATE ", NameCollation);
}
constexpr auto ScanByFnameSql = nameScan("Fname", "Lname");
constexpr auto ScanByLnameSql = nameScan("Lname", "Fname");
constexpr char SelectRowSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data";

// By the store's Index: PrimaryKey, Fname, Lname.
constexpr auto ScanByIdSql = sqlText(SelectRowSql, " ORDER BY Id");
constexpr std::array<const char*, 3> ScanSql = {ScanByIdSql.data(), ScanByFnameSql.data(), ScanByLnameSql.data()};

constexpr auto ByIdSql = sqlText(SelectRowSql, " WHERE Id = ?1");

// Refuses a file of another kind before SQLite opens it; a book has at least
// SQLite's whole 100-byte header.
void checkHeader(const QString& path)
{
    const BookFileLook look = lookAtBookFile(path);
    switch (look.kind) {
    case BookFileLook::Kind::Missing:
        throw StoreError(StoreFailure::Missing, QStringLiteral("The file does not exist."), path);
    case BookFileLook::Kind::NotAFile:
        throw StoreError(StoreFailure::NotABook, QStringLiteral("This is not a file."), path);
    case BookFileLook::Kind::Unreadable:
        throw StoreError(StoreFailure::ReadOnly, look.reason, path);
    case BookFileLook::Kind::OldEngine:
        throw StoreError(StoreFailure::OldEngine, QStringLiteral("The file is a database of the old engine."), path);
    case BookFileLook::Kind::NotSqlite:
        break;
    case BookFileLook::Kind::Sqlite:
        if (QFileInfo(path).size() >= 100)
            return;
        break;
    }
    throw StoreError(StoreFailure::NotABook, QStringLiteral("file is not a database"), path);
}

} // namespace

const char* nameScanSql(SortOrder order)
{
    return order == SortOrder::FirstName ? ScanByFnameSql.data() : ScanByLnameSql.data();
}

ContactStore::ContactStore(const QString& path, int busyTimeoutMs)
    : m_path(QFileInfo(path).absoluteFilePath())
    , m_busyTimeoutMs(busyTimeoutMs)
{
    checkHeader(m_path);

    sqlite3* raw = nullptr;
    const QByteArray nativePath = QFile::encodeName(m_path);
    // One thread uses the connection, so SQLite need not lock it for every
    // step and column read of a list rebuild.
    const int rc = sqlite3_open_v2(nativePath.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(raw); // a failed open still allocates a handle that must be closed
    if (rc != SQLITE_OK)
        fail(rc);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_handler(raw, &ContactStore::waitForLock, this);
    check(registerNameCollation(raw));
    if (sqlite3_db_readonly(raw, "main") == 1)
        throw StoreError(StoreFailure::ReadOnly, QStringLiteral("attempt to write a readonly database"), m_path);

    validate();

    // Every committed write reaches the disk before the program goes on, and
    // the book stays one self-contained file (rollback journal, no WAL).
    check(setDurableWrites(raw));
    refreshCollationIndexes();
    StatementHandle cacheSize = prepare("PRAGMA cache_size");
    if (sqlite3_step(cacheSize.get()) == SQLITE_ROW)
        m_cacheSize = sqlite3_column_int(cacheSize.get(), 0);
}

ContactStore::~ContactStore() = default;

// The book must hold "Data" with the seven fields, "Id" its integer key, and
// the two name indexes. Only reads: a refused file is left as it was.
void ContactStore::validate()
{
    StatementHandle columns = prepare("SELECT name, pk FROM pragma_table_info('Data')");
    int found = 0;
    bool idIsKey = false;
    int rc;
    while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0));
        for (std::size_t i = 0; i < FieldNames.size(); ++i) {
            if (name && std::strcmp(name, FieldNames[i]) == 0) {
                found |= 1 << i;
                if (i == 0)
                    idIsKey = sqlite3_column_int(columns.get(), 1) == 1;
            }
        }
    }
    if (rc != SQLITE_DONE)
        fail(rc);
    if (found == 0)
        throw StoreError(StoreFailure::WrongShape, QStringLiteral("The book has no table \"Data\"."), m_path);
    for (std::size_t i = 0; i < FieldNames.size(); ++i)
        if (!(found & (1 << i)))
            throw StoreError(
                StoreFailure::WrongShape,
                QStringLiteral("The table \"Data\" has no field \"%1\".").arg(QLatin1String(FieldNames[i])), m_path);
    if (!idIsKey)
        throw StoreError(StoreFailure::WrongShape, QStringLiteral("The field \"Id\" is not the table's key."), m_path);

    StatementHandle indexes = prepare("SELECT name FROM pragma_index_list('Data')");
    int indexesFound = 0;
    while ((rc = sqlite3_step(indexes.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(indexes.get(), 0));
        if (name && std::strcmp(name, "Fname") == 0)
            indexesFound |= 1;
        if (name && std::strcmp(name, "Lname") == 0)
            indexesFound |= 2;
    }
    if (rc != SQLITE_DONE)
        fail(rc);
    if (indexesFound != 3)
        throw StoreError(StoreFailure::WrongShape, QStringLiteral("The table \"Data\" lacks its name indexes."),
                         m_path);

    // A copy cut short still has a sound header; its pages are missing.
    StatementHandle pages = prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
    rc = sqlite3_step(pages.get());
    if (rc != SQLITE_ROW)
        fail(rc);
    if (QFileInfo(m_path).size() < sqlite3_column_int64(pages.get(), 0))
        throw StoreError(StoreFailure::Damaged,
                         QStringLiteral("The file is shorter than its contents: it was cut off."), m_path);
}

// The name indexes hold the collation's order. When the library's collation
// has changed since they were built, they are rebuilt once, in one transaction.
void ContactStore::refreshCollationIndexes()
{
    StatementHandle version = prepare("PRAGMA user_version");
    const int rc = sqlite3_step(version.get());
    if (rc != SQLITE_ROW)
        fail(rc);
    const std::int32_t current = nameCollationVersion();
    if (sqlite3_column_int(version.get(), 0) == current)
        return;
    version.reset();
    // PRAGMA takes no bound values; the number is the library's own.
    const QByteArray setVersion = QByteArrayLiteral("PRAGMA user_version = ") + QByteArray::number(current);
    WriteTransaction transaction(m_db.get(), m_path);
    transaction.begin();
    check(sqlite3_exec(m_db.get(), "REINDEX Fname; REINDEX Lname", nullptr, nullptr, nullptr));
    check(sqlite3_exec(m_db.get(), setVersion.constData(), nullptr, nullptr, nullptr));
    transaction.commit();
}

// Each statement is prepared on its first use and kept: the start-up needs
// only the scan of the list's order.
sqlite3_stmt* ContactStore::statement(StatementHandle& handle, const char* sql) const
{
    requireOpen();
    if (!handle)
        handle = prepare(sql);
    return handle.get();
}

// The statements that write are prepared on their first use too.
Statement& ContactStore::writer(Statement& statement, const char* sql)
{
    requireOpen();
    if (!statement)
        statement = Statement(m_db.get(), sql, m_path);
    return statement;
}

StatementHandle ContactStore::prepare(const char* sql) const
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    StatementHandle owned(statement);
    if (rc != SQLITE_OK)
        fail(rc);
    return owned;
}

// SQLite's own busy timeout, with word to the window when a wait begins:
// short sleeps at first, then a tenth of a second each, until the timeout.
int ContactStore::waitForLock(void* store, int attempts)
{
    auto* self = static_cast<ContactStore*>(store);
    if (attempts == 0 && self->m_waitNotice)
        self->m_waitNotice();
    static constexpr int Delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int Steps = int(std::size(Delays));
    int waited = 0;
    for (int i = 0; i < std::min(attempts, Steps); ++i)
        waited += Delays[i];
    if (attempts > Steps)
        waited += (attempts - Steps) * Delays[Steps - 1];
    const int delay = std::min(Delays[std::min(attempts, Steps - 1)], self->m_busyTimeoutMs - waited);
    if (delay <= 0)
        return 0;
    sqlite3_sleep(delay);
    return 1;
}

void ContactStore::check(int code) const
{
    if (code != SQLITE_OK)
        fail(code);
}

void ContactStore::fail(int code) const
{
    throwSqliteFailure(m_db.get(), code, m_path);
}

void ContactStore::requireOpen() const
{
    if (!m_db)
        throw StoreError(StoreFailure::Other, QStringLiteral("The book is closed."), m_path);
}

// Leaves no row current. The statement that stood on the row is reset, so
// that it holds no read lock on the book.
void ContactStore::leaveRow()
{
    if (m_current)
        sqlite3_reset(m_current);
    m_current = nullptr;
    m_rowBuffered = false;
    keepScanCacheSmall(false);
}

// A scan from the first row on reads each page once, in order: while it
// runs, the page cache is kept small, so that the pages it has passed do not
// take memory (at 200,000 contacts they would fill the whole cache). The
// usual size is back as soon as the scan ends.
void ContactStore::keepScanCacheSmall(bool small)
{
    if (small == m_scanCacheSmall || !m_db)
        return;
    m_scanCacheSmall = small;
    const QByteArray pragma =
        QByteArrayLiteral("PRAGMA cache_size = ") + QByteArray::number(small ? -256 : m_cacheSize);
    sqlite3_exec(m_db.get(), pragma.constData(), nullptr, nullptr, nullptr);
}

void ContactStore::chooseIndex(Index index)
{
    requireOpen();
    m_index = index;
    leaveRow();
}

void ContactStore::setIndex(SortOrder order)
{
    chooseIndex(order == SortOrder::FirstName ? Index::Fname : Index::Lname);
}

void ContactStore::setPrimaryKeyIndex()
{
    chooseIndex(Index::PrimaryKey);
}

// Steps `statement` onto its next row, which becomes current. Past its last
// row, or on a failure, no row is current and the statement is reset.
void ContactStore::advance(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        m_current = statement;
        return;
    }
    sqlite3_reset(statement);
    keepScanCacheSmall(false);
    if (rc != SQLITE_DONE)
        fail(rc);
}

void ContactStore::seek(std::int32_t id)
{
    requireOpen();
    if (m_index != Index::PrimaryKey)
        throw StoreError(StoreFailure::Other, QStringLiteral("seek needs the PrimaryKey index."), m_path);
    leaveRow();
    sqlite3_stmt* statement = this->statement(m_sql.byId, ByIdSql.data());
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        copyRow(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc);
    m_rowBuffered = rc == SQLITE_ROW;
}

void ContactStore::moveFirst()
{
    requireOpen();
    leaveRow();
    const std::size_t index = std::size_t(m_index);
    keepScanCacheSmall(true);
    advance(statement(m_sql.scan[index], ScanSql[index]));
    requireCurrentRow(); // an empty table has no first row
}

void ContactStore::moveNext()
{
    requireCurrentRow();
    sqlite3_stmt* statement = m_current;
    m_current = nullptr;
    if (m_rowBuffered) { // a seek's row has no next one
        m_rowBuffered = false;
        return;
    }
    advance(statement);
}

std::int32_t ContactStore::highestId()
{
    sqlite3_stmt* statement = this->statement(m_sql.highestId, "SELECT max(Id) FROM Data");
    const int rc = sqlite3_step(statement);
    const std::int32_t id = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW)
        fail(rc);
    return id;
}

void ContactStore::requireCurrentRow() const
{
    if (!hasCurrentRow())
        throw StoreError(StoreFailure::NoCurrentRecord, QStringLiteral("No current record."), m_path);
}

std::int32_t ContactStore::id() const
{
    requireCurrentRow();
    return m_rowBuffered ? m_row.id : sqlite3_column_int(m_current, 0);
}

void ContactStore::copyRow(sqlite3_stmt* statement) const
{
    m_row.id = sqlite3_column_int(statement, 0);
    for (int i = 0; i < TextFieldCount; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i + 1));
        // A null from some other tool reads as empty text.
        m_row.texts[std::size_t(i)] =
            text ? QByteArray(text, sqlite3_column_bytes(statement, i + 1)) : QByteArray("", 0);
    }
}

// Under a name index the scan carries only Id and the names; the other fields
// come from the same row fetched by its Id.
void ContactStore::loadWholeRow() const
{
    sqlite3_stmt* full = statement(m_sql.byId, ByIdSql.data());
    sqlite3_bind_int(full, 1, sqlite3_column_int(m_current, 0));
    const int rc = sqlite3_step(full);
    if (rc == SQLITE_ROW)
        copyRow(full);
    sqlite3_reset(full);
    if (rc == SQLITE_DONE)
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("The record was deleted by another user."), m_path);
    if (rc != SQLITE_ROW)
        fail(rc);
}

std::string_view ContactStore::utf8(Field field) const
{
    requireCurrentRow();
    if (field == Field::Id)
        throw StoreError(StoreFailure::Other, QStringLiteral("Field \"Id\" is a number."), m_path);
    const int column = static_cast<int>(field);
    if (!scanHolds(field)) {
        if (!m_rowBuffered)
            loadWholeRow();
        const QByteArray& text = m_row.texts[std::size_t(column - 1)];
        return {text.constData(), std::size_t(text.size())};
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_current, column));
    if (!text)
        return {}; // a null from some other tool reads as empty text
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(m_current, column))};
}

// Whether the statement the cursor stands on reads `field` itself: every
// scan has the table's columns in the table's order as far as it goes, all of
// them by Id, Id and the two names by a name index.
bool ContactStore::scanHolds(Field field) const
{
    if (!m_current || m_rowBuffered)
        return false;
    if (m_current == m_sql.scan[std::size_t(Index::PrimaryKey)].get())
        return true;
    const bool nameScan = m_current == m_sql.scan[std::size_t(Index::Fname)].get()
                          || m_current == m_sql.scan[std::size_t(Index::Lname)].get();
    return nameScan && (field == Field::Fname || field == Field::Lname);
}

bool ContactStore::storedAsText(Field field) const
{
    requireCurrentRow();
    if (field == Field::Id)
        return false;
    if (!scanHolds(field))
        return true; // a whole row copied as texts
    return sqlite3_column_type(m_current, static_cast<int>(field)) == SQLITE_TEXT;
}

std::int64_t ContactStore::dataVersion() const
{
    sqlite3_stmt* statement = this->statement(m_sql.dataVersion, "PRAGMA data_version");
    const int rc = sqlite3_step(statement);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_reset(statement);
    if (rc != SQLITE_ROW)
        fail(rc);
    return version;
}

std::int64_t ContactStore::totalChanges() const
{
    requireOpen();
    return sqlite3_total_changes64(m_db.get());
}

QString ContactStore::text(Field field) const
{
    if (field == Field::Id)
        return QString::number(id());
    const std::string_view bytes = utf8(field);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void ContactStore::addNew()
{
    requireOpen();
    m_pending = Pending::New;
    for (QByteArray& value : m_pendingFields)
        value = QByteArray("", 0);
}

void ContactStore::edit()
{
    requireCurrentRow();
    m_pendingId = id();
    for (int i = 0; i < TextFieldCount; ++i) {
        const std::string_view bytes = utf8(static_cast<Field>(i + 1));
        m_pendingFields[std::size_t(i)] = QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    m_pending = Pending::Edit;
}

void ContactStore::setField(Field field, const QString& value)
{
    if (m_pending == Pending::None)
        throw StoreError(StoreFailure::Other, QStringLiteral("setField without addNew or edit."), m_path);
    if (field == Field::Id)
        throw StoreError(StoreFailure::Other, QStringLiteral("Field \"Id\" is assigned by the book."), m_path);
    m_pendingFields[std::size_t(static_cast<int>(field) - 1)] = value.toUtf8();
}

void ContactStore::update()
{
    if (m_pending == Pending::None)
        throw StoreError(StoreFailure::Other, QStringLiteral("update without addNew or edit."), m_path);
    requireOpen();
    const bool isNew = m_pending == Pending::New;
    m_pending = Pending::None;
    leaveRow();

    // One statement is one transaction: either the whole row is written or,
    // on any failure, nothing is.
    Statement& statement = isNew ? writer(m_sql.insert, InsertContactSql) : writer(m_sql.update, UpdateContactSql);
    bindContactTexts(statement, m_pendingFields);
    if (!isNew)
        statement.bindInt(7, m_pendingId);
    statement.exec();
    if (isNew)
        m_addedId = std::int32_t(sqlite3_last_insert_rowid(m_db.get()));
    if (!isNew && sqlite3_changes(m_db.get()) == 0)
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("The record was deleted by another user."), m_path);
}

void ContactStore::deleteCurrent()
{
    requireCurrentRow();
    const std::int32_t rowId = id();
    leaveRow();
    WriteTransaction transaction(m_db.get(), m_path);
    transaction.begin();
    Statement& remove = writer(m_sql.remove, DeleteContactSql);
    remove.bindInt(1, rowId);
    remove.exec();
    if (sqlite3_changes(m_db.get()) == 0)
        throw StoreError(StoreFailure::RecordGone, QStringLiteral("The record was deleted by another user."), m_path);
    keptCards().remove(rowId);
    transaction.commit();
}

// The kept cards, for removing a deleted contact's. A book without the table
// is asked again each time: another program (an import by the fernbook
// command) may add it while this book is open.
KeptCards& ContactStore::keptCards()
{
    if (!m_cards)
        m_cards = std::make_unique<KeptCards>(m_db.get());
    return *m_cards;
}

void ContactStore::close()
{
    m_current = nullptr;
    m_rowBuffered = false;
    m_pending = Pending::None;
    m_sql = {}; // the statements are finalized before the connection closes
    m_cards.reset();
    m_db.reset();
}

} // namespace ferncard
