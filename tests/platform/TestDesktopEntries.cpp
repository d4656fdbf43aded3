#include "TestRegistry.h"

#include "linux/DesktopEntries.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ondrel::platform;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestDesktopEntries : public QObject {
    Q_OBJECT
    QTemporaryDir m_home; // plays $XDG_DATA_HOME/applications
    QTemporaryDir m_system;

private slots:
    void initTestCase()
    {
        const QString user = m_home.path();
        const QString sys = m_system.path();
        writeFile(sys + "/org.keepassxc.KeePassXC.desktop",
                  "[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=keepassxc %f\n"
                  "StartupWMClass=keepassxc\n");
        writeFile(sys + "/firefox-esr.desktop",
                  "[Desktop Entry]\nName=Firefox ESR\nName[de]=Firefox ESR (de)\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
                  "Type=Application\n[Desktop Action new-window]\nName=New Window\n");
        writeFile(sys + "/org.gnome.TextEditor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor %U\n");
        writeFile(sys + "/kde4/dolphin.desktop",
                  "[Desktop Entry]\nType=Application\nName=Dolphin (kde4)\nExec=env QT_X=1 \"/opt/my apps/dolphin\" %u\n");
        writeFile(sys + "/com.example.Tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=Old Tool\nExec=tool\n");
        writeFile(sys + "/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=https://example.com\n");
        // The user's folder overrides and hides system entries with the same id.
        writeFile(user + "/com.example.Tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=My Tool\\sEdition\nExec=tool\n");
        writeFile(user + "/org.gnome.TextEditor.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    }

    void match_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");

        QTest::newRow("StartupWMClass") << "keepassxc" << "KeePassXC" << "" << "org.keepassxc.KeePassXC" << "KeePassXC";
        QTest::newRow("file name") << "Navigator" << "firefox-esr" << "" << "firefox-esr" << "Firefox ESR";
        QTest::newRow("program of the process") << "x" << "Y" << "firefox-esr" << "firefox-esr" << "Firefox ESR";
        QTest::newRow("Exec in a subfolder, env and quotes")
            << "dolphin" << "Dolphin" << "" << "kde4-dolphin" << "Dolphin (kde4)";
        QTest::newRow("user folder takes precedence") << "tool" << "Tool" << "" << "com.example.Tool" << "My Tool Edition";
        QTest::newRow("hidden in the user folder") << "gnome-text-editor" << "Gnome-text-editor" << "" << "" << "";
        QTest::newRow("unknown") << "xterm" << "XTerm" << "xterm" << "" << "";
        QTest::newRow("link entries are not applications") << "link" << "link" << "" << "" << "";
    }

    void match()
    {
        QFETCH(QString, instance);
        QFETCH(QString, windowClass);
        QFETCH(QString, program);
        QFETCH(QString, id);
        QFETCH(QString, name);
        DesktopEntries entries({m_home.path(), m_system.path()});
        const auto entry = entries.match(instance, windowClass, program);
        QCOMPARE(entry.has_value(), !id.isEmpty());
        if (entry) {
            QCOMPARE(entry->id, id);
            QCOMPARE(entry->name, name);
        }
    }

    void findAndRefresh()
    {
        QTemporaryDir folder;
        DesktopEntries entries({folder.path()});
        QCOMPARE(entries.find("org.example.New"), std::nullopt);
        QTest::qWait(20); // a later modification time for the folder
        writeFile(folder.path() + "/org.example.New.desktop", "[Desktop Entry]\nType=Application\nName=New\nExec=new\n");
        const auto entry = entries.find("org.example.New");
        QVERIFY(entry);
        QCOMPARE(entry->path, folder.path() + "/org.example.New.desktop");
    }
};

ONDREL_TEST(TestDesktopEntries)
#include "TestDesktopEntries.moc"
