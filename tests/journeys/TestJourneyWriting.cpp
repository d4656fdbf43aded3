#include "TestRegistry.h"

#include "FakeModelServer.h"
#include "JourneySteps.h"

#include <QFile>
#include <QTcpServer>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// The address the program's build asks for its local model server.
constexpr quint16 kModelPort = 11434;

} // namespace

// The writing tools with a local model server on this computer, and without one. The fake
// server listens where the program looks for it (127.0.0.1:11434).
class TestJourneyWriting : public QObject {
    Q_OBJECT
private slots:
    // In a quick note, Writing tools › Rewrite shows the server's answer; "Apply to draft"
    // puts it into the text and Save stores it.
    void rewriteAQuickNote_data() { appearanceRows(); }
    void rewriteAQuickNote()
    {
        QFETCH(QString, appearance);
        test::FakeModelServer server(kModelPort);
        QVERIFY2(server.listening(), "127.0.0.1:11434 is taken: another model server runs on this computer");
        server.fragments = {QStringLiteral("Please buy "), QStringLiteral("milk, eggs "), QStringLiteral("and bread.")};
        server.fragmentDelayMs = 20;
        const QString answer = QStringLiteral("Please buy milk, eggs and bread.");
        Journey user(appearance);
        user.seed();
        QVERIFY2(user.launch(), user.whyText());

        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("New note")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("Shopping"));
        QVERIFY2(user.click(named(QStringLiteral("Text"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("buy milk eggs bread"));
        // The menu turns on once the server has answered the availability check.
        QVERIFY2(user.waitUntil([&] {
                     const std::optional<AccessibleNode> menu = user.find(named(QStringLiteral("Writing tools")));
                     return menu && menu->isEnabled();
                 }),
                 "the writing tools stayed disabled with a server running");
        QVERIFY2(user.click(named(QStringLiteral("Writing tools"))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Rewrite")}), user.whyText());
        QVERIFY2(user.waitFind(named(answer)), user.whyText());
        QVERIFY2(user.find(named(QStringLiteral("Apply to draft"))), user.whyText());
        user.shoot(QStringLiteral("writing-answer"));
        // The server got the note's text inside the prompt, with the fixed instructions.
        QVERIFY(server.lastPrompt().endsWith(QStringLiteral("<text>buy milk eggs bread</text>")));
        QVERIFY(server.lastPrompt().startsWith(QStringLiteral("Rewrite clearly")));

        QVERIFY2(user.click(named(QStringLiteral("Apply to draft"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Revert writing changes"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Generated text is in your draft. Review it before saving, or Revert."))),
                 user.whyText());
        user.shoot(QStringLiteral("writing-applied"));
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, answer); }), "the applied text was not saved");
        QCOMPARE(clipWith(user.clips(), answer).value(QStringLiteral("title")).toString(), QStringLiteral("Shopping"));
        QVERIFY2(user.quit(), user.whyText());
        // Nothing of the text went anywhere but the server: not into a log or another file.
        QVERIFY(!QFile::exists(user.folder(QStringLiteral("writing.log"))));
    }

    // With no server the menu is disabled and the line says what is missing.
    void withoutAServer_data() { appearanceRows(); }
    void withoutAServer()
    {
        QFETCH(QString, appearance);
        {
            QTcpServer probe;
            QVERIFY2(probe.listen(QHostAddress::LocalHost, kModelPort),
                     "127.0.0.1:11434 is taken: another model server runs on this computer");
        }
        Journey user(appearance);
        user.seed();
        QVERIFY2(user.launch(), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("New note")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Text"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("some words"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Writing tools need a local model server on this computer."))),
                 user.whyText());
        const std::optional<AccessibleNode> menu = user.find(named(QStringLiteral("Writing tools")));
        QVERIFY2(menu, user.whyText());
        QVERIFY(!menu->isEnabled());
        user.shoot(QStringLiteral("writing-no-server"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyWriting)
#include "TestJourneyWriting.moc"
