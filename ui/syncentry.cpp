// The entry point of the sync module (see syncmodule.h), which the program
// loads for File > Synchronize... The module is built with hidden
// visibility: this is the one symbol it offers.

#include "ui/syncdialog.h"
#include "ui/syncmodule.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT bool ferncard_synchronize(QWidget* parent, ferncard::ContactStore* store,
                                                   ferncard::LanguageCode code)
{
    static_assert(std::is_same_v<decltype(&ferncard_synchronize), ferncard::ui::SyncEntry>);
    return ferncard::ui::synchronize(parent, *store, code);
}
