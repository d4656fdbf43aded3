#include "ClipPreviewRig.h"
#include "TestRegistry.h"

#include "Screenshots.h"
#include "imagetools/RecognizedTextCopy.h"
#include "inspect/ClipPreview.h"
#include "library/LibraryWindow.h"
#include "linkpreview/RichLinkPreview.h"
#include "panel/PanelService.h"
#include "panel/QuickPanel.h"
#include "previews/CombinedClipPreview.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "previews/SVGWithMarkupPreview.h"
#include "ui/Appearance.h"
#include "ui/Controls.h"
#include "ui/LazyTextView.h"
#include "ui/SheetRouter.h"
#include "writing/WritingTextPreview.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace ondrel;
using namespace ondrel::test;

namespace {

const QString kDrawing = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                        "<rect width=\"20\" height=\"20\" fill=\"#20C040\"/></svg>");

// The sheet for a stored clip, opened as its presenters open it, with the desktop handed
// nothing: what would be opened is written down.
struct SheetRig {
    ClipPreviewRig r;
    QStringList opened;
    QPointer<ClipPreview> sheet;

    ClipPreview &open(const Clip &clip)
    {
        sheet = new ClipPreview(r.app(), clip);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setOpeners({[this](const QString &path) { opened << QStringLiteral("file ") + path; return true; },
                           [this](const QUrl &url) { opened << QStringLiteral("link ") + url.toString(); return true; }});
        sheet->open();
        return *sheet;
    }
    ~SheetRig() { delete sheet; }
};

Clip withFile(ClipPreviewRig &r, ClipKind kind, const QString &name = QStringLiteral("shot.png"))
{
    return r.addWithFile(kind, MediaFixtures::png(120, 80, Qt::darkGreen), name);
}

} // namespace

// The read-only sheet of one clip: its block by kind and height, its actions, and Return.
class TestClipPreview : public QObject {
    Q_OBJECT

private slots:
    // What "Open link" opens for a link clip's text.
    void openableLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://example.com/a?b=c" << "https://example.com/a?b=c";
        QTest::newRow("blanks and line breaks around") << " \n\thttps://example.com/page \r\n" << "https://example.com/page";
        QTest::newRow("upper-case scheme") << "HTTP://Example.com/" << "http://example.com/";
        QTest::newRow("private address") << "http://192.168.1.1/admin" << "http://192.168.1.1/admin";
        QTest::newRow("this computer") << "http://localhost:8080/" << "http://localhost:8080/";
        QTest::newRow("user and password") << "https://bank.example:secret@elsewhere.example/login"
                                           << "https://bank.example:secret@elsewhere.example/login";
        QTest::newRow("no host") << "https:///path/only" << "";
        QTest::newRow("scheme alone") << "https://" << "";
        QTest::newRow("no scheme") << "example.com/page" << "";
        QTest::newRow("ftp") << "ftp://example.com/file" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("unparsable") << "http://[::1/" << "";
        QTest::newRow("blank") << " \n" << "";
    }
    void openableLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const std::optional<QUrl> link = ClipPreview::openableLink(text);
        QCOMPARE(link ? link->toString() : QString(), url);
    }

    // 660 wide; the block and its height by kind.
    void blockByKind_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("height");
        QTest::newRow("text") << "text" << "ondrel::WritingTextPreview" << 360;
        QTest::newRow("code") << "code" << "ondrel::WritingTextPreview" << 360;
        QTest::newRow("link") << "link" << "ondrel::RichLinkPreview" << 360;
        QTest::newRow("image") << "image" << "ondrel::MediaThumbnail" << 320;
        QTest::newRow("color") << "color" << "ondrel::ColorPreviewView" << 320;
        QTest::newRow("file") << "file" << "ondrel::FilePreview" << 320;
        QTest::newRow("file without attachment") << "file without attachment" << "ondrel::WritingTextPreview" << 360;
        QTest::newRow("svg") << "svg" << "ondrel::SVGWithMarkupPreview" << 420;
        QTest::newRow("video") << "video" << "ondrel::VideoPreview" << 300;
        QTest::newRow("combined") << "combined" << "ondrel::CombinedClipPreview" << 360;
    }
    void blockByKind()
    {
        QFETCH(QString, form);
        QFETCH(QString, block);
        QFETCH(int, height);
        SheetRig s;
        Clip clip;
        if (form == u"text")
            clip = s.r.add(ClipKind::text, QStringLiteral("words"));
        else if (form == u"code")
            clip = s.r.add(ClipKind::code, QStringLiteral("int x;"));
        else if (form == u"link")
            clip = s.r.add(ClipKind::link, QStringLiteral("https://example.com/"));
        else if (form == u"image")
            clip = withFile(s.r, ClipKind::image);
        else if (form == u"color")
            clip = s.r.add(ClipKind::color, QStringLiteral("#FF8800"));
        else if (form == u"file")
            clip = s.r.addWithFile(ClipKind::file, "notes", QStringLiteral("notes.txt"));
        else if (form == u"file without attachment")
            clip = s.r.add(ClipKind::file, QStringLiteral("notes.txt"));
        else if (form == u"svg")
            clip = s.r.add(ClipKind::svg, kDrawing);
        else if (form == u"video")
            clip = s.r.addWithFile(ClipKind::video, "no video", QStringLiteral("trip.webm"));
        else {
            Clip combined = Clip::create(ClipKind::combined, QStringLiteral("Both"), QStringLiteral("a\n\nb"),
                                         QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
            combined.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("a"), {}), CombinedPart(QStringLiteral("b"), {})};
            clip = s.r.add(combined);
        }
        ClipPreview &sheet = s.open(clip);
        QCOMPARE(sheet.width(), ClipPreview::kWidth);
        QCOMPARE(QString::fromLatin1(sheet.block()->metaObject()->className()), block);
        QCOMPARE(sheet.blockFrame()->height(), height);
        QCOMPARE(sheet.blockFrame()->width(), ClipPreview::kWidth - 2 * ClipPreview::kPadding);
        QVERIFY(sheet.block()->isVisible());
        if (auto *writing = qobject_cast<WritingTextPreview *>(sheet.block()))
            QVERIFY(!writing->compact());
        if (auto *link = qobject_cast<RichLinkPreview *>(sheet.block()))
            QVERIFY(link->expanded());
        if (auto *combined = qobject_cast<CombinedClipPreview *>(sheet.block()))
            QCOMPARE(combined->surface(), CombinedClipPreview::Surface::library);
        if (auto *drawing = qobject_cast<SVGWithMarkupPreview *>(sheet.block())) {
            QVERIFY(!drawing->compact());
            QVERIFY(drawing->picture()->height() >= SVGWithMarkupPreview::kPictureHeight);
            QVERIFY(drawing->markupBox()->height() <= SVGWithMarkupPreview::kMarkupHeight);
        }
        // The header: the title, then the kind and the source.
        QCOMPARE(sheet.titleLabel()->text(), clip.title);
        QCOMPARE(sheet.kindLabel()->text(), clipkind::label(clip.kind) + QStringLiteral(" · ") + clip.source);
        QCOMPARE(sheet.closeButton()->objectName(), QStringLiteral("close-preview"));
        QCOMPARE(sheet.closeButton()->accessibleName(), QStringLiteral("Close preview"));
        // The image tools only for a picture.
        QCOMPARE(sheet.imageToolsButton() != nullptr, clip.kind == ClipKind::image);
        if (sheet.imageToolsButton()) {
            QStringList entries;
            for (QAction *action : sheet.imageToolsButton()->menu()->actions())
                entries << action->text();
            QCOMPARE(entries, (QStringList{"Resize image…", "Convert image…", "Remove background…"}));
        }
    }

    // "Open file" for any clip whose first attachment resolves (also a file that is gone),
    // never for one that does not; "Open link" only for link clips with an openable address.
    void openButtons_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("openFile");
        QTest::addColumn<bool>("openLink");
        QTest::newRow("image") << "image" << true << false;
        QTest::newRow("video") << "video" << true << false;
        QTest::newRow("file") << "file" << true << false;
        QTest::newRow("file that is gone") << "gone" << true << false;
        QTest::newRow("first path outside the library") << "outside" << false << false;
        QTest::newRow("no attachment") << "none" << false << false;
        QTest::newRow("link") << "link" << false << true;
        QTest::newRow("link to ftp") << "ftp" << false << false;
        QTest::newRow("text holding an address") << "address text" << false << false;
    }
    void openButtons()
    {
        QFETCH(QString, form);
        QFETCH(bool, openFile);
        QFETCH(bool, openLink);
        SheetRig s;
        Clip clip;
        if (form == u"image")
            clip = withFile(s.r, ClipKind::image);
        else if (form == u"video")
            clip = withFile(s.r, ClipKind::video, QStringLiteral("trip.webm"));
        else if (form == u"file" || form == u"gone")
            clip = s.r.addWithFile(ClipKind::file, "notes", QStringLiteral("notes.txt"));
        else if (form == u"outside")
            clip = s.r.add(MediaFixtures::clip(ClipKind::file, {QStringLiteral("Assets/../library.json"), writeAsset(s.r.folder(), "x", QStringLiteral("x.txt"))}));
        else if (form == u"link")
            clip = s.r.add(ClipKind::link, QStringLiteral(" https://example.com/ "));
        else if (form == u"ftp")
            clip = s.r.add(ClipKind::link, QStringLiteral("ftp://example.com/"));
        else if (form == u"address text")
            clip = s.r.add(ClipKind::text, QStringLiteral("https://example.com/"));
        else
            clip = s.r.add(ClipKind::file, QStringLiteral("notes.txt"));
        if (form == u"gone")
            QVERIFY(QFile::remove(s.r.pathOf(clip.assetPaths.first())));
        ClipPreview &sheet = s.open(clip);
        QCOMPARE(sheet.openFileButton() != nullptr, openFile);
        QCOMPARE(sheet.openLinkButton() != nullptr, openLink);
        if (form == u"outside")
            QCOMPARE(sheet.blockFrame()->height(), 360);
        if (openFile) {
            sheet.openFileButton()->click();
            QCOMPARE(s.opened, QStringList{QStringLiteral("file ") + s.r.app().previews->assetPath(clip.assetPaths.first())});
        }
        if (openLink) {
            sheet.openLinkButton()->click();
            QCOMPARE(s.opened, QStringList{QStringLiteral("link https://example.com/")});
        }
        // Opening leaves the sheet open.
        QVERIFY(s.sheet && s.sheet->isVisible());
    }

    // An address that names one host before "@" opens another: the button says which.
    void openLinkNamesTheHost()
    {
        SheetRig s;
        const Clip clip = s.r.add(ClipKind::link, QStringLiteral("https://www.bank.example:pw@elsewhere.example/login"));
        ClipPreview &sheet = s.open(clip);
        QVERIFY(sheet.openLinkButton());
        QCOMPARE(sheet.openLinkButton()->toolTip(), QStringLiteral("Opens elsewhere.example"));
    }

    // Return copies the clip as it is, says "Copied", and leaves the sheet open.
    void returnCopies()
    {
        SheetRig s;
        const Clip clip = s.r.add(ClipKind::text, QStringLiteral("the words to copy"));
        ClipPreview &sheet = s.open(clip);
        QSignalSpy finished(&sheet, &QDialog::finished);
        QVERIFY(sheet.copyButton()->isDefault());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(s.r.clipboardText(), QStringLiteral("the words to copy"));
        QCOMPARE(s.r.store().toast(), QStringLiteral("Copied"));
        QCOMPARE(s.r.store().clip(clip.id)->useCount, 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(s.sheet && s.sheet->isVisible());
        // Escape dismisses it.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
    }

    // Edit: the sheet goes at once; 0.2 s later the editor opens on the clip as stored then, or
    // not at all when it was deleted meanwhile.
    void editOpensTheStoredClip_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("edited meanwhile") << false;
        QTest::newRow("deleted meanwhile") << true;
    }
    void editOpensTheStoredClip()
    {
        QFETCH(bool, deleted);
        SheetRig s;
        const Clip clip = s.r.add(ClipKind::text, QStringLiteral("before"), QStringLiteral("Old title"));
        ClipPreview &sheet = s.open(clip);
        QSignalSpy finished(&sheet, &QDialog::finished);
        SheetRouter &sheets = s.r.rig.runtime->sheets();
        QElapsedTimer sinceClick;
        sinceClick.start();
        sheet.editButton()->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!sheets.editor() && !sheets.panelEditor());
        if (deleted)
            s.r.store().remove({clip.id});
        else
            s.r.store().update(clip.id, [](Clip &c) { c.title = QStringLiteral("New title"); });
        QTest::qWait(ClipPreview::kEditDelayMs / 2);
        // Not open before the delay is over (a busy machine may have kept this thread from
        // looking until after it; then only what comes next is checked).
        if (sinceClick.elapsed() < ClipPreview::kEditDelayMs)
            QVERIFY(!sheets.editor());
        if (deleted) {
            QTest::qWait(ClipPreview::kEditDelayMs * 2);
            QVERIFY(!sheets.editor() && !sheets.panelEditor());
            return;
        }
        QTRY_VERIFY(sheets.editor().has_value());
        QCOMPARE(sheets.editor()->title, QStringLiteral("New title"));
        QCOMPARE(*sheets.editor(), *s.r.store().clip(clip.id));
    }

    // The recognised text: a disclosure, closed at first, for any clip with text; the copy
    // button beside it only for an image.
    void recognizedText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("ocr");
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("button");
        QTest::newRow("image") << int(ClipKind::image) << "  Line one\nLine two\n" << true << true;
        QTest::newRow("file") << int(ClipKind::file) << "Line one" << true << false;
        QTest::newRow("blank") << int(ClipKind::image) << " \n\t " << false << false;
        QTest::newRow("none") << int(ClipKind::image) << "" << false << false;
    }
    void recognizedText()
    {
        QFETCH(int, kind);
        QFETCH(QString, ocr);
        QFETCH(bool, block);
        QFETCH(bool, button);
        SheetRig s;
        Clip clip = MediaFixtures::clip(ClipKind(kind), {writeAsset(s.r.folder(), MediaFixtures::png(40, 40, Qt::gray), kPicturePNG)});
        clip.ocr = ocr;
        clip = s.r.add(clip);
        ClipPreview &sheet = s.open(clip);
        QCOMPARE(sheet.recognizedText() != nullptr, block);
        if (!block)
            return;
        QCOMPARE(sheet.recognizedTextCopyButton()->isVisible(), button);
        QVERIFY(!sheet.recognizedTextView()->isVisible());
        const int closed = sheet.height();
        sheet.recognizedTextToggle()->click();
        QVERIFY(sheet.recognizedTextView()->isVisible());
        QCOMPARE(sheet.recognizedTextView()->text(), ocr);
        QCOMPARE(sheet.recognizedTextView()->height(), ClipPreview::kRecognizedTextHeight);
        QVERIFY(sheet.height() > closed);
        QCOMPARE(sheet.width(), ClipPreview::kWidth);
    }

    // The library window shows the sheet for its preview slot (Space, a double click, the
    // menu); the panel shows it over itself for the panel's slot.
    void presenters()
    {
        ClipPreviewRig r;
        const Clip clip = r.add(ClipKind::text, QStringLiteral("shown in the sheet"));
        {
            LibraryWindow window(r.app());
            window.show();
            r.rig.runtime->sheets().inspect(clip);
            QTRY_VERIFY(window.sheet(LibraryWindow::Sheet::preview));
            auto *sheet = qobject_cast<ClipPreview *>(window.sheet(LibraryWindow::Sheet::preview));
            QVERIFY(sheet);
            QCOMPARE(sheet->clip().id, clip.id);
            QCOMPARE(sheet->width(), ClipPreview::kWidth);
            sheet->closeButton()->click();
            QTRY_VERIFY(!r.rig.runtime->sheets().preview());
        }
        {
            QuickPanel panel(r.app(), false);
            panel.show();
            r.rig.runtime->sheets().setPanelPreview(clip);
            auto *sheet = qobject_cast<ClipPreview *>(panel.sheet());
            QVERIFY(sheet);
            QVERIFY(!panel.state().acceptsKeys());
            QTest::keyClick(sheet, Qt::Key_Escape);
            QTRY_VERIFY(!r.rig.runtime->sheets().panelPreview());
            QTRY_VERIFY(!panel.sheet());
        }
    }

    // A long title takes two lines at most and ends in "…".
    void longTitle()
    {
        SheetRig s;
        const QString title = QStringLiteral("A title that goes on ").repeated(20);
        const Clip clip = s.r.add(ClipKind::text, QStringLiteral("words"), title);
        ClipPreview &sheet = s.open(clip);
        const QStringList lines = sheet.titleLabel()->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
        QCOMPARE(sheet.titleLabel()->accessibleName(), title);
    }

    void screenshots()
    {
        SheetRig s;
        Clip clip = MediaFixtures::clip(ClipKind::image, {writeAsset(s.r.folder(), MediaFixtures::png(640, 400, Qt::darkCyan), kPicturePNG)},
                                        QStringLiteral("Receipt"));
        clip.ocr = QStringLiteral("Total 12.00");
        clip = s.r.add(clip);
        for (const auto scheme : {ui::Scheme::light, ui::Scheme::dark}) {
            ClipPreview &sheet = s.open(clip);
            ui::Appearance::apply(&sheet, scheme);
            QTest::qWait(300);
            const QString name = scheme == ui::Scheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(sheet.grab().save(screenshotFolder() + QStringLiteral("/clip-preview-image-") + name + QStringLiteral(".png")));
            delete s.sheet;
        }
    }
};

ONDREL_TEST(TestClipPreview)
#include "TestClipPreview.moc"
