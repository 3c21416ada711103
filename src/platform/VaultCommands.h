#pragma once

#include <qcorotask.h>

#include <QString>
#include <optional>
#include <stdexcept>

namespace trelva::platform {

// A failed vault command. text() is one of the fixed Portuguese texts ("chave inválida",
// "cofre indisponível", "valor grande demais", "falha ao ler o cofre", "falha ao gravar no
// cofre", "falha ao apagar do cofre"); the secure store passes it on unchanged.
class VaultCommandError : public std::runtime_error {
public:
    explicit VaultCommandError(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The three commands over the OS credential vault (one entry per key, service name = the
// application identifier). Each call opens its entry afresh and keeps no state.
class VaultCommands {
public:
    virtual ~VaultCommands() = default;
    // The stored text, or nullopt when there is no entry.
    virtual QCoro::Task<std::optional<QString>> secureStoreGet(QString key) = 0;
    virtual QCoro::Task<> secureStoreSet(QString key, QString value) = 0;
    // Succeeds also when there was no entry.
    virtual QCoro::Task<> secureStoreDelete(QString key) = 0;
};

}  // namespace trelva::platform
