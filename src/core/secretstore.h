#pragma once

#include <QString>

#include <memory>
#include <optional>

// Where secrets live: the desktop keyring in the program, a fake in tests.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // nullopt when the key is absent or the keyring cannot be reached.
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;
};

// The desktop keyring through QtKeychain; every call gives up after timeoutMs.
std::unique_ptr<SecretBackend> makeKeyringBackend(int timeoutMs = 3000);

// The bridge's setup-mode password. Never stored in the INI file: a changed value goes to the keyring,
// the built-in default needs no storage, and an unreachable keyring falls back to the default.
class SetupPasswordStore {
public:
    explicit SetupPasswordStore(std::unique_ptr<SecretBackend> backend = makeKeyringBackend());

    static QString defaultPassword();

    QString read();
    // The new value takes effect for this run even when the keyring cannot store it; returns whether it was stored.
    bool write(const QString& password);

private:
    std::unique_ptr<SecretBackend> m_backend;
    std::optional<QString> m_cached;
};
