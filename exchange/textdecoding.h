#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ferncard::exchange {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

// Whether bytes given a piece at a time (a file read in chunks) are
// well-formed UTF-8 together; a character may be split between pieces.
class Utf8Check
{
public:
    void add(QByteArrayView piece);
    // So far, with no character left unfinished.
    bool valid() const { return !m_bad && m_carry.isEmpty(); }
    // Whether a piece so far was not UTF-8, whatever comes after it.
    bool failed() const { return m_bad; }

private:
    QByteArray m_carry; // the start of a character the last piece cut
    bool m_bad = false;
};

// Bytes in windows-1252 (which files labelled ISO-8859-1 really use) as text.
QString fromWindows1252(QByteArrayView bytes);

// Text for bytes of an unstated encoding: UTF-8 when they are valid UTF-8,
// else windows-1252, the encoding of older Windows programs in English and
// Spanish. `legacy` skips the UTF-8 attempt (a stated ISO-8859-1 or
// windows-1252).
QString textFromBytes(QByteArrayView bytes, bool legacy = false);

} // namespace ferncard::exchange
