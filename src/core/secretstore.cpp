/*
 * Keeps the setup password in the desktop keyring behind blocking calls. SetupPasswordStore
 * answers from its cache once a value has been read or written, and KeyringBackend turns each
 * signal-driven QtKeychain job into a plain call by running a local event loop until the answer or
 * the time-out.
 */
#include "core/secretstore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace {

const QString kService = QStringLiteral("Kelvora");
const QString kPasswordKey = QStringLiteral("bridgeSetupPassword");

class KeyringBackend : public SecretBackend {
public:
    explicit KeyringBackend(int timeoutMs)
        : m_timeoutMs(timeoutMs) {}

    std::optional<QString> read(const QString& key) override {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        QString value;
        if (run(job, [&value, job] { value = job->textData(); }) != QKeychain::NoError)
            return std::nullopt;
        return value;
    }

    bool write(const QString& key, const QString& value) override {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(value);
        return run(job) == QKeychain::NoError;
    }

    bool remove(const QString& key) override {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        const QKeychain::Error error = run(job);
        // A missing entry counts as removed, so going back to the default twice succeeds both
        // times.
        return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    }

private:
    // Runs the job to its end or to the time-out. The job deletes itself, so a late answer is harmless;
    // onSuccess reads its result while it still exists.
    QKeychain::Error run(QKeychain::Job* job, const std::function<void()>& onSuccess = {}) {
        // With no keyring the job fails instead of falling back to plain-text storage.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        std::optional<QKeychain::Error> result;
        QEventLoop loop;
        // loop is the context object, so leaving this function drops the connection: a late finish
        // cannot touch the locals captured here.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            result = job->error();
            if (*result == QKeychain::NoError && onSuccess)
                onSuccess();
            loop.quit();
        });
        QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
        job->start();
        // If the job finished inside start(), quit() came before exec() and had no effect;
        // entering the loop would then wait out the whole time-out.
        if (!result)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return result.value_or(QKeychain::NoBackendAvailable);
    }

    int m_timeoutMs;
};

} // namespace

std::unique_ptr<SecretBackend> makeKeyringBackend(int timeoutMs) {
    return std::make_unique<KeyringBackend>(timeoutMs);
}

SetupPasswordStore::SetupPasswordStore(std::unique_ptr<SecretBackend> backend)
    : m_backend(std::move(backend)) {}

QString SetupPasswordStore::defaultPassword() {
    return QStringLiteral("Bramwix");
}

QString SetupPasswordStore::read() {
    if (!m_cached) {
        const std::optional<QString> stored = m_backend ? m_backend->read(kPasswordKey) : std::nullopt;
        // The default is cached too, so an unreachable keyring costs one time-out, not one per
        // read.
        m_cached = stored && !stored->isEmpty() ? *stored : defaultPassword();
    }
    return *m_cached;
}

bool SetupPasswordStore::write(const QString& password) {
    if (password.isEmpty())
        return false;
    m_cached = password;
    if (!m_backend)
        return false;
    // The default is stored as no entry at all; an older password left in the keyring would come
    // back on the next run.
    if (password == defaultPassword())
        return m_backend->remove(kPasswordKey);
    return m_backend->write(kPasswordKey, password);
}
