#pragma once

#include <QByteArrayView>
#include <QString>

namespace ferncard::exchange {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

// Bytes in windows-1252 (which files labelled ISO-8859-1 really use) as text.
QString fromWindows1252(QByteArrayView bytes);

// Text for bytes of an unstated encoding: UTF-8 when they are valid UTF-8,
// else windows-1252, the encoding of older Windows programs in English and
// Spanish. `legacy` skips the UTF-8 attempt (a stated ISO-8859-1 or
// windows-1252).
QString textFromBytes(QByteArrayView bytes, bool legacy = false);

} // namespace ferncard::exchange
