#pragma once

#include "contacts/coreexport.h"
#include "contacts/keptcards.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ferncard {

// The order of the name list: by first name ("Fname" index) or by last name
// ("Lname" index).
enum class SortOrder { FirstName, LastName };

// The fields of "Data", in the table's order.
enum class Field { Id, Fname, Lname, Phone, Fax, Address, Email };
inline constexpr int TextFieldCount = 6;

// The statement the name list of `order` is read with: Id, Fname and Lname
// of every row, in the order of that name index. For tools that must read
// exactly as the list does (the benchmarks' floor).
FERNCARD_CORE_EXPORT const char* nameScanSql(SortOrder order);

// The open book and the one table cursor over "Data".
//
// The cursor has a current index ("PrimaryKey", "Fname" or "Lname") and a
// current row. Moves visit rows in the order of the current index, streaming
// them from the file; a seek under "PrimaryKey" finds one row by its Id. New
// and changed rows are collected with addNew/edit and setField and written by
// update, each write one transaction. Every failure throws StoreError.
class FERNCARD_CORE_EXPORT ContactStore
{
public:
    static constexpr int DefaultBusyTimeoutMs = 5000;

    // Opens the existing book at `path` for reading and writing, then the
    // cursor on "Data". Never creates anything. A missing file, a file that
    // is not a book, a book without "Data" of the expected shape or one that
    // cannot be written is refused with StoreError and left unchanged.
    explicit ContactStore(const QString& path, int busyTimeoutMs = DefaultBusyTimeoutMs);
    ~ContactStore();

    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    const QString& path() const { return m_path; }
    // The open connection, for the book's other tables (kept cards, sync
    // state), whose classes live beside this one and share its transactions.
    sqlite3* connection() const { return m_db.get(); }

    // Makes the name index of `order` current ("Fname" or "Lname"), or
    // "PrimaryKey" (Id order, the only index seek works under). Either
    // leaves no current row.
    void setIndex(SortOrder order);
    void setPrimaryKeyIndex();
    // Makes the row with this Id current (under "PrimaryKey"); when there is
    // none, no row is current afterwards.
    void seek(std::int32_t id);
    // Moves to the first row of the current index; throws NoCurrentRecord on
    // an empty table.
    void moveFirst();
    // Moves to the next row; past the last one no row is current.
    void moveNext();
    bool hasCurrentRow() const { return m_current != nullptr || m_rowBuffered; }

    // The highest Id in "Data", 0 when it is empty; found at once.
    std::int32_t highestId();

    // Whether the current row holds `field` as text (not null, a number or
    // bytes, which only other tools store). The list can rely on its order
    // among texts only.
    bool storedAsText(Field field) const;
    // A number that changes whenever another connection (another program)
    // commits a change to the book; this connection's own commits leave it.
    std::int64_t dataVersion() const;
    // The rows this connection has added, changed or deleted since it opened,
    // through this store or any other class on its connection.
    std::int64_t totalChanges() const;

    // The current row's Id, and a text field as UTF-8 (valid until the cursor
    // moves) or as text. A stored null reads as empty text.
    std::int32_t id() const;
    std::string_view utf8(Field field) const;
    QString text(Field field) const;

    // Starts a new row, or an edit of the current row; the fields start as
    // the row's texts (empty for a new one) until setField changes them.
    void addNew();
    void edit();
    void setField(Field field, const QString& value);
    // Writes the row started by addNew or edit. An edited row that another
    // program removed meanwhile throws RecordGone and nothing is written.
    void update();
    // The Id the book gave the row that the last update added.
    std::int32_t lastAddedId() const { return m_addedId; }
    // Removes the current row, and in the same transaction its kept card
    // ("Cards"), when the book has that table.
    void deleteCurrent();

    // Closes the cursor and the book; later calls fail. Also done on destruction.
    void close();

    // Called once each time an operation starts waiting for a book that
    // another program holds locked (it waits up to the busy timeout), so a
    // window can show that it is busy; the operation ends as it would have.
    void setWaitNotice(std::function<void()> notice) { m_waitNotice = std::move(notice); }

private:
    enum class Index { PrimaryKey, Fname, Lname };

    // Throws the refusal of `code` from SQLite, worded for this book.
    [[noreturn]] void fail(int code) const;
    static int waitForLock(void* store, int attempts);
    void check(int code) const;
    void requireOpen() const;
    void validate();
    void refreshCollationIndexes();
    StatementHandle prepare(const char* sql) const;
    sqlite3_stmt* statement(StatementHandle& handle, const char* sql) const;
    Statement& writer(Statement& statement, const char* sql);
    KeptCards& keptCards();
    bool scanHolds(Field field) const;
    void chooseIndex(Index index);
    void leaveRow();
    void keepScanCacheSmall(bool small);
    void advance(sqlite3_stmt* statement);
    void requireCurrentRow() const;
    void copyRow(sqlite3_stmt* statement) const;
    void loadWholeRow() const;

    QString m_path;
    int m_busyTimeoutMs;
    std::function<void()> m_waitNotice;
    // The database is declared before the statements so that they are
    // finalized before it closes.
    DatabaseHandle m_db;
    struct Statements {
        std::array<StatementHandle, 3> scan; // every row, by Index
        StatementHandle byId, highestId, dataVersion;
        Statement insert, update, remove;
    };
    mutable Statements m_sql;
    std::unique_ptr<KeptCards> m_cards; // a deleted contact's card goes with it

    Index m_index = Index::PrimaryKey;
    // The current row is either the row a scan statement stands on, or a copy
    // held here (a seek's row, or a scanned row's fields beyond the index), so
    // that no statement stays open, locking the book, while a contact is shown.
    // Every statement but m_current is reset.
    sqlite3_stmt* m_current = nullptr;
    bool m_rowBuffered = false;
    struct Row {
        std::int32_t id = 0;
        std::array<QByteArray, TextFieldCount> texts;
    };
    mutable Row m_row;

    enum class Pending { None, New, Edit };
    Pending m_pending = Pending::None;
    std::int32_t m_addedId = 0;
    int m_cacheSize = -2000; // SQLite's page cache size for this connection
    bool m_scanCacheSmall = false;
    std::int32_t m_pendingId = 0;
    std::array<QByteArray, TextFieldCount> m_pendingFields;
};

} // namespace ferncard
