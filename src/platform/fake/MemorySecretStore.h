#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace ondrel::platform {

// Items in memory, for tests. Answers at once unless `hold` is set; `failWrites` refuses every
// write; `log` records every call ("read a", "write a", "remove a").
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString account) override
    {
        log.append(QStringLiteral("read ") + account);
        if (hold)
            co_await hold();
        if (!items.contains(account))
            co_return std::nullopt;
        co_return items.value(account);
    }
    QCoro::Task<bool> write(QString account, QString value) override
    {
        log.append(QStringLiteral("write ") + account);
        if (hold)
            co_await hold();
        if (failWrites)
            co_return false;
        items.insert(account, value);
        co_return true;
    }
    QCoro::Task<void> remove(QString account) override
    {
        log.append(QStringLiteral("remove ") + account);
        if (hold)
            co_await hold();
        items.remove(account);
    }

    QHash<QString, QString> items;
    QStringList log;
    bool failWrites = false;
    // Awaited by every call before it answers (a test's gate); none: answer at once.
    std::function<QCoro::Task<void>()> hold;
};

} // namespace ondrel::platform
