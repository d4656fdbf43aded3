// Writes one item through the session's keyring and says whether it was kept: "kept" or
// "refused". Run by the keyring tests on a session bus of their choice.
#include "SecretStore.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<void> probe(QString account, QString value)
{
    const auto store = ondrel::platform::SecretStore::forSession(QStringLiteral("local.ondrel.app"));
    const bool kept = co_await store->write(account, value);
    QTextStream(stdout) << (kept ? "kept" : "refused") << Qt::endl;
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString account = QString::fromUtf8(argv[1]);
    const QString value = QString::fromUtf8(argv[2]);
    QTimer::singleShot(0, [account, value] { probe(account, value); });
    QTimer::singleShot(60'000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
