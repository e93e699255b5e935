#pragma once

// Where the window keeps the server password: only in the desktop's secret
// store (GNOME Keyring, KWallet and the like, through QtKeychain), never in
// the book, a settings file or a log. Without a secret store, nothing is
// kept and the password is asked each time.

#include <QString>

#include <optional>

namespace ferncard::sync {

// Why the secret store could not be used.
struct StoreProblem {
    enum class Kind {
        Missing, // no secret store answered (none runs on this desktop, or no desktop at all)
        Refused, // it refused access
        Failed,  // anything else; `detail` holds its own words
    };
    Kind kind = Kind::Missing;
    QString detail;

    bool operator==(const StoreProblem&) const = default;
};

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
    // Why the last read or write could not use the secret store; nothing
    // when it could (a password not kept yet is no problem).
    virtual std::optional<StoreProblem> problem() const { return std::nullopt; }
};

// The desktop's secret store, through QtKeychain, under the service
// "Ferncard". Never falls back to a plain-text file.
class KeychainPasswordStore : public PasswordStore
{
public:
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& password) override;
    void forget(const QString& key) override;
    std::optional<StoreProblem> problem() const override { return m_problem; }

private:
    std::optional<StoreProblem> m_problem;
};

// The key a password is kept under: the user at the address book.
QString passwordKey(const QString& user, const QString& collection);

} // namespace ferncard::sync
