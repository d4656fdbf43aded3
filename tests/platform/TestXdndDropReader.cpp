#include "TestRegistry.h"

#include "linux/XdndDropReader.h"

#include <QtTest>

#include <algorithm>

using namespace ondrel::platform;

// The parts of the XDND drop reader that do not talk to the X server.
class TestXdndDropReader : public QObject {
    Q_OBJECT
private slots:
    // The XdndEnter message holds up to three types; its flag sends the reader to the source's
    // type list instead. The protocol version in the top byte changes nothing.
    void enterTypes_data()
    {
        QTest::addColumn<QList<quint32>>("fields");
        QTest::addColumn<QList<quint32>>("atoms");
        QTest::addColumn<bool>("inTypeList");
        QTest::newRow("three in the message") << QList<quint32>{7, 5u << 24, 11, 12, 13} << QList<quint32>{11, 12, 13}
                                              << false;
        QTest::newRow("one in the message") << QList<quint32>{7, 5u << 24, 11, 0, 0} << QList<quint32>{11} << false;
        QTest::newRow("more than three") << QList<quint32>{7, (5u << 24) | 1, 11, 12, 13} << QList<quint32>{} << true;
    }

    void enterTypes()
    {
        QFETCH(QList<quint32>, fields);
        QFETCH(QList<quint32>, atoms);
        QFETCH(bool, inTypeList);
        quint32 data[5];
        std::copy_n(fields.cbegin(), 5, data);
        const XdndDropReader::EnterTypes types = XdndDropReader::enterTypes(data);
        QCOMPARE(types.atoms, atoms);
        QCOMPARE(types.inTypeList, inTypeList);
    }
};

ONDREL_TEST(TestXdndDropReader)
#include "TestXdndDropReader.moc"
