/*
 * Builds the Shortcuts settings page and keeps its controls in step with the stored preferences. A
 * control edits the preferences through the session; the store then announces a new snapshot, and
 * refresh() redraws the rows if the shortcut list differs from m_shown. Recording takes a second
 * route: a label click sets the recording id in the session, whose signal runs showRows() to swap
 * that label for a recorder. Row handlers remember just a position, so m_shown has to match what
 * is on screen.
 */
#include "ShortcutsTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutService.h"
#include "hotkeys/ShortcutText.h"
#include "store/ClipStore.h"

#include <QTimer>

namespace ondrel {

using namespace settingsform;

namespace {

// Searches the built-in list by id. An id that is not in it yields a switched-off shortcut with
// zeros for its key values, so the caller can always build a label.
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
    // toggled also fires when code calls setChecked(), which is why refresh() sets this box
    // through quietly(): showing a stored value must not become another edit.
    connect(m_inline, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.inlineEnabled = on; }); });
    layout->addWidget(note(this, QStringLiteral("Set a trigger such as ;hello in the clip editor.")));

    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    layout->addWidget(m_rows);

    // Taken from the built-in list and not from the preferences, so the note keeps naming the
    // default keys after the user has picked others.
    const Shortcut sequential = defaultShortcut(QStringLiteral("Sequential paste"));
    layout->addWidget(note(this, QStringLiteral("Sequential paste is off by default because %1 is also used by other "
                                                "apps. Choose a different shortcut before enabling it.")
                                     .arg(ShortcutText::label(sequential))));
    QPushButton *defaults = button(this, QStringLiteral("Restore defaults"), QStringLiteral("restore-shortcuts"));
    layout->addWidget(defaults, 0, Qt::AlignLeading);
    // Replaces the whole list, switches included, and leaves inlineEnabled alone. The rows follow
    // when the store's snapshot comes back to refresh().
    connect(defaults, &QPushButton::clicked, this,
            [this] { m_session.edit([](Preferences &p) { p.shortcuts = Shortcut::defaults(); }); });

    connect(&session.app().store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                if (change.preferences || change.reset)
                    refresh();
            });
    // Goes to showRows() directly: starting or ending a recording leaves the shortcut list as it
    // was, so refresh() would skip the rows.
    connect(&session, &SettingsSession::recordingChanged, this, &ShortcutsTab::showRows);
    refresh();
}

// Searches the widget tree, so a finished recorder must be unparented at once; showRows() does
// that, or one still waiting for deletion would be found here. Null when no row records.
ShortcutRecorder *ShortcutsTab::recorder() const
{
    return m_rows->findChild<ShortcutRecorder *>();
}

void ShortcutsTab::refresh()
{
    const AppDeps &app = m_session.app();
    // An unset callback counts as direct paste being unavailable.
    const bool direct = app.directPasteAvailable && app.directPasteAvailable();
    m_access->setText(direct ? QStringLiteral("Accessibility is enabled")
                             : QStringLiteral("Direct paste needs X11 with the XTest extension"));
    quietly(m_inline, [&](QCheckBox *w) { w->setChecked(m_session.preferences().inlineEnabled); });
    if (!m_shown || *m_shown != m_session.preferences().shortcuts)
        showRows();
}

// Makes an empty row for a fixed position; showRows() fills in its text and state afterwards, so
// one row can serve different shortcuts over time.
ShortcutsTab::Row ShortcutsTab::makeRow(qsizetype position)
{
    Row row;
    row.line = new QWidget(m_rows);
    row.line->setObjectName(QStringLiteral("shortcut-row-%1").arg(position));
    auto *rowLayout = new QHBoxLayout(row.line);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    row.enabled = toggle(row.line, QString(), QStringLiteral("shortcut-enabled"));
    rowLayout->addWidget(row.enabled);
    rowLayout->addStretch(1);
    row.label = button(row.line, QString(), QStringLiteral("shortcut-label"));
    row.label->setFixedWidth(120);
    row.label->setFont(ui::pixelFont(font(), 11));
    rowLayout->addWidget(row.label);
    // A row acts on the shortcut it shows, and on nothing when the list moved on under it.
    connect(row.enabled, &QCheckBox::toggled, this, [this, position](bool on) {
        // The id is read before the edit, because the edit can lead to a refresh of m_shown. If
        // the row at position 2 is switched after the stored list shrank to two entries, 2 < 2
        // fails and nothing changes.
        const QString id = m_shown->value(position).id;
        m_session.edit([&](Preferences &p) {
            if (position < p.shortcuts.size() && p.shortcuts[position].id == id)
                p.shortcuts[position].enabled = on;
        });
    });
    connect(row.label, &QPushButton::clicked, this,
            [this, position] { m_session.setRecording(m_shown->value(position).id); });
    return row;
}

void ShortcutsTab::startRecorder(Row &row, qsizetype position)
{
    ShortcutService &service = m_session.app().shortcuts;
    // The lambda holds the service by reference, so the service has to outlive the recorder.
    row.recorder = new ShortcutRecorder([&service](quint32 keycode) { return service.baseKeysym(keycode); }, row.line);
    row.recorder->setObjectName(QStringLiteral("shortcut-recorder"));
    row.recorder->setCaption(QStringLiteral("Press shortcut…"));
    row.recorder->setFixedSize(120, 24);
    row.cancel = button(row.line, QStringLiteral("Cancel"), QStringLiteral("shortcut-cancel"));
    row.cancel->setFont(ui::pixelFont(font(), 11));
    // Children added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    for (QWidget *control : {static_cast<QWidget *>(row.recorder), static_cast<QWidget *>(row.cancel)}) {
        row.line->layout()->addWidget(control);
        control->show();
    }
    connect(row.recorder, &ShortcutRecorder::recorded, this,
            [this, position](quint32 key, quint32 mask) { m_session.recordShortcut(position, key, mask); });
    connect(row.recorder, &ShortcutRecorder::cancelled, this, [this] { m_session.setRecording(std::nullopt); });
    connect(row.cancel, &QPushButton::clicked, this, [this] { m_session.setRecording(std::nullopt); });
}

void ShortcutsTab::showRows()
{
    // Copied before any row is made or filled, since the loop below and the row handlers index
    // this list.
    m_shown = m_session.preferences().shortcuts;
    keepRows(m_lines, m_rows, m_rowsLayout, m_shown->size(), [this](qsizetype i) { return makeRow(i); });
    const std::optional<QString> &recording = m_session.recording();
    bool recorderShown = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Shortcut &shortcut = m_shown->at(i);
        Row &row = m_lines[i];
        row.enabled->setText(shortcut.id);
        quietly(row.enabled, [&](QCheckBox *w) { w->setChecked(shortcut.enabled); });
        row.label->setText(ShortcutText::label(shortcut));
        // Ids may repeat: the flag gives the recorder to the first match alone. With nothing
        // recording, the empty optional equals no id.
        if (recording == shortcut.id && !recorderShown) {
            recorderShown = true;
            if (!row.recorder)
                startRecorder(row, i);
            // The recorder takes the keys itself once it is laid out.
            handKeysOver(row.label, m_rows);
            row.label->hide();
        } else if (row.recorder) {
            // Recording ended: the label takes the keys back from its recorder.
            row.label->show();
            for (QWidget *control : {static_cast<QWidget *>(row.recorder), static_cast<QWidget *>(row.cancel)}) {
                handKeysOver(control, row.label);
                control->hide();
                control->setParent(nullptr);
                // Deletion waits for the event loop because the recorder or Cancel button may
                // itself have sent the signal that led here.
                control->deleteLater();
            }
            row.recorder = nullptr;
            row.cancel = nullptr;
        } else {
            row.label->show();
        }
    }
}

} // namespace ondrel
