/*
 * Checks three pure functions that reorder a list of clip identifiers: moving chosen clips before
 * another, shifting them by one place, and rewriting the order of the visible clips only. Clips
 * are written as letters and turned into identifiers and back, so orders read as short words such
 * as BDACE.
 */
#include "TestRegistry.h"

#include "clips/ClipBatchActions.h"

#include <QtTest>

using namespace ondrel;
using namespace ondrel::ClipBatchActions;

namespace {

// Clips are letters: "A" to "H" stand for fixed identifiers; "Z" is a clip of no order.
QUuid clip(QChar letter)
{
    // The letter's code goes into the first field of the identifier: A is 0x41 and gives 0x141.
    // The same letter always gives the same identifier, and letters() reverses it by subtracting
    // 0x100.
    return QUuid(0x100 + letter.unicode(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

QList<QUuid> order(const QString &letters)
{
    QList<QUuid> ids;
    for (QChar c : letters)
        ids.append(clip(c));
    return ids;
}

// A set has no order, so AC and CA are the same choice. The result can take its order only from
// the list.
QSet<QUuid> chosen(const QString &letters)
{
    const QList<QUuid> ids = order(letters);
    return QSet<QUuid>(ids.cbegin(), ids.cend());
}

QString letters(const QList<QUuid> &ids)
{
    QString out;
    for (const QUuid &id : ids)
        out += QChar(char16_t(id.data1 - 0x100));
    return out;
}

} // namespace

class TestClipBatchActions : public QObject {
    Q_OBJECT

private slots:
    void movingBefore_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // A and C are taken out, leaving BDE, and put back together before E: BD, then AC, then E.
        QTest::newRow("a group before a later clip") << "AC" << "E" << "BDACE";
        QTest::newRow("a group before a clip inside it") << "AC" << "B" << "ACBDE";
        QTest::newRow("picked in any order, kept in order") << "CA" << "E" << "BDACE";
        // A target that is being moved itself is no place to insert at, so the order stays whole.
        QTest::newRow("onto one of its own members") << "AC" << "C" << "ABCDE";
        QTest::newRow("onto a clip outside the order") << "AC" << "Z" << "ABCDE";
        QTest::newRow("only clips outside the order") << "Z" << "B" << "ABCDE";
        QTest::newRow("a member outside the order is ignored") << "ZD" << "A" << "DABCE";
    }

    void movingBefore()
    {
        QFETCH(QString, moved);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QCOMPARE(letters(moving(chosen(moved), clip(target.at(0)), order(QStringLiteral("ABCDE")))), expected);
    }

    void shiftingOneStep_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a run moves earlier as a unit") << "ABCD" << "BC" << -1 << "BCAD";
        QTest::newRow("a run at the start stays") << "BCAD" << "BC" << -1 << "BCAD";
        // A is at the start and cannot move, but that does not block D, which changes places with
        // C.
        QTest::newRow("the first stays, one further down moves") << "ABCDE" << "AD" << -1 << "ABDCE";
        // B may not jump over A, since A is chosen as well; otherwise the two would swap and
        // repeated steps would shuffle the selection.
        QTest::newRow("directly below a first that stays") << "ABCDE" << "AB" << -1 << "ABCDE";
        QTest::newRow("the last two later change nothing") << "ABCDE" << "DE" << 1 << "ABCDE";
        QTest::newRow("a run moves later as a unit") << "ABCDE" << "BC" << 1 << "ADBCE";
        QTest::newRow("zero counts as later") << "ABC" << "A" << 0 << "BAC";
        // A step of -5 moves D by one place and not by five.
        QTest::newRow("only the sign counts") << "ABCD" << "D" << -5 << "ABDC";
        QTest::newRow("two runs each move") << "ABCDEF" << "BE" << -1 << "BACEDF";
    }

    void shiftingOneStep()
    {
        QFETCH(QString, start);
        QFETCH(QString, selected);
        QFETCH(int, step);
        QFETCH(QString, expected);
        QCOMPARE(letters(shifting(chosen(selected), step, order(start))), expected);
    }

    void replacingTheVisibleOrder_data()
    {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("expected");
        // The visible clips A, C and E hold slots 0, 2 and 4. Filling these in the new order E, C,
        // A while B and D stay gives EBCDA.
        QTest::newRow("visible clips take the slots they held") << "ECA" << "EBCDA";
        QTest::newRow("hidden clips keep their slots") << "DB" << "ADCBE";
        // An unknown clip, like the repeated one in the next row, makes the list unfit to fill
        // slots, and the order is returned unchanged.
        QTest::newRow("a visible clip missing from the library") << "BZ" << "ABCDE";
        QTest::newRow("a visible clip twice") << "BB" << "ABCDE";
        QTest::newRow("nothing visible") << "" << "ABCDE";
    }

    void replacingTheVisibleOrder()
    {
        QFETCH(QString, visible);
        QFETCH(QString, expected);
        QCOMPARE(letters(replacingVisibleOrder(order(visible), order(QStringLiteral("ABCDE")))), expected);
    }
};

ONDREL_TEST(TestClipBatchActions)
#include "TestClipBatchActions.moc"
