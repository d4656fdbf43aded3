#include "TestRegistry.h"

#include "ui/LazyTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QtTest>

using ondrel::ui::LazyTextView;

namespace {

// `count` numbered lines of ordinary words, each ending in a line feed (or CR LF).
QString lines(int count, const QString &end = QStringLiteral("\n"))
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 of a text that is long enough to wrap now and then").arg(i) + end;
    return text;
}

} // namespace

// A plain text of any length laid out only where it shows: the pieces it is cut into, what is
// laid out for a view of a few lines, the whole text reached by scrolling, and selecting and
// copying it.
class TestLazyTextView : public QObject {
    Q_OBJECT

private slots:
    void piecesJoinToTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieces");
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("one line") << QStringLiteral("hello") << 1;
        QTest::newRow("trailing line feed") << QStringLiteral("a\n") << 2;
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << 2;
        QTest::newRow("a long paragraph is cut after spaces")
            << QString(QStringLiteral("word ").repeated(1000)) << 3;
        QTest::newRow("a long word is cut where it must")
            << QString(5000, u'x') << 3;
        QTest::newRow("no cut inside a surrogate pair")
            << QStringLiteral("a") + QStringLiteral("\U0001F600").repeated(1500) << 2;
    }
    void piecesJoinToTheText()
    {
        QFETCH(QString, text);
        QFETCH(int, pieces);
        LazyTextView view;
        view.setText(text);
        QCOMPARE(view.text(), text);
        QCOMPARE(view.pieceCount(), pieces);
        // Selecting everything gives back the whole text, untouched.
        view.selectAll();
        QCOMPARE(view.selectedText(), text);
    }

    // Five million characters: a view of a few lines lays out a few pieces, and scrolling to the
    // end lays out only what shows there.
    void onlyWhatShowsIsLaidOut()
    {
        const QString text = lines(80'000);
        QVERIFY(text.size() > 4'000'000);
        LazyTextView view;
        view.resize(400, 200);
        view.setText(text);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint();
        QVERIFY2(view.laidOutCount() > 0 && view.laidOutCount() < 20, qPrintable(QString::number(view.laidOutCount())));
        QScrollBar *bar = view.verticalScrollBar();
        QVERIFY(bar->maximum() > 500'000);
        bar->setValue(bar->maximum());
        view.viewport()->repaint();
        QVERIFY2(view.laidOutCount() < 40, qPrintable(QString::number(view.laidOutCount())));
    }

    void dragSelectsAndCtrlCCopies()
    {
        LazyTextView view;
        view.resize(600, 200);
        view.setText(QStringLiteral("alpha beta\ngamma"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int line = view.fontMetrics().lineSpacing();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(LazyTextView::kMargin, LazyTextView::kMargin + line / 2));
        QMouseEvent drag(QEvent::MouseMove, QPointF(500, LazyTextView::kMargin + line / 2), view.viewport()->mapToGlobal(QPointF(500, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drag);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(500, LazyTextView::kMargin + line / 2));
        QCOMPARE(view.selectedText(), QStringLiteral("alpha beta"));
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta"));
        // Keys other than copy and select-all are left to the parent.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&view, &down);
        QVERIFY(!down.isAccepted());
    }
};

ONDREL_TEST(TestLazyTextView)
#include "TestLazyTextView.moc"
