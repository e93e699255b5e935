#include "bench/orderedscan.h"

#include "contacts/collation.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>

namespace ferncard::bench {

OrderedScan::OrderedScan(const QString& bookPath, SortOrder order)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(bookPath).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    m_db.reset(raw);
    registerNameCollation(raw);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, nameScanSql(order), -1, &statement, nullptr);
    m_statement.reset(statement);
}

double OrderedScan::time(int& rows)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* statement = m_statement.get();
    std::uint64_t touched = 0;
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        touched += std::uint64_t(sqlite3_column_int(statement, 0));
        for (int column = 1; column <= 2; ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            touched += std::uint64_t(sqlite3_column_bytes(statement, column)) + (text ? text[0] : 0u);
        }
        ++rows;
    }
    sqlite3_reset(statement);
    benchmark::DoNotOptimize(touched);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace ferncard::bench
