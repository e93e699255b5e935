#include "exchange/bytewindow.h"

#include <cstring>

namespace ferncard::exchange {

ByteWindow::ByteWindow(QByteArrayView bytes)
    : m_data(bytes.data())
    , m_size(bytes.size())
    , m_atEnd(true)
{
}

ByteWindow::ByteWindow(ByteReader reader, qint64 chunk)
    : m_reader(std::move(reader))
    , m_chunk(chunk > 0 ? chunk : DefaultChunk)
{
}

bool ByteWindow::fill()
{
    if (m_atEnd)
        return false;
    // Let go of what nobody keeps, moving the rest to the front.
    const qint64 drop = qBound<qint64>(0, m_keep - m_base, m_size);
    if (drop > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + drop, std::size_t(m_size - drop));
        m_size -= drop;
        m_base += drop;
    }
    if (m_buffer.size() < m_size + m_chunk)
        m_buffer.resize(qMax(m_size + m_chunk, qint64(m_buffer.size()) + qint64(m_buffer.size()) / 2));
    m_data = m_buffer.constData();
    const qint64 read = m_reader(m_buffer.data() + m_size, m_chunk);
    if (read <= 0) {
        m_atEnd = true;
        m_failed = read < 0;
        return false;
    }
    m_size += read;
    return true;
}

} // namespace ferncard::exchange
