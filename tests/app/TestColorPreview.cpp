/*
 * Exercises the panel that shows a colour clip: which texts count as a colour, how one is written
 * in four notations, and what its copy buttons do. Each test builds a RuntimeRig and hands its
 * service and store to the view. A click sends the text through the service to the rig's fake
 * pasteboard and marks the clip in the store, so the tests read the result from both. The last
 * test only saves pictures of the panel and compares nothing.
 */
#include "RuntimeRig.h"
#include "Screenshots.h"
#include "TestRegistry.h"

#include "previews/ColorPreviewView.h"
#include "ui/Appearance.h"
#include "util/Clock.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Matches the start of the type, so one with a suffix such as a charset counts too; the first
// match wins and an empty text means there was none.
QString pasteboardText(const platform::FakePasteboard &board)
{
    for (const platform::Representation &r : board.contents())
        if (r.type.startsWith(u"text/plain"))
            return QString::fromUtf8(r.data);
    return {};
}

// Makes a colour clip of any text without checking it, which is how the invalid cases reach the
// view.
Clip colorClip(const QString &text)
{
    return Clip::create(ClipKind::color, text, text, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
}

} // namespace

class TestColorPreview : public QObject {
    Q_OBJECT

private slots:
    // Texts ColorValues does not read show the empty state alone: no swatch, no copy buttons.
    void invalidColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("colour name") << "red";
        QTest::newRow("another notation") << "rgb(0, 128, 255)";
        QTest::newRow("four digits") << "#0080";
        QTest::newRow("five digits") << "#0080F";
        QTest::newRow("two hashes") << "##0080FF";
        QTest::newRow("not hex") << "#00GG00";
        QTest::newRow("empty") << "";
    }
    void invalidColor()
    {
        QFETCH(QString, text);
        RuntimeRig rig;
        ColorPreviewView view(*rig.service, *rig.store, colorClip(text));
        QVERIFY(!view.isValidColor());
        // findChildren also finds hidden widgets, so the buttons must not exist at all.
        QCOMPARE(view.findChildren<QToolButton *>().size(), 0);
        const QLabel *title = view.findChild<QLabel *>(QStringLiteral("title"));
        const QLabel *hint = view.findChild<QLabel *>(QStringLiteral("hint"));
        QVERIFY(title && hint);
        QCOMPARE(title->text(), QStringLiteral("Invalid color"));
        QCOMPARE(hint->text(), QStringLiteral("Use a HEX value such as #0080FF."));
    }

    // The four notations, the swatch text colour, and the buttons' help texts and names.
    void notations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QColor>("label");
        // Blanks are dropped and the hex digits put in upper case. Green is 128 of 255, so magenta
        // is 1 - 0.502, shown as 50%, and the hue is 240 - 60 * 0.502, shown as 210.
        QTest::newRow("blue, blanks around")
            << " \n#0080ff\t" << QStringList{"#0080FF", "rgb(0, 128, 255)", "hsl(210, 100%, 50%)", "cmyk(100%, 50%, 0%, 0%)"}
            << QColor(Qt::black);
        QTest::newRow("navy") << "#000080"
                              << QStringList{"#000080", "rgb(0, 0, 128)", "hsl(240, 100%, 25%)", "cmyk(100%, 100%, 0%, 50%)"}
                              << QColor(Qt::white);
        // Shows the rounding: 238 of 255 leaves 6.7% magenta, shown as 7%, and 221 leaves 13.3%
        // yellow, shown as 13%.
        QTest::newRow("without #, light") << "FFEEDD"
                                           << QStringList{"#FFEEDD", "rgb(255, 238, 221)", "hsl(30, 100%, 93%)",
                                                          "cmyk(0%, 7%, 13%, 0%)"}
                                           << QColor(Qt::black);
        // The last two digits are alpha, 128 of 255, written as 0.50; CMYK has no place for it and
        // leaves it out.
        QTest::newRow("alpha") << "#FF000080"
                               << QStringList{"#FF000080", "rgba(255, 0, 0, 0.50)", "hsla(0, 100%, 50%, 0.50)",
                                              "cmyk(0%, 100%, 100%, 0%)"}
                               << QColor(Qt::black);
    }
    void notations()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QColor, label);
        RuntimeRig rig;
        ColorPreviewView view(*rig.service, *rig.store, colorClip(text));
        QVERIFY(view.isValidColor());
        const QStringList labels{"HEX", "RGB", "HSL", "CMYK"};
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(view.value(labels[i]), values[i]);
            const QToolButton *button = view.copyButton(labels[i]);
            QCOMPARE(button->accessibleName(), QStringLiteral("Copy ") + labels[i]);
            QCOMPARE(button->toolTip(), labels[i] == "CMYK" ? QStringLiteral("Copy approximate CMYK values")
                                                            : QStringLiteral("Copy ") + labels[i]);
        }
        QCOMPARE(view.swatchTextColor(), label);
        // Only "#FF000080" passes both tests. "#000080" also contains 80 but has 7 characters, and
        // the blue row has 10 with its blanks, so both expect an opaque swatch.
        QCOMPARE(view.swatchColor().alpha(), text.contains(u"80") && text.size() == 9 ? 128 : 255);
    }

    // Copying a notation puts exactly that text on the clipboard, marks the colour clip used and
    // adds no clip; the toast names the notation.
    void copyMarksTheColourUsed()
    {
        RuntimeRig rig;
        Clock::Override clock(Date(800'000'000));
        const QUuid id = *rig.store->insert(colorClip(QStringLiteral("#0080FF")), false).id;
        const Clip before = *rig.store->clipRef(id);
        const qsizetype count = rig.store->clips().size();
        ColorPreviewView view(*rig.service, *rig.store, before);
        // Moves the clock between insertion and click, so the expected lastUsedAt can only come
        // from the copy.
        clock.advance(60);
        view.copyButton(QStringLiteral("RGB"))->click();
        QCOMPARE(pasteboardText(rig.board), QStringLiteral("rgb(0, 128, 255)"));
        QCOMPARE(rig.store->toast(), QStringLiteral("RGB copied"));
        const Clip after = *rig.store->clipRef(id);
        QCOMPARE(after.useCount, before.useCount + 1);
        QCOMPARE(after.lastUsedAt, Date(800'000'060));
        QCOMPARE(after.kind, ClipKind::color);
        QCOMPARE(after.text, QStringLiteral("#0080FF"));
        // The clipboard service's own poll does not take the write for a new clip.
        QTest::qWait(800);
        QCOMPARE(rig.store->clips().size(), count);
    }

    // A refused write leaves the service's error and no toast.
    void failedCopyShowsNoToast()
    {
        RuntimeRig rig;
        const QUuid id = *rig.store->insert(colorClip(QStringLiteral("#0080FF")), false).id;
        ColorPreviewView view(*rig.service, *rig.store, *rig.store->clipRef(id));
        // Clears whatever toast the steps above may have left, so one found later must come from
        // the refused copy.
        rig.store->clearToast();
        rig.board.refuseNextWrite();
        view.copyButton(QStringLiteral("HEX"))->click();
        QVERIFY(rig.store->toast().isEmpty());
        QVERIFY(rig.store->error().startsWith(QStringLiteral("Couldn’t copy this clip. ")));
        // A clip counts as used only when its text reached the clipboard.
        QCOMPARE(rig.store->clipRef(id)->useCount, 0);
    }

    void screenshots()
    {
        for (const QString scheme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
            // The rig is declared before the window, so it outlives the view, which the window
            // deletes as its child.
            RuntimeRig rig;
            QWidget window;
            ui::Appearance::apply(&window, scheme);
            window.resize(360, 320);
            auto *view = new ColorPreviewView(*rig.service, *rig.store, colorClip(QStringLiteral("#0080FF")), &window);
            view->setGeometry(window.rect());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(window.grab().save(screenshotFolder() + QStringLiteral("/color-panel-%1.png").arg(scheme.toLower())));
        }
    }
};

ONDREL_TEST(TestColorPreview)
#include "TestColorPreview.moc"
