/*
 * Checks clip dragging from the press on a handle to the data a drop target reads. Clips made from
 * temporary library files go through the mime data builder, and the tests inspect the formats,
 * file URLs and identifiers that come out. Separate tests feed hand-made identifier data to the
 * drop side, choose which clips a drag carries, and measure the badge drawn for it. The handle
 * test sends synthetic mouse events straight to a widget and counts drags and clicks. Slots ending
 * in _data fill the rows for the slot of the same name, whose body then runs once per row with
 * fresh locals.
 */
#include "TestRegistry.h"

#include "clips/ClipBatchActions.h"
#include "clips/ClipDragSource.h"
#include "clips/ClipMimeData.h"
#include "clips/cards/ClipDragHandle.h"
#include "pasteboard/PasteboardTypes.h"
#include "util/Errors.h"
#include "util/Uuid.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtTest>

using namespace ondrel;

namespace {

namespace mime = PasteboardTypes;

// A library folder with attachment files under Assets/, and clips that refer to them.
struct DragLibrary {
    // Deleted together with the struct, so the library has to stay in scope for as long as the
    // attachment files are looked at.
    QTemporaryDir dir;

    // Writes the bytes to disk and returns the path relative to the library root, the form kept in
    // assetPaths. Using a name twice overwrites the earlier file. If the file cannot be opened the
    // path is still returned, and the failure shows up later when a test looks for the file.
    QString asset(const QString &name, const QByteArray &bytes)
    {
        const QString stored = QStringLiteral("Assets/drag/") + name;
        QDir(dir.path()).mkpath(QStringLiteral("Assets/drag"));
        QFile file(dir.filePath(stored));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return stored;
    }

    static Clip text(const QString &text)
    {
        return Clip::create(ClipKind::text, Clip::derivedTitle(text), text, QStringLiteral("Editor"),
                            QStringLiteral("org.example.Editor"));
    }

    // File names are the title followed by the index, so title F1 with count 2 gives
    // Assets/drag/F10.txt and Assets/drag/F11.txt. Clips that share a library need different
    // titles, or they end up pointing at the same files.
    Clip files(const QString &title, int count, ClipKind kind = ClipKind::file)
    {
        Clip clip = Clip::create(kind, title, QString(), QStringLiteral("Files"), QStringLiteral("org.example.Files"));
        for (int i = 0; i < count; ++i)
            clip.assetPaths.append(asset(title + QString::number(i) + QStringLiteral(".txt"), "file " + QByteArray::number(i)));
        return clip;
    }
};

// Keeps order and duplicates so that the caller can check both. Text that is not a JSON array
// gives an empty list, but every entry of an array must be a valid identifier because the parse
// result is dereferenced directly.
QList<QUuid> idsIn(const QByteArray &json)
{
    QList<QUuid> ids;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        ids.append(*parseUuid(v.toString()));
    return ids;
}

// Takes a position in widget coordinates and delivers the event synchronously, so counters can be
// read right after the call. A move is caused by no button, which is why the held ones are passed
// separately in buttons; a release passes none, since the left button is already up.
void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TestClipDrag : public QObject {
    Q_OBJECT

private slots:
    // What a drag offers other applications and the application's own views.
    void builder_data()
    {
        QTest::addColumn<QString>("recipe");
        // An empty text means that the plain text format must be absent, not merely empty.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("urls");
        QTest::addColumn<int>("ids");
        QTest::addColumn<int>("items");

        // Recipes: "t:<text>" a text clip, "f:<n>" a file clip with n attachments, "r:" a text
        // clip holding rich text; "=" repeats the clip before it.
        QTest::newRow("one text") << "t:one" << "one" << 0 << 1 << 1;
        QTest::newRow("two texts joined by a blank line") << "t:one t:two" << "one\n\ntwo" << 0 << 2 << 2;
        // The builder receives three clips here, the first two with the same identifier, and must
        // merge them in the text as well as in the identifier list.
        QTest::newRow("a repeated clip counts once") << "t:one = t:two" << "one\n\ntwo" << 0 << 2 << 2;
        QTest::newRow("three files give three URLs and no text") << "f:3" << "" << 3 << 1 << 3;
        // A text clip counts as one item and each attachment as one, so two clips give 1 + 2 = 3
        // items.
        QTest::newRow("text and files") << "t:note f:2" << "note" << 2 << 2 << 3;
    }
    void builder()
    {
        QFETCH(QString, recipe);
        QFETCH(QString, text);
        QFETCH(int, urls);
        QFETCH(int, ids);
        QFETCH(int, items);

        DragLibrary lib;
        QList<Clip> clips;
        // Steps are separated by single spaces, so the text of a clip in a recipe cannot contain
        // one. A file clip takes its position as title: in "t:note f:2" it is F1, which keeps
        // attachment names apart within a recipe.
        for (const QString &step : recipe.split(u' ')) {
            if (step == QLatin1String("="))
                clips.append(clips.last());
            else if (step.startsWith(QLatin1String("t:")))
                clips.append(DragLibrary::text(step.mid(2)));
            else
                clips.append(lib.files(QStringLiteral("F%1").arg(clips.size()), step.mid(2).toInt()));
        }
        // The last clip is the primary one, so in rows with several clips the single identifier
        // differs from the first in the list and the two cannot be mixed up unnoticed.
        const QUuid primary = clips.last().id;
        const auto data = ClipMimeData::build(clips, primary, lib.dir.path());

        QCOMPARE(data->hasFormat(mime::plainText), !text.isEmpty());
        QCOMPARE(QString::fromUtf8(data->data(mime::plainText)), text);
        QCOMPARE(data->urls().size(), urls);
        for (const QUrl &url : data->urls()) {
            // Real files inside the library's attachment folder, never the stored paths.
            QVERIFY(url.isLocalFile());
            QVERIFY(QFileInfo(url.toLocalFile()).isFile());
            // The folder is resolved to its canonical path because a temporary directory may be
            // reached through a symbolic link, and the prefix would then not match the resolved
            // file path.
            QVERIFY(url.toLocalFile().startsWith(QFileInfo(lib.dir.filePath(QStringLiteral("Assets"))).canonicalFilePath()));
        }
        const QList<QUuid> listed = idsIn(data->data(mime::clipIDs));
        QCOMPARE(listed.size(), ids);
        // A set of the same size as the list proves that no identifier occurs twice.
        QCOMPARE(QSet<QUuid>(listed.cbegin(), listed.cend()).size(), ids);
        QCOMPARE(listed.first(), clips.first().id);
        QCOMPARE(data->data(mime::clipID), uuidText(primary).toUtf8());
        QCOMPARE(data->itemCount(), items);
        // None of these clips holds rich text.
        QVERIFY(!data->hasFormat(mime::rtf));
        // hasFormat and formats are separate virtual functions of QMimeData, so a subclass that
        // makes data on request can get one right and the other wrong.
        QVERIFY(!data->formats().contains(mime::rtf));
    }

    // Drags that cannot be built: nothing is offered.
    void builderFailures_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<int>("code");
        const int missing = int(FileError::Code::validationMissingMandatoryProperty);
        QTest::newRow("the primary clip is not dragged") << "primary" << missing;
        QTest::newRow("no clips") << "none" << missing;
        QTest::newRow("2001 clips") << "2001" << missing;
        // Any failure of the file checks (-1: the system's own error is as good).
        QTest::newRow("an attachment is missing") << "gone" << -1;
        // The path starts with Assets/ but leads out of that folder, so a check of the prefix
        // alone would let it through. No such file is created, and the expected code still has to
        // be the one for an invalid name.
        QTest::newRow("an attachment outside the library") << "outside" << int(FileError::Code::fileReadInvalidFileName);
    }
    void builderFailures()
    {
        QFETCH(QString, case_);
        QFETCH(int, code);
        DragLibrary lib;
        QList<Clip> clips;
        QUuid primary;
        if (case_ == QLatin1String("primary")) {
            clips = {DragLibrary::text(QStringLiteral("a"))};
            // A newly made clip that never enters the list, so its identifier matches none of the
            // dragged ones.
            primary = DragLibrary::text(QStringLiteral("b")).id;
        } else if (case_ == QLatin1String("none")) {
            primary = DragLibrary::text(QStringLiteral("a")).id;
        } else if (case_ == QLatin1String("2001")) {
            for (int i = 0; i < 2001; ++i)
                clips.append(DragLibrary::text(QString::number(i)));
            primary = clips.first().id;
        } else {
            // Both failing cases start from two good attachments, which shows that a single bad
            // path makes the whole drag fail instead of being left out.
            Clip clip = lib.files(QStringLiteral("F"), 2);
            if (case_ == QLatin1String("gone"))
                QFile::remove(lib.dir.filePath(clip.assetPaths.last()));
            else
                clip.assetPaths.append(QStringLiteral("Assets/../library.json"));
            clips = {clip};
            primary = clip.id;
        }
        // A FileError is compared by its code, while any other Error passes only in rows with code
        // -1. QFAIL leaves the function, so a build that succeeds fails the row at once.
        try {
            ClipMimeData::build(clips, primary, lib.dir.path());
            QFAIL("the drag was built");
        } catch (const FileError &error) {
            if (code >= 0)
                QCOMPARE(int(error.code()), code);
        } catch (const Error &error) {
            if (code >= 0)
                QFAIL(qPrintable(error.description()));
        }
    }

    // Rich text is offered only when a clip has some and no files come along, and is made when
    // asked for.
    void richTextOnRequest()
    {
        DragLibrary lib;
        Clip rich = DragLibrary::text(QStringLiteral("bold"));
        rich.richText = QByteArray("{\\rtf1\\ansi {\\b bold}}");
        auto one = ClipMimeData::build({rich}, rich.id, lib.dir.path());
        QVERIFY(one->formats().contains(mime::rtf));
        // With a single clip the stored rich text comes back byte for byte.
        QCOMPARE(one->data(mime::rtf), *rich.richText);

        const Clip plain = DragLibrary::text(QStringLiteral("plain"));
        // A clip without rich text joins one that has it, so the result must be one RTF document
        // that also contains the plain clip's words.
        auto two = ClipMimeData::build({rich, plain}, plain.id, lib.dir.path());
        QVERIFY(two->hasFormat(mime::rtf));
        const QByteArray rtf = two->data(mime::rtf);
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QVERIFY(rtf.contains("plain"));

        // The rich clip is the primary one here, and a single attachment on the other clip is
        // still enough to withhold the format.
        auto withFiles = ClipMimeData::build({rich, lib.files(QStringLiteral("F"), 1)}, rich.id, lib.dir.path());
        QVERIFY(!withFiles->hasFormat(mime::rtf));
    }

    // One clip with one small file also offers the file itself under its own type.
    void singleFileOffersItsBytes()
    {
        DragLibrary lib;
        Clip image = Clip::create(ClipKind::image, QStringLiteral("Picture"), QString(), QStringLiteral("Files"),
                                  QStringLiteral("org.example.Files"));
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                                                   "0000000d4944415478da63f8cfc0f01f0005000201a0b6a5dd0000000049454e44ae426082");
        image.assetPaths = {lib.asset(QStringLiteral("picture.png"), png)};
        auto data = ClipMimeData::build({image}, image.id, lib.dir.path());
        // fileType names the format under which the file's own bytes are offered; the URL stays
        // available beside it.
        QCOMPARE(data->fileType(), QStringLiteral("image/png"));
        QCOMPARE(data->data(QStringLiteral("image/png")), png);
        QCOMPARE(data->urls().size(), 1);

        // Two clips: only the files.
        const Clip note = DragLibrary::text(QStringLiteral("note"));
        // There is still just one attachment, so it is the second clip that takes the direct file
        // format away.
        auto two = ClipMimeData::build({image, note}, note.id, lib.dir.path());
        QVERIFY(two->fileType().isEmpty());
        QVERIFY(!two->hasFormat(QStringLiteral("image/png")));
    }

    // Reading dropped identifiers: which type is read, and what is silently dropped.
    void loadIDs_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("single");
        // False only when neither clip type is present. A clip type with unusable content still
        // counts as taken and gives an empty list.
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("count");

        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        // The repeated identifier tells the outcomes apart: the list without duplicates gives 2,
        // with them 3, and the single identifier 1.
        const QByteArray pair = mime::clipIDsData({a, b, a});
        QTest::newRow("the list is read before the single one") << pair << mime::clipIDData(a) << true << 2;
        QTest::newRow("the single one alone") << QByteArray() << mime::clipIDData(b) << true << 1;
        QTest::newRow("lower-case identifier") << QByteArray() << mime::clipIDData(b).toLower() << true << 1;
        QTest::newRow("single text that is no identifier") << QByteArray() << QByteArray("hello") << true << 0;
        QTest::newRow("malformed list") << QByteArray("[\"x\"") << QByteArray() << true << 0;
        QTest::newRow("a list of other things") << QByteArray("[1,2]") << QByteArray() << true << 0;
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray() << true << 0;
        // Padded with spaces to exactly 100,000 bytes: still valid JSON, but too long to read.
        QByteArray padded = pair;
        padded.append(QByteArray(100'000 - pair.size(), ' '));
        QTest::newRow("a list of 100,000 bytes") << padded << QByteArray() << true << 0;
        // One byte shorter than the row before, with the same three entries, so the length alone
        // decides between 0 and 2 identifiers.
        QByteArray under = pair;
        under.append(QByteArray(99'999 - pair.size(), ' '));
        QTest::newRow("a list of 99,999 bytes") << under << QByteArray() << true << 2;
        QTest::newRow("no clip types") << QByteArray() << QByteArray() << false << 0;
    }
    void loadIDs()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, single);
        QFETCH(bool, taken);
        QFETCH(int, count);
        QMimeData data;
        // Ordinary text is present in every row, so the row without clip types shows that it is
        // not mistaken for a clip.
        data.setText(QStringLiteral("other content"));
        // Tests for null rather than empty: a default QByteArray means the type is left out, while
        // an empty value would still be set.
        if (!list.isNull())
            data.setData(mime::clipIDs, list);
        if (!single.isNull())
            data.setData(mime::clipID, single);
        const auto ids = ClipBatchActions::loadIDs(data);
        QCOMPARE(ids.has_value(), taken);
        if (ids)
            QCOMPARE(ids->size(), count);
    }

    // A drag from a clip that belongs to the selection carries the selection; else the clip.
    void draggedClips()
    {
        const Clip a = DragLibrary::text(QStringLiteral("a"));
        const Clip b = DragLibrary::text(QStringLiteral("b"));
        const Clip c = DragLibrary::text(QStringLiteral("c"));
        QList<QUuid> ids;
        // The selection is carried in its own order, so c comes before b although the drag began
        // on b.
        for (const Clip &clip : ClipBatchActions::dragged(b, {c, b}))
            ids.append(clip.id);
        QCOMPARE(ids, (QList<QUuid>{c.id, b.id}));
        const QList<Clip> alone = ClipBatchActions::dragged(a, {c, b});
        QCOMPARE(alone.size(), 1);
        QCOMPARE(alone.first().id, a.id);
    }

    void badge_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one clip shows its title")
            << QStringList{QStringLiteral("Meeting notes")} << 1 << "Meeting notes" << QSize(170, 42);
        // The cut counts characters and does not trim, so the expected label ends with the space
        // after "and".
        QTest::newRow("a long title is cut at 25 characters")
            << QStringList{QStringLiteral("A title that goes on and on and on")} << 1 << "A title that goes on and " << QSize(170, 42);
        QTest::newRow("an empty title leaves the badge blank") << QStringList{QString()} << 1 << "" << QSize(170, 42);
        // Each step adds 3 pixels in both directions: 170 + 5 × 3 = 185 and 42 + 5 × 3 = 57. Seven
        // items give five steps, not six, so the stack stops growing with the item count.
        QTest::newRow("three clips, seven items, stacked five steps")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << 7 << "3 clips · 7 items"
            << QSize(185, 57);
        // The second item adds a single step: 170 + 3 = 173 and 42 + 3 = 45.
        QTest::newRow("two clips, two items, one step")
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2 << "2 clips · 2 items" << QSize(173, 45);
    }
    void badge()
    {
        QFETCH(QStringList, titles);
        QFETCH(int, items);
        QFETCH(QString, label);
        QFETCH(QSize, size);
        QList<Clip> clips;
        for (const QString &title : titles) {
            Clip clip = DragLibrary::text(QStringLiteral("x"));
            // Set after creation because the helper derives a title from the text, which would
            // replace the empty one that a row needs.
            clip.title = title;
            clips.append(clip);
        }
        QCOMPARE(ClipDragSource::badgeLabel(clips, items), label);
        // Drawn at a device pixel ratio of 2, so a badge of 170 by 42 must hold 340 by 84 real
        // pixels while its logical size stays the same.
        const QPixmap pixmap = ClipDragSource::badge(label, items, QPalette(), 2.0);
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), size);
        QCOMPARE(pixmap.size(), size * 2);
    }

    // A press on the handle that moves less than 4 pixels is a click; 4 pixels or more start one
    // drag, however far the press goes on, and the release is no click.
    void handlePressAndMove_data()
    {
        // Offsets from the point of the press, not from the move before.
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<int>("drags");
        QTest::addColumn<int>("clicks");
        QTest::newRow("no movement") << QList<QPoint>{} << 0 << 1;
        QTest::newRow("3 pixels") << QList<QPoint>{{3, 0}} << 0 << 1;
        // Fixes the measure as straight-line distance: adding the axes would give 2 + 2 = 4 and
        // start a drag.
        QTest::newRow("2 by 2 pixels (2.8)") << QList<QPoint>{{2, 2}} << 0 << 1;
        QTest::newRow("4 pixels") << QList<QPoint>{{0, 4}} << 1 << 0;
        // The counterpart of the 2 by 2 row: neither axis reaches 4 alone, yet the distance does.
        QTest::newRow("3 by 3 pixels (4.2)") << QList<QPoint>{{3, 3}} << 1 << 0;
        // The drag starts at 5 pixels; the moves to 9 and 20 must not start another, even though
        // the last one lies outside the 16 pixel wide handle.
        QTest::newRow("on and on") << QList<QPoint>{{1, 0}, {5, 0}, {9, 0}, {20, 3}} << 1 << 0;
    }
    void handlePressAndMove()
    {
        QFETCH(QList<QPoint>, moves);
        QFETCH(int, drags);
        QFETCH(int, clicks);
        ClipDragHandle handle(QSize(16, 18), 10);
        const QUuid id = QUuid::createUuid();
        handle.setClip(id);
        int dragged = 0;
        QList<Qt::KeyboardModifiers> clicked;
        // A failed QCOMPARE returns from the lambda only, so the drag then goes uncounted and the
        // test itself runs on.
        handle.setRequest([&](QWidget *from, const QUuid &which) {
            QCOMPARE(from, &handle);
            QCOMPARE(which, id);
            ++dragged;
        });
        handle.setClick([&](Qt::KeyboardModifiers modifiers) { clicked.append(modifiers); });
        const QPoint start(8, 9);
        sendMouse(&handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (const QPoint &move : moves)
            sendMouse(&handle, QEvent::MouseMove, start + move, Qt::LeftButton);
        // For an empty list value(-1) gives a default point of (0, 0), so the release happens
        // where the press was. Shift is held only now, which shows that the click reports the
        // modifiers of the release and not those of the press.
        sendMouse(&handle, QEvent::MouseButtonRelease, start + moves.value(moves.size() - 1), Qt::NoButton,
                  Qt::ShiftModifier);
        QCOMPARE(dragged, drags);
        QCOMPARE(clicked.size(), clicks);
        if (clicks)
            QCOMPARE(clicked.first(), Qt::KeyboardModifiers(Qt::ShiftModifier));

        // The next press starts afresh.
        sendMouse(&handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Exactly 4 pixels from the new press. The count must rise by one both after a click and
        // after a drag, so nothing remembered from the first press may block it.
        sendMouse(&handle, QEvent::MouseMove, start + QPoint(4, 0), Qt::LeftButton);
        QCOMPARE(dragged, drags + 1);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc file has to be included below, after the
// full definition.
ONDREL_TEST(TestClipDrag)
#include "TestClipDrag.moc"
