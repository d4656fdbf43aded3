/*
 * Tests the pasteboard against a real X server, with helper programs and xclip as the other
 * clients. A selection lives in the process that owns it, so the helpers have to stay alive while
 * their content is read, and this process has to keep serving events while others read from it.
 * Change notices arrive through the event queue at some later time. EventMarker therefore gives
 * the tests a point by which all earlier events have been handled, and only then is a change count
 * taken as a baseline or checked for not having moved. The clipboard is shared, so a test may
 * start with changes left by the one before.
 */
#include "TestRegistry.h"

#include "AwaitTask.h"
#include "HelperProcess.h"
#include "pasteboard/PasteboardTypes.h"
#include "linux/LinuxPasteboard.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

using namespace ondrel::platform;
using ondrel::test::finish;
namespace types = ondrel::PasteboardTypes;

namespace {

// The bytes of a type (at most 1 MB), or "<none>".
QByteArray read(Pasteboard &board, const QString &type)
{
    // Anything without data comes back as the marker text, so a missing type cannot be mistaken
    // for content in a comparison.
    const ondrel::PasteboardRead read = finish(board.data(type, 1'000'000));
    return read.hasData() ? read.bytes : QByteArray("<none>");
}

// Waits until Qt has handled every X event sent to this process so far. A message the test sends
// itself through Qt's own X connection is queued behind them and seen only after them, so an
// owner change that happened before it (and must not count, or must count once) has been
// dealt with when it is seen.
class EventMarker final : public QAbstractNativeEventFilter {
public:
    EventMarker()
    {
        // Creates the native window without showing it; the marker messages need a window as their
        // address.
        m_window.create();
        // It must be Qt's own connection: only there are the marker and the owner changes in one
        // queue and thus in order. The interface exists on the xcb platform alone, which
        // initTestCase checks first.
        m_connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        static constexpr char name[] = "ONDREL_TEST_EVENT_MARKER";
        // Asks for the atom to be created if it does not exist yet. The length leaves out the
        // terminating zero.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, sizeof(name) - 1, name), nullptr);
        m_atom = reply ? reply->atom : XCB_ATOM_NONE;
        // The reply belongs to the caller, and freeing a null one is harmless.
        std::free(reply);
        qGuiApp->installNativeEventFilter(this);
    }
    // Qt keeps a plain pointer to the filter, so it has to be taken out before the object goes.
    ~EventMarker() override { qGuiApp->removeNativeEventFilter(this); }

    // Called for each native event Qt receives. It swallows this object's own markers and lets
    // everything else through, since the pasteboard under test depends on the remaining events.
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit is set on events sent by a client rather than by the server. A client
        // message is 33 and arrives here as 161, and 161 & 0x7f is 33 again.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        // Other client messages, and markers meant for another window, are left to Qt.
        if (client->type != m_atom || client->window != xcb_window_t(m_window.winId()))
            return false;
        m_seen = std::max(m_seen, client->data.data32[0]);
        return true;
    }

    // Sends a marker and waits (bounded) until Qt has seen it, and until the work that the
    // events before it left for a later turn of the event loop is done.
    bool earlierEventsHandled()
    {
        // Every marker has its own number, so one that arrives late after a timed out wait cannot
        // end the next wait. If marker 1 was given up, the following call waits for 2.
        const quint32 serial = ++m_sent;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // The payload is read as 32-bit units, which fits data32 here and in the filter.
        event.format = 32;
        event.window = xcb_window_t(m_window.winId());
        event.type = m_atom;
        event.data.data32[0] = serial;
        // With an empty event mask the server sends the event to the client that created the
        // window, which is this process.
        xcb_send_event(m_connection, false, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        // Requests are buffered, and without the flush the marker might not leave before the wait
        // begins.
        xcb_flush(m_connection);
        if (!QTest::qWaitFor([&] { return m_seen >= serial; }, 10000))
            return false;
        // Delivers what the handlers of the earlier events posted, so that queued calls have run
        // as well.
        QCoreApplication::sendPostedEvents();
        return true;
    }

private:
    QWindow m_window;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    quint32 m_sent = 0;
    // The highest serial the filter has seen; the wait ends when it reaches the one just sent.
    quint32 m_seen = 0;
};

} // namespace

class TestLinuxPasteboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so the tests can rely on X11 being there.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server the test session starts");
    }

    void copyInAnotherClientMovesTheCount_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expectedTypes");
        QTest::addColumn<QString>("readType");
        QTest::addColumn<QByteArray>("readData");
        QTest::addColumn<bool>("isProtected");

        // With -quiet xclip stays in the foreground and does not fork, so the started process is
        // the owner itself. The é checks that text beyond ASCII arrives as UTF-8.
        QTest::newRow("xclip text")
            << QStringLiteral("xclip") << QStringList{"-quiet", "-selection", "clipboard", "-i"}
            << QByteArray("hello from xclip é") << QStringList{"text/plain"} << QStringLiteral("text/plain")
            << QByteArray("hello from xclip é") << false;
        QTest::newRow("xclip rtf only")
            << QStringLiteral("xclip") << QStringList{"-quiet", "-selection", "clipboard", "-t", "text/rtf", "-i"}
            << QByteArray("{\\rtf1 x}") << QStringList{"text/rtf"} << QStringLiteral("text/rtf")
            << QByteArray("{\\rtf1 x}") << false;
        // The helper's arguments after "copy" are pairs of type and content. The hint does not
        // hide the password from a read; it makes the list of types count as protected.
        QTest::newRow("password manager hint")
            << QStringLiteral(ONDREL_X11_HELPER)
            << QStringList{"copy", "text/plain", "hunter2", "x-kde-passwordManagerHint", "secret"} << QByteArray()
            << QStringList{"text/plain", "x-kde-passwordManagerHint"} << QStringLiteral("text/plain")
            << QByteArray("hunter2") << true;
        QTest::newRow("concealed type")
            << QStringLiteral(ONDREL_X11_HELPER)
            << QStringList{"copy", "org.nspasteboard.ConcealedType", "1", "text/plain;charset=utf-8", "pw"}
            << QByteArray() << QStringList{"org.nspasteboard.ConcealedType", "text/plain;charset=utf-8"}
            << QStringLiteral("text/plain;charset=utf-8") << QByteArray("pw") << true;
        QTest::newRow("files")
            << QStringLiteral(ONDREL_X11_HELPER)
            << QStringList{"copy", "text/uri-list", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n"} << QByteArray()
            << QStringList{"text/uri-list"} << QStringLiteral("text/uri-list")
            << QByteArray("file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n") << false;
        // Qt lists a browser's text/x-moz-url ("link\ntitle" in UTF-16) as text/uri-list and reads
        // it as the link alone.
        const QString link = QStringLiteral("https://example.com/a?b=1\nExample page");
        // Passes the UTF-16 string as raw bytes, two for each unit, because the type is not UTF-8
        // text.
        QTest::newRow("browser link")
            << QStringLiteral("xclip") << QStringList{"-quiet", "-selection", "clipboard", "-t", "text/x-moz-url", "-i"}
            << QByteArray(reinterpret_cast<const char *>(link.utf16()), link.size() * 2)
            << QStringList{"text/uri-list"} << QStringLiteral("text/uri-list")
            << QByteArray("https://example.com/a?b=1") << false;
    }

    void copyInAnotherClientMovesTheCount()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expectedTypes);
        QFETCH(QString, readType);
        QFETCH(QByteArray, readData);
        QFETCH(bool, isProtected);

        // Created before the owner starts, so that the owner's copy happens while the board is
        // watching.
        LinuxPasteboard board;
        QSignalSpy moved(&board, &Pasteboard::changeCountChanged);
        const qint64 before = board.changeCount();

        HelperProcess owner;
        const bool isXclip = program == QLatin1String("xclip");
        // xclip reads its content from standard input, while the helper has it among its
        // arguments.
        QVERIFY(owner.start(program, arguments, !isXclip, isXclip ? input : QByteArray()));
        // The previous owner's exit may move the count first; the new owner's copy moves it again.
        QTRY_VERIFY_WITH_TIMEOUT(board.changeCount() > before && finish(board.types()).contains(expectedTypes.constFirst()),
                                 10000);
        QVERIFY(!moved.isEmpty());
        // The signal carries the new count, and the last one must agree with what the board
        // reports now.
        QCOMPARE(moved.constLast().constFirst().toLongLong(), board.changeCount());

        const QStringList offered = finish(board.types());
        // Checks that the types are among those offered, not that the lists are equal, so further
        // formats do no harm.
        for (const QString &type : expectedTypes)
            QVERIFY2(offered.contains(type), qPrintable(offered.join(u',')));
        // TARGETS is how X11 clients ask for the list of types. It is not content and must not be
        // offered as such.
        QVERIFY2(!offered.contains(QStringLiteral("TARGETS")), qPrintable(offered.join(u',')));
        QCOMPARE(read(board, readType), readData);
        QCOMPARE(Pasteboard::hasProtectedType(offered), isProtected);
        QCOMPARE(read(board, QStringLiteral("image/png")), QByteArray("<none>"));
    }

    void ownWriteMovesTheCountOnceAndAtOnce()
    {
        LinuxPasteboard board;
        // Start from a clipboard owned by another client.
        HelperProcess owner;
        QVERIFY(owner.start(QStringLiteral(ONDREL_X11_HELPER), {"copy", "text/plain", "theirs"}));
        const qint64 seen = board.changeCount();
        // Either sign will do: the count has moved, or the content is already the helper's because
        // its copy came before the count was taken.
        QTRY_VERIFY_WITH_TIMEOUT(board.changeCount() > seen || read(board, QStringLiteral("text/plain")) == "theirs",
                                 10000);
        EventMarker marker;
        QVERIFY(marker.earlierEventsHandled()); // every owner change so far is counted

        const qint64 before = board.changeCount();
        QSignalSpy moved(&board, &Pasteboard::changeCountChanged);
        const QByteArray rtf("{\\rtf1\\ansi caf\\'e9}");
        QVERIFY(board.write({{QString(types::plainTextUTF8), QStringLiteral("café ours").toUtf8()},
                             {QString(types::plainText), QStringLiteral("café ours").toUtf8()},
                             {QString(types::rtf), rtf}}));
        // No event loop has run since the write, so the count and the signal must have come from
        // within write() itself.
        QCOMPARE(board.changeCount(), before + 1);
        QCOMPARE(moved.size(), 1);

        // The change notice X11 sends for our own ownership does not move it again.
        QVERIFY(marker.earlierEventsHandled());
        // The notice for our own ownership has been handled by now. Counting it as well would give
        // before + 2.
        QCOMPARE(board.changeCount(), before + 1);
        QCOMPARE(finish(board.types()), QStringList({"text/plain;charset=utf-8", "text/plain", "text/rtf"}));

        // Other clients read what we wrote.
        QCOMPARE(runWhileServing(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}),
                 QStringLiteral("café ours").toUtf8());
        // xclip gets the content from this process, which therefore has to handle events while the
        // program runs.
        QCOMPARE(runWhileServing(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "text/rtf"}), rtf);
        const QByteArray targets =
            runWhileServing(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"});
        // The plain text must also be on offer under its X11 name, UTF8_STRING, which is what many
        // X11 programs ask for.
        QVERIFY2(targets.contains("UTF8_STRING") && targets.contains("text/rtf"), targets.constData());

        // Another client copying afterwards moves it again.
        HelperProcess next;
        QVERIFY(next.start(QStringLiteral(ONDREL_X11_HELPER), {"copy", "text/plain", "next"}));
        // Exactly one more than after our own write, so a late notice for that write would show up
        // here too.
        QTRY_COMPARE_WITH_TIMEOUT(board.changeCount(), before + 2, 10000);
        QCOMPARE(read(board, QStringLiteral("text/plain")), QByteArray("next"));
    }

    void primarySelectionIsNotWatched()
    {
        LinuxPasteboard board;
        EventMarker marker;
        QVERIFY(marker.earlierEventsHandled()); // changes left by earlier tests are counted
        const qint64 before = board.changeCount();
        HelperProcess primary;
        QVERIFY(primary.start(QStringLiteral("xclip"), {"-quiet", "-selection", "primary", "-i"}, false,
                              QByteArray("selected")));
        // xclip has taken PRIMARY once it answers a read of it.
        QTRY_COMPARE_WITH_TIMEOUT(runWhileServing(QStringLiteral("xclip"), {"-o", "-selection", "primary"}),
                                  QByteArray("selected"), 10000);
        QVERIFY(marker.earlierEventsHandled()); // the notice for PRIMARY has been handled
        // An unchanged count means something only after the marker. Without it, the check could
        // pass simply because the notice had not arrived yet.
        QCOMPARE(board.changeCount(), before);
    }

    void emptyWriteClears()
    {
        LinuxPasteboard board;
        // Puts content of our own there first, so that there is something to clear.
        QVERIFY(board.write({{QString(types::plainText), QByteArray("x")}}));
        const qint64 before = board.changeCount();
        // Writing nothing is a successful write: it counts as one change and leaves no types to
        // read.
        QVERIFY(board.write({}));
        QCOMPARE(board.changeCount(), before + 1);
        QCOMPARE(finish(board.types()), QStringList());
        QCOMPARE(read(board, QString(types::plainText)), QByteArray("<none>"));
    }
};

ONDREL_TEST(TestLinuxPasteboard)
#include "TestLinuxPasteboard.moc"
