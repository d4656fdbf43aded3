/*
 * Checks how a hex colour text becomes a ColorValues and how that value is written out as HEX,
 * RGB, HSL and CMYK. Qt Test runs a slot once for each row that its _data partner adds, so the
 * column names and types there must match the QFETCH lines. Accepted texts go through the four
 * output forms and back through the parser, while refused texts must give an empty optional.
 * Channels are held as fractions of 255, and the table shows them after rounding.
 */
#include "TestRegistry.h"

#include "logic/ColorValues.h"

#include <QtTest>

using namespace ondrel;

class TestColorValues : public QObject {
    Q_OBJECT
private slots:
    void forms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<QString>("hsl");
        QTest::addColumn<QString>("cmyk");
        QTest::addColumn<bool>("dark");
        // Blue is largest, so the hue is 60 × (4 + (0 − 128/255)) = 209.88, shown as 210. Magenta
        // is 1 − 128/255 = 49.8%, shown as 50%.
        QTest::newRow("azure") << "#0080FF"
                               << "#0080FF"
                               << "rgb(0, 128, 255)"
                               << "hsl(210, 100%, 50%)"
                               << "cmyk(100%, 50%, 0%, 0%)" << true;
        // The sign is optional and letter case does not matter on input, while the output adds the
        // sign and capitals. CMYK has no place for alpha and drops it.
        QTest::newRow("eight digits, no sign, lower case")
            << "0080ff80"
            << "#0080FF80"
            << "rgba(0, 128, 255, 0.50)"
            << "hsla(210, 100%, 50%, 0.50)"
            << "cmyk(100%, 50%, 0%, 0%)" << true;
        // Green is 136/255 = 0.533, so the hue is 60 × 0.533 = 32 and magenta is 46.7%, shown as
        // 47%.
        QTest::newRow("three digits with blanks and line break")
            << "  #f80\n"
            << "#FF8800"
            << "rgb(255, 136, 0)"
            << "hsl(32, 100%, 50%)"
            << "cmyk(0%, 47%, 100%, 0%)" << true;
        QTest::newRow("opaque alpha not shown") << "#FF0000FF"
                                                << "#FF0000"
                                                << "rgb(255, 0, 0)"
                                                << "hsl(0, 100%, 50%)"
                                                << "cmyk(0%, 100%, 100%, 0%)" << true;
        // Alpha is the last pair. Read as the first pair, these digits would mean an opaque black.
        QTest::newRow("transparent") << "#FF000000"
                                     << "#FF000000"
                                     << "rgba(255, 0, 0, 0.00)"
                                     << "hsla(0, 100%, 50%, 0.00)"
                                     << "cmyk(0%, 100%, 100%, 0%)" << true;
        QTest::newRow("mid grey") << "#808080"
                                  << "#808080"
                                  << "rgb(128, 128, 128)"
                                  << "hsl(0, 0%, 50%)"
                                  << "cmyk(0%, 0%, 0%, 50%)" << true;
        // With key at 100% the usual CMYK divisor 1 − K is zero, so the other three inks need a
        // fixed answer, 0%.
        QTest::newRow("black") << "#000"
                               << "#000000"
                               << "rgb(0, 0, 0)"
                               << "hsl(0, 0%, 0%)"
                               << "cmyk(0%, 0%, 0%, 100%)" << false;
        QTest::newRow("white") << "#FFFFFF"
                               << "#FFFFFF"
                               << "rgb(255, 255, 255)"
                               << "hsl(0, 0%, 100%)"
                               << "cmyk(0%, 0%, 0%, 0%)" << true;
        QTest::newRow("pure green") << "#00FF00"
                                    << "#00FF00"
                                    << "rgb(0, 255, 0)"
                                    << "hsl(120, 100%, 50%)"
                                    << "cmyk(100%, 0%, 100%, 0%)" << true;
        // Pure red and pure blue have the same channel sum and lightness, yet red prefers dark
        // text and blue does not. The channels must therefore be weighted; a plain average would
        // fail here.
        QTest::newRow("pure blue") << "#0000FF"
                                   << "#0000FF"
                                   << "rgb(0, 0, 255)"
                                   << "hsl(240, 100%, 50%)"
                                   << "cmyk(100%, 100%, 0%, 0%)" << false;
        // Red is largest and blue above green: the hue remainder is negative and wraps.
        QTest::newRow("negative hue wraps") << "#FF0080"
                                            << "#FF0080"
                                            << "rgb(255, 0, 128)"
                                            << "hsl(330, 100%, 50%)"
                                            << "cmyk(0%, 100%, 50%, 0%)" << true;
        // Hue 359.76 rounds to 360 and shows as 0.
        QTest::newRow("hue rounding to 360 shows 0") << "#FF0001"
                                                     << "#FF0001"
                                                     << "rgb(255, 0, 1)"
                                                     << "hsl(0, 100%, 50%)"
                                                     << "cmyk(0%, 100%, 100%, 0%)" << true;
        // 0.5 × 100 = 50 exactly in lightness; alpha 0x80/255 = 0.50196 prints 0.50, 0x01 prints 0.00.
        QTest::newRow("alpha one step") << "#33669901"
                                        << "#33669901"
                                        << "rgba(51, 102, 153, 0.00)"
                                        << "hsla(210, 50%, 40%, 0.00)"
                                        << "cmyk(67%, 33%, 0%, 40%)" << false;
        // 254/255 = 0.996 prints as 1.00 but is not opaque, so the fourth digit pair and the rgba
        // form stay. Opacity has to be judged by the value, not by the rounded text.
        QTest::newRow("alpha two decimals round") << "#000000FE"
                                                  << "#000000FE"
                                                  << "rgba(0, 0, 0, 1.00)"
                                                  << "hsla(0, 0%, 0%, 1.00)"
                                                  << "cmyk(0%, 0%, 0%, 100%)" << false;
        // This row and the next pin the switch point. 118 and 117 both show 46% lightness and 54%
        // key, so a threshold on the rounded percentages could not tell them apart.
        QTest::newRow("grey 118 prefers dark") << "#767676"
                                               << "#767676"
                                               << "rgb(118, 118, 118)"
                                               << "hsl(0, 0%, 46%)"
                                               << "cmyk(0%, 0%, 0%, 54%)" << true;
        QTest::newRow("grey 117 prefers light") << "#757575"
                                                << "#757575"
                                                << "rgb(117, 117, 117)"
                                                << "hsl(0, 0%, 46%)"
                                                << "cmyk(0%, 0%, 0%, 54%)" << false;
    }
    void forms()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(QString, rgb);
        QFETCH(QString, hsl);
        QFETCH(QString, cmyk);
        QFETCH(bool, dark);
        const std::optional<ColorValues> color = ColorValues::fromHex(text);
        // QVERIFY leaves the slot when it fails, so the accesses through the optional below are
        // reached only with a value.
        QVERIFY(color.has_value());
        QCOMPARE(color->hex(), hex);
        QCOMPARE(color->rgb(), rgb);
        QCOMPARE(color->hsl(), hsl);
        QCOMPARE(color->cmyk(), cmyk);
        QCOMPARE(color->prefersDarkText(), dark);
        // The HEX form parses back to the same value.
        QCOMPARE(ColorValues::fromHex(color->hex()), color);
    }

    void components()
    {
        const ColorValues azure = ColorValues::fromHex(u"#0080FF").value();
        QCOMPARE(azure.red, 0.0);
        // A byte is divided by 255, not 256, so that FF gives exactly 1.0; 128 gives 0.50196.
        QCOMPARE(azure.green, 128.0 / 255.0);
        QCOMPARE(azure.blue, 1.0);
        QCOMPARE(azure.alpha, 1.0);
        // Three digits expand digit by digit.
        QCOMPARE(ColorValues::fromHex(u"F80"), ColorValues::fromHex(u"#FF8800"));
        // Equality looks at the exact channels: one step in blue counts, although both colours
        // round to hsl(32, 100%, 50%).
        QVERIFY(ColorValues::fromHex(u"#FF8800") != ColorValues::fromHex(u"#FF8801"));
        const ColorValues half = ColorValues::fromHex(u"00000080").value();
        QCOMPARE(half.alpha, 128.0 / 255.0);
    }

    // Three, six and eight digits are the accepted lengths, and the rows test the lengths around
    // them. Four digits are refused too, although CSS reads them as a short form with alpha.
    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("sign only") << "#";
        QTest::newRow("one digit") << "#F";
        QTest::newRow("two digits") << "#FF";
        QTest::newRow("four digits") << "#FFFF";
        QTest::newRow("five digits") << "#FFFFF";
        QTest::newRow("seven digits") << "#FFFFFFF";
        QTest::newRow("nine digits") << "#FFFFFFFFF";
        QTest::newRow("not hexadecimal") << "#GG0000";
        QTest::newRow("two hash signs") << "##FF0000";
        // Five digits and a blank make six characters after the sign, so a check of the length
        // alone would let this through.
        QTest::newRow("inner blank") << "#FF 000";
        // QChar counts these as digits with the value 0. Unless the parser insists on ASCII, the
        // text would read as black.
        QTest::newRow("full-width digits") << QStringLiteral("#\uFF10\uFF10\uFF10");
        QTest::newRow("trailing text") << "#FF0000;";
    }
    void rejected()
    {
        QFETCH(QString, text);
        QVERIFY(!ColorValues::fromHex(text).has_value());
    }
};

// The class is defined in a .cpp file, so the moc output for Q_OBJECT is included here, after the
// class it refers to.
ONDREL_TEST(TestColorValues)
#include "TestColorValues.moc"
