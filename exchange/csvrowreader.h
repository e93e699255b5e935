#pragma once

// The rows of a CSV file, read one at a time from a file of any size, so
// that an import holds one row and one chunk, never the whole file. The
// delimiter (comma, semicolon or tab) is the one the header line uses most;
// quoted values may hold delimiters, doubled quotes and line breaks.

#include "exchange/bytewindow.h"

#include <QByteArray>
#include <QStringList>

namespace ferncard::exchange {

class CsvRowReader
{
public:
    // How the file's bytes are text: UTF-8 (also a file that was UTF-16,
    // converted on the way), or windows-1252 when the whole file is not
    // valid UTF-8.
    enum class Text { Utf8, Windows1252 };

    // Reads `bytes` (in memory, outliving the reader) or what `reader`
    // gives, from `start` on (after a byte-order mark).
    CsvRowReader(QByteArrayView bytes, qint64 start, Text text);
    CsvRowReader(ByteReader reader, qint64 start, Text text, qint64 chunk = ByteWindow::DefaultChunk);

    // Row: the next row that is not blank, in `cells`. TooLarge: a row bigger
    // than CardLimit or wider than CsvColumnLimit, read past. Unclosed: the
    // last row, whose quote never closes. End after the last row; Failed when
    // the input could not be read.
    enum class Step { Row, TooLarge, Unclosed, End, Failed };
    Step next(QStringList& cells);

    // The line where the row of the last step starts (1-based).
    int line() const { return m_rowLine; }
    // How far into the input the reader has read, in bytes.
    qint64 position() const { return m_pos; }

private:
    static constexpr char16_t NoByte = 0xFFFF;
    char16_t byteAt(qint64 offset);
    void findDelimiter();

    ByteWindow m_window;
    Text m_text;
    qint64 m_pos = 0;
    char m_delimiter = 0; // found at the first row
    int m_line = 1;
    int m_rowLine = 1;
    bool m_done = false;
};

} // namespace ferncard::exchange
