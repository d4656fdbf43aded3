#include "ShortcutsTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutService.h"
#include "hotkeys/ShortcutText.h"
#include "store/ClipStore.h"

#include <QApplication>
#include <QTimer>

namespace ondrel {

using namespace settingsform;

namespace {

Shortcut defaultShortcut(const QString &id)
{
    for (const Shortcut &shortcut : Shortcut::defaults())
        if (shortcut.id == id)
            return shortcut;
    return Shortcut(id, 0, 0, false);
}

} // namespace

ShortcutsTab::ShortcutsTab(SettingsSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("settings-shortcuts"));
    QVBoxLayout *layout = column(this, 14, 12);
    layout->addWidget(heading(this, QStringLiteral("Keep your hands on the keys.")));
    // Nothing to grant on this desktop: direct paste works where XTest does.
    m_access = note(this, QString());
    m_access->setObjectName(QStringLiteral("accessibility-state"));
    layout->addWidget(m_access);

    m_inline = toggle(this, QStringLiteral("Enable inline shortcuts"), QStringLiteral("inline-enabled"));
    layout->addWidget(m_inline);
    connect(m_inline, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.inlineEnabled = on; }); });
    layout->addWidget(note(this, QStringLiteral("Set a trigger such as ;hello in the clip editor.")));

    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    layout->addWidget(m_rows);

    const Shortcut sequential = defaultShortcut(QStringLiteral("Sequential paste"));
    layout->addWidget(note(this, QStringLiteral("Sequential paste is off by default because %1 is also used by other "
                                                "apps. Choose a different shortcut before enabling it.")
                                     .arg(ShortcutText::label(sequential))));
    QPushButton *defaults = button(this, QStringLiteral("Restore defaults"), QStringLiteral("restore-shortcuts"));
    layout->addWidget(defaults, 0, Qt::AlignLeading);
    connect(defaults, &QPushButton::clicked, this,
            [this] { m_session.edit([](Preferences &p) { p.shortcuts = Shortcut::defaults(); }); });

    connect(&session.app().store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.preferences || change.reset)
                    refresh();
            });
    connect(&session, &SettingsSession::recordingChanged, this, &ShortcutsTab::rebuildRows);
    refresh();
}

ShortcutRecorder *ShortcutsTab::recorder() const
{
    return m_rows->findChild<ShortcutRecorder *>();
}

void ShortcutsTab::refresh()
{
    const AppDeps &app = m_session.app();
    const bool direct = app.directPasteAvailable && app.directPasteAvailable();
    m_access->setText(direct ? QStringLiteral("Accessibility is enabled")
                             : QStringLiteral("Direct paste needs X11 with the XTest extension"));
    quietly(m_inline, [&](QCheckBox *w) { w->setChecked(m_session.preferences().inlineEnabled); });
    if (!m_shown || *m_shown != m_session.preferences().shortcuts)
        rebuildRows();
}

void ShortcutsTab::rebuildRows()
{
    // Rows are rebuilt from the list as it is now: a row never acts on a position that is gone.
    // The old rows go later, since this may run from one of their own signals.
    // A row that holds the keys hands them to the list first: hiding the focused row would pass
    // them down the rows to the end of the tab, and the sheet would scroll there after them.
    const QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == m_rows || m_rows->isAncestorOf(focused));
    if (hadFocus)
        m_rows->setFocus(Qt::OtherFocusReason);
    for (QWidget *old : m_rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Out of the list at once (nothing finds it any more), deleted once its signal is over.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    const QList<Shortcut> shortcuts = m_session.preferences().shortcuts;
    m_shown = shortcuts;
    const std::optional<QString> &recording = m_session.recording();
    bool recorderShown = false;
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        const Shortcut &shortcut = shortcuts.at(i);
        auto *line = new QWidget(m_rows);
        line->setObjectName(QStringLiteral("shortcut-row-%1").arg(i));
        auto *rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *enabled = new QCheckBox(shortcut.id, line);
        enabled->setObjectName(QStringLiteral("shortcut-enabled"));
        enabled->setChecked(shortcut.enabled);
        rowLayout->addWidget(enabled);
        rowLayout->addStretch(1);
        const QString id = shortcut.id;
        connect(enabled, &QCheckBox::toggled, this, [this, i, id](bool on) {
            m_session.edit([&](Preferences &p) {
                if (i < p.shortcuts.size() && p.shortcuts[i].id == id)
                    p.shortcuts[i].enabled = on;
            });
        });
        if (recording == id && !recorderShown) {
            recorderShown = true;
            ShortcutService &service = m_session.app().shortcuts;
            auto *recorder = new ShortcutRecorder(
                [&service](quint32 keycode) { return service.baseKeysym(keycode); }, line);
            recorder->setObjectName(QStringLiteral("shortcut-recorder"));
            recorder->setCaption(QStringLiteral("Press shortcut…"));
            recorder->setFixedSize(120, 24);
            rowLayout->addWidget(recorder);
            QPushButton *cancel = button(line, QStringLiteral("Cancel"), QStringLiteral("shortcut-cancel"));
            cancel->setFont(ui::pixelFont(font(), 11));
            rowLayout->addWidget(cancel);
            connect(recorder, &ShortcutRecorder::recorded, this,
                    [this, i](quint32 key, quint32 mask) { m_session.recordShortcut(i, key, mask); });
            connect(recorder, &ShortcutRecorder::cancelled, this, [this] { m_session.setRecording(std::nullopt); });
            connect(cancel, &QPushButton::clicked, this, [this] { m_session.setRecording(std::nullopt); });
        } else {
            QPushButton *label = button(line, ShortcutText::label(shortcut), QStringLiteral("shortcut-label"));
            label->setFixedWidth(120);
            label->setFont(ui::pixelFont(font(), 11));
            rowLayout->addWidget(label);
            connect(label, &QPushButton::clicked, this, [this, id] { m_session.setRecording(id); });
            if (hadFocus && id == m_keysAt)
                label->setFocus(Qt::OtherFocusReason);
        }
        m_rowsLayout->addWidget(line);
    }
    m_keysAt = recording.value_or(QString());
}

} // namespace ondrel
