/*
 * Tests that SVG previews draw what the document itself holds and nothing from the disk around it.
 * The tests work at three levels: the sanitizer as text in and text out, the static render and cut
 * functions of the preview, and live views that report through signals. The helpers build markup,
 * lay a red picture on disk as bait, or stand up a folder, store and preview service in that
 * order. Colour is the main evidence: a sampled pixel shows either the expected drawing or the
 * bare background. Spies are attached before a view is shown, because a view may answer during
 * that call.
 */
#include "../core/FifoReleaser.h"
#include "MediaFixtures.h"
#include "TestRegistry.h"

#include "image/SvgSanitizer.h"
#include "previews/PreviewService.h"
#include "previews/SVGPreview.h"
#include "store/ClipStore.h"

#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QtTest>

#include <sys/stat.h>

using namespace ondrel;
using namespace ondrel::test;

// Lets the state travel inside a QVariant, both as a column of test data and as the signal
// argument that a QSignalSpy hands back.
Q_DECLARE_METATYPE(SVGAssetPreview::State)

namespace {

const QSize kPage(200, 200);

// Wraps a body in a 100 by 100 drawing, so a shape of that size covers all of it. The xlink prefix
// is declared here because many bodies use xlink:href, and an undeclared prefix would make the XML
// faulty for a namespace-aware parser.
QString svg(const QString &body)
{
    return QString::fromUtf8("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">")
           + body + QStringLiteral("</svg>");
}

// For a 200 by 200 page this reads pixel (100, 100), which is the point (50, 50) of a centred
// drawing, well away from its edges.
QColor middle(const QImage &page)
{
    return page.pixelColor(page.width() / 2, page.height() / 2);
}

// Allows each channel to be off by 12, so a red of 243 still passes for 255 while red, green and
// blue stay far apart. Alpha is not compared.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
}

// A folder with a red picture in it, the working directory while it lives.
struct LocalPicture {
    TempLibrary folder;
    // Taken by the member initializer, which runs before the constructor body changes the
    // directory.
    QString previous = QDir::currentPath();
    QString path;
    LocalPicture()
    {
        path = folder.file(QStringLiteral("red.png"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(MediaFixtures::png(50, 50, Qt::red));
        // Closing flushes the picture to disk; the copy that follows reads the file by its name,
        // not through this object.
        file.close();
        // The same picture under a name that reads like a fragment of the document.
        QFile::copy(path, folder.file(QStringLiteral("#red.png")));
        // Relative names such as red.png now lead to the real picture. Without this the rows with
        // relative names would pass merely because no file was found.
        QDir::setCurrent(folder.path());
    }
    // Runs before the members are destroyed, so the process has left the folder by the time the
    // folder object goes. It also runs when a failed QVERIFY returns early from the test, which
    // keeps later tests in the right directory.
    ~LocalPicture() { QDir::setCurrent(previous); }
};

// Declaration order matters: the store is built on the folder and the service on the store, and
// destruction goes the other way round.
struct AssetRig {
    TempLibrary folder;
    ClipStore store{folder.path()};
    PreviewService previews{store};

    // Stores the bytes as an attachment, shows it in a fresh view and returns the state it settles
    // in. If 10 seconds pass without a signal the result is still loading, which no row expects,
    // so a stuck view fails its row instead of hanging the run.
    SVGAssetPreview::State show(const QByteArray &bytes)
    {
        // The name ends in .svg whatever the bytes are, so a PNG or plain text has to be turned
        // down for its contents and not for its name.
        const QString path = previews.assetPath(writeAsset(folder.path(), bytes, QStringLiteral("drawing.svg")));
        SVGAssetPreview view(previews, path);
        view.resize(160, 120);
        QSignalSpy changed(&view, &SVGAssetPreview::stateChanged);
        view.show();
        // The state is read before each wait, since the view may have settled inside show() and no
        // further signal would then come. A signal alone does not end the loop; leaving the
        // loading state does.
        while (view.state() == SVGAssetPreview::State::loading)
            if (!changed.wait(10000))
                break;
        return view.state();
    }
};

// An SVG file of exactly `bytes` bytes: a drawing padded with a comment.
QByteArray svgOfSize(qint64 bytes)
{
    const QByteArray head = svg(QString::fromUtf8("<rect width=\"100\" height=\"100\" fill=\"#00ff00\"/><!--")).toUtf8();
    const QByteArray tail = "--></svg>";
    // Drops the six characters of the closing svg tag that svg() added, which leaves the text
    // ending in the opened comment. The tail closes that comment and then the drawing.
    QByteArray out = head.left(head.size() - 6);
    // The padding is what remains after head and tail, so the total comes out exact as long as the
    // requested size has room for both. The filler holds no hyphens, so it cannot end the comment
    // early.
    out += QByteArray(bytes - out.size() - tail.size(), 'x');
    out += tail;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first to
// fill its rows. The test slot then runs once per row and reads the columns with QFETCH.
class TestSVGPreview : public QObject {
    Q_OBJECT

private slots:
    // Nothing outside the document is drawn: local pictures by any spelling of their address
    // stay out; the document's own shapes, gradients and embedded pictures are drawn.
    void drawsOnlyTheDocument_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QColor>("expected");
        // Held as a QColor because the streamed type has to match the column's type; the rows
        // below wrap Qt::red and its like for the same reason.
        const QColor background = SVGPreview::kBackground;
        // The names between percent signs are filled in by the test itself, since the folder and
        // its paths do not exist until a LocalPicture is made.
        QTest::newRow("absolute path") << QString::fromUtf8("<image width=\"100\" height=\"100\" xlink:href=\"%ABS%\"/>") << background;
        QTest::newRow("relative path") << QString::fromUtf8("<image width=\"100\" height=\"100\" xlink:href=\"red.png\"/>") << background;
        QTest::newRow("file address") << QString::fromUtf8("<image width=\"100\" height=\"100\" xlink:href=\"%URL%\"/>") << background;
        QTest::newRow("plain href") << QString::fromUtf8("<image width=\"100\" height=\"100\" href=\"%ABS%\"/>") << background;
        QTest::newRow("xml:base") << QString::fromUtf8("<g xml:base=\"%DIR%/\"><image width=\"100\" height=\"100\" xlink:href=\"red.png\"/></g>")
                                  << background;
        // The reference looks like a pointer to an element of the document, yet a file of exactly
        // that name lies in the working directory.
        QTest::newRow("file named like a fragment")
            << QString::fromUtf8("<image width=\"100\" height=\"100\" xlink:href=\"#red.png\"/>") << background;
        QTest::newRow("embedded picture") << QString::fromUtf8("<image width=\"100\" height=\"100\" xlink:href=\"%DATA%\"/>")
                                          << QColor(Qt::red);
        QTest::newRow("use of #a")
            << QString::fromUtf8("<defs><rect id=\"a\" width=\"100\" height=\"100\" fill=\"#00ff00\"/></defs><use xlink:href=\"#a\"/>")
            << QColor(Qt::green);
        // Both stops have the same blue, so the expected colour does not depend on where along the
        // gradient the pixel is read.
        QTest::newRow("url(#g)")
            << QString::fromUtf8("<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#0000ff\"/>"
                              "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient></defs>"
                              "<rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>")
            << QColor(Qt::blue);
        // If the script ran it would remove the root element. The green rectangle must appear and
        // its handlers must change nothing.
        QTest::newRow("script and onload inert")
            << QString::fromUtf8("<script>document.documentElement.remove()</script>"
                              "<rect width=\"100\" height=\"100\" fill=\"#00ff00\" onload=\"alert(1)\" onclick=\"x()\"/>")
            << QColor(Qt::green);
        QTest::newRow("foreign object dropped")
            << QString::fromUtf8("<rect width=\"100\" height=\"100\" fill=\"#00ff00\"/><foreignObject width=\"100\" height=\"100\">"
                              "<div xmlns=\"http://www.w3.org/1999/xhtml\">x</div></foreignObject>")
            << QColor(Qt::green);
    }
    // Renders the body once through the preview and, for four of the rows, once more through the
    // bare Qt engine as a control. The control proves that the bait works, so a dark page means
    // the picture was kept out and not that it was missing.
    void drawsOnlyTheDocument()
    {
        QFETCH(QString, body);
        QFETCH(QColor, expected);
        LocalPicture local;
        QByteArray data = "data:image/png;base64," + MediaFixtures::png(50, 50, Qt::red).toBase64();
        body.replace(QStringLiteral("%ABS%"), local.path)
            .replace(QStringLiteral("%URL%"), QUrl::fromLocalFile(local.path).toString())
            .replace(QStringLiteral("%DIR%"), local.folder.path())
            .replace(QStringLiteral("%DATA%"), QString::fromLatin1(data));
        const QImage page = SVGPreview::render(svg(body), kPage);
        // The rows with local pictures show a real fault: the engine alone draws the file.
        if (QByteArray(QTest::currentDataTag()) == "absolute path" || QByteArray(QTest::currentDataTag()) == "relative path"
            || QByteArray(QTest::currentDataTag()) == "xml:base" || QByteArray(QTest::currentDataTag()) == "file named like a fragment") {
            QImage raw(kPage, QImage::Format_ARGB32_Premultiplied);
            // Starts from black, so red in the middle can have come from the file alone.
            raw.fill(Qt::black);
            QSvgRenderer engine(svg(body).toUtf8());
            QPainter painter(&raw);
            engine.render(&painter);
            painter.end();
            QVERIFY(near(middle(raw), Qt::red));
        }
        QVERIFY2(near(middle(page), expected), qPrintable(middle(page).name()));
        // The page is dark around the drawing: it fills 90% of the view, centred.
        QVERIFY(near(page.pixelColor(3, 3), SVGPreview::kBackground));
        // With a 200 pixel page the drawing is 180 wide and leaves a margin of 10 on each side.
        // Pixel (3, 3) lies in the margin, while (12, 12) is just inside the drawing and has its
        // colour in the rows that draw something.
        if (expected != SVGPreview::kBackground)
            QVERIFY(near(page.pixelColor(12, 12), expected));
    }

    // An embedded picture is drawn only when its bytes are a picture, whatever its label says: a
    // drawing embedded under any label would be drawn uncleaned, local files and all.
    void embeddedPictures_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("kept");
        // Every label is paired with all three kinds of content, and the verdict is the same for
        // each label: a real PNG is kept even under svg+xml, and a drawing is dropped even under
        // png.
        for (const char *label : {"svg+xml", "png", "jpeg", "gif"}) {
            const QString data = QStringLiteral("data:image/") + QLatin1String(label) + QStringLiteral(";base64,");
            QTest::addRow("%s, a picture", label) << data + QStringLiteral("%GREEN%") << true;
            QTest::addRow("%s, a drawing naming a local file", label) << data + QStringLiteral("%NESTED%") << false;
            QTest::addRow("%s, garbage", label) << data + QStringLiteral("%GARBAGE%") << false;
        }
        QTest::newRow("a picture's base64 over lines") << QStringLiteral("data:image/png;base64,%GREEN-LINES%") << true;
        // The scheme is matched by its exact case here, unlike the image type in the next row,
        // because the engine would take the capitals for a file name.
        QTest::newRow("a picture, data: in capitals (a file name to the engine)") << QStringLiteral("DATA:image/png;base64,%GREEN%") << false;
        QTest::newRow("a picture, labelled in capitals") << QStringLiteral("data:image/PNG;base64,%GREEN%") << true;
        // The data begins as a real picture, so a check of the beginning alone would accept it.
        // The second marker must get the whole reference refused.
        QTest::newRow("a picture, then a drawing after a second base64,")
            << QStringLiteral("data:image/png;base64,%GREEN%;base64,%NESTED%") << false;
        QTest::newRow("a drawing, percent-encoded") << QStringLiteral("data:image/svg+xml,%NESTED-TEXT%") << false;
        QTest::newRow("a picture, not base64") << QStringLiteral("data:image/png,%GREEN%") << false;
        QTest::newRow("a picture, space first") << QStringLiteral(" data:image/png;base64,%GREEN%") << false;
    }
    // Checks each reference twice: in the sanitized text, where the data address must survive or
    // vanish, and on the rendered page. Green stands for the embedded picture and red for the
    // local file, so the final scan of every fourth pixel both ways, 2,500 points on this page,
    // tells a leak from an empty drawing.
    void embeddedPictures()
    {
        QFETCH(QString, reference);
        QFETCH(bool, kept);
        LocalPicture local;
        const QString nested = svg(QStringLiteral("<image width=\"100\" height=\"100\" xlink:href=\"%1\"/>").arg(local.path));
        const QByteArray green = MediaFixtures::png(50, 50, Qt::green);
        QString lines = QString::fromLatin1(green.toBase64());
        // Breaks the text into lines of 76 characters. The step is 77 because each inserted
        // newline takes a place too: the first goes in at 76, the next at 153, with the 76
        // characters from 77 to 152 between them.
        for (qsizetype at = 76; at < lines.size(); at += 77)
            lines.insert(at, u'\n');
        reference.replace(QStringLiteral("%GREEN-LINES%"), lines)
            .replace(QStringLiteral("%GREEN%"), QString::fromLatin1(green.toBase64()))
            .replace(QStringLiteral("%NESTED-TEXT%"), QString::fromLatin1(nested.toUtf8().toPercentEncoding()))
            .replace(QStringLiteral("%NESTED%"), QString::fromLatin1(nested.toUtf8().toBase64()))
            .replace(QStringLiteral("%GARBAGE%"), QString::fromLatin1(QByteArray("\x01\x02 not a picture \xff").toBase64()));
        // A single arg call is enough and must stay the last one: the percent-encoded row brings
        // in text such as %3C, whose %3 a further call would take for a place marker.
        const QString markup = svg(QStringLiteral("<image width=\"100\" height=\"100\" xlink:href=\"%1\"/>").arg(reference));
        const QString clean = SvgSanitizer::sanitize(markup);
        // Ignores case so that the row with DATA: in capitals is also seen to be gone.
        QCOMPARE(clean.contains(QStringLiteral("data:"), Qt::CaseInsensitive), kept);
        const QImage page = SVGPreview::render(markup, kPage);
        QVERIFY2(near(middle(page), kept ? QColor(Qt::green) : SVGPreview::kBackground), qPrintable(middle(page).name()));
        // Not one pixel of the local picture.
        for (int y = 0; y < page.height(); y += 4)
            for (int x = 0; x < page.width(); x += 4)
                QVERIFY2(!near(page.pixelColor(x, y), Qt::red), qPrintable(QStringLiteral("red at %1,%2").arg(x).arg(y)));
    }

    // A FIFO named by a drawing, directly or from a drawing embedded in it, is never opened: the
    // drawing is shown, and the previews let go of their workers at once.
    void fifoIsNeverOpened_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("a picture element") << QStringLiteral("<image width=\"100\" height=\"100\" xlink:href=\"%FIFO%\"/>");
        QTest::newRow("a drawing embedded as svg+xml")
            << QStringLiteral("<image width=\"100\" height=\"100\" xlink:href=\"data:image/svg+xml;base64,%NESTED%\"/>");
        QTest::newRow("a drawing embedded as png")
            << QStringLiteral("<image width=\"100\" height=\"100\" href=\"data:image/png;base64,%NESTED%\"/>");
    }
    // Opening a FIFO for reading normally blocks until a writer comes, so a preview that followed
    // the reference would tie up a worker. The test draws such markup in a live view and then asks
    // the releaser how often the FIFO was opened.
    void fifoIsNeverOpened()
    {
        QFETCH(QString, body);
        TempLibrary folder;
        const QString fifo = folder.file(QStringLiteral("fifo.png"));
        // The FIFO must exist before the releaser is made and before any markup names it; a
        // failure here ends the test at once.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Releases whoever opens the FIFO, so that a failure fails rather than hangs.
        const FifoReleaser releaser(fifo);
        const QString inner = svg(QStringLiteral("<image width=\"100\" height=\"100\" xlink:href=\"%1\"/>").arg(fifo));
        body.replace(QStringLiteral("%FIFO%"), fifo).replace(QStringLiteral("%NESTED%"), QString::fromLatin1(inner.toUtf8().toBase64()));
        // The green upper half gives the view something of its own to draw, whatever becomes of
        // the reference.
        const QString markup = svg(QStringLiteral("<rect width=\"100\" height=\"50\" fill=\"#00ff00\"/>") + body);
        {
            // The inner block destroys the view, then the service, then the store before the count
            // is read, so an open made during drawing or shutdown still shows up in it.
            ClipStore store(folder.path());
            PreviewService previews(store);
            SVGPreview view(previews, markup);
            view.resize(120, 120);
            QSignalSpy drawn(&view, &SVGPreview::drawn);
            view.show();
            // The signal may already have come during show(), and wait() reacts to new signals
            // only, so the count is looked at first.
            QVERIFY(drawn.count() > 0 || drawn.wait(20000));
            QVERIFY(!view.drawing().isNull());
        }
        QCOMPARE(releaser.opened(), 0);
    }

    // What the cleaning takes out of attributes and style sheets.
    void sanitize_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("events")
            << svg(QString::fromUtf8("<rect ONLOAD=\"a()\" onmouseover=\"b()\" width=\"1\" height=\"1\"/>"))
            << QStringList{QStringLiteral("a()"), QStringLiteral("b()")} << QStringList{QStringLiteral("<rect")};
        // The import and the file path must go, while the reference to an element of the same
        // document has to survive in the same sheet.
        QTest::newRow("style element")
            << svg(QString::fromUtf8("<style>@import url(evil.css); rect{fill:url(/etc/x.png)} c{fill:url(#g)}</style>"))
            << QStringList{QStringLiteral("evil.css"), QStringLiteral("/etc/x.png")} << QStringList{QStringLiteral("url(#g)")};
        QTest::newRow("style attribute")
            << svg(QString::fromUtf8("<rect style=\"fill:url('file:///etc/a.png');stroke:red\" width=\"1\" height=\"1\"/>"))
            << QStringList{QStringLiteral("file:")} << QStringList{QStringLiteral("stroke:red")};
        // A fragment at the end does not make an address local: the first one names another
        // document and goes, the bare #s stays.
        QTest::newRow("url attribute")
            << svg(QString::fromUtf8("<rect fill=\"url(http://example.invalid/p#x)\" stroke=\"url(#s)\" width=\"1\" height=\"1\"/>"))
            << QStringList{QStringLiteral("example.invalid")} << QStringList{QStringLiteral("url(#s)")};
        QTest::newRow("entities")
            << QString::fromUtf8("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>")
                   + svg(QStringLiteral("<text>&x;</text>"))
            << QStringList{QStringLiteral("passwd"), QStringLiteral("ENTITY")} << QStringList{QStringLiteral("<text")};
        // The image has no address of its own; the animation would give it one later, so the value
        // in its to attribute must go as well.
        QTest::newRow("animated reference")
            << svg(QString::fromUtf8("<image width=\"9\" height=\"9\"><set attributeName=\"xlink:href\" to=\"/etc/x.png\"/></image>"))
            << QStringList{QStringLiteral("/etc/x.png")} << QStringList{QStringLiteral("<image")};
        // Neither piece holds a complete url( by itself, but a parser joins the text and the
        // section into url(/etc/x.png). The cleaning therefore has to judge the joined text.
        QTest::newRow("style split by a section")
            << svg(QString::fromUtf8("<style>rect{fill:u<![CDATA[rl(/etc/x.png)]]>}</style>"))
            << QStringList{QStringLiteral("/etc/x.png")} << QStringList{QStringLiteral("<style")};
        // The same with comments: once they are left out, the pieces read @import and
        // url(/etc/y.png).
        QTest::newRow("style split by a comment")
            << svg(QString::fromUtf8("<style>@imp<!-- -->ort '/etc/a.css'; rect{fill:url<!-- -->(/etc/y.png)}</style>"))
            << QStringList{QStringLiteral("/etc/a.css"), QStringLiteral("/etc/y.png")} << QStringList{QStringLiteral("rect{")};
        // The text after a child element still belongs to the style sheet, so cleaning may not
        // stop at the first child.
        QTest::newRow("style after an element inside it")
            << svg(QString::fromUtf8("<style><x/>rect{fill:url(/etc/z.png)}</style>"))
            << QStringList{QStringLiteral("/etc/z.png")} << QStringList{QStringLiteral("<x")};
        QTest::newRow("stylesheet instruction")
            << QString::fromUtf8("<?xml-stylesheet href=\"/tmp/a.css\"?>") + svg(QString())
            << QStringList{QStringLiteral("a.css")} << QStringList{QStringLiteral("<svg")};
    }
    // Text that must be gone is searched for without regard to case, which also catches a changed
    // spelling. Text that must stay has to match exactly, which guards against a sanitizer that
    // passes by throwing everything away.
    void sanitize()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        const QString clean = SvgSanitizer::sanitize(markup);
        for (const QString &text : gone)
            QVERIFY2(!clean.contains(text, Qt::CaseInsensitive), qPrintable(clean));
        for (const QString &text : kept)
            QVERIFY2(clean.contains(text), qPrintable(clean));
    }

    // Markup is cut to its first 1,000,000 user-perceived characters, exactly.
    void cutsAtOneMillionCharacters_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::addColumn<qsizetype>("expectedUnits");
        QTest::newRow("ascii, one more") << QStringLiteral("a") << 1'000'001 << qsizetype(1'000'000);
        QTest::newRow("ascii, exactly") << QStringLiteral("a") << 1'000'000 << qsizetype(1'000'000);
        // Each unit is a letter and its accent, two UTF-16 units but one character to the reader.
        // A million of them make 2,000,000 units; a cut that counted units would stop halfway.
        QTest::newRow("combining marks") << QStringLiteral("e\u0301") << 1'000'002 << qsizetype(2'000'000);
        // One emoji is a surrogate pair, so here too the expected size is twice the number of
        // characters, and a pair must not be split.
        QTest::newRow("emoji") << QStringLiteral("\U0001F600") << 1'000'001 << qsizetype(2'000'000);
    }
    void cutsAtOneMillionCharacters()
    {
        QFETCH(QString, unit);
        QFETCH(int, count);
        QFETCH(qsizetype, expectedUnits);
        const QString source = unit.repeated(count);
        const QString cut = SVGPreview::cut(source);
        QCOMPARE(cut.size(), expectedUnits);
        // The size alone would not show which characters were kept; the result must be the
        // unchanged beginning of the source.
        QVERIFY(source.startsWith(cut));
    }

    // The same markup draws once; other markup draws again; a second view of the same markup
    // and size comes from the cache.
    void redrawsOnlyOnChange()
    {
        TempLibrary folder;
        ClipStore store(folder.path());
        PreviewService previews(store);
        const QString green = svg(QString::fromUtf8("<rect width=\"100\" height=\"100\" fill=\"#00ff00\"/>"));
        SVGPreview view(previews, green);
        view.resize(120, 90);
        QSignalSpy drawn(&view, &SVGPreview::drawn);
        view.show();
        QVERIFY(drawn.wait(10000));
        QCOMPARE(view.loads(), 1);
        // Setting equal markup must not start a load, and the counter is compared right after the
        // call to show that.
        view.setSource(green);
        QCOMPARE(view.loads(), 1);
        view.setSource(svg(QString::fromUtf8("<rect width=\"100\" height=\"100\" fill=\"#0000ff\"/>")));
        // The new drawing is there once the view holds a picture again (a late resize of the shown
        // window may start the same drawing anew, which counts as one more load).
        QTRY_VERIFY_WITH_TIMEOUT(!view.drawing().isNull(), 20000);
        QVERIFY(view.loads() >= 2);
        QVERIFY(near(view.drawing().pixelColor(view.drawing().width() / 2, view.drawing().height() / 2), Qt::blue));
        // One entry for the green drawing and one for the blue, both at the same size.
        QCOMPARE(previews.drawings().count(), 2);

        SVGPreview second(previews, green);
        second.resize(120, 90);
        QSignalSpy secondDrawn(&second, &SVGPreview::drawn);
        second.show();
        // No event loop runs between show() and this line, so the signal must have been sent
        // within show() itself. That is possible because the markup and the size match the first
        // view's green drawing, and the cache count below stays at 2.
        QCOMPARE(secondDrawn.count(), 1);
        QCOMPARE(previews.drawings().count(), 2);
    }

    // An attachment of 1,000,000 bytes of SVG is shown, one more is not; files that are not SVG
    // text are not either.
    void assetFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SVGAssetPreview::State>("expected");
        QTest::newRow("1,000,000 bytes") << svgOfSize(1'000'000) << SVGAssetPreview::State::shown;
        // Differs from the row above by one byte of padding and is just as valid a drawing, so its
        // size alone decides the outcome.
        QTest::newRow("one more") << svgOfSize(1'000'001) << SVGAssetPreview::State::unavailable;
        QTest::newRow("png") << MediaFixtures::png(10, 10, Qt::red) << SVGAssetPreview::State::unavailable;
        QTest::newRow("text") << QByteArray("hello") << SVGAssetPreview::State::unavailable;
        QTest::newRow("xml without svg") << QByteArray("<?xml version=\"1.0\"?><note>hi</note>")
                                         << SVGAssetPreview::State::unavailable;
        QTest::newRow("not utf-8") << QByteArray("<svg>\xff\xfe</svg>") << SVGAssetPreview::State::unavailable;
        // An empty drawing after an XML declaration still counts as SVG: the state is shown
        // although there is nothing to see.
        QTest::newRow("xml with svg") << QByteArray("<?xml version=\"1.0\"?>\n") + svg(QString()).toUtf8()
                                      << SVGAssetPreview::State::shown;
    }
    void assetFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SVGAssetPreview::State, expected);
        AssetRig rig;
        QCOMPARE(rig.show(bytes), expected);
    }

    // Moves one view from a file that cannot be shown to a good one, then switches back and forth
    // quickly. The bad file's result may arrive after the good path is set again and must not
    // replace the drawing.
    void assetPathChangeStartsOver()
    {
        AssetRig rig;
        const QString good = rig.previews.assetPath(writeAsset(rig.folder.path(), svgOfSize(2000), QStringLiteral("a.svg")));
        const QString bad = rig.previews.assetPath(writeAsset(rig.folder.path(), "plain", QStringLiteral("b.svg")));
        SVGAssetPreview view(rig.previews, bad);
        view.resize(100, 100);
        QSignalSpy changed(&view, &SVGAssetPreview::stateChanged);
        view.show();
        QTRY_COMPARE(view.state(), SVGAssetPreview::State::unavailable);
        // A new path loads again (a small file may already be shown when setPath returns).
        changed.clear();
        view.setPath(good);
        QVERIFY(!changed.isEmpty());
        // Reads the first signal, not the last, because the state may already have moved on from
        // loading by now.
        QCOMPARE(changed.first().first().value<SVGAssetPreview::State>(), SVGAssetPreview::State::loading);
        // The other path's late result never shows: a path set and set back starts again.
        view.setPath(bad);
        // Follows the bad path with no event loop in between, so work for that path can still be
        // under way when the good one is set.
        view.setPath(good);
        QTRY_COMPARE(view.state(), SVGAssetPreview::State::shown);
        QVERIFY(view.preview());
        // Waiting for the pool lets every worker finish, and the short wait after it runs the
        // event loop so that queued results are delivered. Without both, the last comparison could
        // come before a late result had its chance to do harm.
        rig.previews.pool().waitForDone();
        QTest::qWait(20);
        QCOMPARE(view.state(), SVGAssetPreview::State::shown);
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
ONDREL_TEST(TestSVGPreview)
#include "TestSVGPreview.moc"
