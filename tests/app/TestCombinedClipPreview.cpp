/*
 * Exercises the preview of a combined clip, a scrolling list with a row for each text and each
 * attachment. Parts become row ids such as "2:asset:1", ids near the viewport become widgets, and
 * each attachment row checks its file before it shows a media view or an "unavailable" label. That
 * check ends later, so tests call settled before they look at states, media or heights. The rest
 * covers the three surfaces, the limits and messages, which rows survive a change or a scroll, and
 * the preview inside a card.
 */
#include "MediaFixtures.h"
#include "TestRegistry.h"

#include "clips/cards/ClipContent.h"
#include "clips/cards/MediaPreviewFactory.h"
#include "previews/CombinedClipPreview.h"
#include "previews/MediaBackend.h"
#include "previews/MediaThumbnail.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "previews/VideoPreview.h"
#include "store/ClipStore.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

// Lets a Surface be a column of test data; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CombinedClipPreview::Surface)

namespace {

using Surface = CombinedClipPreview::Surface;

// Serves both as a part's text and as the contents of an .svg file, so the two ways to an SVG view
// are tested with the same markup.
const QString kSvg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                    "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>");
const QString kCode = QStringLiteral("int main() {\n    return 0;\n}\n");

// Each member uses the one before it, so the order matters: the previews go first on destruction,
// then the store, then the folder.
struct PreviewRig {
    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};

    // Returns the path as a part holds it, relative to the library; folder.file turns it into a
    // path on disk, as sizeLimit does.
    QString asset(const QByteArray &bytes, const QString &name) { return writeAsset(folder.path(), bytes, name); }

    // Sets parts even for an empty list, so "no parts" here is an empty list and not a missing
    // one.
    static Clip combined(QList<CombinedPart> parts)
    {
        Clip clip = Clip::create(ClipKind::combined, QStringLiteral("Combined"), QString(), QString(), QString());
        clip.parts = std::move(parts);
        return clip;
    }
};

// Waits until no attachment row is still checking its file.
bool settled(const CombinedClipPreview &preview)
{
    // Looks every row up again on each try, because rows can come and go while the events run. Ids
    // without a widget give null and are skipped, so a long clip waits only for the rows that
    // exist. False means that some row was still checking after 15 seconds.
    const bool done = QTest::qWaitFor(
        [&] {
            for (const QString &id : preview.rowIds())
                if (auto *row = qobject_cast<CombinedPreviewRow *>(preview.row(id)))
                    if (row->state() == CombinedPreviewRow::State::checking)
                        return false;
            return true;
        },
        15000);
    // The heights the last checks changed are settled in the next turn of the event loop.
    QCoreApplication::processEvents();
    return done;
}

// Gives null for an id whose row is not made at the moment; callers that use the result directly
// rely on the row being near the viewport.
CombinedPreviewRow *rowOf(const CombinedClipPreview &preview, const QString &id)
{
    return qobject_cast<CombinedPreviewRow *>(preview.row(id));
}

} // namespace

class TestCombinedClipPreview : public QObject {
    Q_OBJECT

private slots:
    // Every surface as its table says: text size and selection, the lines of a card, media
    // heights, a video's thumbnail or player, the file row's size and "Open original".
    void surfaces_data()
    {
        QTest::addColumn<Surface>("surface");
        QTest::addColumn<int>("textPixels");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<int>("mediaHeight");
        QTest::addColumn<bool>("player");
        QTest::addColumn<int>("filePixels");
        QTest::addColumn<bool>("openOriginal");
        // The card is the odd one out: its text can't be selected, a video is a still picture and
        // there is no button to open a file.
        QTest::newRow("card") << Surface::card << 12 << false << 80 << false << 10 << false;
        QTest::newRow("shelf") << Surface::shelf << 14 << true << 130 << true << 12 << true;
        QTest::newRow("library") << Surface::library << 14 << true << 220 << true << 12 << true;
    }
    void surfaces()
    {
        QFETCH(Surface, surface);
        QFETCH(int, textPixels);
        QFETCH(bool, selectable);
        QFETCH(int, mediaHeight);
        QFETCH(bool, player);
        QFETCH(int, filePixels);
        QFETCH(bool, openOriginal);

        PreviewRig rig;
        // The upper-case ending is deliberate: the file must still count as a picture.
        const QString png = rig.asset(MediaFixtures::png(40, 30, Qt::red), QStringLiteral("shot.PNG"));
        // Not a playable video: the row only needs a regular file of a video's name.
        const QString video = rig.asset("not really a video", QStringLiteral("clip.webm"));
        const QString svgFile = rig.asset(kSvg.toUtf8(), QStringLiteral("logo.svg"));
        const QString pdf = rig.asset("%PDF-1.4", QStringLiteral("paper.pdf"));
        // 2,000 characters without a line break, so a break found in the card's label must have
        // been put there when the text was cut.
        const QString longText = QStringLiteral("word ").repeated(400);
        // Nine rows in four parts. The third part has SVG markup as its text and two files, giving
        // 2:text, 2:asset:0 and 2:asset:1; the last attachment names a file that was never
        // written.
        const Clip clip = PreviewRig::combined({{QStringLiteral("plain text"), {png}},
                                                {kCode, {video}},
                                                {kSvg, {svgFile, pdf}},
                                                {longText, {QStringLiteral("Assets/GONE/missing.png")}}});

        CombinedClipPreview preview(rig.previews, clip, surface);
        // Tall enough for all nine rows to be near the viewport; in a small view some would not be
        // made and the lookups below would give null.
        preview.resize(420, 4000);
        preview.show();
        QVERIFY(settled(preview));
        QCOMPARE(preview.surface(), surface);
        QCOMPARE(preview.message(), QString());
        QCOMPARE(preview.rowIds(), (QStringList{"0:text", "0:asset:0", "1:text", "1:asset:0", "2:text", "2:asset:0",
                                                "2:asset:1", "3:text", "3:asset:0"}));
        QCOMPARE(preview.madeRows(), 9);

        // Texts: size, selection, monospace for code.
        QLabel *plain = rowOf(preview, "0:text")->textLabel();
        QVERIFY(plain);
        QCOMPARE(plain->text(), QStringLiteral("plain text"));
        QCOMPARE(plain->font().pixelSize(), textPixels);
        QCOMPARE(bool(plain->textInteractionFlags() & Qt::TextSelectableByMouse), selectable);
        QLabel *code = rowOf(preview, "1:text")->textLabel();
        // QFontInfo tells which font is really used, where QFont would only repeat what was asked
        // for.
        QVERIFY(QFontInfo(code->font()).fixedPitch());
        QVERIFY(!QFontInfo(plain->font()).fixedPitch());
        QLabel *longLabel = rowOf(preview, "3:text")->textLabel();
        // A card cuts the text to three lines: at most two breaks, an ellipsis at the end, and a
        // height of three line spacings with 2 pixels to spare.
        if (surface == Surface::card) {
            QVERIFY(longLabel->text().count(u'\n') <= 2);
            QVERIFY(longLabel->text().endsWith(QChar(0x2026)));
            QVERIFY(preview.rowRect("3:text").height() <= 3 * QFontMetrics(longLabel->font()).lineSpacing() + 2);
        } else {
            QCOMPARE(longLabel->text(), longText);
            QVERIFY(preview.rowRect("3:text").height() > 3 * QFontMetrics(longLabel->font()).lineSpacing());
        }

        // SVG markup is drawn, not shown as text, at the surface's height, taking no clicks.
        CombinedPreviewRow *svgText = rowOf(preview, "2:text");
        // The markup replaces the label, so such a row has a media view and no text to select.
        QVERIFY(!svgText->textLabel());
        QVERIFY(qobject_cast<SVGPreview *>(svgText->media()));
        QCOMPARE(svgText->media()->height(), mediaHeight);
        // Clicks pass through the drawing to the widget beneath it.
        QVERIFY(svgText->media()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(svgText->media()->accessibleName(), QStringLiteral("SVG part"));

        // Attachments: picture, video, SVG file at the surface's height; a PDF has no media view.
        CombinedPreviewRow *image = rowOf(preview, "0:asset:0");
        QCOMPARE(image->state(), CombinedPreviewRow::State::shown);
        QVERIFY(qobject_cast<MediaThumbnail *>(image->media()));
        QCOMPARE(image->media()->height(), mediaHeight);
        CombinedPreviewRow *videoRow = rowOf(preview, "1:asset:0");
        if (player) {
            QVERIFY(qobject_cast<VideoPreview *>(videoRow->media()));
        } else {
            QVERIFY(qobject_cast<MediaThumbnail *>(videoRow->media()));
        }
        QCOMPARE(videoRow->media()->height(), mediaHeight);
        CombinedPreviewRow *svgRow = rowOf(preview, "2:asset:0");
        QVERIFY(qobject_cast<SVGAssetPreview *>(svgRow->media()));
        QCOMPARE(svgRow->media()->height(), mediaHeight);
        CombinedPreviewRow *pdfRow = rowOf(preview, "2:asset:1");
        QCOMPARE(pdfRow->state(), CombinedPreviewRow::State::shown);
        QVERIFY(!pdfRow->media());

        // The file row: the name, its size, "Open original" on the shelf and in the library only.
        for (CombinedPreviewRow *row : {image, videoRow, svgRow, pdfRow}) {
            auto *fileRow = row->findChild<QWidget *>(QStringLiteral("combined-file-row"));
            QVERIFY(fileRow);
            QCOMPARE(fileRow->font().pixelSize(), filePixels);
            QCOMPARE(bool(row->openButton()), openOriginal);
            if (row->openButton()) {
                QCOMPARE(row->openButton()->text(), QStringLiteral("Open original"));
                QVERIFY(row->openButton()->isVisible());
            }
        }
        QCOMPARE(pdfRow->findChild<QWidget *>(QStringLiteral("combined-file-name"))->accessibleName(),
                 QStringLiteral("paper.pdf"));

        // A file that is gone: the label in its place, nothing else.
        CombinedPreviewRow *gone = rowOf(preview, "3:asset:0");
        // A missing file removes the button as well, even on the surfaces that otherwise offer
        // one.
        QCOMPARE(gone->state(), CombinedPreviewRow::State::unavailable);
        QCOMPARE(gone->unavailableLabel()->text(), QStringLiteral("Original file unavailable"));
        QCOMPARE(gone->unavailableLabel()->font().pixelSize(), filePixels);
        QCOMPARE(gone->accessibleName(), QStringLiteral("A combined clip attachment is missing or unavailable"));
        QVERIFY(!gone->media());
        QVERIFY(!gone->openButton());

        // Rows follow each other with the surface's spacing, inside its inset, without overlap.
        const CombinedClipPreview::Metrics metrics = CombinedClipPreview::metrics(surface);
        QCOMPARE(preview.rowRect("0:text").top(), metrics.inset);
        QCOMPARE(preview.rowRect("0:text").left(), metrics.inset);
        // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1: a row at 10
        // with height 20 has its bottom at 29, and the next one starts at 30 plus the spacing.
        QCOMPARE(preview.rowRect("0:asset:0").top(), preview.rowRect("0:text").bottom() + 1 + metrics.spacing);
        // The two agree because the view is not scrolled: rowRect counts from the top of the whole
        // content, not of the viewport.
        for (const QString &id : preview.rowIds())
            QCOMPARE(preview.row(id)->geometry(), preview.rowRect(id));
    }

    // The picture and the player get a clip of the one attachment, otherwise the combined clip.
    void attachmentClip()
    {
        // The function works on the values alone, so the path needs no file behind it. Every field
        // that must be emptied is filled first; otherwise an empty result would prove nothing.
        Clip clip = PreviewRig::combined({{QStringLiteral("text"), {QStringLiteral("Assets/A/movie.webm")}}});
        clip.text = QStringLiteral("all text");
        clip.ocr = QStringLiteral("seen");
        clip.richText = QByteArray("{\\rtf1}");
        clip.source = QStringLiteral("Editor");
        clip.favorite = true;
        const CombinedPreviewItem item{QStringLiteral("0:asset:0"), CombinedPreviewItem::Content::asset,
                                       QStringLiteral("Assets/A/movie.webm"), ClipKind::video};
        // Kind, title and path come from the item, the title being the last piece of the path. Id,
        // source, date and favourite mark stay the combined clip's, while text, rich text,
        // recognised text and parts are dropped.
        const Clip single = CombinedPreviewRow::attachmentClip(clip, item);
        QCOMPARE(single.kind, ClipKind::video);
        QCOMPARE(single.title, QStringLiteral("movie.webm"));
        QCOMPARE(single.text, QString());
        QCOMPARE(single.assetPaths, QStringList{QStringLiteral("Assets/A/movie.webm")});
        QVERIFY(!single.parts);
        QVERIFY(!single.richText);
        QCOMPARE(single.ocr, QString());
        QCOMPARE(single.id, clip.id);
        QCOMPARE(single.source, clip.source);
        QCOMPARE(single.createdAt, clip.createdAt);
        QVERIFY(single.favorite);
    }

    // A file of exactly 100 MiB is shown; one byte more, or a folder, is not and never reaches
    // a picture or a player.
    void sizeLimit_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("shown");
        // The limit is 100 * 1024 * 1024 bytes and is itself still allowed.
        QTest::newRow("104,857,600 bytes") << "104857600" << true;
        QTest::newRow("one byte more") << "104857601" << false;
        QTest::newRow("a folder") << "folder" << false;
    }
    void sizeLimit()
    {
        QFETCH(QString, layout);
        QFETCH(bool, shown);
        PreviewRig rig;
        // Starts as an empty file that is then only stretched, so no valid picture is ever in it:
        // the state depends on the file's kind and size, not on whether it decodes.
        const QString stored = rig.asset(QByteArray(), QStringLiteral("big.png"));
        const QString path = rig.folder.file(stored);
        if (layout == u"folder") {
            // The folder takes over the file's name, picture ending included, so only the check
            // for a regular file can turn it away.
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(layout.toLongLong()));
        }
        CombinedClipPreview preview(rig.previews, PreviewRig::combined({{QString(), {stored}}}), Surface::library);
        preview.resize(400, 400);
        preview.show();
        QVERIFY(settled(preview));
        CombinedPreviewRow *row = rowOf(preview, "0:asset:0");
        QCOMPARE(row->state(), shown ? CombinedPreviewRow::State::shown : CombinedPreviewRow::State::unavailable);
        QCOMPARE(bool(row->unavailableLabel()), !shown);
        // No media view may exist for a refused file, not even a hidden one, as creating it could
        // already start reading.
        QCOMPARE(bool(row->media()), shown);
    }

    void messages_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<QString>("message");
        QTest::newRow("no content") << 0 << CombinedClipPreview::kNoContent;
        QTest::newRow("empty parts only") << 3 << CombinedClipPreview::kNoContent;
        // One part above the limit; lazyRows shows that 2,000 parts are still accepted.
        QTest::newRow("over 2,000 parts") << 2001 << CombinedClipPreview::kTooLarge;
    }
    void messages()
    {
        QFETCH(int, parts);
        QFETCH(QString, message);
        PreviewRig rig;
        QList<CombinedPart> list(parts);
        // Only the long list gets text. The three parts stay empty to test that case, and the
        // 2,001 have content so that their message can only come from the number.
        if (parts > 3)
            for (CombinedPart &part : list)
                part.text = QStringLiteral("x");
        const Clip clip = PreviewRig::combined(list);
        CombinedClipPreview preview(rig.previews, clip, Surface::shelf);
        preview.resize(300, 200);
        preview.show();
        QCOMPARE(preview.message(), message);
        QVERIFY(preview.rowIds().isEmpty());
        QCOMPARE(preview.madeRows(), 0);
        auto *label = preview.findChild<QLabel *>(QStringLiteral("combined-message"));
        // isVisible() is true only when the parents are shown too, which is why the preview is
        // shown first.
        QVERIFY(label->isVisible());
        QCOMPARE(label->font().pixelSize(), 12);

        // The identifier: the prefix and the clip identifier's 36 upper-case characters.
        static const QRegularExpression form(QStringLiteral(
            "^combined-preview-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(form.match(preview.objectName()).hasMatch(), qPrintable(preview.objectName()));
        // "combined-preview-" has 17 characters, so the rest is the clip's id alone.
        QCOMPARE(preview.objectName().mid(17), clip.id.toString(QUuid::WithoutBraces).toUpper());

        // Content arriving later replaces the message.
        Clip filled = clip;
        // For the row with 2,001 parts this is also a step back under the limit, so both messages
        // must be able to go away.
        filled.parts = QList<CombinedPart>{{QStringLiteral("now there is text"), {}}};
        preview.setClip(filled);
        QCOMPARE(preview.message(), QString());
        QCOMPARE(preview.rowIds(), QStringList{"0:text"});
    }

    // A changed clip keeps the rows whose id and content stayed; a row whose content changed is
    // made anew.
    void setClipKeepsRows()
    {
        PreviewRig rig;
        const QString png = rig.asset(MediaFixtures::png(20, 20, Qt::blue), QStringLiteral("a.png"));
        Clip clip = PreviewRig::combined({{QStringLiteral("one"), {png}}, {QStringLiteral("two"), {}}});
        CombinedClipPreview preview(rig.previews, clip, Surface::shelf);
        preview.resize(400, 800);
        preview.show();
        QVERIFY(settled(preview));
        // QPointer turns null when its widget is deleted. With a plain pointer, a new row placed
        // at the old address could pass for the old one.
        QPointer<QWidget> picture = preview.row("0:asset:0");
        QPointer<QWidget> first = preview.row("0:text");
        QPointer<QWidget> second = preview.row("1:text");

        // One part stays, one is edited and one is added, so a single call covers keeping,
        // replacing and making a row.
        clip.parts = QList<CombinedPart>{{QStringLiteral("one"), {png}}, {QStringLiteral("two, edited"), {}},
                                         {QStringLiteral("three"), {}}};
        // The rows are looked up right after the call, so they must be made within it and not in a
        // later turn of the event loop.
        preview.setClip(clip);
        QCOMPARE(preview.row("0:asset:0"), picture.data());
        QCOMPARE(preview.row("0:text"), first.data());
        QVERIFY(preview.row("1:text") != second.data());
        QCOMPARE(rowOf(preview, "1:text")->textLabel()->text(), QStringLiteral("two, edited"));
        QVERIFY(preview.row("2:text"));
    }

    // Only rows near the viewport exist: a clip of 2,000 parts with 2,000 attachments makes a
    // few, scrolled to its end makes the last ones and lets the first ones go.
    void lazyRows()
    {
        PreviewRig rig;
        QList<CombinedPart> parts;
        // arg fills in every %1 of a text, so part 7 points to Assets/P7/file7.pdf. None of these
        // files exist, so the rows end as unavailable.
        for (int p = 0; p < 2000; ++p)
            parts.append(CombinedPart(QStringLiteral("Part %1").arg(p), {QStringLiteral("Assets/P%1/file%1.pdf").arg(p)}));
        CombinedClipPreview preview(rig.previews, PreviewRig::combined(parts), Surface::library);
        preview.resize(660, 360);
        preview.show();
        QVERIFY(settled(preview));
        // The ids cover the whole clip, two for each part, whether or not a row has a widget.
        QCOMPARE(preview.rowIds().size(), 4000);
        QVERIFY(preview.row("0:text"));
        // A loose bound, since the number of rows in 360 pixels depends on the font; it is still
        // far below 4,000.
        QVERIFY2(preview.madeRows() < 150, qPrintable(QString::number(preview.madeRows())));
        QVERIFY(!preview.row("1999:asset:0"));

        QScrollBar *bar = preview.verticalScrollBar();
        // The scroll range has to reflect all the rows, made or not: over 50 views of 360 pixels,
        // which is 18,000.
        QVERIFY(bar->maximum() > 360 * 50);
        // Scrolled to the end a page at a time, as the keys would; the range settles on the way.
        for (int guard = 0; guard < 2000 && bar->value() < bar->maximum(); ++guard) {
            // The maximum is read again on each turn because it can move as rows are made; the
            // guard ends the loop even if it kept growing.
            bar->setValue(bar->value() + 360);
            QCoreApplication::processEvents();
        }
        // At the end the last rows are checked and settle; the range follows.
        for (int round = 0; round < 3; ++round) {
            // A finished check can change a row's height and with it the maximum, so a single jump
            // might stop short of the new end.
            bar->setValue(bar->maximum());
            QVERIFY(settled(preview));
        }
        QVERIFY(preview.row("1999:asset:0"));
        QCOMPARE(rowOf(preview, "1999:asset:0")->state(), CombinedPreviewRow::State::unavailable);
        QVERIFY(!preview.row("0:text"));
        QVERIFY2(preview.madeRows() < 150, qPrintable(QString::number(preview.madeRows())));
        // The last row ends inside the view at the end of the range.
        const QRect last = preview.rowRect("1999:asset:0");
        // Both sides count from the top of the content: the bar's value is the first visible line,
        // and adding the viewport's height gives the end of the view.
        QVERIFY(last.bottom() <= bar->value() + preview.viewport()->height());
        QVERIFY(last.bottom() >= bar->value());
    }

    // A player scrolled far away goes with its row; scrolled back, the row is made again.
    void playerLetGoWhenScrolledAway()
    {
        PreviewRig rig;
        const QString video = rig.asset("not really a video", QStringLiteral("clip.webm"));
        QList<CombinedPart> parts{{QString(), {video}}};
        // 200 lines of text push the video's row far outside the area in which rows are kept.
        for (int p = 0; p < 200; ++p)
            parts.append(CombinedPart(QStringLiteral("Line %1").arg(p), {}));
        CombinedClipPreview preview(rig.previews, PreviewRig::combined(parts), Surface::shelf);
        preview.resize(400, 300);
        preview.show();
        QVERIFY(settled(preview));
        QPointer<QWidget> player = rowOf(preview, "0:asset:0")->media();
        QVERIFY(qobject_cast<VideoPreview *>(player.data()));
        QVERIFY(player->isVisible());

        QScrollBar *bar = preview.verticalScrollBar();
        bar->setValue(bar->maximum());
        // Checked before any event runs, so the player must be hidden during the scroll itself;
        // its deletion may follow later, which is why the next check waits.
        QVERIFY(!player->isVisible());
        QTRY_VERIFY(player.isNull());
        QVERIFY(!preview.row("0:asset:0"));

        bar->setValue(0);
        // The row is back at once, but its player only after the file has been checked again,
        // hence the wait before media() is read.
        QVERIFY(preview.row("0:asset:0"));
        QVERIFY(settled(preview));
        QVERIFY(qobject_cast<VideoPreview *>(rowOf(preview, "0:asset:0")->media()));
    }

    // "Open original" hands the checked file itself to the desktop.
    void openOriginal()
    {
        PreviewRig rig;
        const QString pdf = rig.asset("%PDF-1.4", QStringLiteral("paper.pdf"));
        CombinedClipPreview preview(rig.previews, PreviewRig::combined({{QString(), {pdf}}}), Surface::library);
        QStringList opened;
        // Takes the place of the desktop call, so the test starts no other program and can see the
        // path.
        preview.setOpenFile([&](const QString &path) { opened << path; });
        preview.resize(400, 300);
        preview.show();
        QVERIFY(settled(preview));
        QPushButton *button = rowOf(preview, "0:asset:0")->openButton();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        // Compares canonical paths because the temporary folder may be reached through a symbolic
        // link, which would make two spellings of one file differ.
        QCOMPARE(QFileInfo(opened.first()).canonicalFilePath(), QFileInfo(rig.folder.file(pdf)).canonicalFilePath());
    }

    // Cards show a combined clip as the card surface; a change of its parts reaches the same
    // preview.
    void cardSurface()
    {
        PreviewRig rig;
        MediaPreviewFactory factory(rig.previews);
        ClipContent content(rig.store, &factory);
        content.resize(260, 120);
        Clip clip = PreviewRig::combined({{QStringLiteral("first"), {}}, {QStringLiteral("second"), {}}});
        // Each call gets its own copy, so editing clip below can't change the one the card already
        // holds; the card learns of the new parts only through setClip.
        content.setClip(std::make_shared<const Clip>(clip));
        auto *preview = qobject_cast<CombinedClipPreview *>(content.preview());
        QVERIFY(preview);
        QCOMPARE(preview->surface(), Surface::card);
        QCOMPARE(preview->rowIds(), (QStringList{"0:text", "1:text"}));

        clip.parts = QList<CombinedPart>{{QStringLiteral("first"), {}}, {QStringLiteral("second"), {}},
                                         {QStringLiteral("third"), {}}};
        content.setClip(std::make_shared<const Clip>(clip));
        // The same object must come back: the card updates its preview in place. The ids follow
        // the clip directly, so nothing has to be shown or settled here.
        QCOMPARE(content.preview(), preview);
        QCOMPARE(preview->rowIds(), (QStringList{"0:text", "1:text", "2:text"}));
    }
};

ONDREL_TEST(TestCombinedClipPreview)
#include "TestCombinedClipPreview.moc"
