/*
 * Walks through the editor sheet by keyboard, menus and accessible names, and compares what the
 * window shows with what the library stores. A separate X client tests from outside whether
 * Ctrl+Super+V is held: its grab is refused while another client has the key and succeeds once it
 * is free. The first journey saves a note, a refused edit and a recorded shortcut in turn; the
 * second opens the sheet by other routes and expects the clips to stay exactly as they were.
 */
#include "TestRegistry.h"

#include "JourneySteps.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace ondrel;
using namespace ondrel::journey;

namespace {

// This test's own connection to the X server, as another application that wants a hot key.
class OtherClient {
public:
    // A null display name makes xcb read DISPLAY. xcb_connect() returns an object even when it
    // fails, so the error has to be asked for; on failure m_symbols stays null, which is how
    // grab() knows that it cannot work.
    OtherClient() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_c);
    }
    ~OtherClient()
    {
        // The symbol table belongs to the connection, so it goes first. A connection in error must
        // still be disconnected to release its memory.
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }

    // Grabs Ctrl+Super with the key of `keysym` on the root window; true when the server agreed
    // (nobody else holds it).
    bool grab(xcb_keysym_t keysym)
    {
        if (!m_symbols)
            return false;
        // The list is allocated for the caller and ends with a 0 entry. Only its first key code is
        // used, so it is copied out before the list is freed.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        if (!codes)
            return false;
        const xcb_keycode_t code = codes[0];
        free(codes);
        // The checked request followed by xcb_request_check() waits for the server's verdict. A
        // null result means the grab was granted; a combination held by another client comes back
        // as an access error. After a granted grab this client holds the key until ungrabAll() or
        // disconnection.
        xcb_generic_error_t *error = xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 0, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4, code, XCB_GRAB_MODE_ASYNC,
                                      XCB_GRAB_MODE_ASYNC));
        const bool refused = error != nullptr;
        free(error);
        return code != 0 && !refused;
    }
    // Releases only the grabs of this connection; those of other clients are untouched.
    void ungrabAll()
    {
        xcb_ungrab_key(m_c, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        // Ungrabbing has no reply of its own. Asking for the input focus and waiting for the
        // answer forces a round trip, and as the server handles a client's requests in order, the
        // keys are free when this returns.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
    // Null until the connection has proved usable.
    xcb_key_symbols_t *m_symbols = nullptr;
};

} // namespace

// The user writes a quick note with Ctrl+N, edits a clip from its menu (an invalid inline
// shortcut is refused and nothing is written), and records a clip's own paste shortcut, while
// which the global shortcuts are free for other applications.
class TestJourneyEditor : public QObject {
    Q_OBJECT
private slots:
    void noteEditAndRecord_data() { appearanceRows(); }
    void noteEditAndRecord()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) {
            addClips(store, {{QStringLiteral("Meet at the north entrance at 9:30.")},
                             {QStringLiteral("for attempt in range(3):\n    send()"), QStringLiteral("Gedit"), ClipKind::code}});
        });
        QVERIFY2(user.launch(), user.whyText());

        // A quick note: Ctrl+N, a title, the text, Return from the title.
        user.press(QStringLiteral("Ctrl+N"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("Groceries"));
        QVERIFY2(user.click(named(QStringLiteral("Text"), QStringLiteral("text"))), user.whyText());
        user.type(QStringLiteral("milk, eggs, bread"));
        user.shoot(QStringLiteral("editor-note"));
        // The focus is in the text field by now, so it must go back to the title before Return is
        // pressed.
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Quick note"))), user.whyText());
        QVERIFY2(user.waitUntil([&] { return libraryHolds(user, QStringLiteral("milk, eggs, bread")); }),
                 "the note was not saved");
        // Found by its body, so the title comparison below really tests that both fields ended up
        // in the same clip.
        const QJsonObject note = clipWith(user.clips(), QStringLiteral("milk, eggs, bread"));
        QCOMPARE(note.value(QStringLiteral("title")).toString(), QStringLiteral("Groceries"));
        QCOMPARE(note.value(QStringLiteral("source")).toString(), QStringLiteral("Ondrel"));

        // A text clip from its menu: an inline shortcut that is not one is refused, nothing
        // written, the sheet stays.
        QVERIFY2(user.rightClick(card(QStringLiteral("Meet at the north entrance at 9:30."))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Edit")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Edit clip"))), user.whyText());
        user.shoot(QStringLiteral("editor-text"));
        QVERIFY2(user.click(named(QStringLiteral("Inline shortcut"), QStringLiteral("text"))), user.whyText());
        // The space is what makes this invalid: ";meet" alone would fit the rule shown in the
        // message, ";meet here" does not.
        user.type(QStringLiteral(";meet here"));
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Use ; followed by letters, numbers or underscores (up to 48)."))),
                 user.whyText());
        QVERIFY2(user.find(named(QStringLiteral("Edit clip"))), "the sheet closed on a refused trigger");
        // A missing "trigger" and an empty one both read as an empty string, so either form of
        // "not set" passes.
        QVERIFY(clipWith(user.clips(), QStringLiteral("north entrance")).value(QStringLiteral("trigger")).toString().isEmpty());
        user.shoot(QStringLiteral("editor-refused"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Edit clip"))), user.whyText());

        // A code clip's own shortcut: while the recorder shows, Ctrl+Super+V belongs to nobody.
        OtherClient other;
        // Shows that the key is held before recording starts; without this, finding it free later
        // would prove nothing. A refused grab leaves nothing to release. Latin letters have their
        // character code as keysym, so 'v' can be passed directly.
        QVERIFY2(!other.grab('v'), "Ctrl+Super+V was not Ondrel's before recording");
        QVERIFY2(user.rightClick(card(QStringLiteral("for attempt in range(3):"))), user.whyText());
        QVERIFY2(user.choose({QStringLiteral("Edit")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Edit clip"))), user.whyText());
        user.shoot(QStringLiteral("editor-code"));
        QVERIFY2(user.click(named(QStringLiteral("Set shortcut\u2026"))), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Shortcut recorder"))), user.whyText());
        // Polled, because the key may be released a little after the recorder appears. Each try
        // lets go at once: a grab kept here would stop Ondrel from taking its shortcut back when
        // recording ends.
        QVERIFY2(user.waitUntil([&] {
                     const bool free = other.grab('v');
                     other.ungrabAll();
                     return free;
                 }),
                 "Ctrl+Super+V stayed grabbed while the recorder showed");
        user.shoot(QStringLiteral("editor-recording"));
        user.press(QStringLiteral("Ctrl+Alt+K"));
        QVERIFY2(user.waitFind(named(QStringLiteral("Ctrl+Alt+K"))), user.whyText());
        // Here refusal is the success: the server turns this client down once another one holds
        // the key again.
        QVERIFY2(user.waitUntil([&] { return !other.grab('v'); }), "the global shortcuts did not come back");
        other.ungrabAll();
        QVERIFY2(user.click(named(QStringLiteral("Title"), QStringLiteral("text"))), user.whyText());
        user.press(QStringLiteral("Return"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Edit clip"))), user.whyText());
        QVERIFY2(user.waitUntil([&] {
                     const QJsonObject code = clipWith(user.clips(), QStringLiteral("for attempt"));
                     // A clip without a recorded shortcut gives an empty object and so a key of 0,
                     // which keeps the wait going until the save is on disk.
                     return code.value(QStringLiteral("customShortcut")).toObject().value(QStringLiteral("key")).toInt() == 40;
                 }),
                 "the recorded shortcut was not saved");
        QVERIFY2(user.quit(), user.whyText());
    }

    // Every other way to the editor opens it, and Escape leaves it with nothing written: the
    // File menu, a clip's "Set shortcut…" and "Remind me › Custom…", and the quick panel's note
    // button (the sheet then shows over the panel).
    void everyWayIn_data() { appearanceRows(); }
    void everyWayIn()
    {
        QFETCH(QString, appearance);
        Journey user(appearance);
        user.seed([](ClipStore &store) { addClips(store, {{QStringLiteral("A clip to come back to")}}); });
        QVERIFY2(user.launch(), user.whyText());
        // The whole array is kept, so the comparison at the end notices a changed field as well as
        // an added or removed clip.
        const QJsonArray before = user.clips();

        // Each entry is a path through the clip's menu, outermost item first: one step for the
        // shortcut, two for the reminder submenu.
        const QList<QStringList> menus{{QStringLiteral("Set shortcut\u2026")},
                                       {QStringLiteral("Remind me"), QStringLiteral("Custom\u2026")}};
        QVERIFY2(user.choose({QStringLiteral("File"), QStringLiteral("New note")}), user.whyText());
        QVERIFY2(user.waitFind(named(QStringLiteral("Quick note"))), user.whyText());
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Quick note"))), user.whyText());
        for (const QStringList &path : menus) {
            QVERIFY2(user.rightClick(card(QStringLiteral("A clip to come back to"))), user.whyText());
            QVERIFY2(user.choose(path), user.whyText());
            QVERIFY2(user.waitFind(named(QStringLiteral("Edit clip"))), user.whyText());
            user.press(QStringLiteral("Escape"));
            QVERIFY2(user.waitGone(named(QStringLiteral("Edit clip"))), user.whyText());
        }

        // With the library window closed, the shortcut brings up the quick panel, and the note
        // button clicked next is the panel's.
        QVERIFY2(user.closeLibraryWindow(), user.whyText());
        user.press(QStringLiteral("Ctrl+Super+V"));
        QVERIFY2(user.click(named(QStringLiteral("Quick note"), QStringLiteral("push button"))), user.whyText());
        // The panel's button and the sheet's heading share the name "Quick note", so the role
        // tells them apart. Without "label", this wait could be met by the button alone, and the
        // later waitGone() could fail although the sheet had closed.
        QVERIFY2(user.waitFind(named(QStringLiteral("Quick note"), QStringLiteral("label"))), user.whyText());
        user.shoot(QStringLiteral("editor-over-panel"));
        user.press(QStringLiteral("Escape"));
        QVERIFY2(user.waitGone(named(QStringLiteral("Quick note"), QStringLiteral("label"))), user.whyText());
        QCOMPARE(user.clips(), before);
        QVERIFY2(user.quit(), user.whyText());
    }
};

ONDREL_TEST(TestJourneyEditor)
#include "TestJourneyEditor.moc"
