/*
 * Exercises the image tools from their plain calculations up to real windows on a temporary store.
 * Most window tests take the same path: ToolsRig stores an image clip, a window is opened for it,
 * and once its form has read the image size the test types, clicks or calls process(). Results are
 * then read from the form's message, the store's toast and clip list, and the saved files. Work
 * runs asynchronously, so a test first waits for the form to be idle or the window to be gone.
 * Widgets are found by object name, which ties these tests to the names the windows set.
 */
#include "ImageFixtures.h"
#include "Screenshots.h"
#include "ServiceRig.h"
#include "TestRegistry.h"

#include "clips/cards/MediaPreviewFactory.h"
#include "imagetools/ImageToolsService.h"
#include "imagetools/ImageToolsWindow.h"
#include "imagetools/RecognizedTextCopy.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "store/ClipStore.h"
#include "ui/Appearance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Qt needs these two types as metatypes before they can be column types in addColumn and QFETCH.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ImageAction)
Q_DECLARE_METATYPE(ClipKind)

namespace {

// Compared with both the form's message and the visible status label, so the two have to agree
// word for word.
const QString kMissing = QStringLiteral("The image file is missing.");

// The image tools on a temporary library: a store, the clipboard, the previews and a recognizer
// that answers `recognized` at once.
struct ToolsRig : ServiceRig {
    // Read when the recognizer runs, not when the rig is built, so a test can set it at any time
    // before processing starts.
    QString recognized;
    // The order of these members matters: each is built from the ones above it, and destruction
    // runs in reverse, so the tools go before the previews and the store they refer to.
    PreviewService previews{*store};
    MediaPreviewFactory details{previews};
    // The recognizer ignores the image bytes and finishes without suspending. It captures the rig
    // itself, so the rig has to stay in place while the tools exist.
    ImageToolsService tools{ImageToolsView::Deps{*store, &previews, &details, [this](QByteArray) -> QCoro::Task<QString> {
                                                     co_return QString(recognized);
                                                 }}};

    // An image clip whose attachment holds `bytes` under `name`.
    Clip imageClip(const QByteArray &bytes, const QString &name)
    {
        Clip clip = Clip::create(ClipKind::image, name, QString(), QStringLiteral("Viewer"), QStringLiteral("org.example.Viewer"));
        // The file is written and its path set before the insert, so the store receives the clip
        // complete with its attachment.
        clip.assetPaths = {writeAsset(store->directory(), bytes, name)};
        store->insert(clip, false);
        store->flush();
        // Hands back the store's own version, not the local one, so a later comparison with the
        // stored clip is a fair check that nothing changed.
        return *store->clip(clip.id);
    }

    // Opens a window and gives it up to 20 seconds to read the image size, because the fields and
    // the save button depend on it. The outcome of the wait is not reported: the window is
    // returned either way and the caller's checks decide.
    ImageToolsWindow *open(const Clip &clip, ImageAction action)
    {
        ImageToolsWindow *window = tools.open(clip, action);
        QTest::qWaitFor([&] { return window->form().sizeRead(); }, 20000);
        return window;
    }

    // Waits until the form is idle (or its window has gone).
    static bool idle(QPointer<ImageToolsWindow> window)
    {
        // The QPointer turns null when the window is deleted, so a window that closes in the
        // middle of the wait also counts as idle. A caller that needs it open has to test its own
        // pointer afterwards.
        return QTest::qWaitFor([&] { return !window || !window->form().isBusy(); }, 60000);
    }
};

// Gives null when the window has no field of that name; callers use the result directly, so they
// ask only for fields the action shows.
QLineEdit *field(ImageToolsWindow *window, const char *name)
{
    return window->findChild<QLineEdit *>(QString::fromLatin1(name));
}

QPushButton *saveButton(ImageToolsWindow *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("image-tool-save"));
}

// Goes through key events because setText would not emit textEdited, the signal for changes made
// by a user. The form also sees each step on the way: "10241" passes through 1, 10, 102 and 1024
// first.
void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The small default keeps most tests quick; a test that needs work to last longer asks for a
// larger picture.
QByteArray photo(int width = 120, int height = 80)
{
    return encoded(discOnGround(width, height), "jpeg", 90);
}

} // namespace

// Qt Test runs a slot once for each row that the slot with the same name and the ending _data
// adds, and each run builds its own rig.
class TestImageTools : public QObject {
    Q_OBJECT
private slots:
    // The expected value is value × numerator / denominator, here 1,000 × 3,000 / 4,000 = 750. An
    // expected 0 means the value was refused, which cannot be confused with a real result because
    // those are at least 1.
    void proportion_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("numerator");
        QTest::addColumn<qint64>("denominator");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("3,000 x 1,000 / 4,000") << qint64(1000) << qint64(3000) << qint64(4000) << qint64(750);
        // 500 × 333 / 1,000 is 166.5, which has to become 167; cutting off the fraction would give
        // 166.
        QTest::newRow("half rounds away from zero") << qint64(500) << qint64(333) << qint64(1000) << qint64(167);
        // 100 × 1 / 4,000 is 0.025 and would round to 0, so the lower bound lifts it to 1 and a
        // very flat image keeps a side.
        QTest::newRow("at least 1") << qint64(100) << qint64(1) << qint64(4000) << qint64(1);
        // The largest accepted value: 10,240 × 100 / 20,000 is 51.2, rounded to 51. One more, as
        // in the row for 10,241, is refused.
        QTest::newRow("20,000 x 100 at 10,240") << qint64(10240) << qint64(100) << qint64(20000) << qint64(51);
        QTest::newRow("0 is outside") << qint64(0) << qint64(100) << qint64(100) << qint64(0);
        QTest::newRow("10,241 is outside") << qint64(10241) << qint64(100) << qint64(100) << qint64(0);
        // With both factors 1 the plain quotient would be the value itself, so the 0 shows that
        // the range decides here and not the arithmetic.
        QTest::newRow("near INT64_MAX") << std::numeric_limits<qint64>::max() << qint64(1) << qint64(1) << qint64(0);
    }
    void proportion()
    {
        QFETCH(qint64, value);
        QFETCH(qint64, numerator);
        QFETCH(qint64, denominator);
        QFETCH(qint64, expected);
        QCOMPARE(ImageToolsView::proportion(value, numerator, denominator), expected);
    }

    // A result name is the source name without its last extension, then a suffix for the action,
    // then the new extension: "Holiday.jpeg" resized to "jpg" gives "Holiday", "-resized" and
    // ".jpg".
    void actionTitlesAndResultNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<ImageAction>("action");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        QTest::newRow("resized to JPEG") << "Holiday.jpeg" << ImageAction::resize << "jpg" << "Holiday-resized.jpg";
        QTest::newRow("converted to PNG") << "Holiday.jpeg" << ImageAction::convert << "png" << "Holiday-converted.png";
        QTest::newRow("cut out") << "Holiday.jpeg" << ImageAction::removeBackground << "png" << "Holiday-cutout.png";
        // Only the part after the last dot is dropped, so "a.b" survives. In the next row there is
        // no dot and the whole name is kept.
        QTest::newRow("several dots") << "a.b.png" << ImageAction::resize << "png" << "a.b-resized.png";
        QTest::newRow("no extension") << "scan" << ImageAction::convert << "tiff" << "scan-converted.tiff";
    }
    void actionTitlesAndResultNames()
    {
        QFETCH(QString, source);
        QFETCH(ImageAction, action);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QCOMPARE(ImageActions::resultName(source, action, extension), expected);
        // A title has to lead back to its own action, and only when spelled exactly: the
        // lower-case form finds nothing.
        QVERIFY(ImageActions::fromTitle(ImageActions::title(action)) == action);
        QVERIFY(!ImageActions::fromTitle(ImageActions::title(action).toLower()));
    }

    // Two separate decisions: the clip's kind settles whether the menu appears at all, and a
    // usable attachment settles whether its entries can be chosen.
    void menu_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("text clip") << "text" << false << false;
        QTest::newRow("image without attachment") << "no path" << true << false;
        // The path starts with Assets but climbs out of it again, so a check of the prefix alone
        // would wrongly enable the entries.
        QTest::newRow("image whose path leaves Assets") << "outside" << true << false;
        QTest::newRow("image with its file") << "image" << true << true;
    }
    void menu()
    {
        QFETCH(QString, clip);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        ToolsRig rig;
        Clip c = rig.imageClip(photo(), QStringLiteral("p.jpg"));
        // Only the local copy is altered while the store keeps the intact image clip, so the menu
        // has to go by the clip it is given.
        if (clip == QLatin1String("text"))
            c.kind = ClipKind::text;
        if (clip == QLatin1String("no path"))
            c.assetPaths.clear();
        if (clip == QLatin1String("outside"))
            c.assetPaths = {QStringLiteral("Assets/../library.json")};
        QMenu menu;
        rig.tools.addMenu(menu, c);
        QMenu *tools = menu.findChild<QMenu *>(QStringLiteral("image-tools-menu"));
        QCOMPARE(tools != nullptr, shown);
        // The text clip row ends here; the comparison above has already shown that no submenu was
        // added.
        if (!tools)
            return;
        QCOMPARE(tools->title(), QStringLiteral("Image tools"));
        QStringList titles;
        for (QAction *entry : tools->actions()) {
            titles << entry->text();
            QCOMPARE(entry->isEnabled(), enabled);
        }
        QCOMPARE(titles, QStringList({"Resize image…", "Convert image…", "Remove background…"}));
        if (enabled) {
            // Triggering an entry opens its window before the call returns, so the list can be
            // checked without waiting.
            tools->actions().first()->trigger();
            QCOMPARE(rig.tools.windows().size(), 1);
            QCOMPARE(rig.tools.windows().first()->windowTitle(), QStringLiteral("Resize image"));
        }
    }

    // Each choice opens one more window; closing one removes only its own entry.
    void windowsOnePerChoice()
    {
        ToolsRig rig;
        const Clip clip = rig.imageClip(photo(), QStringLiteral("p.jpg"));
        QPointer<ImageToolsWindow> first = rig.open(clip, ImageAction::resize);
        QPointer<ImageToolsWindow> second = rig.open(clip, ImageAction::resize);
        QCOMPARE(rig.tools.windows().size(), 2);
        // Both windows show the same clip and the same action, so only the token tells them apart.
        QVERIFY(first->token() != second->token());
        for (ImageToolsWindow *w : {first.data(), second.data()}) {
            QCOMPARE(w->windowTitle(), QStringLiteral("Resize image"));
            QCOMPARE(w->size(), QSize(500, 510));
            // Equal minimum and maximum sizes mean the window cannot be resized.
            QCOMPARE(w->minimumSize(), w->maximumSize());
            QVERIFY(w->isWindow());
            QVERIFY(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(!w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
            QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        }
        first->close();
        // Deletion may come in a later turn of the event loop, so the test waits for the pointer
        // to turn null before it looks at the list.
        QTRY_VERIFY(!first);
        QCOMPARE(rig.tools.windows(), QList<ImageToolsWindow *>({second.data()}));
        second->close();
        QTRY_VERIFY(rig.tools.windows().isEmpty());
    }

    // The size fields of a 20,000 x 100 source (read from the header only).
    void resizeFieldsKeepProportions_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<bool>("enabled");
        // 10,240 × 100 / 20,000 is 51.2, so the height becomes 51 and both sides are within
        // bounds.
        QTest::newRow("10,240") << "10240" << qint64(51) << true;
        QTest::newRow("0") << "0" << qint64(0) << false;
        // Out of range, so the height falls to 0 and saving is off. No remainder of the last valid
        // prefix, 1024, may stay behind.
        QTest::newRow("10,241") << "10241" << qint64(0) << false;
        // 1 × 100 / 20,000 is 0.005, which the lower bound raises to a height of 1, so even this
        // can be saved.
        QTest::newRow("1") << "1" << qint64(1) << true;
    }
    void resizeFieldsKeepProportions()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, height);
        QFETCH(bool, enabled);
        ToolsRig rig;
        ImageToolsWindow *window = rig.open(rig.imageClip(headerOnlyPng(20000, 100), QStringLiteral("wide.png")),
                                            ImageAction::resize);
        // The field shows the number with the locale's digit grouping, which is why the expected
        // text comes from QLocale and not from a literal.
        QCOMPARE(field(window, "image-width")->text(), QLocale().toString(20000));
        QCOMPARE(field(window, "image-height")->text(), QStringLiteral("100"));
        // Proportions are locked at first, so the height is derived and cannot be typed. Saving is
        // off as well, because the source's own width of 20,000 is above the 10,240 allowed.
        QVERIFY(!field(window, "image-height")->isEnabled());
        QVERIFY(!saveButton(window)->isEnabled());
        type(field(window, "image-width"), typed);
        QCOMPARE(window->form().targetHeight(), height);
        QCOMPARE(saveButton(window)->isEnabled(), enabled);
    }

    // Uses a 5,000 x 8,000 source, which lies exactly on the pixel limit, so one more column is
    // enough to cross it.
    void lockAndPixelLimit()
    {
        ToolsRig rig;
        ImageToolsWindow *window = rig.open(rig.imageClip(headerOnlyPng(5000, 8000), QStringLiteral("tall.png")),
                                            ImageAction::resize);
        ImageToolsView &form = window->form();
        QVERIFY(saveButton(window)->isEnabled()); // exactly 40,000,000 pixels
        auto *lock = window->findChild<QCheckBox *>(QStringLiteral("image-keep-proportions"));
        lock->setChecked(false);
        QVERIFY(field(window, "image-height")->isEnabled());
        // 5,001 x 8,000 is 40,008,000 pixels. Each side alone is within range, so only the limit
        // on the product can switch the button off.
        type(field(window, "image-width"), QStringLiteral("5001"));
        QCOMPARE(form.targetHeight(), qint64(8000)); // unlocked: the height stays
        QVERIFY(!saveButton(window)->isEnabled());
        type(field(window, "image-width"), QStringLiteral("1000"));
        type(field(window, "image-height"), QStringLiteral("999"));
        QCOMPARE(form.targetWidth(), qint64(1000));
        // Locking again derives the height from the width and discards the typed 999: 1,000 ×
        // 8,000 / 5,000 is 1,600.
        lock->setChecked(true);
        QCOMPARE(form.targetHeight(), qint64(1600));
        QCOMPARE(field(window, "image-height")->text(), QLocale().toString(1600));
    }

    void formatsAndNotes()
    {
        ToolsRig rig;
        const Clip clip = rig.imageClip(photo(), QStringLiteral("p.jpg"));
        ImageToolsWindow *convert = rig.open(clip, ImageAction::convert);
        auto *formats = convert->findChild<QComboBox *>(QStringLiteral("image-format"));
        QStringList offered;
        for (int i = 0; i < formats->count(); ++i)
            offered << formats->itemText(i);
        QStringList expected;
        // The expected list comes from the same support check, in the order of all(), so the test
        // also holds on a system whose Qt lacks one of the codecs.
        for (const ImageFormat f : ImageFormats::all())
            if (ImageFormats::isSupported(f))
                expected << ImageFormats::label(f);
        QCOMPARE(offered, expected);
        QVERIFY(!offered.contains(QStringLiteral("HEIC")) || ImageFormats::isSupported(ImageFormat::heic));
        QVERIFY(convert->findChild<QLineEdit *>(QStringLiteral("image-width")) == nullptr);
        QLabel *note = convert->findChild<QLabel *>(QStringLiteral("image-white-note"));
        for (const QString &label : offered) {
            formats->setCurrentIndex(formats->findText(label));
            // Setting the index from code does not emit activated, which Qt keeps for a choice by
            // the user, so the test emits it to stand in for one.
            emit formats->activated(formats->currentIndex());
            // The note has to go away again as well as appear, so the visibility is checked for
            // every offered format.
            QCOMPARE(note->isVisible(), label == QLatin1String("JPEG") || label == QLatin1String("HEIC"));
        }
        QVERIFY(saveButton(convert)->isEnabled());

        ImageToolsWindow *cutout = rig.open(clip, ImageAction::removeBackground);
        QVERIFY(!cutout->findChild<QComboBox *>(QStringLiteral("image-format")));
        QVERIFY(!cutout->findChild<QLineEdit *>(QStringLiteral("image-width")));
        bool noteShown = false;
        // This label is found by its text, so all labels are searched and one visible match is
        // enough.
        for (QLabel *label : cutout->findChildren<QLabel *>())
            noteShown |= label->text() == QLatin1String("Save the foreground as a transparent PNG.") && label->isVisible();
        QVERIFY(noteShown);
    }

    void missingFile_data()
    {
        QTest::addColumn<ImageAction>("action");
        QTest::newRow("resize") << ImageAction::resize;
        QTest::newRow("convert") << ImageAction::convert;
    }
    void missingFile()
    {
        QFETCH(ImageAction, action);
        ToolsRig rig;
        Clip clip = rig.imageClip(photo(), QStringLiteral("p.jpg"));
        // The path is removed after the clip was stored, so the window opens for a clip that names
        // no file although the store's version still does.
        clip.assetPaths.clear();
        ImageToolsWindow *window = rig.open(clip, action);
        QCOMPARE(window->form().message(), kMissing);
        QLabel *status = window->findChild<QLabel *>(QStringLiteral("image-tool-status"));
        QCOMPARE(status->text(), kMissing);
        QVERIFY(status->isVisible());
        QVERIFY(!saveButton(window)->isEnabled());
        // Calls the form directly, past the disabled button: without a source it must not even
        // become busy.
        window->form().process();
        QVERIFY(!window->form().isBusy());
    }

    // Holiday.jpeg converted to PNG: a new clip beside the unchanged original, the toast, and
    // the window closes. Return is the button's key; pressing twice starts one task.
    void convertSavesANewClip()
    {
        ToolsRig rig;
        const QByteArray bytes = photo(160, 100);
        const Clip original = rig.imageClip(bytes, QStringLiteral("Holiday.jpeg"));
        QPointer<ImageToolsWindow> window = rig.open(original, ImageAction::convert);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.data()));
        QTest::keyClick(window.data(), Qt::Key_Return);
        // A small picture may be finished by now, so either state is accepted: still working, or
        // the second clip already in the store.
        QVERIFY(window->form().isBusy() || rig.store->clips().size() == 2);
        // The second key press and the direct call must not start another run; an extra result
        // would make the clip count below 3.
        QTest::keyClick(window.data(), Qt::Key_Return);
        window->form().process();
        // A successful run closes its own window, so the null pointer doubles as the sign that the
        // work is over.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 60000);
        QVERIFY(rig.tools.windows().isEmpty());
        QCOMPARE(rig.store->toast(), QStringLiteral("Image saved · original preserved"));
        QCOMPARE(rig.store->clips().size(), 2);
        // The store lists the newest clip first, so the result is at the front and the original
        // behind it.
        const Clip added = rig.store->clips().first();
        QCOMPARE(added.title, QStringLiteral("Holiday-converted.png"));
        QVERIFY(added.assetPaths.first().endsWith(QStringLiteral("/Holiday-converted.png")));
        QFile png(rig.store->assetURL(added.assetPaths.first())->toLocalFile());
        QVERIFY(png.open(QIODevice::ReadOnly));
        // Checks the file's first bytes, not its name, to prove it was really encoded as PNG. The
        // escape ends before the P because that is not a hexadecimal digit.
        QVERIFY(png.readAll().startsWith("\x89PNG"));
        // Compares the entire clip and then the source file byte for byte, so neither the entry
        // nor its attachment may have changed.
        QCOMPARE(*rig.store->clip(original.id), original);
        QFile source(rig.store->assetURL(original.assetPaths.first())->toLocalFile());
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(source.readAll(), bytes);
    }

    // A failure keeps the window open with its text; the next press clears it and retries.
    void failuresKeepTheWindowOpen_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an image") << "broken"
                                      << ImageTransformError(ImageTransformError::Code::invalidImage).description();
        QTest::newRow("sensitive text held back")
            << "sensitive" << QStringLiteral("The result wasn’t saved. Sensitive text or library recovery may prevent saving.");
    }
    void failuresKeepTheWindowOpen()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        ToolsRig rig;
        rig.setPreferences([](Preferences &p) { p.sensitiveGuard = true; });
        // The picture itself is fine in this row; what the recognizer reports is the reason the
        // result is held back while the guard is on.
        if (failure == QLatin1String("sensitive"))
            rig.recognized = QStringLiteral("password = hunter2secret");
        const Clip clip = rig.imageClip(failure == QLatin1String("broken") ? QByteArray("not a picture") : photo(),
                                        QStringLiteral("x.png"));
        QPointer<ImageToolsWindow> window = rig.open(clip, ImageAction::convert);
        // Each run starts busy with the old text gone (a quick failure may end it within process()).
        bool clearedWhileBusy = false;
        connect(&window->form(), &ImageToolsView::stateChanged, this, [&] {
            // The signal can come several times in one run, so the results are combined: one
            // moment that is busy with an empty message is enough.
            clearedWhileBusy |= window->form().isBusy() && window->form().message().isEmpty();
        });
        // The second round begins with the first round's message still showing, which makes it the
        // one that proves a retry clears old text.
        for (int attempt = 0; attempt < 2; ++attempt) {
            clearedWhileBusy = false;
            window->form().process();
            QVERIFY(ToolsRig::idle(window));
            QVERIFY(clearedWhileBusy);
            // Being idle is also reported for a window that has gone, so the pointer is tested
            // before the form is used again.
            QVERIFY(window);
            QCOMPARE(window->form().message(), message);
            QVERIFY(saveButton(window)->isEnabled());
        }
        // The one clip is the source: neither attempt added a result.
        QCOMPARE(rig.store->clips().size(), 1);
        QVERIFY(rig.store->toast().isEmpty());
    }

    // Closing the window while it works stops the work: no message, no toast, no clip.
    void closingWhileBusyShowsNothing_data()
    {
        QTest::addColumn<ImageAction>("action");
        QTest::newRow("resize") << ImageAction::resize;
        QTest::newRow("remove background") << ImageAction::removeBackground;
    }
    void closingWhileBusyShowsNothing()
    {
        QFETCH(ImageAction, action);
        ToolsRig rig;
        // The picture is large so that the work is still running when the window is closed.
        const Clip clip = rig.imageClip(photo(1600, 1200), QStringLiteral("big.jpg"));
        QPointer<ImageToolsWindow> window = rig.open(clip, action);
        window->form().process();
        QVERIFY(window->form().isBusy());
        window->close();
        QTRY_VERIFY(!window);
        // First the image work has to end, then the event loop runs for a moment, so that a late
        // result would have the chance to show up in the checks below.
        QVERIFY(ImageTransforms::waitForIdle(60000));
        QTest::qWait(50);
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().isEmpty());
        QCOMPARE(rig.store->clips().size(), 1);
        // The single folder is the source's own. With nothing left in staging either, the stopped
        // run has cleaned up its partial files.
        QCOMPARE(assetFolders(rig).size(), 1);
        QVERIFY(stagingLeft(rig).isEmpty());
    }

    // An empty expected text stands for no copy at all, which is how the blank and text clip rows
    // are marked.
    void recognizedTextClip_data()
    {
        QTest::addColumn<ClipKind>("kind");
        QTest::addColumn<QString>("ocr");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copyTitle");
        QTest::newRow("trimmed line") << ClipKind::image << "  Total 42\n" << "Receipt" << "Total 42"
                                      << "Recognized text · Receipt";
        QTest::newRow("only blanks") << ClipKind::image << " \n\t\n" << "Receipt" << "" << "";
        // This clip has recognized text too, yet its kind alone rules out a copy.
        QTest::newRow("text clip") << ClipKind::text << "words" << "Note" << "" << "";
        // The limit of 90 covers the whole title: the prefix takes 18 characters, which leaves 72
        // of the 100 letters.
        QTest::newRow("long title cut to 90") << ClipKind::image << "x" << QString(100, u'a') << "x"
                                              << QStringLiteral("Recognized text · ") + QString(72, u'a');
    }
    void recognizedTextClip()
    {
        QFETCH(ClipKind, kind);
        QFETCH(QString, ocr);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, copyTitle);
        Clip image = Clip::create(kind, title, kind == ClipKind::text ? QStringLiteral("body") : QString(),
                                  QStringLiteral("Viewer"), QStringLiteral("org.example.Viewer"));
        image.ocr = ocr;
        // Path, fingerprint and use count are filled in so that the checks below can tell what the
        // copy drops from what it carries over.
        image.assetPaths = {QStringLiteral("Assets/A/x.png")};
        image.fingerprint = QStringLiteral("abc");
        image.useCount = 3;
        const std::optional<Clip> copy = RecognizedTextCopy::clip(image);
        QCOMPARE(copy.has_value(), !text.isEmpty());
        if (!copy)
            return;
        QCOMPARE(copy->kind, ClipKind::text);
        QCOMPARE(copy->text, text);
        QCOMPARE(copy->title, copyTitle);
        // The copy keeps the id, so using it can still be counted for the image it came from.
        QCOMPARE(copy->id, image.id);
        QCOMPARE(copy->useCount, qint64(3));
        QVERIFY(copy->assetPaths.isEmpty() && !copy->fingerprint && copy->ocr.isEmpty());
    }

    void copyRecognizedTextButton()
    {
        ToolsRig rig;
        Clip clip = rig.imageClip(photo(), QStringLiteral("receipt.jpg"));
        rig.store->update(clip.id, [](Clip &c) { c.ocr = QStringLiteral("  Total 42\n"); });
        // The update changed the store's clip, not this local one, so it is fetched again before
        // the button gets it.
        clip = *rig.store->clip(clip.id);
        RecognizedTextCopyButton button(*rig.store, *rig.service, clip);
        QCOMPARE(button.objectName(), QStringLiteral("copy-recognized-text"));
        QCOMPARE(button.text(), QStringLiteral("Copy recognized text"));
        QVERIFY(!button.isHidden());
        QTest::mouseClick(&button, Qt::LeftButton);
        bool copied = false;
        // The clipboard may offer the text in several forms. One plain text entry with the trimmed
        // words is enough, and comparing only the start of the type allows for a charset after it.
        for (const platform::Representation &r : rig.board.contents())
            copied |= r.type.startsWith(QLatin1String("text/plain")) && r.data == "Total 42";
        QVERIFY(copied);
        QCOMPARE(rig.store->toast(), QStringLiteral("Recognized text copied"));
        // The local clip still has the count from before the click, so it serves as the baseline.
        // The use goes to the image itself, and the next check shows that no text clip was added.
        QCOMPARE(rig.store->clip(clip.id)->useCount, clip.useCount + 1);
        QCOMPARE(rig.store->clips().size(), 1);

        Clip blank = clip;
        // The same button is given another clip: text made only of blanks counts as none, so the
        // button has to hide.
        blank.ocr = QStringLiteral("  \n");
        button.setClip(blank);
        QVERIFY(button.isHidden());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void screenshots()
    {
        QFETCH(QString, scheme);
        ToolsRig rig;
        const Clip clip = rig.imageClip(photo(640, 420), QStringLiteral("Holiday.jpeg"));
        for (const ImageAction action : ImageActions::all()) {
            ImageToolsWindow *window = rig.open(clip, action);
            ui::Appearance::apply(window, scheme);
            // Picks JPEG so that the note about white is part of the picture.
            if (action == ImageAction::convert) {
                auto *formats = window->findChild<QComboBox *>(QStringLiteral("image-format"));
                formats->setCurrentIndex(formats->findText(QStringLiteral("JPEG")));
                emit formats->activated(formats->currentIndex());
            }
            QVERIFY(QTest::qWaitForWindowExposed(window));
            auto *picture = window->findChild<MediaThumbnail *>();
            QVERIFY(picture);
            // The thumbnail is loaded in the background, and grabbing earlier would save a window
            // with an empty preview.
            QTRY_VERIFY_WITH_TIMEOUT(!picture->image().isNull(), 20000);
            const QString name = ImageActions::suffix(action);
            QVERIFY(window->grab().save(screenshotFolder() + QStringLiteral("/image-tools-%1-%2.png").arg(name, scheme.toLower())));
            window->close();
        }
    }
};

ONDREL_TEST(TestImageTools)
#include "TestImageTools.moc"
