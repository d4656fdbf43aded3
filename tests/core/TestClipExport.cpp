/*
 * Checks how a clip is turned into exportable parts and into plain text. For parts(), a combined
 * clip leads with its stored parts and other kinds lead with their own content, and files not yet
 * covered follow in a last part. The limit rows check that too many parts or file references end
 * in a FileError instead of a shortened list. For text(), the clip's own text wins, and joining
 * the stored parts is a fallback for combined clips.
 */
#include "TestRegistry.h"

#include "pasteboard/ClipExport.h"
#include "util/Errors.h"

#include <QtTest>

using namespace ondrel;

namespace {

// Leaving out the last argument gives a clip with no parts at all, which is not the same as
// passing an empty list. Both forms occur in the rows.
Clip clip(ClipKind kind, const QString &text, const QStringList &assets = {},
          std::optional<QList<CombinedPart>> parts = std::nullopt)
{
    Clip c;
    c.id = QUuid::createUuid();
    c.kind = kind;
    c.text = text;
    c.assetPaths = assets;
    c.parts = std::move(parts);
    return c;
}

// Makes n distinct paths: prefix F with n = 2 gives Assets/F0/f and Assets/F1/f. They must differ,
// and so must the prefixes within a row, or dropping duplicates could bring a count back under the
// limit.
QStringList paths(const QString &prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral("Assets/%1%2/f").arg(prefix).arg(i));
    return out;
}

using Parts = QList<CombinedPart>;

} // namespace

class TestClipExport : public QObject {
    Q_OBJECT
private slots:
    void parts_data()
    {
        QTest::addColumn<Clip>("input");
        QTest::addColumn<Parts>("expected");
        const QString a = QStringLiteral("Assets/A/a.png");
        const QString b = QStringLiteral("Assets/B/b.pdf");
        const QString c = QStringLiteral("Assets/C/c.txt");
        QTest::newRow("text") << clip(ClipKind::text, QStringLiteral("hi")) << Parts{{QStringLiteral("hi"), {}}};
        QTest::newRow("file") << clip(ClipKind::file, QString(), {a}) << Parts{{QString(), {a}}};
        // File a is already in p1, so only c is left over and goes into a final part without text.
        // The clip's own text "x" is not exported, since the stored parts stand for it.
        QTest::newRow("combined keeps its parts, own extra file last")
            << clip(ClipKind::combined, QStringLiteral("x"), {a, c},
                    Parts{{QStringLiteral("p1"), {a}}, {QStringLiteral("p2"), {b}}})
            << Parts{{QStringLiteral("p1"), {a}}, {QStringLiteral("p2"), {b}}, {QString(), {c}}};
        // An empty parts list must not lose the content: the clip's own text and files are used as
        // for a plain clip.
        QTest::newRow("combined without parts is one part")
            << clip(ClipKind::combined, QStringLiteral("x"), {a}, Parts{})
            << Parts{{QStringLiteral("x"), {a}}};
        // The stored parts name b, a and b. Since a is the image's own file and b repeats, a
        // single b remains. The text "p" is dropped because the kind is not combined.
        QTest::newRow("other kind: stored parts' files come once at the end")
            << clip(ClipKind::image, QString(), {a}, Parts{{QStringLiteral("p"), {b, a}}, {QString(), {b}}})
            << Parts{{QString(), {a}}, {QString(), {b}}};
        // Duplicates are removed only when leftover files are collected. A clip's own list passes
        // through as it is.
        QTest::newRow("repeated path inside a part stays")
            << clip(ClipKind::file, QString(), {a, a}) << Parts{{QString(), {a, a}}};
    }

    void parts()
    {
        QFETCH(Clip, input);
        QFETCH(Parts, expected);
        QCOMPARE(ClipExport::parts(input), expected);
    }

    void partsLimits_data()
    {
        QTest::addColumn<Clip>("input");
        QTest::addColumn<bool>("tooLarge");
        // The limit is inclusive: 2000 references pass and 2001 fail.
        QTest::newRow("2000 own files") << clip(ClipKind::file, QString(), paths(QStringLiteral("F"), 2000)) << false;
        QTest::newRow("2001 own files") << clip(ClipKind::file, QString(), paths(QStringLiteral("F"), 2001)) << true;
        // These parts hold no files, so this row shows that the number of parts is limited as well
        // as the number of references.
        QTest::newRow("2001 stored parts")
            << clip(ClipKind::combined, QString(), {}, Parts(2001, CombinedPart(QStringLiteral("t"), {}))) << true;
        // Neither part is over the limit alone, but 1000 + 1001 = 2001, so the count must run
        // across parts.
        QTest::newRow("2001 files over the stored parts")
            << clip(ClipKind::combined, QString(), {},
                    Parts{{QString(), paths(QStringLiteral("F"), 1000)}, {QString(), paths(QStringLiteral("G"), 1001)}})
            << true;
        // The leftover file counts too: 2000 + 1 is over the limit, while 1999 + 1 in the next row
        // just reaches it and passes.
        QTest::newRow("2000 own files and one more in a stored part")
            << clip(ClipKind::text, QString(), paths(QStringLiteral("F"), 2000),
                    Parts{{QString(), {QStringLiteral("Assets/X/x")}}})
            << true;
        QTest::newRow("1999 own files and one more in a stored part")
            << clip(ClipKind::text, QString(), paths(QStringLiteral("F"), 1999),
                    Parts{{QString(), {QStringLiteral("Assets/X/x")}}})
            << false;
    }

    void partsLimits()
    {
        QFETCH(Clip, input);
        QFETCH(bool, tooLarge);
        try {
            const Parts parts = ClipExport::parts(input);
            // Reached only if parts() returned, so a row that should have been refused fails here.
            // An unexpected FileError fails at the matching check in the handler.
            QVERIFY(!tooLarge);
            qsizetype references = 0;
            for (const CombinedPart &part : parts)
                references += part.assetPaths.size();
            QVERIFY(references <= ClipExport::maxAssetReferences);
        } catch (const FileError &e) {
            QVERIFY(tooLarge);
            QCOMPARE(e.code(), FileError::Code::fileReadTooLarge);
        }
    }

    void text_data()
    {
        QTest::addColumn<Clip>("input");
        QTest::addColumn<QString>("expected");
        // The middle part is empty on purpose. Joining must skip it and give "a\n\nb", not a
        // doubled separator.
        const Parts parts{{QStringLiteral("a"), {}}, {QString(), {}}, {QStringLiteral("b"), {}}};
        QTest::newRow("text") << clip(ClipKind::text, QStringLiteral("t"), {}, parts) << QStringLiteral("t");
        QTest::newRow("combined with text") << clip(ClipKind::combined, QStringLiteral("t"), {}, parts)
                                            << QStringLiteral("t");
        QTest::newRow("combined without text joins non-empty parts")
            << clip(ClipKind::combined, QString(), {}, parts) << QStringLiteral("a\n\nb");
        QTest::newRow("combined without text or parts") << clip(ClipKind::combined, QString()) << QString();
        // Falling back to the parts is reserved for the combined kind, so an image with the same
        // parts gives an empty string.
        QTest::newRow("image without text ignores parts") << clip(ClipKind::image, QString(), {}, parts) << QString();
    }

    void text()
    {
        QFETCH(Clip, input);
        QFETCH(QString, expected);
        QCOMPARE(ClipExport::text(input), expected);
    }
};

ONDREL_TEST(TestClipExport)
#include "TestClipExport.moc"
