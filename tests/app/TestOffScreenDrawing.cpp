#include "TestRegistry.h"

#include "ui/OffScreenDrawing.h"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

using namespace ondrel;

namespace {

// A red square.
class Part : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

// Adds its part once it first learns its size, as lazily filled views do.
class Host : public QWidget {
public:
    Part *part = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (part || width() < 100)
            return;
        part = new Part(this);
        part->setGeometry(20, 20, 60, 60);
        part->show();
    }
};

QColor onScreen(const QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return widget->screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

// A hidden window drawn off the screen, then shown: what its widgets made meanwhile paints, and
// updates turned off on purpose stay off.
class TestOffScreenDrawing : public QObject {
    Q_OBJECT
private slots:
    void partsMadeWhileDrawnPaint_data()
    {
        QTest::addColumn<bool>("turnedOff");
        QTest::newRow("updates on") << false;
        QTest::newRow("updates turned off on purpose") << true;
    }
    void partsMadeWhileDrawnPaint()
    {
        QFETCH(bool, turnedOff);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *host = new Host;
        column->addWidget(host);
        window.resize(300, 300);
        if (turnedOff)
            host->setUpdatesEnabled(false);
        window.winId();
        ui::drawOffScreen(&window);
        QVERIFY(host->part);
        QCOMPARE(host->part->updatesEnabled(), !turnedOff);
        QCOMPARE(host->updatesEnabled(), !turnedOff);
        if (turnedOff)
            return;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(onScreen(host->part, QPoint(30, 30)), QColor(Qt::red));
    }
};

ONDREL_TEST(TestOffScreenDrawing)
#include "TestOffScreenDrawing.moc"
