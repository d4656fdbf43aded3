#include "TestRegistry.h"

#include "FakeModelServer.h"
#include "RuntimeRig.h"
#include "WritingFakes.h"
#include "io/AtomicFile.h"
#include "store/MultiClip.h"
#include "util/Uuid.h"
#include "writing/WritingTextPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cerrno>

using namespace ondrel;
using namespace ondrel::test;

namespace {

using C = WritingPreviewController;

// The runtime on a temporary library, a hub whose model is a fake server for availability and
// a gated backend for answers, and one clip's writing preview on screen.
struct PreviewRig {
    explicit PreviewRig(Clip clip = Clip::create(ClipKind::text, QStringLiteral("Notes"), QStringLiteral("teh notes"),
                                                 QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
                        bool compact = false)
    {
        Integrations::Options options;
        options.loadLocalServices = false;
        options.dropbox = DropboxDependencies{QString()};
        options.localModelServer = model.url();
        options.writingGeneration = backend.generation();
        hub = std::make_unique<Integrations>(*rig.store, std::move(options));
        const AppDeps &real = rig.runtime->deps();
        deps = std::make_unique<AppDeps>(AppDeps{real.store, real.clipboard, real.sheets, real.panel, real.paste, real.shortcuts,
                                                 real.reminders, real.transfer, *hub, real.workspace, real.cardPreviews,
                                                 real.togglePanel, real.quit});
        id = *rig.store->insert(clip, false).id;
        rig.store->flush();
        preview = std::make_unique<WritingTextPreview>(*deps, *rig.store->clip(id), compact);
        preview->setFileOpeners({[this](const QUrl &url) { opened.append(url); return true; },
                                 [this](const QUrl &url) { shown.append(url); return true; }});
        preview->resize(560, 420);
        preview->show();
    }

    template <typename T>
    T *find(const char *name)
    {
        return preview->findChild<T *>(QString::fromLatin1(name));
    }
    bool visible(const char *name)
    {
        QWidget *widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    // Waits for the model to be available, then starts a run and answers it.
    void generate(const QString &answer, const QString &action = QStringLiteral("Rewrite"))
    {
        QTRY_VERIFY(hub->aiAvailable());
        const qsizetype before = backend.calls.size();
        preview->generate(action);
        QCOMPARE(backend.calls.size(), before + 1);
        if (!answer.isNull()) {
            backend.release(int(before), answer);
            QTRY_VERIFY(preview->controller().result());
        }
    }
    QString message() { return find<QLabel>("writing-message")->isVisible() ? find<QLabel>("writing-message")->text() : QString(); }

    FakeModelServer model;
    GatedBackend backend;
    RuntimeRig rig;
    std::unique_ptr<Integrations> hub;
    std::unique_ptr<AppDeps> deps;
    QUuid id;
    std::unique_ptr<WritingTextPreview> preview;
    QList<QUrl> opened;
    QList<QUrl> shown;
};

QString plainText(const platform::FakePasteboard &board)
{
    for (const platform::Representation &item : board.contents())
        if (item.type.startsWith(QLatin1String("text/plain")))
            return QString::fromUtf8(item.data);
    return {};
}

} // namespace

// A clip's writing preview: the menu, the generated block with copy and save, and how the
// library's changes reach a running request or a shown result.
class TestWritingTextPreview : public QObject {
    Q_OBJECT

private slots:
    // Coming on screen reads the availability; the menu follows it and the clip.
    void availabilityAndTheMenu()
    {
        PreviewRig r;
        auto *menu = r.find<QToolButton>("writing-tools");
        QVERIFY(!menu->isEnabled());
        QTRY_VERIFY(r.hub->aiAvailable());
        QVERIFY(menu->isEnabled());
        QCOMPARE(menu->toolTip(), QStringLiteral("Edit this text on your computer"));
        QVERIFY(!r.visible("writing-availability"));
        // The server loses its model: each time the preview comes on screen it is read again.
        r.model.models.clear();
        r.preview->hide();
        r.preview->show();
        QTRY_VERIFY(!r.hub->aiAvailable());
        QVERIFY(!menu->isEnabled());
        const QString noModel = QStringLiteral("The local model server has no model yet. Add one, then check again.");
        QCOMPARE(menu->toolTip(), noModel);
        QVERIFY(r.visible("writing-availability"));
        QCOMPARE(r.find<QLabel>("writing-availability")->text(), noModel);
    }

    // Running: the indicator and Cancel beside the disabled menu; the answer then shows above
    // the clip's text with the caption "Original".
    void generateShowsTheAnswer()
    {
        PreviewRig r;
        r.generate(QString());
        QCOMPARE(r.backend.calls.first().text, QStringLiteral("teh notes"));
        QVERIFY(r.visible("writing-progress"));
        QVERIFY(r.visible("writing-cancel"));
        QVERIFY(!r.find<QToolButton>("writing-tools")->isEnabled());
        QVERIFY(!r.find<QLabel>("writing-generated-text"));
        r.backend.release(0, QStringLiteral("The notes."));
        QTRY_VERIFY(r.find<QLabel>("writing-generated-text"));
        QCOMPARE(r.find<QLabel>("writing-generated-text")->text(), QStringLiteral("The notes."));
        QCOMPARE(r.find<QLabel>("writing-block-title")->text(), QStringLiteral("Rewrite"));
        QVERIFY(r.visible("writing-original-caption"));
        QCOMPARE(r.find<QLabel>("writing-original-text")->text(), QStringLiteral("teh notes"));
        QVERIFY(!r.visible("writing-progress"));
        QVERIFY(!r.visible("writing-cancel"));
        QVERIFY(r.visible("writing-copy-generated") && r.visible("writing-save-new"));

        // The close button drops the block and the message line, and no message replaces them.
        r.find<QToolButton>("writing-discard")->click();
        QTRY_VERIFY(!r.find<QLabel>("writing-generated-text"));
        QVERIFY(!r.visible("writing-original-caption"));
        QCOMPARE(r.message(), QString());
    }

    void cancelStopsTheRequest()
    {
        PreviewRig r;
        r.generate(QString());
        r.find<QPushButton>("writing-cancel")->click();
        QVERIFY(r.backend.calls.first().token.isCancelled());
        QVERIFY(!r.visible("writing-progress") && !r.visible("writing-cancel"));
        QCOMPARE(r.message(), C::kCancelled);
        QVERIFY(r.find<QToolButton>("writing-tools")->isEnabled());
    }

    void leavingTheScreenCancels()
    {
        PreviewRig r;
        r.generate(QString());
        r.preview->hide();
        QVERIFY(r.backend.calls.first().token.isCancelled());
        QVERIFY(!r.preview->controller().busy());
    }

    // Copy: the clipboard holds the answer, the library gains nothing (the next poll captures
    // nothing either), "Copied" shows; a refused write says so.
    void copyAddsNoClip()
    {
        PreviewRig r;
        r.generate(QStringLiteral("The notes."));
        const qsizetype before = r.rig.store->clips().size();
        r.find<QPushButton>("writing-copy-generated")->click();
        QCOMPARE(plainText(r.rig.board), QStringLiteral("The notes."));
        QCOMPARE(r.message(), WritingTextPreview::kCopied);
        QCOMPARE(r.rig.store->toast(), QStringLiteral("Copied"));
        r.rig.service->poll();
        QTest::qWait(50);
        QCOMPARE(r.rig.store->clips().size(), before);
        // The result stays; a refused clipboard write is reported.
        r.rig.board.refuseNextWrite();
        r.find<QPushButton>("writing-copy-generated")->click();
        QCOMPARE(r.message(), WritingTextPreview::kCopyFailed);
        QCOMPARE(r.rig.store->clips().size(), before);
    }

    // Save twice: two new clips at the top, no de-duplication, the source unchanged; each
    // success is shown only once the library folder holds the clip.
    void saveTwiceGivesTwoClips()
    {
        PreviewRig r;
        r.generate(QStringLiteral("The notes."), QStringLiteral("Summary"));
        const Clip source = *r.rig.store->clip(r.id);
        for (int i = 0; i < 2; ++i) {
            QSignalSpy finished(r.preview.get(), &WritingTextPreview::saveFinished);
            r.find<QPushButton>("writing-save-new")->click();
            QVERIFY(finished.count() == 1 || finished.wait());
            QCOMPARE(r.message(), WritingTextPreview::kSaved);
        }
        const ClipList &clips = r.rig.store->clips();
        QCOMPARE(clips.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(clips.at(i).text, QStringLiteral("The notes."));
            QCOMPARE(clips.at(i).title, QStringLiteral("Summary · Notes"));
            QCOMPARE(clips.at(i).source, QStringLiteral("Ondrel writing tools"));
        }
        QVERIFY(clips.at(0).id != clips.at(1).id);
        QCOMPARE(*r.rig.store->clip(r.id), source);
        QVERIFY(r.rig.store->flush());
    }

    void aFailingWriteSaysSo()
    {
        PreviewRig r;
        r.generate(QStringLiteral("The notes."));
        QSignalSpy finished(r.preview.get(), &WritingTextPreview::saveFinished);
        {
            // The disk is full.
            AtomicFile::WriteOverride full([](int, const char *, qint64) -> qint64 {
                errno = ENOSPC;
                return -1;
            });
            r.find<QPushButton>("writing-save-new")->click();
            QVERIFY(finished.count() == 1 || finished.wait());
        }
        QCOMPARE(r.message(), WritingTextPreview::kSaveFailed);
    }

    // With a Multi-Clip session the new clip fills its next slot; with every slot taken it is
    // saved without one.
    void saveFillsAMultiClipSlot_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("a slot free") << false;
        QTest::newRow("all 20 taken") << true;
    }
    void saveFillsAMultiClipSlot()
    {
        QFETCH(bool, full);
        PreviewRig r;
        r.generate(QStringLiteral("The notes."));
        MultiClip &multiClip = r.rig.store->multiClip();
        multiClip.begin();
        if (full) {
            while (multiClip.reserve()) {
            }
        }
        const qsizetype slotCount = multiClip.session()->slotList.size();
        QSignalSpy finished(r.preview.get(), &WritingTextPreview::saveFinished);
        r.find<QPushButton>("writing-save-new")->click();
        QVERIFY(finished.count() == 1 || finished.wait());
        QCOMPARE(r.message(), WritingTextPreview::kSaved);
        const QUuid saved = r.rig.store->clips().first().id;
        QCOMPARE(multiClip.session()->clipIDs().contains(saved), !full);
        QCOMPARE(multiClip.session()->slotList.size(), full ? slotCount : slotCount + 1);
    }

    // The library changes under the preview: removal stops a running request, an edit
    // elsewhere drops a shown result; the view keeps its own copy of the text.
    void libraryChangesReachThePreview_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("message");
        QTest::newRow("removed mid-request") << true << true << C::kRemoved;
        QTest::newRow("removed with a result") << false << true << C::kRemoved;
        QTest::newRow("changed mid-request") << true << false << C::kChanged;
        QTest::newRow("changed with a result") << false << false << C::kChanged;
    }
    void libraryChangesReachThePreview()
    {
        QFETCH(bool, running);
        QFETCH(bool, remove);
        QFETCH(QString, message);
        PreviewRig r;
        r.generate(running ? QString() : QStringLiteral("The notes."));
        if (remove)
            r.rig.store->remove({r.id});
        else
            r.rig.store->update(r.id, [](Clip &clip) { clip.text = QStringLiteral("edited in another window"); });
        QCOMPARE(r.message(), message);
        QVERIFY(!r.preview->controller().busy());
        QTRY_VERIFY(!r.find<QLabel>("writing-generated-text"));
        if (running)
            QVERIFY(r.backend.calls.first().token.isCancelled());
        QCOMPARE(r.find<QLabel>("writing-original-text")->text(),
                 remove ? QStringLiteral("teh notes") : QStringLiteral("edited in another window"));
        QCOMPARE(r.find<QToolButton>("writing-tools")->isEnabled(), !remove);
        if (remove) {
            // Nothing starts for a clip that is gone.
            r.preview->generate(QStringLiteral("Rewrite"));
            QCOMPARE(r.backend.calls.size(), 1);
        }
    }

    // Sizes and the text: compact is smaller; code is monospaced; an empty text shows the
    // title and disables the menu.
    void layoutFollowsTheClip_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("pixels");
        QTest::newRow("sheet") << false << int(ClipKind::text) << QStringLiteral("words") << 16 << 15;
        QTest::newRow("shelf") << true << int(ClipKind::text) << QStringLiteral("words") << 12 << 14;
        QTest::newRow("code") << false << int(ClipKind::code) << QStringLiteral("int x;") << 16 << 15;
        QTest::newRow("empty text") << false << int(ClipKind::text) << QString() << 16 << 15;
    }
    void layoutFollowsTheClip()
    {
        QFETCH(bool, compact);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, padding);
        QFETCH(int, pixels);
        Clip clip = Clip::create(ClipKind(kind), QStringLiteral("The title"), text, QStringLiteral("Editor"), QStringLiteral("org.example"));
        clip.title = QStringLiteral("The title");
        PreviewRig r(clip, compact);
        QCOMPARE(r.preview->layout()->contentsMargins(), QMargins(padding, padding, padding, padding));
        auto *shown = r.find<QLabel>("writing-original-text");
        QCOMPARE(shown->font().pixelSize(), pixels);
        const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        QCOMPARE(shown->font().family() == fixed, ClipKind(kind) == ClipKind::code);
        QCOMPARE(shown->text(), text.isEmpty() ? QStringLiteral("The title") : text);
        QTRY_VERIFY(r.hub->aiAvailable());
        QCOMPARE(r.find<QToolButton>("writing-tools")->isEnabled(), !text.isEmpty());
        if (ClipKind(kind) == ClipKind::code) {
            // The generated text keeps the default design.
            r.generate(QStringLiteral("int y;"));
            QVERIFY(r.find<QLabel>("writing-generated-text")->font().family() != fixed);
        }
    }

    // Attachments: a regular file in the attachment folder opens with its application, a
    // program is shown in the file manager instead, and a path that leads outside the folder
    // (by "..", or by a link) gets no button.
    void attachments()
    {
        Clip clip = Clip::create(ClipKind::file, QStringLiteral("Files"), QStringLiteral("files"), QStringLiteral("Files"),
                                 QStringLiteral("org.freedesktop.FileManager1"));
        clip.assetPaths = {QStringLiteral("Assets/a/notes.txt"), QStringLiteral("Assets/a/run.sh"),
                           QStringLiteral("Assets/../outside.txt"), QStringLiteral("Assets/a/link.txt")};
        PreviewRig r(clip);
        const QString library = r.rig.store->directory();
        QDir().mkpath(library + QStringLiteral("/Assets/a"));
        auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(library + QStringLiteral("/Assets/a/notes.txt"), "notes");
        write(library + QStringLiteral("/Assets/a/run.sh"), "#!/bin/sh\necho hi\n");
        write(library + QStringLiteral("/outside.txt"), "private");
        QVERIFY(QFile::link(library + QStringLiteral("/outside.txt"), library + QStringLiteral("/Assets/a/link.txt")));
        // Buttons are made from what resolves when the clip is shown: show it again.
        r.preview = std::make_unique<WritingTextPreview>(*r.deps, *r.rig.store->clip(r.id), false);
        r.preview->setFileOpeners({[&](const QUrl &url) { r.opened.append(url); return true; },
                                   [&](const QUrl &url) { r.shown.append(url); return true; }});
        QStringList titles;
        for (QPushButton *button : r.preview->findChildren<QPushButton *>(QStringLiteral("writing-attachment"))) {
            titles.append(button->text());
            button->click();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("notes.txt"), QStringLiteral("run.sh")}));
        const QString assets = QDir(library).absolutePath() + QStringLiteral("/Assets/a/");
        QCOMPARE(r.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(assets + QStringLiteral("notes.txt")).canonicalFilePath())});
        QCOMPARE(r.shown, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(assets + QStringLiteral("run.sh")).canonicalFilePath())});
    }
};

ONDREL_TEST(TestWritingTextPreview)
#include "TestWritingTextPreview.moc"
