#pragma once

// Where the window keeps the server password: only in the desktop's secret
// store (GNOME Keyring, KWallet and the like, through QtKeychain), never in
// the book, a settings file or a log. Without a secret store, nothing is
// kept and the password is asked each time.

#include <QString>

#include <optional>

namespace ferncard::sync {

class PasswordStore
{
public:
    virtual ~PasswordStore() = default;
    // The password kept under `key`, if any; nothing too when no secret
    // store is running.
    virtual std::optional<QString> read(const QString& key) = 0;
    // Keeps `password` under `key`; false when it could not be kept.
    virtual bool write(const QString& key, const QString& password) = 0;
    virtual void forget(const QString& key) = 0;
};

// The desktop's secret store, through QtKeychain, under the service
// "Ferncard". Never falls back to a plain-text file.
class KeychainPasswordStore : public PasswordStore
{
public:
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& password) override;
    void forget(const QString& key) override;
};

// The key a password is kept under: the user at the address book.
QString passwordKey(const QString& user, const QString& collection);

} // namespace ferncard::sync
