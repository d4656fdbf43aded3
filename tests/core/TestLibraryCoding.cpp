/*
 * Checks the JSON form of a library snapshot in both directions: encoding must give exact bytes,
 * decoding must restore the same values, and malformed documents must be refused. Two builders
 * feed the tests. richLibrary gives a small fixed snapshot that is held against a stored fixture,
 * and generatedLibrary appends a chosen number of clips to it for the threading, failure and
 * buffer handover cases. There a one-thread encoding is the reference that other thread and chunk
 * settings must match. The decoding tests start from handwritten documents or a sparse fixture, so
 * defaults, migrations and clamped values show as differences between text and result.
 */
#include "TempLibrary.h"
#include "TestRegistry.h"

#include "model/LibraryCoding.h"
#include "util/Clock.h"
#include "util/Errors.h"

#include <QRandomGenerator>
#include <QtTest>

#include <limits>
#include <stdexcept>

using namespace ondrel;

namespace {

// JSON written with single quotes for readability in the tables.
QByteArray J(const char *text) { return QByteArray(text).replace('\'', '"'); }

// Text that is no UUID gives a null QUuid instead of an error, so a typing mistake in a literal
// shows up only in a later comparison.
QUuid U(const char *text) { return QUuid::fromString(QLatin1StringView(text)); }

// Upper case matters here: writtenForm expects this exact spelling in the output. Comparisons
// between QUuid values ignore case.
const char *kClipA = "0E3F1C2A-1111-4A4B-9C9D-00000000000A";
const char *kClipB = "0E3F1C2A-2222-4A4B-9C9D-00000000000B";
const char *kClipC = "0E3F1C2A-3333-4A4B-9C9D-00000000000C";
const char *kCollection = "6A1B7C2D-4444-4E5F-8A9B-0C1D2E3F4A5B";

// A library with every field set somewhere, optional fields both present and absent,
// a combined clip, collections with columns, rules, shortcuts and tombstones.
LibrarySnapshot richLibrary()
{
    LibrarySnapshot s;
    Clip a;
    a.id = U(kClipA);
    a.kind = ClipKind::text;
    a.title = QStringLiteral("Grüße 👋🏽 \"quoted\"");
    a.text = QStringLiteral("Grüße 👋🏽 \"quoted\"\r\nline two\twith tab / slash");
    a.source = QStringLiteral("Text Editor");
    a.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
    // Dates count seconds from the start of 2001, so 0 is that moment and -978307200, used for
    // lastUsedAt below, is the start of 1970. The fractions check that parts of a second survive
    // writing and reading.
    a.createdAt = Date(0);
    a.modifiedAt = Date(786567890.123456);
    a.lastUsedAt = Date(-978307200);
    a.favorite = true;
    a.pinned = true;
    a.customShortcut = Shortcut(QStringLiteral("Clip 0E3F1C2A-1111-4A4B-9C9D-00000000000A"), 18, 0x1100, true);
    a.useCount = 7;
    a.manualOrder = -1750000000.25;
    a.collectionID = U(kCollection);
    a.column = QStringLiteral("In progress");
    a.fingerprint = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    a.richText = QByteArray("{\\rtf1\\ansi Gr\\'fc\\'dfe}");
    a.ocr = QStringLiteral("recognised");
    a.trigger = QStringLiteral(";greet");
    a.reminder = Date(800000000.5);
    a.remindOnReturn = true;
    a.isDemo = true;

    Clip b;
    b.id = U(kClipB);
    b.kind = ClipKind::image;
    b.title = QStringLiteral("Screenshot");
    b.source = QStringLiteral("Screenshot");
    b.sourceBundleID = QStringLiteral("local.ondrel.screenshot");
    b.createdAt = Date(700000000);
    b.modifiedAt = b.createdAt;
    b.lastUsedAt = b.createdAt;
    // This is the negated Unix time of createdAt: 700000000 + 978307200 = 1678307200. The decoder
    // derives the same kind of value when the key is missing, as sparseVersionOneWithMigrations
    // shows.
    b.manualOrder = -1678307200;
    b.assetPaths = {QStringLiteral("Assets/7D9E4C1B-5555-4F6A-9B8C-7D6E5F4A3B2C/Screenshot 2026.png")};

    Clip c;
    c.id = U(kClipC);
    c.kind = ClipKind::combined;
    c.title = QStringLiteral("Combined");
    c.text = QStringLiteral("one\n\ntwo");
    c.source = QStringLiteral("Ondrel");
    c.sourceBundleID = QStringLiteral("local.ondrel.app");
    // These numbers stretch the number format: a tiny fraction, a value beyond the 64-bit integer
    // range, a negative half and a number near the small end of double. Each must print as in the
    // fixture and read back to the same double.
    c.createdAt = Date(1e-7);
    c.modifiedAt = Date(1e20);
    c.lastUsedAt = Date(-0.5);
    c.manualOrder = 1e-300;
    // One part has text and no assets, the other an asset and empty text, so both empty forms pass
    // through the round trip.
    c.parts = QList<CombinedPart>{CombinedPart(QStringLiteral("one"), {}),
                                  CombinedPart(QString(), {QStringLiteral("Assets/7D9E4C1B-5555-4F6A-9B8C-7D6E5F4A3B2C/Screenshot 2026.png")})};
    s.clips = {a, b, c};

    ClipCollection work;
    work.id = U(kCollection);
    work.name = QStringLiteral("Work ✨");
    work.color = QStringLiteral("#00ff00");
    work.modifiedAt = Date(750000000.75);
    work.columns = {QStringLiteral("Saved"), QStringLiteral("In progress"), QStringLiteral("Done")};
    ClipCollection legacy;
    legacy.id = U("6A1B7C2D-9999-4E5F-8A9B-0C1D2E3F4A5B");
    legacy.name = QStringLiteral("Old");
    // The 1970 date is set outright here. A collection with no date at all would be read back with
    // this value, and the comparison with the original snapshot would fail.
    legacy.modifiedAt = ClipCollection::legacyModifiedAt;
    legacy.columns = {QStringLiteral("Saved")};
    s.collections = {work, legacy};

    SmartRule full;
    full.id = U("5B2C3D4E-6666-4F5A-8B9C-0D1E2F3A4B5C");
    full.contains = QStringLiteral("invoice");
    full.source = QStringLiteral("mail");
    full.kind = ClipKind::link;
    full.collectionID = U(kCollection);
    full.favorite = true;
    // Apart from its id and the enabled flag this rule keeps its defaults, so the optional kind
    // and collection appear in one rule and not in the other.
    SmartRule bare;
    bare.id = U("5B2C3D4E-7777-4F5A-8B9C-0D1E2F3A4B5C");
    bare.enabled = false;
    s.rules = {full, bare};

    Preferences &p = s.preferences;
    p.watchScreenshots = true;
    p.screenshotBookmark = QByteArray("/home/user/Pictures/Screenshots");
    p.screenshotFolderName = QStringLiteral("Screenshots");
    p.captureApproved = true;
    p.onboardingCompleted = true;
    p.allowedCaptureKinds = {ClipKind::text, ClipKind::image};
    p.captureMode = CaptureMode::manual;
    p.shelfEdge = ShelfEdge::left;
    p.shelfHoverDelay = 0.5;
    // A fresh library has this set to true, as writtenForm checks. Clearing it makes the round
    // trip prove that an unset value comes back unset and not as the default.
    p.shelfOnHover.reset();
    p.shelfWidth = 812.5;
    p.limit = 2000;
    p.limitEnabled = true;
    p.retentionDays = 30;
    // The identity must have a form that reading accepts. The sparse fixture's upper-case one is
    // dropped on reading, which here would break the comparison of preferences.
    p.cloudAccountIdentity = QString(64, u'a');
    p.shortcuts = {Shortcut(QStringLiteral("Quick Paste"), 9, 0x1100, true),
                   Shortcut(QStringLiteral("Shelf"), 1, 0x1100, false), Shortcut::saveClipboard(),
                   Shortcut::multiClip()};

    // With one entry in each map, the order in which a map is walked cannot affect the golden
    // bytes.
    s.tombstones.insert(U("1C2D3E4F-8888-4A5B-8C9D-0E1F2A3B4C5D"), Date(760000000.5));
    s.collectionTombstones = TombstoneMap();
    s.collectionTombstones->insert(U("1C2D3E4F-AAAA-4A5B-8C9D-0E1F2A3B4C5D"), Date(0));
    return s;
}

// A library large enough to be encoded in chunks on several threads, with texts that need every
// kind of escape, optional fields present and absent, and the rich library's records around it.
// The clip at notFinite (when given) has a number that cannot be written.
LibrarySnapshot generatedLibrary(int clipCount, int notFinite = -1)
{
    // The three rich clips come first, so the clip made in round i stands at index i + 3 and the
    // result holds clipCount + 3 clips.
    LibrarySnapshot s = richLibrary();
    // The fixed seed gives the same word choices on each run, so a failing text can be produced
    // again.
    QRandomGenerator rng(99);
    // QChar(0xD800) is half of a surrogate pair and has no UTF-8 form of its own. The tests on
    // this library therefore hold encodings against encodings and decoded clips against decoded
    // clips, never decoded clips against these originals.
    const QString words[] = {QStringLiteral("plain"), QStringLiteral("a/b"), QStringLiteral("\"q\""),
                             QStringLiteral("tab\there"), QStringLiteral("Grüße"), QStringLiteral("日本語"),
                             QStringLiteral("👋🏽"), QString(QChar(0xD800)), QStringLiteral("back\\slash")};
    for (int i = 0; i < clipCount; ++i) {
        QString text;
        // The count runs from 0 to 39, so some clips may have empty text.
        const int count = int(rng.bounded(40));
        // A space follows each word, or a newline after the 11th, 22nd and 33rd. The lone
        // surrogate is thus never followed directly by another word that could complete it.
        for (int w = 0; w < count; ++w)
            text += words[rng.bounded(9)] + (w % 11 == 10 ? u'\n' : u' ');
        Clip c = Clip::create(i % 5 == 0 ? ClipKind::link : ClipKind::text, QString(), text,
                              QStringLiteral("App %1").arg(i % 7), QStringLiteral("org.example.app"));
        // The step of 13.125 is exact in binary, so the dates carry short fractions: clip 2 gets
        // 700000026.25.
        c.createdAt = Date(7.0e8 + i * 13.125);
        c.modifiedAt = c.createdAt;
        c.lastUsedAt = Date(7.1e8 + i);
        // notFinite is compared with the loop counter, not with the index in the snapshot. Its
        // default of -1 matches no round, which leaves each number finite.
        c.manualOrder = i == notFinite ? std::numeric_limits<double>::quiet_NaN() : -c.createdAt.toUnix();
        c.useCount = i % 13;
        // left(50) counts bytes and may cut a character in half. That does no harm, because
        // richText is raw bytes and need not be valid UTF-8.
        if (i % 9 == 0)
            c.richText = QByteArray("{\\rtf1 ") + text.toUtf8().left(50) + "}";
        if (i % 4 == 0)
            c.collectionID = U(kCollection);
        if (i % 6 == 0)
            c.assetPaths = {QStringLiteral("Assets/%1/Picture.png").arg(i)};
        s.clips.append(c);
    }
    return s;
}

// Joins the pieces in the order the sink receives them. The append takes no lock, so it relies on
// the encoder calling the sink for one piece at a time, even with several threads. The callers
// fill how with a thread count and the clips per chunk.
QByteArray encodeStreamed(const LibrarySnapshot &s, coding::LibraryEncoding how)
{
    QByteArray out;
    coding::encodeLibrary(s, [&](const char *data, qsizetype n) { out.append(data, n); }, how);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row.
class TestLibraryCoding : public QObject {
    Q_OBJECT
private slots:
    void goldenFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("rich");
        QTest::newRow("empty library") << QStringLiteral("library-empty.json") << false;
        QTest::newRow("rich library") << QStringLiteral("library-rich.json") << true;
    }

    void goldenFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, rich);
        const LibrarySnapshot s = rich ? richLibrary() : LibrarySnapshot();
        // Trimming drops a newline at the end of the fixture, since the comparison is byte for
        // byte and the encoder writes none. A change in key order, escaping or number format fails
        // here.
        const QByteArray golden = test::readFixture(fixture).trimmed();
        QCOMPARE(coding::encodeLibrary(s), golden);
        // Read, write, read again: stable.
        const LibrarySnapshot back = coding::decodeLibrary(golden);
        // Encoding the decoded snapshot again also covers the rules, which are not among the field
        // comparisons below.
        QCOMPARE(coding::encodeLibrary(back), golden);
        QCOMPARE(back.clips, s.clips);
        QCOMPARE(back.collections, s.collections);
        QCOMPARE(back.preferences, s.preferences);
        QCOMPARE(back.tombstones, s.tombstones);
        QCOMPARE(back.collectionTombstones, s.collectionTombstones);
    }

    void writtenForm()
    {
        const QByteArray empty = coding::encodeLibrary(LibrarySnapshot());
        QVERIFY(empty.startsWith(J("{'version':2,'clips':[],'collections':[],'rules':[],'preferences':{'watchScreenshots':false,")));
        QVERIFY(empty.endsWith(J(",'tombstones':[],'collectionTombstones':[]}")));
        // An unset optional value leaves its key out altogether; it is not written as null.
        QVERIFY(!empty.contains("screenshotBookmark"));
        QVERIFY(!empty.contains("cloudAccountIdentity"));
        QVERIFY(empty.contains(J("'shelfOnHover':true")));
        QVERIFY(empty.contains(J("'allowedCaptureKinds':['text','link','image','code','color','file','svg','video','combined']")));

        LibrarySnapshot s;
        // A default snapshot holds an empty map here, written as [] above. Clearing the optional
        // removes the key, so the document ends right after the tombstones.
        s.collectionTombstones.reset();
        s.tombstones.insert(U(kClipA), Date(12.5));
        const QByteArray one = coding::encodeLibrary(s);
        // Tombstones form one flat array in which an id is followed by its date. The date stays a
        // plain number, 12.5 in this case.
        QVERIFY(one.endsWith(J(",'tombstones':['0E3F1C2A-1111-4A4B-9C9D-00000000000A',12.5]}")));

        Clip bare = Clip::create(ClipKind::text, QStringLiteral("t"), QString(), QString(), QString());
        const QByteArray clip = coding::encodeClip(bare);
        for (const char *absent : {"customShortcut", "collectionID", "fingerprint", "richText", "parts", "reminder"})
            QVERIFY2(!clip.contains(absent), absent);
        // Empty strings and lists are still written, unlike the unset optionals checked just
        // above.
        QVERIFY(clip.contains(J("'assetPaths':[],'ocr':'','trigger':''")));

        // A collection without a date is written without the key and reads back with 1970.
        LibrarySnapshot withLegacy;
        ClipCollection old = ClipCollection::create(QStringLiteral("Old"));
        old.modifiedAt.reset();
        withLegacy.collections = {old};
        const QByteArray legacyForm = coding::encodeLibrary(withLegacy);
        // The snapshot has no clips, so the collection is the one record that could have brought
        // this key into the document.
        QVERIFY(!legacyForm.contains("modifiedAt"));
        const LibrarySnapshot legacyBack = coding::decodeLibrary(legacyForm);
        QCOMPARE(legacyBack.collections.at(0).modifiedAt, std::optional<Date>(ClipCollection::legacyModifiedAt));
        // Reading has filled in the date, so the second encoding contains the key that the first
        // one lacked.
        QVERIFY(coding::encodeLibrary(legacyBack).contains(J("'modifiedAt':-978307200")));
    }

    void streamedEqualsWhole()
    {
        LibrarySnapshot s = richLibrary();
        // Past one streaming piece (about a megabyte), with non-ASCII text across piece ends.
        const QString big = QStringLiteral("ünïcödé / text 👋🏽 ").repeated(4000);
        // One repetition of the phrase takes 28 bytes in UTF-8, so each text has at least 112,000
        // bytes and the forty clips about 4.5 million. That is enough for several pieces of about
        // a megabyte.
        for (int i = 0; i < 40; ++i) {
            Clip c = Clip::create(ClipKind::text, QString(), big + QString::number(i), QStringLiteral("A"), QStringLiteral("a"));
            s.clips.append(c);
        }
        QByteArray streamed;
        int pieces = 0;
        coding::encodeLibrary(s, [&](const char *data, qsizetype n) {
            streamed.append(data, n);
            ++pieces;
        });
        // Without this check the comparison could pass on a single piece and say nothing about the
        // joins between pieces.
        QVERIFY(pieces > 1);
        QCOMPARE(streamed, coding::encodeLibrary(s));
    }

    // Chunks encoded on several threads come out in order, byte for byte as one thread writes them.
    void parallelEqualsSerial_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("clipsPerChunk");
        // Zero threads leaves the number to the encoder.
        QTest::newRow("automatic") << 0 << 2000;
        QTest::newRow("2 threads, large chunks") << 2 << 1500;
        // The library has 7003 + 3 = 7006 clips, so chunks of 7 make 1001 of them, far more than
        // there are threads. Chunks that finish out of turn must still be delivered in order.
        QTest::newRow("4 threads, small chunks") << 4 << 7;
        QTest::newRow("3 threads, one clip per chunk") << 3 << 1;
        QTest::newRow("last chunk of one clip") << 4 << 7002;
        // A chunk size above the number of clips leaves one chunk for four permitted threads.
        QTest::newRow("a single chunk") << 4 << 100000;
    }

    void parallelEqualsSerial()
    {
        QFETCH(int, threads);
        QFETCH(int, clipsPerChunk);
        // Being static, the library and its reference encoding are built in the first row and
        // reused by the later ones, so the rows are measured against the same bytes.
        static const LibrarySnapshot s = generatedLibrary(7003);
        static const QByteArray serial = encodeStreamed(s, {1, 2000});
        QCOMPARE(encodeStreamed(s, {threads, clipsPerChunk}), serial);
        // The form that returns the whole document, with its default settings, has to agree with
        // the streamed one as well.
        QCOMPARE(coding::encodeLibrary(s), serial);
        QCOMPARE(coding::decodeLibrary(serial).clips.size(), s.clips.size());
    }

    // A failure in any chunk, or in the sink, comes out of the encoding; the threads stop.
    void parallelFailuresComeOut_data()
    {
        // Each row sets one of the two columns; -1 in the other switches that kind of failure off.
        QTest::addColumn<int>("badClip");
        QTest::addColumn<int>("failingPiece");
        QTest::newRow("first clip not finite") << 0 << -1;
        QTest::newRow("middle clip not finite") << 2500 << -1;
        // 5999 is the last generated clip. It stands at index 6002 of 6003 clips, so the failure
        // comes in the final chunk, when earlier chunks may already have gone to the sink.
        QTest::newRow("last clip not finite") << 5999 << -1;
        QTest::newRow("sink fails at once") << -1 << 0;
        QTest::newRow("sink fails later") << -1 << 2;
    }

    void parallelFailuresComeOut()
    {
        QFETCH(int, badClip);
        QFETCH(int, failingPiece);
        const LibrarySnapshot s = generatedLibrary(6000, badClip);
        int pieces = 0;
        // The counter is compared before it is raised. With failingPiece 2 the first two calls
        // pass and the third throws, leaving pieces at 3. With -1 the sink never throws.
        const auto sink = [&](const char *, qsizetype) {
            if (pieces++ == failingPiece)
                throw std::runtime_error("disk full");
        };
        if (badClip >= 0) {
            // Four threads with 100 clips per chunk. The error has to reach the caller with its
            // type intact, although a worker thread may have raised it.
            QVERIFY_THROWS_EXCEPTION(EncodingError, coding::encodeLibrary(s, sink, {4, 100}));
            QVERIFY_THROWS_EXCEPTION(EncodingError, coding::encodeLibrary(s));
        } else {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, coding::encodeLibrary(s, sink, {4, 100}));
            // The sink must not be called again once it has thrown, or the count would go past the
            // failing piece.
            QCOMPARE(pieces, failingPiece + 1);
        }
    }

    // Reading a document whose bytes are handed over (and let go once parsed) gives the same
    // library as reading a copy, for a small document, one past the reused parser, one large
    // enough for the parser's buffers to be prepared up front, and one read on every thread.
    void takenOverBytesReadTheSame_data()
    {
        QTest::addColumn<int>("clips");
        QTest::addColumn<qsizetype>("atLeastBytes");
        QTest::newRow("small") << 20 << qsizetype(0);
        QTest::newRow("past a megabyte") << 4000 << (qsizetype(1) << 20);
        QTest::newRow("past four megabytes") << 12000 << (qsizetype(4) << 20);
        QTest::newRow("read on many threads") << 33000 << (qsizetype(4) << 20);
    }

    void takenOverBytesReadTheSame()
    {
        QFETCH(int, clips);
        QFETCH(qsizetype, atLeastBytes);
        const QByteArray bytes = coding::encodeLibrary(generatedLibrary(clips));
        // Makes sure that the row reaches the size its name promises. If the encoding became
        // shorter, this would fail before the test could quietly cover a different path.
        QVERIFY(bytes.size() > atLeastBytes);
        const LibrarySnapshot copied = coding::decodeLibrary(bytes);
        // Built from pointer and size, this array gets a buffer of its own. A plain copy of the
        // QByteArray would share the buffer with bytes, and the decoder would not be handed sole
        // ownership.
        QByteArray handed(bytes.constData(), bytes.size());
        const LibrarySnapshot taken = coding::decodeLibrary(std::move(handed));
        // The three extra clips come from richLibrary.
        QCOMPARE(taken.clips.size(), clips + 3);
        QCOMPARE(taken.clips, copied.clips);
        QCOMPARE(taken.collections, copied.collections);
        QCOMPARE(taken.preferences, copied.preferences);
        QCOMPARE(taken.tombstones, copied.tombstones);
        // Encoding reads the texts of the taken library after its source bytes were handed over,
        // so a text still pointing into a released buffer could show up here.
        QCOMPARE(coding::encodeLibrary(taken), bytes);
    }

    // Application names, identifiers and board columns that repeat are read once and shared by
    // the clips that hold them; past the texts kept for sharing, the others are read as they
    // come. Every value reads back as written.
    void repeatedTextsAreShared()
    {
        LibrarySnapshot s;
        // Odd clips share the source "Editor", while the 60 even ones each bring a name of their
        // own, from "App 0" to "App 118". The single names press on the store of shared texts
        // between uses of the repeated ones.
        for (int i = 0; i < 120; ++i) {
            Clip c = Clip::create(ClipKind::text, QString(), QStringLiteral("clip %1").arg(i),
                                  i % 2 ? QStringLiteral("Editor") : QStringLiteral("App %1").arg(i),
                                  QStringLiteral("org.example.Editor"));
            c.column = QStringLiteral("Done");
            s.clips.append(c);
        }
        const LibrarySnapshot back = coding::decodeLibrary(coding::encodeLibrary(s));
        QCOMPARE(back.clips, s.clips);
        // Equal pointers prove that both strings use one buffer, which comparing the texts could
        // not show. Clips 1 and 119 are both odd, so both hold "Editor", and the unique names read
        // in between must not have pushed it out.
        QCOMPARE(back.clips.at(1).source.constData(), back.clips.at(119).source.constData());
        QCOMPARE(back.clips.at(0).sourceBundleID.constData(), back.clips.at(119).sourceBundleID.constData());
        QCOMPARE(back.clips.at(0).column.constData(), back.clips.at(119).column.constData());
    }

    void nonFiniteNumberCannotBeWritten()
    {
        LibrarySnapshot s;
        Clip c = Clip::create(ClipKind::text, QString(), QStringLiteral("x"), QString(), QString());
        // JSON has no notation for infinity or NaN, so the encoder has to throw instead of writing
        // a document that could not be read back.
        c.manualOrder = std::numeric_limits<double>::infinity();
        s.clips.append(c);
        QVERIFY_THROWS_EXCEPTION(EncodingError, coding::encodeLibrary(s));
    }

    void sparseVersionOneWithMigrations()
    {
        // Fixes the current time for as long as this object lives. The decoder fills missing dates
        // from the clock, and the exact comparisons below depend on it.
        Clock::Override clock(Date(790000000.25));
        const LibrarySnapshot s = coding::decodeLibrary(test::readFixture(QStringLiteral("library-v1-sparse.json")));
        // Whatever version the document had, the decoded snapshot carries the current one.
        QCOMPARE(s.version, qint64(2));
        QCOMPARE(s.clips.size(), 3);

        const Clip &bare = s.clips.at(0);
        QCOMPARE(bare.title, QStringLiteral("Untitled clip"));
        QCOMPARE(bare.text, QString());
        QCOMPARE(bare.source, QStringLiteral("Ondrel"));
        QCOMPARE(bare.sourceBundleID, QStringLiteral("unknown"));
        QCOMPARE(bare.createdAt, Date(790000000.25));
        QCOMPARE(bare.modifiedAt, bare.createdAt);
        QCOMPARE(bare.lastUsedAt, bare.createdAt);
        // With no stored order the clip gets its negated creation time: -(790000000.25 +
        // 978307200) = -1768307200.25. A newer clip therefore gets a smaller number.
        QCOMPARE(bare.manualOrder, -Date(790000000.25).toUnix());
        QCOMPARE(bare.column, QStringLiteral("Saved"));
        QVERIFY(!bare.customShortcut && !bare.collectionID && !bare.fingerprint && !bare.richText && !bare.parts
                && !bare.reminder);

        const Clip &dated = s.clips.at(1); // "createdAt" only, title null, useCount -3
        QCOMPARE(dated.createdAt, Date(5.5));
        // Missing later dates follow the clip's own createdAt and not the clock, which stands at
        // 790000000.25 here.
        QCOMPARE(dated.modifiedAt, Date(5.5));
        QCOMPARE(dated.lastUsedAt, Date(5.5));
        QCOMPARE(dated.title, QStringLiteral("Untitled clip"));
        // A negative count is raised to 0 and the document is still accepted, whereas a fractional
        // count is refused in rejections.
        QCOMPARE(dated.useCount, qint64(0));
        QCOMPARE(dated.manualOrder, -Date(5.5).toUnix());
        QCOMPARE(s.clips.at(2).manualOrder, 3.0); // integer where a double is expected

        QCOMPARE(s.collections.size(), 2);
        const ClipCollection &col = s.collections.at(0);
        QCOMPARE(col.color, QStringLiteral("#0080FF")); // "red"
        QCOMPARE(col.modifiedAt, std::optional<Date>(ClipCollection::legacyModifiedAt));
        QCOMPARE(col.columns, (QStringList{QStringLiteral("Done"), QString(40, u'x')}));
        QCOMPARE(s.collections.at(1).columns, QStringList{QStringLiteral("Saved")}); // present but empty
        QCOMPARE(s.collections.at(1).color, QStringLiteral("#00ff00"));

        QCOMPARE(s.rules.size(), 1);
        QVERIFY(!s.rules.at(0).id.isNull());
        QVERIFY(s.rules.at(0).enabled);

        const Preferences &p = s.preferences;
        QCOMPARE(p.appearance, QStringLiteral("Dark")); // "dark"
        QCOMPARE(p.shelfHoverDelay, 0.15);               // 0.05
        // Both stay unset here, although a new library writes false and true for them. Code that
        // reads these preferences has to handle the missing value.
        QVERIFY(!p.watchScreenshots.has_value());
        QVERIFY(!p.shelfOnHover.has_value());
        QVERIFY(p.onboardingCompleted); // follows captureApproved
        QCOMPARE(p.ignoredApps, Preferences::defaultIgnoredApps());
        QCOMPARE(p.allowedCaptureKinds, clipkind::allKinds());
        // Safety migration.
        QCOMPARE(p.safetyVersion, qint64(2));
        // Retention and limit are switched off when old preferences are brought up to date. The
        // first row of preferencesKeptWhenCurrent shows that stored values stay when the safety
        // version is already 2.
        QCOMPARE(p.retentionDays, qint64(0));
        QVERIFY(!p.limitEnabled);
        // Shortcut migration: the stored list had "Sequential paste" on Command-Down and an
        // enabled shortcut on Shift-Command-C.
        QCOMPARE(p.shortcuts.size(), 4);
        QCOMPARE(p.shortcuts.at(0).id, QStringLiteral("Sequential paste"));
        QVERIFY(!p.shortcuts.at(0).enabled);
        // The two stored shortcuts keep places 0 and 1, and the migration's additions follow them.
        // Multi-Clip arrives switched off, the other one switched on.
        QCOMPARE(p.shortcuts.at(2), Shortcut(QStringLiteral("Save Current Clipboard"), 8, 4864, true));
        QCOMPARE(p.shortcuts.at(3), Shortcut(QStringLiteral("Multi-Clip"), 8, 768, false));
        // Account check: upper-case identity is dropped, sync goes off pending confirmation.
        QVERIFY(!p.cloudAccountIdentity);
        QVERIFY(!p.iCloudEnabled);
        QVERIFY(p.cloudAccountNeedsConfirmation);

        QCOMPARE(s.tombstones.size(), 1);
        QCOMPARE(s.tombstones.value(U(kClipA)), Date(9)); // last occurrence wins
        // A missing key stays distinct from an empty map, so the snapshot can be written again
        // without it.
        QVERIFY(!s.collectionTombstones.has_value());
    }

    void preferencesKeptWhenCurrent_data()
    {
        // The check column picks the branch in the test below. Any word other than safety, cloud
        // or hover ends in the comparison with default preferences.
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<QByteArray>("check");
        // Command-Down is the combination whose Sequential paste shortcut the migration switches
        // off; at version 2 it must stay enabled.
        QTest::newRow("safety version 2 is not migrated")
            << J("{'safetyVersion':2,'retentionDays':30,'limitEnabled':true,'shortcuts':[{'id':'Sequential paste','key':125,'modifiers':256,'enabled':true}]}")
            << QByteArray("safety");
        QTest::newRow("valid identity kept")
            << J("{'iCloudEnabled':true,'cloudAccountIdentity':'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'}")
            << QByteArray("cloud");
        QTest::newRow("hover delay 5 clamps to 2") << J("{'shelfHoverDelay':5}") << QByteArray("hover");
        QTest::newRow("no preferences key") << QByteArray() << QByteArray("default");
    }

    void preferencesKeptWhenCurrent()
    {
        QFETCH(QByteArray, prefs);
        QFETCH(QByteArray, check);
        // The document is put together as text, for example
        // {"clips":[],"preferences":{"shelfHoverDelay":5}}. It has no version key, which the
        // decoder accepts.
        QByteArray doc = J("{'clips':[]");
        if (!prefs.isEmpty())
            doc += J(",'preferences':") + prefs;
        doc += '}';
        const Preferences p = coding::decodeLibrary(doc).preferences;
        if (check == "safety") {
            QCOMPARE(p.retentionDays, qint64(30));
            QVERIFY(p.limitEnabled);
            QVERIFY(p.shortcuts.at(0).enabled);
        } else if (check == "cloud") {
            QVERIFY(p.iCloudEnabled);
            QVERIFY(p.cloudAccountIdentity.has_value());
            QVERIFY(!p.cloudAccountNeedsConfirmation);
        } else if (check == "hover") {
            // The delay is kept between 0.15 and 2 seconds: 5 comes down to 2 here, and the sparse
            // fixture's 0.05 goes up to 0.15.
            QCOMPARE(p.shelfHoverDelay, 2.0);
        } else {
            // Leaving the key out must give plain defaults, with no migration or account check
            // altering them.
            QCOMPARE(p, Preferences());
        }
    }

    void rejections_data()
    {
        // The second column is true for unsupported versions and duplicate ids, which are reported
        // with the fixed library sentence. Errors of syntax, shape or type need a different
        // description.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("libraryRecordsSentence");
        const char *id1 = "'id':'0E3F1C2A-1111-4A4B-9C9D-00000000000A'";
        // Wraps one clip with a valid id and kind, so that the extra text is the sole reason for
        // refusal. The extra text must begin with a comma. J replaces each single quote, so no
        // value can contain an apostrophe.
        auto clip = [&](const char *extra) {
            return J((QByteArray("{'clips':[{") + id1 + ",'kind':'text'" + extra + "}]}").constData());
        };
        QTest::newRow("not JSON") << QByteArray("{\"clips\":[") << false;
        QTest::newRow("not an object") << J("[]") << false;
        QTest::newRow("clips missing") << J("{'version':2}") << false;
        QTest::newRow("clips null") << J("{'clips':null}") << false;
        QTest::newRow("version 3") << J("{'version':3,'clips':[]}") << true;
        QTest::newRow("version 0") << J("{'version':0,'clips':[]}") << true;
        QTest::newRow("version -1") << J("{'version':-1,'clips':[]}") << true;
        QTest::newRow("version as text") << J("{'version':'2','clips':[]}") << false;
        QTest::newRow("clip without id") << J("{'clips':[{'kind':'text'}]}") << false;
        QTest::newRow("clip kind null") << J((QByteArray("{'clips':[{") + id1 + ",'kind':null}]}").constData()) << false;
        QTest::newRow("unknown kind") << J((QByteArray("{'clips':[{") + id1 + ",'kind':'note'}]}").constData()) << false;
        QTest::newRow("kind in capitals") << J((QByteArray("{'clips':[{") + id1 + ",'kind':'Text'}]}").constData()) << false;
        QTest::newRow("bad uuid") << J("{'clips':[{'id':'not-a-uuid','kind':'text'}]}") << false;
        // QUuid::fromString accepts braces, so the decoder has to hold ids to a stricter form than
        // Qt does.
        QTest::newRow("braced uuid") << J("{'clips':[{'id':'{0E3F1C2A-1111-4A4B-9C9D-00000000000A}','kind':'text'}]}") << false;
        QTest::newRow("title is a number") << clip(",'title':5") << false;
        QTest::newRow("favorite is text") << clip(",'favorite':'yes'") << false;
        QTest::newRow("useCount fractional") << clip(",'useCount':1.5") << false;
        QTest::newRow("date as text") << clip(",'createdAt':'2020-01-01'") << false;
        // The largest double is about 1.8e308, so 1e400 must be refused and not turned into
        // infinity.
        QTest::newRow("number out of range") << clip(",'manualOrder':1e400") << false;
        QTest::newRow("bad base64") << clip(",'richText':'***'") << false;
        // Three characters lack the "=" that would fill the group of four. Qt's default base64
        // decoding would let that pass.
        QTest::newRow("unpadded base64") << clip(",'richText':'YWI'") << false;
        QTest::newRow("shortcut without enabled") << clip(",'customShortcut':{'id':'x','key':1,'modifiers':0}") << false;
        QTest::newRow("negative shortcut key") << clip(",'customShortcut':{'id':'x','key':-1,'modifiers':0,'enabled':true}") << false;
        // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold.
        QTest::newRow("shortcut key above 32 bits") << clip(",'customShortcut':{'id':'x','key':4294967296,'modifiers':0,'enabled':true}") << false;
        QTest::newRow("part without assetPaths") << clip(",'parts':[{'text':'a'}]") << false;
        QTest::newRow("assetPaths holds a number") << clip(",'assetPaths':[1]") << false;
        QTest::newRow("duplicate clip ids")
            << J((QByteArray("{'clips':[{") + id1 + ",'kind':'text'},{" + id1 + ",'kind':'link'}]}").constData()) << true;
        // The two ids differ only in letter case, so duplicates have to be found by UUID value and
        // not by text.
        QTest::newRow("duplicate collection ids")
            << J("{'clips':[],'collections':[{'id':'6A1B7C2D-4444-4E5F-8A9B-0C1D2E3F4A5B','name':'a'},{'id':'6a1b7c2d-4444-4e5f-8a9b-0c1d2e3f4a5b','name':'b'}]}")
            << true;
        QTest::newRow("collection without name") << J("{'clips':[],'collections':[{'id':'6A1B7C2D-4444-4E5F-8A9B-0C1D2E3F4A5B'}]}") << false;
        QTest::newRow("rule with unknown kind") << J("{'clips':[],'rules':[{'kind':'note'}]}") << false;
        QTest::newRow("tombstones as object") << J("{'clips':[],'tombstones':{}}") << false;
        // The third element is an id with no date after it.
        QTest::newRow("tombstones of odd length")
            << J("{'clips':[],'tombstones':['0E3F1C2A-1111-4A4B-9C9D-00000000000A',1,'0E3F1C2A-1111-4A4B-9C9D-00000000000A']}") << false;
        QTest::newRow("tombstone date as text")
            << J("{'clips':[],'tombstones':['0E3F1C2A-1111-4A4B-9C9D-00000000000A','x']}") << false;
        QTest::newRow("unknown capture mode") << J("{'clips':[],'preferences':{'captureMode':'sometimes'}}") << false;
        QTest::newRow("unknown shelf edge") << J("{'clips':[],'preferences':{'shelfEdge':'Top'}}") << false;
        QTest::newRow("unknown allowed kind") << J("{'clips':[],'preferences':{'allowedCaptureKinds':['text','gif']}}") << false;
        // The byte 0xff never occurs in UTF-8. It sits under an unknown key, so even text that the
        // library ignores must be valid.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"clips\":[],\"x\":\"\xff\"}") << false;
    }

    void rejections()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, libraryRecordsSentence);
        // QFAIL records the failure and returns; it does not throw. Another exception type is not
        // caught here and fails the test too, so a refusal has to be a DecodingError.
        try {
            coding::decodeLibrary(document);
            QFAIL("the document was accepted");
        } catch (const DecodingError &e) {
            if (libraryRecordsSentence)
                QCOMPARE(e.description(), coding::kUnsupportedLibrary);
            else
                QVERIFY(e.description() != coding::kUnsupportedLibrary);
        }
    }

    void acceptedVariants()
    {
        // Lower-case UUIDs, unescaped slashes, keys in any order, unknown keys, repeated rule ids.
        const LibrarySnapshot s = coding::decodeLibrary(J(
            "{'future':{'a':[1,2]},'clips':[{'kind':'file','assetPaths':['Assets/x/y.png'],'id':'0e3f1c2a-1111-4a4b-9c9d-00000000000a'}],"
            "'rules':[{'id':'5B2C3D4E-6666-4F5A-8B9C-0D1E2F3A4B5C'},{'id':'5B2C3D4E-6666-4F5A-8B9C-0D1E2F3A4B5C'}],'version':1}"));
        QCOMPARE(s.clips.at(0).id, U(kClipA));
        QCOMPARE(s.clips.at(0).assetPaths, QStringList{QStringLiteral("Assets/x/y.png")});
        // Repeated rule ids are kept as two rules, whereas repeated clip or collection ids make
        // the document unreadable.
        QCOMPARE(s.rules.size(), 2);
        QCOMPARE(s.version, qint64(2));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
ONDREL_TEST(TestLibraryCoding)
#include "TestLibraryCoding.moc"
