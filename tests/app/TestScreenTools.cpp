/*
 * Runs the clipboard service's three screen tools (image capture, text capture, colour pick) from
 * the user's answer to the saved clip. A test builds a ToolRig, queues answers in the fake picker,
 * runs the service coroutine to its end with finish(), and then reads the store: clips, toast,
 * error and the open multi-clip session. Answers must be queued before the tool is run, because an
 * empty queue counts as a cancel. The library folder is looked at in two ways: captureFolders()
 * shows what is left after a run, while CreatedEntries also shows what came and went during it.
 */
#include "AwaitTask.h"
#include "ServiceRig.h"
#include "TestRegistry.h"
#include "TextPicture.h"

#include "screen/ScreenCaptureFiles.h"
#include "screen/ScreenPicker.h"
#include "store/MultiClip.h"

#include <QDir>
#include <QImage>
#include <QtTest>

#include <deque>

#include <sys/inotify.h>
#include <unistd.h>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Answers the screen tools as a user would, one answer per call; `during` runs while the
// user is "selecting" (after the tool started, before it answers).
struct FakeScreenPicker final : ScreenPicker {
    // Used up from the front, one per selectArea() call. An empty queue answers as cancelled, so a
    // forgotten answer shows up as the cancel path.
    std::deque<ScreenSelection> areas;
    // A queued nullopt is a cancelled pick, the same answer that an empty queue gives.
    std::deque<std::optional<QColor>> colors;
    // May stay empty. When set, it runs before the answer is taken from the queue.
    std::function<void()> during;
    // Counts the calls of both methods together, so 0 means that neither tool got as far as the
    // user.
    int asked = 0;

    // There is no co_await in the body and QCoro tasks start at once, so the answer is ready when
    // the call returns.
    QCoro::Task<ScreenSelection> selectArea() override
    {
        ++asked;
        if (during)
            during();
        // The front element is copied before pop_front() destroys it. Both steps test for an empty
        // queue, as front() and pop_front() are undefined on one.
        ScreenSelection answer = areas.empty() ? ScreenSelection::cancelled() : areas.front();
        if (!areas.empty())
            areas.pop_front();
        co_return answer;
    }
    QCoro::Task<std::optional<QColor>> pickColor() override
    {
        ++asked;
        if (during)
            during();
        // Both "nothing queued" and "nullopt queued" end up as an empty optional here.
        std::optional<QColor> answer = colors.empty() ? std::nullopt : colors.front();
        if (!colors.empty())
            colors.pop_front();
        co_return answer;
    }
};

// A picture no two pixels of which are alike, so that a shifted or cut area shows.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Red gives the column and green the row. As 7 and 11 are odd, x * 7 and y * 11 modulo 256 do
    // not repeat within 256 steps: column 40 has red 280 % 256 = 24, row 24 has green 264 % 256 =
    // 8. Beyond 256 pixels in a direction that channel starts over.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, (x * y) % 256));
    return image;
}

// Brings the picture into the format that pattern() uses, because comparing two QImages compares
// their formats too. Bytes that are no picture give a null image, which fails the comparison.
QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The names of the entries created in a folder (directly inside it) while this lives.
class CreatedEntries {
public:
    // Non-blocking, so that names() can empty the event queue and return instead of waiting for
    // the next event.
    explicit CreatedEntries(const QString &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // IN_MOVED_TO is needed beside IN_CREATE: an entry made elsewhere and renamed into the
        // folder raises only the former.
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
    }
    // Closing the descriptor also drops its watch.
    ~CreatedEntries()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // To be checked before an empty names() is taken as proof: without a watch the list is empty
    // whatever happens in the folder.
    bool isWatching() const { return m_watch >= 0; }
    // Adds the waiting events to what earlier calls gathered, so a name that was created twice is
    // listed twice.
    QStringList names()
    {
        // The kernel fills the buffer with inotify_event records, and the cast below needs their
        // alignment. The size leaves ample room for one record with the longest file name; read()
        // fails if the next record does not fit.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        // With nothing left to read the call returns -1 and the loop ends; an invalid descriptor
        // ends it the same way.
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            // Records differ in length: a fixed header, then len bytes of name with padding. A
            // 16-byte header with len 32 puts the next record 48 bytes further on.
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // An event without a name has len 0, and its name must not be read. A name that is
                // present ends in a null byte, so the padding is not taken in.
                if (event->len > 0)
                    m_names.append(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_names;
    }

private:
    // Negative if inotify could not be set up; then no watch is added and nothing is closed.
    int m_fd;
    int m_watch = -1;
    QStringList m_names;
};

// Holds the fake picker together with the service that asks it. The pointer is shared, so a test
// can go on queueing answers after the service has been given the picker.
struct ToolRig {
    ServiceRig rig;
    std::shared_ptr<FakeScreenPicker> picker = std::make_shared<FakeScreenPicker>();

    explicit ToolRig(ServiceRig::Library library = ServiceRig::Library::approved) : rig(library)
    {
        rig.service->setScreenPicker(picker);
    }

    // The capture folders left in the library folder.
    QStringList captureFolders() const
    {
        // QDir::Hidden is needed because the prefix matches names with a leading dot, such as the
        // one in staleCaptureFoldersGo(), which entryList() would otherwise leave out. Files with
        // the prefix are listed as well as folders.
        QStringList left;
        for (const QString &name : QDir(rig.store->directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith(ScreenCaptureFiles::kFolderPrefix))
                left.append(name);
        return left;
    }
};

} // namespace

// The screenshot, screen-text and colour tools of the clipboard service, with the user's part
// answered by a fake.
class TestScreenTools : public QObject {
    Q_OBJECT

private slots:
    void areaBecomesImageClip()
    {
        ToolRig t;
        // Capture consent and the saved types do not stop a tool the user started.
        t.rig.setPreferences([](Preferences &p) {
            p.captureApproved = false;
            p.allowedCaptureKinds = {ClipKind::text};
        });
        // Opened before the capture, so that the session check further down can show the new clip
        // being collected.
        t.rig.store->multiClip().begin();
        const QImage area = pattern(64, 40);
        t.picker->areas.push_back(ScreenSelection::selected(area));
        // Created before the tool runs, since a spy counts only the signals sent after it is
        // connected.
        QSignalSpy feedback(t.rig.service.get(), &ClipboardService::feedbackGiven);

        finish(t.rig.service->captureScreenAsync(false));
        QVERIFY(settled(t.rig));

        QCOMPARE(t.rig.store->clips().size(), 1);
        const Clip clip = t.rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::image);
        QCOMPARE(clip.source, QStringLiteral("Screenshot"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.screenshot"));
        // Only the two ends of the title are fixed; what stands between them is left open.
        QVERIFY2(clip.title.startsWith(QStringLiteral("Screenshot ")) && clip.title.endsWith(QStringLiteral(".png")),
                 qPrintable(clip.title));
        QCOMPARE(clip.assetPaths.size(), 1);
        // The asset path is relative to the library folder. The pixels are compared after
        // decoding, so the test does not depend on how the picture was encoded.
        QCOMPARE(decode(t.rig.dir.read(QStringLiteral("library/") + clip.assetPaths.first())), area);
        QCOMPARE(t.rig.store->multiClip().session()->clipIDs(), QList<QUuid>{clip.id});
        QCOMPARE(feedback.size(), 1);
        QCOMPARE(t.captureFolders(), QStringList());
    }

    // An empty toast or error means that the store must show none.
    void outcomesWithoutClip_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("textOnly");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("error");

        const QString cancelled = QStringLiteral("Screen capture cancelled");
        QTest::addRow("cancelled") << "cancel" << false << cancelled << QString();
        QTest::addRow("cancelled, text") << "cancel" << true << cancelled << QString();
        // The message is a fixed sentence followed by the picker's own reason, the text passed to
        // failedWith() in the test body.
        QTest::addRow("tool can't start") << "fail" << false << QString()
                                          << QStringLiteral("Screen capture couldn’t start. The screen couldn’t be read.");
        // A selection with a null image is not treated as a cancel: it gives an error, not the
        // cancel toast.
        QTest::addRow("no picture") << "empty" << false << QString()
                                    << QStringLiteral("Screen capture didn’t produce an image. Try again.");
        // Secure input came on while the user was selecting: nothing, silently.
        QTest::addRow("secure input meanwhile") << "secure" << false << QString() << QString();
        QTest::addRow("secure input meanwhile, text") << "secure" << true << QString() << QString();
    }

    void outcomesWithoutClip()
    {
        QFETCH(QString, answer);
        QFETCH(bool, textOnly);
        QFETCH(QString, toast);
        QFETCH(QString, error);

        ToolRig t;
        t.rig.store->multiClip().begin();
        // Begins with no toast, so the comparison below sees only what the tool showed.
        t.rig.store->clearToast();
        if (answer == QLatin1String("cancel"))
            t.picker->areas.push_back(ScreenSelection::cancelled());
        else if (answer == QLatin1String("fail"))
            t.picker->areas.push_back(ScreenSelection::failedWith(QStringLiteral("The screen couldn’t be read.")));
        else if (answer == QLatin1String("empty"))
            t.picker->areas.push_back(ScreenSelection::selected(QImage()));
        else {
            // A good picture is queued, so secure input is the only reason left for saving
            // nothing.
            t.picker->areas.push_back(ScreenSelection::selected(pattern(30, 30)));
            // Secure input is still off when the tool starts, so the check made at the start lets
            // it through. The service has to look again once the answer is there.
            t.picker->during = [&] { t.rig.secureInput.active = true; };
        }

        finish(t.rig.service->captureScreenAsync(textOnly));
        QVERIFY(settled(t.rig));

        // One question in each row: a failure or an empty picture does not make the service ask
        // again.
        QCOMPARE(t.picker->asked, 1);
        QCOMPARE(t.rig.store->toast(), toast);
        QCOMPARE(t.rig.store->error(), error);
        QCOMPARE(t.rig.store->clips().size(), 0);
        // The session is still open and has taken up no slot.
        QCOMPARE(t.rig.store->multiClip().session()->slotList.size(), 0);
        QCOMPARE(t.captureFolders(), QStringList());
    }

    void gateRefusesBeforeTheToolStarts_data()
    {
        // Picks which one of the two gates is closed: true gives an unreadable library, false
        // turns secure input on.
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("toast");
        QTest::addRow("secure input") << false << QStringLiteral("Screen tools are paused while secure input is active");
        QTest::addRow("needs recovery") << true << QStringLiteral("Recover your library in Settings before saving clips");
    }

    void gateRefusesBeforeTheToolStarts()
    {
        QFETCH(bool, recovery);
        QFETCH(QString, toast);
        auto t = std::make_unique<ToolRig>(recovery ? ServiceRig::Library::unreadable : ServiceRig::Library::approved);
        QCOMPARE(t->rig.store->needsRecovery(), recovery);
        // Only one reason holds at a time, so the toast must name that one.
        t->rig.secureInput.active = !recovery;
        // Answers are queued although none may be used. If a tool got through, it would save a
        // clip and not pass for a cancel.
        t->picker->areas.push_back(ScreenSelection::selected(pattern(10, 10)));
        t->picker->colors.push_back(QColor(Qt::red));
        // 0 is the image capture, 1 the text capture and 2 the colour pick.
        for (int tool = 0; tool < 3; ++tool) {
            // Cleared in each round, so that each tool has to show the toast itself.
            t->rig.store->clearToast();
            if (tool < 2)
                finish(t->rig.service->captureScreenAsync(tool == 1));
            else
                finish(t->rig.service->pickColorAsync());
            QCOMPARE(t->rig.store->toast(), toast);
        }
        QCOMPARE(t->picker->asked, 0);
        QCOMPARE(t->rig.store->clips().size(), 0);
    }

    void colorText_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::addRow("pure red") << QColor::fromRgbF(1, 0, 0) << "#FF0000";
        QTest::addRow("digits and letters") << QColor(0x12, 0xAB, 0x0C) << "#12AB0C";
        // 0.5 * 255 = 127.5 becomes 128, which is 80 in hex; 0.25 * 255 = 63.75 becomes 64, which
        // is 40.
        QTest::addRow("halves round up") << QColor::fromRgbF(0.5f, 0.25f, 1.0f) << "#8040FF";
        // This colour is held as hue, saturation and value, so it has to be converted before its
        // channels are read.
        QTest::addRow("from HSV") << QColor::fromHsv(120, 255, 255) << "#00FF00";
        // Qt keeps such values as an extended RGB colour, so the clamping is left to colorText():
        // 1.5 ends as FF and -0.25 as 00.
        QTest::addRow("out of range is clamped") << QColor::fromRgbF(1.5f, -0.25f, 0.0f) << "#FF0000";
    }

    void colorText()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(ClipboardService::colorText(color), text);
    }

    void pickedColorBecomesColorClip()
    {
        ToolRig t;
        t.rig.setPreferences([](Preferences &p) { p.captureApproved = false; });
        t.rig.store->multiClip().begin();
        t.rig.store->clearToast();
        // One answer for each of the three picks below: a colour, a cancel, and the first colour
        // again.
        t.picker->colors = {QColor(0x12, 0x34, 0x56), std::nullopt, QColor(0x12, 0x34, 0x56)};
        QSignalSpy feedback(t.rig.service.get(), &ClipboardService::feedbackGiven);

        finish(t.rig.service->pickColorAsync());
        QCOMPARE(t.rig.store->clips().size(), 1);
        // A copy, because its id is compared again after the list has changed.
        const Clip clip = t.rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::color);
        QCOMPARE(clip.text, QStringLiteral("#123456"));
        QCOMPARE(clip.title, QStringLiteral("#123456"));
        QCOMPARE(clip.source, QStringLiteral("Color picker"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(feedback.size(), 1);
        QCOMPARE(t.rig.store->toast(), QString()); // the picker has no toast of its own

        // Cancelled: nothing.
        finish(t.rig.service->pickColorAsync());
        QCOMPARE(t.rig.store->clips().size(), 1);

        // The same colour again: the clip moves to the top, without a second feedback.
        t.rig.store->insert(Clip::create(ClipKind::text, QString(), QStringLiteral("something newer"),
                                         QStringLiteral("Editor"), QStringLiteral("org.example.Editor")));
        // The newer clip now stands on top, which gives the next pick something to move past.
        QCOMPARE(t.rig.store->clips().size(), 2);
        finish(t.rig.service->pickColorAsync());
        QCOMPARE(t.rig.store->clips().size(), 2);
        // The same id in front means that the old clip was moved, not replaced by a new one with
        // equal text.
        QCOMPARE(t.rig.store->clips().constFirst().id, clip.id);
        QCOMPARE(feedback.size(), 1);
        // Picking the colour twice lists it once, and the clip inserted straight into the store
        // did not join the session.
        QCOMPARE(t.rig.store->multiClip().session()->clipIDs(), QList<QUuid>{clip.id});
    }

    void screenText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("guard");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("saved"); // a word the saved clip holds; empty: nothing saved

        QTest::addRow("text") << QStringList{"Quarterly report"} << true << QStringLiteral("Screen text saved")
                              << QStringLiteral("Quarterly");
        QTest::addRow("no text") << QStringList{} << true << QStringLiteral("No text found") << QString();
        QTest::addRow("sensitive") << QStringList{"password: hunter2"} << true
                                   << QStringLiteral("Sensitive text wasn’t saved") << QString();
        // The same line as in the row above is saved once the guard is off, so it was the guard
        // that held it back and not the reading of the picture.
        QTest::addRow("sensitive, guard off") << QStringList{"password: hunter2"} << false
                                              << QStringLiteral("Screen text saved") << QStringLiteral("hunter2");
    }

    void screenText()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, guard);
        QFETCH(QString, toast);
        QFETCH(QString, saved);

        ToolRig t;
        t.rig.setPreferences([guard](Preferences &p) { p.sensitiveGuard = guard; });
        t.rig.store->multiClip().begin();
        // The lines are drawn into a picture and handed over as the selected area, so the text has
        // to be recognised from pixels.
        t.picker->areas.push_back(ScreenSelection::selected(decode(textPicture(lines))));
        // The watch has to be in place before the tool runs, or an entry made and removed during
        // the run would be missed.
        CreatedEntries created(t.rig.store->directory());
        QVERIFY(created.isWatching());

        finish(t.rig.service->captureScreenAsync(true));

        QCOMPARE(t.rig.store->toast(), toast);
        QCOMPARE(t.rig.store->error(), QString());
        // The picture is read in memory: nothing of the screen was written into the library
        // folder, not even for a moment (only the store's own files may come and go).
        const QStringList screenFiles = created.names().filter(ScreenCaptureFiles::kFolderPrefix);
        QVERIFY2(screenFiles.isEmpty(), qPrintable(screenFiles.join(u' ')));
        if (saved.isEmpty()) {
            QCOMPARE(t.rig.store->clips().size(), 0);
            QCOMPARE(t.rig.store->multiClip().session()->slotList.size(), 0);
            return;
        }
        QCOMPARE(t.rig.store->clips().size(), 1);
        const Clip clip = t.rig.store->clips().constFirst();
        QCOMPARE(clip.kind, ClipKind::text);
        QCOMPARE(clip.title, QStringLiteral("Screen text"));
        // One word is enough here, so small differences in the rest of the recognised text do not
        // fail the test.
        QVERIFY2(clip.text.contains(saved), qPrintable(clip.text));
        QCOMPARE(clip.source, QStringLiteral("Screen capture"));
        QCOMPARE(clip.sourceBundleID, QStringLiteral("local.ondrel.app"));
        QCOMPARE(t.rig.store->multiClip().session()->clipIDs(), QList<QUuid>{clip.id});
    }

    void unsupportedScreenImage()
    {
        ToolRig t;
        t.rig.store->multiClip().begin();
        // Goes past the picker and hands the bytes straight to the recogniser, to reach the branch
        // for data that cannot be decoded.
        finish(t.rig.service->recognizeScreenTextAsync(QByteArray("not a picture")));
        QCOMPARE(t.rig.store->error(), QStringLiteral("Screen image is unsupported or too large."));
        QCOMPARE(t.rig.store->multiClip().session()->slotList.size(), 0);
    }

    void staleCaptureFoldersGo()
    {
        // Folders an interrupted run left behind go when the service starts, without any tool
        // being used; others stay.
        ToolRig t;
        const QString library = t.rig.store->directory();
        const QString stale = ScreenCaptureFiles::newFolder(library);
        // Makes Screenshot.png a directory inside the capture folder, so the folder is not empty
        // and removing it has to be recursive.
        QVERIFY(QDir().mkpath(stale + QStringLiteral("/Screenshot.png")));
        // Shares the prefix of the capture folders without being one, so clearing by prefix alone
        // would take it too.
        QVERIFY(QDir().mkpath(library + QStringLiteral("/.screen-capture-notes")));
        t.rig.service->start();
        // Polls, so the clearing may finish after start() has returned. The entry that remains is
        // listed because captureFolders() goes by prefix.
        QTRY_COMPARE(t.captureFolders(), QStringList{QStringLiteral(".screen-capture-notes")});
        QCOMPARE(t.picker->asked, 0);
    }
};

// The moc include that follows has to stay: the class with Q_OBJECT is declared in a .cpp file,
// and Qt Test finds the test slots through the generated meta-object.
ONDREL_TEST(TestScreenTools)
#include "TestScreenTools.moc"
