/*
 * Checks which widget a shelf preview puts up for a clip, and how that widget lives through edits,
 * both on its own and inside the quick panel. A ClipPreviewRig supplies the app, the store and the
 * asset folder; clipOf turns a form name from a data row into a stored clip, and blockOf digs the
 * kind's own widget out of the preview built for it. Object identity matters as much as
 * appearance: QPointers record whether an edit kept a widget or destroyed it. The standalone tests
 * feed edits in through setClip, while the panel test drives the same behaviour with key presses
 * and store updates.
 */
#include "ClipPreviewRig.h"
#include "TestRegistry.h"

#include "clips/LazyClipArea.h"
#include "clips/cards/ClipMetadataLine.h"
#include "imagetools/RecognizedTextCopy.h"
#include "inspect/ShelfPreview.h"
#include "linkpreview/RichLinkPreview.h"
#include "panel/QuickPanel.h"
#include "previews/CombinedClipPreview.h"
#include "previews/FilePreview.h"
#include "previews/MediaThumbnail.h"
#include "previews/SVGPreview.h"
#include "previews/SVGWithMarkupPreview.h"
#include "writing/WritingTextPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

// Serves as the text of the svg clip and as the base of the redrawn one, so the edit test changes
// the markup by just the piece it appends.
const QString kDrawing = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                        "<rect width=\"20\" height=\"20\" fill=\"#20C040\"/></svg>");

// A clip of each kind as capture leaves it, its attachments in the library.
Clip clipOf(ClipPreviewRig &r, const QString &form)
{
    if (form == u"text")
        return r.add(ClipKind::text, QStringLiteral("Some words"));
    if (form == u"code")
        return r.add(ClipKind::code, QStringLiteral("int main() {}"));
    if (form == u"link")
        return r.add(ClipKind::link, QStringLiteral("https://example.com/page"));
    if (form == u"image")
        return r.addWithFile(ClipKind::image, MediaFixtures::png(300, 200, Qt::darkRed), QStringLiteral("shot.png"));
    if (form == u"color")
        return r.add(ClipKind::color, QStringLiteral("#3366CC"));
    if (form == u"file")
        return r.addWithFile(ClipKind::file, "a note", QStringLiteral("note.txt"));
    // No asset is written here, only a path as text, so the preview has no attachment to show and
    // the expected block is the plain text one.
    if (form == u"file without attachment")
        return r.add(ClipKind::file, QStringLiteral("/home/someone/note.txt"));
    if (form == u"file outside the library") {
        // The path starts in Assets but its ".." step climbs out again, to library.json beside
        // that folder. Such an attachment must not get a FilePreview: the row expects the text
        // block, just as for a file clip with no attachment.
        Clip clip = MediaFixtures::clip(ClipKind::file, {QStringLiteral("Assets/../library.json")});
        return r.add(clip);
    }
    if (form == u"svg")
        return r.add(ClipKind::svg, kDrawing);
    // The bytes can't be played, which is enough here because the row only checks the class of the
    // block and its place in the layout.
    if (form == u"video")
        return r.addWithFile(ClipKind::video, "not really a video", QStringLiteral("trip.webm"));
    // Reached by whatever form matched nothing above, so a misspelt form in a data row yields a
    // combined clip instead of an error. The clip's text is its two parts joined by a blank line.
    Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Both"), QStringLiteral("one\n\ntwo"),
                                 QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
    combined.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("one"), {}), CombinedPart(QStringLiteral("two"), {})};
    return r.add(combined);
}

// The block inside the content frame (for a link, inside its inset).
QWidget *blockOf(ShelfPreview &preview)
{
    // Gives null when there is no content, or when the link frame holds no RichLinkPreview, so
    // callers check the result before using it.
    QWidget *content = preview.content();
    if (content && content->objectName() == u"panel-link-preview")
        return content->findChild<RichLinkPreview *>();
    return content;
}

bool press(QWidget *target, int key, const QString &text = {})
{
    // The event goes straight to the target without needing keyboard focus, and sendEvent returns
    // only after it has been handled, so a stack object will do. The result tells whether the key
    // was accepted; no release event follows.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

// The preview of the current clip inside the quick panel and the shelf.
class TestShelfPreview : public QObject {
    Q_OBJECT

private slots:
    // One block per kind, given the room above the metadata line.
    void blockByKind_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("block");
        // The second column must match a form that clipOf knows, and the third is the class name
        // as the meta-object reports it, namespace included.
        QTest::newRow("text") << "text" << "ondrel::WritingTextPreview";
        QTest::newRow("code") << "code" << "ondrel::WritingTextPreview";
        QTest::newRow("link") << "link" << "ondrel::RichLinkPreview";
        QTest::newRow("image") << "image" << "ondrel::MediaThumbnail";
        QTest::newRow("color") << "color" << "ondrel::ColorPreviewView";
        QTest::newRow("file") << "file" << "ondrel::FilePreview";
        QTest::newRow("file without attachment") << "file without attachment" << "ondrel::WritingTextPreview";
        QTest::newRow("file outside the library") << "file outside the library" << "ondrel::WritingTextPreview";
        QTest::newRow("svg") << "svg" << "ondrel::SVGWithMarkupPreview";
        QTest::newRow("video") << "video" << "ondrel::VideoPreview";
        QTest::newRow("combined") << "combined" << "ondrel::CombinedClipPreview";
    }
    void blockByKind()
    {
        QFETCH(QString, form);
        QFETCH(QString, block);
        ClipPreviewRig r;
        const Clip clip = clipOf(r, form);
        ShelfPreview preview(r.app(), clip);
        // The size is set before showing, so the layout checks below run against 700 × 330 and not
        // a size hint.
        preview.resize(700, 330);
        preview.show();
        QWidget *shown = blockOf(preview);
        QVERIFY(shown);
        // Compares the exact class name, which a qobject_cast would not: a derived class with its
        // own meta-object fails here.
        QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), block);
        QVERIFY(shown->isVisible());
        // The block takes what the button and the metadata line leave, and the line comes last.
        auto *column = static_cast<QBoxLayout *>(preview.layout());
        QCOMPARE(column->spacing(), ShelfPreview::kSpacing);
        QCOMPARE(column->itemAt(column->count() - 1)->widget(), static_cast<QWidget *>(preview.metadataLine()));
        // Of the 330 px of height, everything around the content may take less than 130.
        QVERIFY(preview.content()->height() > 200);
        if (auto *writing = qobject_cast<WritingTextPreview *>(shown))
            QVERIFY(writing->compact());
        if (auto *link = qobject_cast<RichLinkPreview *>(shown)) {
            QVERIFY(!link->expanded());
            QCOMPARE(preview.content()->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
        }
        if (auto *combined = qobject_cast<CombinedClipPreview *>(shown))
            QCOMPARE(combined->surface(), CombinedClipPreview::Surface::shelf);
        if (auto *drawing = qobject_cast<SVGWithMarkupPreview *>(shown)) {
            QVERIFY(drawing->compact());
            QVERIFY(drawing->picture()->height() >= SVGWithMarkupPreview::kCompactPictureHeight);
            QVERIFY(drawing->markupBox()->height() <= SVGWithMarkupPreview::kCompactMarkupHeight);
        }
        // Only image clips have the recognised-text button at all.
        QCOMPARE(preview.copyButton() != nullptr, clip.kind == ClipKind::image);
    }

    // "Copy recognized text" shows for an image with recognised text, between the picture and
    // the line, and copies that text.
    void copyButton_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("ocr");
        QTest::addColumn<bool>("shown");
        // The spaces in front and the line break at the end are deliberate: the clipboard check
        // expects "Total: 12 EUR" without them.
        QTest::newRow("image with text") << int(ClipKind::image) << "  Total: 12 EUR\n" << true;
        // Text made of nothing but white space counts as no text, so the button stays away.
        QTest::newRow("image, blank text") << int(ClipKind::image) << " \n\t" << false;
        QTest::newRow("image, no text") << int(ClipKind::image) << "" << false;
        QTest::newRow("text clip with text") << int(ClipKind::text) << "Total" << false;
        QTest::newRow("video with text") << int(ClipKind::video) << "Total" << false;
    }
    void copyButton()
    {
        QFETCH(int, kind);
        QFETCH(QString, ocr);
        QFETCH(bool, shown);
        ClipPreviewRig r;
        // The same PNG is attached in every row, whatever the kind, so only the kind and the
        // recognised text can decide whether the button shows.
        Clip clip = MediaFixtures::clip(ClipKind(kind), {writeAsset(r.folder(), MediaFixtures::png(50, 40, Qt::blue), kPicturePNG)},
                                        QStringLiteral("Receipt"));
        clip.ocr = ocr;
        clip = r.add(clip);
        ShelfPreview preview(r.app(), clip);
        preview.resize(700, 330);
        preview.show();
        RecognizedTextCopyButton *button = preview.copyButton();
        // A missing button and a hidden one both count as not shown. Since isVisible also depends
        // on the parents, the preview has to be shown first.
        QCOMPARE(button && button->isVisible(), shown);
        if (!shown)
            return;
        // QRect::bottom() is the last row inside the rectangle, so a strict comparison still lets
        // neighbours touch: content covering rows 0 to 199 has bottom 199, and a button starting
        // at 200 passes.
        QVERIFY(button->geometry().top() > preview.content()->geometry().bottom());
        QVERIFY(button->geometry().bottom() < preview.metadataLine()->geometry().top());
        button->click();
        QCOMPARE(r.clipboardText(), QStringLiteral("Total: 12 EUR"));
        QCOMPARE(r.store().toast(), QStringLiteral("Recognized text copied"));
    }

    // The link's website preview belongs to the clip's identifier and text: a new text makes a
    // new one, another field keeps it. A drawing follows its markup in place.
    void editsReachTheBlock()
    {
        ClipPreviewRig r;
        const Clip link = clipOf(r, QStringLiteral("link"));
        ShelfPreview preview(r.app(), link);
        preview.show();
        // Turns null when the widget is destroyed, which is how the test tells a replaced block
        // from a kept one.
        QPointer<QWidget> first = blockOf(preview);
        Clip renamed = link;
        renamed.title = QStringLiteral("Renamed");
        renamed.favorite = true;
        preview.setClip(renamed);
        QCOMPARE(blockOf(preview), first.data());
        QCOMPARE(preview.clip().title, QStringLiteral("Renamed"));
        Clip moved = renamed;
        moved.text = QStringLiteral("https://example.org/elsewhere");
        preview.setClip(moved);
        // Keeps the event loop running while it waits, so a block that is deleted later, rather
        // than inside setClip, passes too.
        QTRY_VERIFY(!first);
        auto *fresh = qobject_cast<RichLinkPreview *>(blockOf(preview));
        QVERIFY(fresh);
        QCOMPARE(fresh->identity().text, moved.text);

        const Clip drawing = clipOf(r, QStringLiteral("svg"));
        ShelfPreview svg(r.app(), drawing);
        svg.show();
        auto *block = qobject_cast<SVGWithMarkupPreview *>(svg.content());
        Clip redrawn = drawing;
        redrawn.text = kDrawing + QStringLiteral("<!-- again -->");
        svg.setClip(redrawn);
        QCOMPARE(svg.content(), static_cast<QWidget *>(block));
        QCOMPARE(block->picture()->source(), redrawn.text);
    }

    // In the panel: Space shows the current clip's preview under the strip of results; another
    // current clip gets a preview of its own; an edit of the shown clip reaches it; Space again
    // closes it and lets go of it.
    void inThePanel()
    {
        ClipPreviewRig r;
        // Set before the panel is built, so the panel starts out with this view.
        r.store().updatePreferences([](Preferences &p) { p.defaultView = QStringLiteral("List"); });
        const Clip older = clipOf(r, QStringLiteral("link"));
        // Added after the link, so it is the clip the panel should start on; pressing Down later
        // reaches the link.
        const Clip newest = clipOf(r, QStringLiteral("image"));
        QuickPanel panel(r.app(), false);
        panel.resize(760, 550);
        panel.show();
        QTRY_VERIFY(panel.state().current());
        QCOMPARE(panel.state().current()->id, newest.id);
        QVERIFY(!panel.shelfPreview());
        QVERIFY(press(&panel, Qt::Key_Space, QStringLiteral(" ")));
        QVERIFY(panel.shelfPreview());
        QCOMPARE(panel.shelfPreview()->clip().id, newest.id);
        QVERIFY(qobject_cast<MediaThumbnail *>(panel.shelfPreview()->content()));
        QVERIFY(panel.shelfPreview()->isVisible());
        QCOMPARE(panel.results()->height(), QuickPanel::kPreviewStripHeight);
        QVERIFY(panel.shelfPreview()->height() > 150);

        QPointer<ShelfPreview> first = panel.shelfPreview();
        QVERIFY(press(&panel, Qt::Key_Down));
        // A new ShelfPreview is expected for another clip, not the old one refilled, so the first
        // must be gone before the new one is examined.
        QTRY_VERIFY(!first);
        QVERIFY(panel.shelfPreview());
        QCOMPARE(panel.shelfPreview()->clip().id, older.id);

        // The shown link is edited elsewhere: the same preview, a new website block.
        QPointer<ShelfPreview> linkPreview = panel.shelfPreview();
        QPointer<QWidget> linkBlock = blockOf(*linkPreview);
        // The edit goes through the store and not setClip, so it has to find its own way through
        // the panel to the open preview.
        r.store().update(older.id, [](Clip &clip) { clip.text = QStringLiteral("https://example.net/"); });
        QTRY_VERIFY(!linkBlock);
        QCOMPARE(panel.shelfPreview(), linkPreview.data());
        QCOMPARE(qobject_cast<RichLinkPreview *>(blockOf(*linkPreview))->identity().text, QStringLiteral("https://example.net/"));

        QVERIFY(press(&panel, Qt::Key_Space, QStringLiteral(" ")));
        QVERIFY(!panel.state().previewing());
        // Checked without waiting, unlike the earlier disappearances: the preview must already be
        // destroyed when the key press returns. A deferred deletion would fail here, as no event
        // loop runs in between.
        QVERIFY(!linkPreview);
    }
};

ONDREL_TEST(TestShelfPreview)
#include "TestShelfPreview.moc"
