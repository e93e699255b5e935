#pragma once

#include "contacts/contactstore.h"
#include "contacts/sqlitehandles.h"

#include <QString>

namespace ferncard::bench {

// The least any list in an order can cost: a plain connection of its own
// steps the same ordered scan over the covering name index that the list is
// read with, and reads the three columns of every row.
class OrderedScan
{
public:
    OrderedScan(const QString& bookPath, SortOrder order);

    bool isValid() const { return m_statement != nullptr; }

    // Seconds for one full scan; `rows` gets the number of rows read.
    double time(int& rows);

private:
    DatabaseHandle m_db; // before the statement: finalized first
    StatementHandle m_statement;
};

} // namespace ferncard::bench
