#pragma once

// A window onto an input's bytes that slides forward, so that a reader holds
// no more of a file than the card or row it works on and one chunk, however
// big the file is. Positions are offsets from the start of the input and stay
// right when the window moves; a pointer from at() is good only until the
// next fill().

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace ferncard::exchange {

// Reads up to `max` bytes into `into`: how many came, 0 at the end of the
// input, -1 when it cannot be read.
using ByteReader = std::function<qint64(char* into, qint64 max)>;

class ByteWindow
{
public:
    static constexpr qint64 DefaultChunk = 64 * 1024;

    // The whole input, in memory already: nothing is copied or read.
    explicit ByteWindow(QByteArrayView bytes);
    // An input read `chunk` bytes at a time.
    explicit ByteWindow(ByteReader reader, qint64 chunk = DefaultChunk);

    // Reads the next chunk after end(). Bytes before keep() may be let go,
    // and those after it move; false when nothing more came (the end of the
    // input, or a failure).
    bool fill();

    // The position after the last byte in memory.
    qint64 end() const { return m_base + m_size; }
    // The byte at `offset`, which lies between keep() (or the last fill's
    // start of memory) and end().
    const char* at(qint64 offset) const { return m_data + (offset - m_base); }
    // Bytes from `offset` on stay in memory at the next fill. Never before a
    // position already let go.
    void keepFrom(qint64 offset) { m_keep = offset; }
    qint64 keep() const { return m_keep; }

    bool atEnd() const { return m_atEnd; }
    bool failed() const { return m_failed; }

private:
    ByteReader m_reader;
    qint64 m_chunk = DefaultChunk;
    QByteArray m_buffer;
    const char* m_data = nullptr;
    qint64 m_base = 0; // the input's position of m_data[0]
    qint64 m_size = 0; // bytes in memory from m_data on
    qint64 m_keep = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};

} // namespace ferncard::exchange
