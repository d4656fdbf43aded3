// ondrel-release: makes a signed release of a directory install from a built `ondrel`.
//
//   ondrel-release --key KEY.pem --public-key
//   ondrel-release --key KEY.pem --team TEAM --binary build/src/app/ondrel --version 1.2.0 \
//                  --download https://updates.example.org/Ondrel-1.2.0.zip --out release/
//
// The second form writes release/Ondrel/ (bundle.json, bin/ondrel, signature.json),
// release/Ondrel-1.2.0.zip (top folder Ondrel/) and release/feed.json, and prints the public
// key to build with (-DONDREL_UPDATE_KEY=...). Make a key once with
// `openssl genpkey -algorithm ed25519 -out KEY.pem` and keep it out of the repository.

#include "ReleaseSigning.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

using namespace ondrel::release;

// Runs the release steps in dependency order: fill the bundle, sign it, pack it, hash the archive,
// then write the feed. Each step reads what the one before left on disk, so they cannot be
// swapped. Problems are thrown as exceptions and end in the single handler at the bottom, which
// sets the exit code to 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes a signed Ondrel release for directory installs."));
    parser.addHelpOption();
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Ed25519 private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption publicOption(QStringLiteral("public-key"), QStringLiteral("Print the base64 public key and stop."));
    const QCommandLineOption teamOption(QStringLiteral("team"), QStringLiteral("Team named in the signed list."), QStringLiteral("team"));
    const QCommandLineOption binaryOption(QStringLiteral("binary"), QStringLiteral("The built ondrel program."), QStringLiteral("file"));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("The release's version."), QStringLiteral("version"));
    const QCommandLineOption downloadOption(QStringLiteral("download"), QStringLiteral("https address of the archive."), QStringLiteral("url"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("folder"));
    parser.addOptions({keyOption, publicOption, teamOption, binaryOption, versionOption, downloadOption, outOption});
    // Handles --help and unknown options itself by printing a message and ending the process, so
    // the code below sees only options that parsed.
    parser.process(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        if (!parser.isSet(keyOption))
            throw std::runtime_error("--key is required");
        const ReleaseKey key = ReleaseKey::fromPemFile(parser.value(keyOption));
        // Printed in both forms, before the release options are checked, so the key can appear on
        // stdout even when the run then fails.
        out << QString::fromLatin1(key.publicKey().toBase64()) << Qt::endl;
        if (parser.isSet(publicOption))
            return 0;
        // Reached only without --public-key, which is why these five options are checked here and
        // not together with --key.
        for (const QCommandLineOption *option : {&teamOption, &binaryOption, &versionOption, &downloadOption, &outOption})
            if (!parser.isSet(*option))
                throw std::runtime_error("--team, --binary, --version, --download and --out are required");
        const QString team = parser.value(teamOption);
        const QString version = parser.value(versionOption);
        const QString outFolder = QDir(parser.value(outOption)).absolutePath();
        const QString bundle = outFolder + QStringLiteral("/Ondrel");
        // Starting from a fresh folder keeps leftover files out of the signed list and the
        // archive. A run that fails after this point leaves its partial Ondrel/ behind, and it
        // must be removed before the next try.
        if (QFileInfo::exists(bundle))
            throw std::runtime_error("the output folder already holds Ondrel/");
        // Creates missing parents too, so the output folder itself need not exist.
        if (!QDir().mkpath(bundle + QStringLiteral("/bin")))
            throw std::runtime_error("cannot make the bundle folder");
        if (!QFile::copy(parser.value(binaryOption), bundle + QStringLiteral("/bin/ondrel")))
            throw std::runtime_error("cannot copy the program");
        // Sets mode 0755 whatever the permissions of the build output were. It comes before
        // packing because zip records file modes.
        QFile::setPermissions(bundle + QStringLiteral("/bin/ondrel"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                                          | QFileDevice::ExeOther);
        QFile info(bundle + QStringLiteral("/bundle.json"));
        if (!info.open(QIODevice::WriteOnly)
            || info.write(QJsonDocument(QJsonObject{{QStringLiteral("identifier"), QStringLiteral("local.ondrel.app")},
                                                    {QStringLiteral("shortVersion"), version}})
                              .toJson(QJsonDocument::Compact))
                   < 0)
            throw std::runtime_error("cannot write bundle.json");
        // QFile buffers writes and info stays in scope until the end of the try block. Without
        // this close, signBundle and zip could find bundle.json still empty on disk.
        info.close();
        // From here on the bundle must not change, or its contents would no longer match the
        // signed list.
        signBundle(bundle, team, key);
        // Version 1.2.0 gives Ondrel-1.2.0.zip beside the bundle folder. makeArchive replaces an
        // archive of that name.
        const QString archive = outFolder + QStringLiteral("/Ondrel-%1.zip").arg(version);
        makeArchive(bundle, archive);
        QFile zip(archive);
        if (!zip.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the archive");
        // Reads the whole archive into memory and gives 64 lower-case hex digits. The hash covers
        // the ZIP file itself, so packing again means writing a new feed.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(zip.readAll(), QCryptographicHash::Sha256).toHex());
        // Written last, so a failure while signing or packing leaves any earlier feed.json
        // untouched; opening it here truncates the old one.
        QFile feed(outFolder + QStringLiteral("/feed.json"));
        if (!feed.open(QIODevice::WriteOnly)
            || feed.write(feedDocument(manifestJson(version, parser.value(downloadOption), sha, team), key)) < 0)
            throw std::runtime_error("cannot write feed.json");
        return 0;
    } catch (const std::exception &error) {
        // Goes to stderr, which keeps stdout to the public key for scripts that capture it.
        err << "ondrel-release: " << error.what() << Qt::endl;
        return 1;
    }
}
