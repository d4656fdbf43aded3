// Randomised inputs for the readers of outside data: the SVG sanitizer, the link page reader and
// the web picture decoder. Each run starts from a few seed inputs and mutates them (bit flips,
// inserted and deleted bytes, repeated pieces, tokens of the format, pieces of other inputs) for
// the given time, checking after each input what the reader promises. Built with the tests and
// their sanitizers; not run by CTest. A crash, a sanitizer report or a broken promise stops the
// run and writes the input to fuzz-failure.bin in the working folder.
//
//   ondrel_fuzz_readers <svg|linkpage|webpicture> [seconds = 60] [seed = 1] [seed files...]

#include "ImageFixtures.h"
#include "image/ImageDecoding.h"
#include "image/SvgSanitizer.h"
#include "linkpreview/LinkFetcher.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <cstdio>
#include <functional>

using namespace ondrel;

namespace {

// Bounds the cost of one input: mutate cuts its result to this size, and seed files are read no
// further.
constexpr qsizetype kLargestInput = 64 * 1024;
// Once the corpus is this large, a new entry replaces a random one instead of making it grow.
constexpr qsizetype kLargestCorpus = 512;

// The file is closed before abort(), which runs no destructors and could otherwise lose the
// buffered bytes.
[[noreturn]] void fail(const QByteArray &input, const char *what, const QString &detail = QString())
{
    QFile out(QStringLiteral("fuzz-failure.bin"));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(input);
        out.close();
    }
    std::fprintf(stderr, "broken promise: %s %s\n(input written to fuzz-failure.bin)\n", what, qPrintable(detail));
    std::abort();
}

// What an input did, coarsely: an input with a new outcome joins the corpus.
using Target = std::function<quint64(const QByteArray &)>;

// Every url( … ) in the text names "#id" or an embedded picture.
bool urlsAreSafe(QStringView text)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(u"url(", from, Qt::CaseInsensitive);
        if (open < 0)
            return true;
        const qsizetype close = text.indexOf(u')', open);
        // An unfinished url( counts as unsafe, because CSS lets the end of the text close it.
        if (close < 0)
            return false;
        // Takes what stands between the brackets and drops one pair of quotes: for url('#g') the
        // brackets are at 3 and 8, the four characters '#g' are cut out, and #g is left to check.
        QStringView target = text.mid(open + 4, close - open - 4).trimmed();
        if (target.size() >= 2 && (target.front() == u'"' || target.front() == u'\''))
            target = target.mid(1, target.size() - 2);
        if (!SvgSanitizer::isSafeReference(target))
            return false;
        from = close + 1;
    }
}

// Sanitizes the input, then reads the result with a separate XML parser and checks what is left
// against the sanitizer's promises. Returns a number made from the token sequence and the size.
quint64 fuzzSvg(const QByteArray &input)
{
    const QString markup = QString::fromUtf8(input);
    const QString clean = SvgSanitizer::sanitize(markup);
    // Cleaning is stable: what comes out comes out again unchanged.
    if (const QString again = SvgSanitizer::sanitize(clean); again != clean)
        fail(input, "sanitize is not stable", clean + QStringLiteral("\n--- cleaned again:\n") + again);
    // atEnd() also turns true after a parse error, so the walk ends at the first malformed place
    // and checks what comes before it.
    QXmlStreamReader reader(clean);
    quint64 shape = 0;
    int depth = 0;
    // Depth of the outermost open style element, or 0 outside one. In svg > style it becomes 2,
    // and the end tag at depth 2 clears it.
    int styleDepth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Hashes the order of token types, leaving out names and values, so two documents of the
        // same structure give the same shape. Overflow just wraps, the type being unsigned.
        shape = shape * 31 + quint64(token);
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.name();
            ++depth;
            if (styleDepth == 0 && name == u"style")
                styleDepth = depth;
            // name() is the name without its prefix, so svg:script is caught as well as script.
            for (const char16_t *dropped : {u"script", u"foreignObject", u"handler", u"listener"})
                if (name.compare(dropped, Qt::CaseInsensitive) == 0)
                    fail(input, "dropped element kept", clean);
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QStringView local = attribute.name();
                if (local.startsWith(u"on", Qt::CaseInsensitive))
                    fail(input, "event attribute kept", clean);
                // xml:base changes what relative references resolve against, so a reference that
                // looks local could lead elsewhere.
                if (local == u"base" && attribute.prefix() == u"xml")
                    fail(input, "xml:base kept", clean);
                // The local name covers both href and xlink:href.
                if (local.compare(u"href", Qt::CaseInsensitive) == 0) {
                    const QStringView value = attribute.value();
                    if (!SvgSanitizer::isSafeReference(value))
                        fail(input, "unsafe reference kept", clean);
                    // Stricter than the check above: a picture element may not even name "#id", it
                    // has to carry its picture.
                    if (name == u"image" && !value.startsWith(u"data:image/"))
                        fail(input, "picture element names no embedded picture", clean);
                }
                if (!urlsAreSafe(attribute.value()))
                    fail(input, "unsafe url() kept", clean);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, since the end tag belongs to the depth its start
            // tag was given.
            if (depth == styleDepth)
                styleDepth = 0;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Text outside style sheets may say anything; a style sheet names nothing outside.
            if (styleDepth > 0 && (!urlsAreSafe(reader.text()) || reader.text().contains(u"@import", Qt::CaseInsensitive)))
                fail(input, "unsafe style sheet kept", clean);
            break;
        // None of these may survive at any depth, so the first one ends the run.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::Comment:
            fail(input, "declaration, entity, instruction or comment kept", clean);
        default:
            break;
        }
    }
    // The size counts in steps of 16 characters, so lengths 160 and 175 fall together and 176 is
    // new. Without the rounding, nearly any inserted byte would look like a new outcome and fill
    // the corpus.
    return shape ^ (quint64(clean.size() / 16) << 48);
}

quint64 fuzzLinkPage(const QByteArray &input)
{
    const LinkPage page = LinkPage::read(input);
    if (page.title.contains(u'\n') || page.title.contains(u'\r') || page.title.contains(u'\t'))
        fail(input, "title of more than one line", page.title);
    // Decodes the whole input, not just a title, so that entities anywhere in it reach the
    // decoder. No promise is checked on the result; it just feeds the outcome.
    const QString decoded = LinkPage::decodeEntities(QString::fromUtf8(input));
    return (quint64(page.title.size()) << 32) ^ (quint64(page.picture.size()) << 16) ^ quint64(decoded.size() % 977)
           ^ quint64(page.picture.isEmpty());
}

quint64 fuzzWebPicture(const QByteArray &input)
{
    // A null image is a valid answer for input that is no usable picture. Otherwise neither side
    // may be over the 64 passed here.
    const QImage image = ImageDecoding::decodeWebPicture(input, 1'000'000, 64);
    if (!image.isNull() && (image.width() > 64 || image.height() > 64))
        fail(input, "picture over its side", QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    // Size, pixel format and the length of the detected format's name are shifted apart, so a
    // change in one of them usually gives a new outcome. A null image has width and height 0.
    return (quint64(image.width()) << 24) ^ quint64(image.height()) ^ (quint64(image.format()) << 40)
           ^ (quint64(ImageDecoding::webFormat(input).size()) << 56);
}

// The starting corpus. The seeds already contain the constructs the checks look for, because
// random edits would hardly ever build them from nothing.
QList<QByteArray> seeds(const QString &target)
{
    if (target == u"svg") {
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                "width=\"10\" height=\"10\">";
        // A real encoded picture, so that the embedded data: reference holds an image that can be
        // decoded.
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QByteArray png = test::encoded(red, "PNG").toBase64();
        return {
            head + "<rect width=\"10\" height=\"10\" fill=\"url(#g)\" onload=\"x()\"/></svg>",
            head + "<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64," + png + "\"/></svg>",
            head + "<image href=\"data:image/svg+xml;base64," + (head + "<image href=\"/etc/x.png\"/></svg>").toBase64() + "\"/></svg>",
            head + "<style>@import url(a.css); rect{fill:url('/x.png')} c{fill:url(#g)}</style><use xlink:href=\"#a\"/></svg>",
            "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + head + "<text>&x;</text></svg>",
            head + "<g xml:base=\"/tmp/\"><script>a()</script><foreignObject><div/></foreignObject>"
                   "<set attributeName=\"xlink:href\" to=\"/x\"/><rect style=\"fill:u\\72l(/x)\"/></g></svg>",
        };
    }
    if (target == u"linkpage") {
        // Includes numbers at the limits: 1114112 is one past the last Unicode code point, 55296
        // is the first surrogate, and 4294967296 is 2^32, which does not fit in 32 bits.
        return {
            "<html><head><title>A &amp; B&#x2014;&#65;&nbsp;\n title</title><meta property=\"og:title\" content=\"T &lt;x&gt;\">"
            "<meta property=og:image content='/a.png'><meta name=twitter:image content=/b.png></head></html>",
            "<link rel=\"shortcut icon\" sizes=\"16x16 32X32\" href=/i.png><link rel=icon sizes=any href=/any.svg>"
            "<link rel=icon sizes=4294967296x4294967296 href=/big.png><TITLE>&#xFFFFFFFF;&#1114112;&#55296;&#;&#x;</TITLE>",
        };
    }
    // Reached for webpicture, the one target left, since main has turned down other names. The
    // half-transparent colour gives the formats that support it an alpha channel to store.
    QImage picture(6, 5, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    return {
        test::encoded(picture, "PNG"), test::encoded(picture, "JPEG"), test::encoded(picture, "WEBP"), test::encoded(picture, "ICO"),
        QByteArray::fromHex("474946383961010001008000" "00ff0000000000" "2c000000000100010000" "0202440100" "3b"),
    };
}

// Pieces that mutate inserts whole. Bit flips and random bytes would rarely spell out a tag or a
// chunk name, and without those the readers' deeper branches would seldom be reached.
QList<QByteArray> tokens(const QString &target)
{
    if (target == u"svg")
        return {"<image ", " xlink:href=\"", " href='", "data:image/png;base64,", "data:image/svg+xml;base64,", "base64,",
                "url(", ")", "#", "<style>", "</style>", "@import ", "<script>", "</script>", " onload=\"", " xml:base=\"",
                "<set attributeName=\"href\" to=\"", "<!--", "-->", "<![CDATA[", "]]>", "&#x75;", "&amp;", "\\", "<svg>",
                "</svg>", "<g>", "</g>", "/>", "\"", "'", "=", "iVBORw0KGgo", "PHN2Zy"};
    if (target == u"linkpage")
        return {"<meta ", "<link ", "rel=icon ", "sizes=\"", "x", "99999999999", "-1", "any", "property=og:image ",
                "content=\"", "href=", "<title>", "</title>", "&#x", "&#", ";", "&amp;", ">", "\"", "'", " ", "\n",
                "og:title", "twitter:image", "\xf0\x9f\x98\x80", "\xed\xa0\x80"};
    // The entries with zero bytes give their length, as a plain string literal would end at the
    // first zero.
    return {"\x89PNG\r\n\x1a\n", "IHDR", "IDAT", "IEND", "\xff\xd8\xff", "\xff\xc0", "\xff\xda", "GIF89a", "!\xf9\x04",
            "RIFF", "WEBP", "VP8 ", "VP8L", "VP8X", QByteArray("\0\0\1\0", 4), QByteArray("\xff\xff\xff\x7f", 4),
            QByteArray("\0\0\0\0", 4)};
}

// Works on its own copy, so the corpus entry it starts from stays as it was. One to four edits are
// made one after another, each on the result of the one before.
QByteArray mutate(QByteArray data, const QList<QByteArray> &corpus, const QList<QByteArray> &dictionary, QRandomGenerator &random)
{
    const int steps = 1 + int(random.bounded(4));
    for (int step = 0; step < steps; ++step) {
        const qsizetype size = data.size();
        // Gives an index from 0 to bound - 1, or 0 when there is nothing to choose from.
        // Insertions pass size + 1, so the position may also be the very end, and an empty input
        // can grow again.
        const auto at = [&](qsizetype bound) { return bound <= 0 ? qsizetype(0) : qsizetype(random.bounded(quint64(bound))); };
        switch (random.bounded(9)) {
        case 0:
            // Flips one bit: with bit 1 chosen, 'A' (0x41) becomes 'C' (0x43).
            if (size > 0)
                data[at(size)] ^= char(1 << random.bounded(8));
            break;
        case 1:
            if (size > 0)
                data[at(size)] = char(random.bounded(256));
            break;
        case 2:
            data.insert(at(size + 1), char(random.bounded(256)));
            break;
        case 3:
            if (size > 0) {
                const qsizetype from = at(size);
                // Removes 1 to 64 bytes but not past the end: with 100 bytes and from at 90, at
                // most 10 go.
                data.remove(from, 1 + at(std::min<qsizetype>(64, size - from)));
            }
            break;
        case 4:
            if (size > 0) {
                const qsizetype from = at(size);
                // mid() makes a copy first, so a piece can be inserted into the data it was taken
                // from.
                data.insert(at(size + 1), data.mid(from, 1 + at(std::min<qsizetype>(256, size - from))));
            }
            break;
        case 5:
        // Two of the nine numbers lead here, so tokens are inserted twice as often as any other
        // single edit is made.
        case 6:
            data.insert(at(size + 1), dictionary[at(dictionary.size())]);
            break;
        case 7: {
            // May be the very entry being mutated. The piece can run to that entry's end, with no
            // smaller limit of its own.
            const QByteArray &other = corpus[at(corpus.size())];
            if (!other.isEmpty()) {
                const qsizetype from = at(other.size());
                data.insert(at(size + 1), other.mid(from, 1 + at(other.size() - from)));
            }
            break;
        }
        default:
            // Keeps anything from no bytes to all of them. The edits that need a byte to work on
            // check the size first, since a later step may meet empty data.
            data.truncate(at(size + 1));
            break;
        }
    }
    // Applied after the last edit, so the data may be longer than this in between.
    if (data.size() > kLargestInput)
        data.truncate(kLargestInput);
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform plugin when it is
    // constructed. With this one no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // value() gives an empty string when the argument is absent, which is no target name and so
    // leads to the usage text.
    const QString target = args.value(1);
    const QHash<QString, Target> targets{
        {QStringLiteral("svg"), fuzzSvg}, {QStringLiteral("linkpage"), fuzzLinkPage}, {QStringLiteral("webpicture"), fuzzWebPicture}};
    if (!targets.contains(target)) {
        std::fprintf(stderr, "usage: %s <svg|linkpage|webpicture> [seconds] [seed] [seed files...]\n", argv[0]);
        return 2;
    }
    const Target run = targets.value(target);
    // Text that is not a number becomes 0, and then just the seeds are run.
    const qint64 seconds = args.size() > 2 ? args[2].toLongLong() : 60;
    // The same seed, arguments and seed files replay the same inputs, because the clock decides
    // just how many are run. A failure can thus be reached again with a long enough time.
    QRandomGenerator random(args.size() > 3 ? args[3].toUInt() : 1u);
    QList<QByteArray> corpus = seeds(target);
    // Files that cannot be opened are skipped without a word, and the run goes on with the others.
    for (qsizetype i = 4; i < args.size(); ++i) {
        QFile file(args[i]);
        if (file.open(QIODevice::ReadOnly))
            corpus.append(file.read(kLargestInput));
    }
    const QList<QByteArray> dictionary = tokens(target);
    QSet<quint64> outcomes;
    // Runs the seeds unchanged before the clock starts. This checks them too, and keeps outcomes
    // they already give from counting as new.
    for (const QByteArray &seed : std::as_const(corpus))
        outcomes.insert(run(seed));

    QElapsedTimer clock;
    clock.start();
    qint64 inputs = 0;
    qint64 lastReport = 0;
    while (clock.elapsed() < seconds * 1000) {
        const QByteArray input = mutate(corpus[qsizetype(random.bounded(quint64(corpus.size())))], corpus, dictionary, random);
        const quint64 outcome = run(input);
        ++inputs;
        // Inputs that did something new become starting points for later ones, so the search
        // builds on its own finds. In a full corpus a random entry gives way, which may be one of
        // the original seeds.
        if (!outcomes.contains(outcome)) {
            outcomes.insert(outcome);
            if (corpus.size() < kLargestCorpus)
                corpus.append(input);
            else
                corpus[qsizetype(random.bounded(quint64(corpus.size())))] = input;
        }
        // Looked at after each input, so a slow input delays the report. The flush makes the line
        // appear at once even when the output goes to a file.
        if (clock.elapsed() - lastReport >= 10'000) {
            lastReport = clock.elapsed();
            std::printf("%s: %lld inputs, %lld outcomes, corpus %lld, %lld s\n", qPrintable(target), inputs,
                        qint64(outcomes.size()), qint64(corpus.size()), lastReport / 1000);
            std::fflush(stdout);
        }
    }
    // Reached just when no check failed, as fail() ends the process.
    std::printf("%s: done, %lld inputs in %lld s, %lld outcomes, no crash, no broken promise\n", qPrintable(target), inputs,
                clock.elapsed() / 1000, qint64(outcomes.size()));
    return 0;
}
