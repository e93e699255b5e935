#include "exchange/csvrowreader.h"

#include "exchange/readresult.h"
#include "exchange/textdecoding.h"

#include <array>

namespace ferncard::exchange {

CsvRowReader::CsvRowReader(QByteArrayView bytes, qint64 start, Text text)
    : m_window(bytes)
    , m_text(text)
    , m_pos(start)
{
}

CsvRowReader::CsvRowReader(ByteReader reader, qint64 start, Text text, qint64 chunk)
    : m_window(std::move(reader), chunk)
    , m_text(text)
    , m_pos(start)
{
}

// The byte at `offset` (0..255), reading on as far as that; -1 past the end.
char16_t CsvRowReader::byteAt(qint64 offset)
{
    while (offset >= m_window.end())
        if (!m_window.fill())
            return NoByte;
    return char16_t(static_cast<unsigned char>(*m_window.at(offset)));
}

// The delimiter the header line uses most outside quotes: comma, semicolon
// (spreadsheets in Spanish) or tab; a comma when it has none.
void CsvRowReader::findDelimiter()
{
    std::array<int, 3> counts{};
    bool quoted = false;
    m_window.keepFrom(m_pos);
    for (qint64 i = m_pos; i - m_pos < CardLimit; ++i) {
        const char16_t c = byteAt(i);
        if (c == NoByte)
            break;
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++counts[0];
        else if (!quoted && c == ';')
            ++counts[1];
        else if (!quoted && c == '\t')
            ++counts[2];
    }
    if (counts[1] > counts[0] && counts[1] >= counts[2])
        m_delimiter = ';';
    else if (counts[2] > counts[0] && counts[2] > counts[1])
        m_delimiter = '\t';
    else
        m_delimiter = ',';
}

CsvRowReader::Step CsvRowReader::next(QStringList& cells)
{
    cells.clear();
    if (m_done)
        return m_window.failed() ? Step::Failed : Step::End;
    if (!m_delimiter)
        findDelimiter();

    QByteArray field;
    bool quoted = false;
    bool fieldQuoted = false;
    bool started = false; // the row has begun (blank lines before it are passed over)
    bool tooLarge = false;
    qint64 rowStart = m_pos;
    int fields = 0;
    const auto endField = [&] {
        ++fields;
        if (!tooLarge && fields > CsvColumnLimit) {
            tooLarge = true;
            cells.clear();
        }
        if (!tooLarge)
            cells << (m_text == Text::Utf8 ? QString::fromUtf8(field) : fromWindows1252(field));
        field.clear();
        fieldQuoted = false;
    };
    const auto add = [&](char c) {
        if (!tooLarge)
            field.append(c);
    };
    // A row of one empty value is a blank line, no row.
    const auto blank = [&] { return !tooLarge && fields == 1 && cells.first().isEmpty(); };
    for (;;) {
        m_window.keepFrom(m_pos); // nothing before the byte under way is wanted again
        const char16_t c = byteAt(m_pos);
        if (c == NoByte) {
            m_done = true;
            if (m_window.failed())
                return Step::Failed;
            if (quoted)
                return Step::Unclosed;
            if (!started || (field.isEmpty() && fields == 0 && !fieldQuoted))
                return Step::End;
            endField();
            if (blank())
                return Step::End;
            return tooLarge ? Step::TooLarge : Step::Row;
        }
        ++m_pos;
        const bool lineBreak = c == '\n' || c == '\r';
        if (c == '\r' && byteAt(m_pos) == '\n')
            ++m_pos;
        if (started && !tooLarge && m_pos - rowStart > CardLimit) {
            tooLarge = true;
            cells.clear();
            field.clear();
        }
        if (quoted) {
            if (c == '"') {
                if (byteAt(m_pos) == '"') {
                    add('"');
                    ++m_pos;
                } else {
                    quoted = false;
                }
            } else if (lineBreak) {
                add('\n');
                ++m_line;
            } else {
                add(char(c));
            }
            continue;
        }
        if (!started) {
            started = true;
            m_rowLine = m_line;
            rowStart = m_pos - 1;
        }
        if (c == '"' && field.isEmpty() && !fieldQuoted) {
            quoted = true;
            fieldQuoted = true;
        } else if (c == m_delimiter) {
            endField();
        } else if (lineBreak) {
            endField();
            ++m_line;
            if (blank()) {
                cells.clear();
                fields = 0;
                started = false;
                continue;
            }
            return tooLarge ? Step::TooLarge : Step::Row;
        } else {
            add(char(c));
        }
    }
}

} // namespace ferncard::exchange
