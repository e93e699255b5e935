#include "contacts/storeerror.h"

namespace ferncard {

StoreError::StoreError(StoreFailure kind, const QString& detail, const QString& path)
    : std::runtime_error((detail + QStringLiteral(" (") + path + QLatin1Char(')')).toStdString())
    , m_kind(kind)
    , m_detail(detail)
    , m_path(path)
{
}

} // namespace ferncard
