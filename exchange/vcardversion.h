#pragma once

namespace ferncard::exchange {

// The vCard versions read (all three) and written (3.0 and 4.0).
enum class VCardVersion { V21, V30, V40 };

} // namespace ferncard::exchange
