/*
 * Builds the Privacy settings page and connects it to the session. The guard and the saved types
 * are preference edits, and refresh() sets their boxes again when the store reports changed
 * preferences or a reset. The list of ignored apps takes another route: its raw text goes to the
 * session on every change and comes back through ignoredChanged. The menu of running apps adds to
 * that same list through the session, so the text box follows without being written to directly.
 */
#include "PrivacyTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "store/ClipStore.h"
#include "ui/Symbols.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QUrl>

namespace ondrel {

using namespace settingsform;

PrivacyTab::PrivacyTab(SettingsSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("settings-privacy"));
    const AppDeps &app = session.app();
    QVBoxLayout *layout = column(this, 18, 12);
    layout->addWidget(heading(this, QStringLiteral("Your clipboard stays yours.")));

    m_guard = toggle(this, QStringLiteral("Skip likely passwords, keys and payment details"), QStringLiteral("sensitive-guard"));
    layout->addWidget(m_guard);
    connect(m_guard, &QCheckBox::toggled, this,
            [this](bool on) { m_session.edit([&](Preferences &p) { p.sensitiveGuard = on; }); });
    layout->addWidget(note(this, QStringLiteral("Protected and temporary clipboard content is always skipped. "
                                                "Detection is a safeguard, not a guarantee.")));

    auto *types = new QVBoxLayout;
    types->setSpacing(10);
    auto *typesTop = new QHBoxLayout;
    auto *saved = new QLabel(QStringLiteral("Saved types"), this);
    saved->setFont(ui::pixelFont(font(), 13, QFont::Medium));
    typesTop->addWidget(saved);
    typesTop->addStretch(1);
    QPushButton *all = button(this, QStringLiteral("Select all"), QStringLiteral("capture-kinds-all"));
    QPushButton *none = button(this, QStringLiteral("Clear"), QStringLiteral("capture-kinds-clear"));
    typesTop->addWidget(all);
    typesTop->addWidget(none);
    types->addLayout(typesTop);
    // Neither this button nor Clear touches the boxes; they follow when the store reports the
    // preference change and refresh() runs.
    connect(all, &QPushButton::clicked, this,
            [this] { m_session.edit([](Preferences &p) { p.allowedCaptureKinds = clipkind::allKinds(); }); });
    connect(none, &QPushButton::clicked, this, [this] { m_session.edit([](Preferences &p) { p.allowedCaptureKinds.clear(); }); });
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    // The boxes are appended to m_kinds in the order of allKinds(), and refresh() pairs the two by
    // position. Skipping a kind here would shift every later box onto the wrong kind.
    const QList<ClipKind> kinds = clipkind::allKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ClipKind kind = kinds.at(i);
        auto *box = new QCheckBox(clipkind::label(kind), this);
        box->setIcon(ui::Symbols::icon(clipkind::icon(kind)));
        box->setObjectName(QStringLiteral("capture-kind-") + QString::fromLatin1(clipkind::rawValue(kind)));
        // Fills two columns row by row: the fourth box, i = 3, lands in row 1, column 1.
        grid->addWidget(box, int(i / 2), int(i % 2));
        m_kinds.append(box);
        connect(box, &QCheckBox::toggled, this, [this, kind](bool on) {
            m_session.edit([&](Preferences &p) {
                // Off and on again puts the kind at the end.
                p.allowedCaptureKinds.removeAll(kind);
                // Because the kind was removed just before, it is listed once at most, even if it
                // was already there when the box was switched on.
                if (on)
                    p.allowedCaptureKinds.append(kind);
            });
        });
    }
    types->addLayout(grid);
    types->addWidget(note(this, QStringLiteral("Applies to clipboard saving and watched screenshots. Notes, chosen "
                                               "imports and screen tools stay available.")));
    layout->addLayout(types);

    auto *ignoredTitle = new QLabel(QStringLiteral("Ignored apps"), this);
    ignoredTitle->setFont(ui::pixelFont(font(), 13, QFont::Medium));
    layout->addWidget(ignoredTitle);
    m_ignored = new QPlainTextEdit(this);
    m_ignored->setObjectName(QStringLiteral("ignored-apps"));
    m_ignored->setFixedHeight(120);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_ignored->setFont(ui::pixelFont(mono, 11));
    // The text is set before textChanged is connected, so the first fill is not reported to the
    // session as an edit.
    m_ignored->setPlainText(session.ignored());
    layout->addWidget(m_ignored);
    connect(m_ignored, &QPlainTextEdit::textChanged, this, [this] { m_session.setIgnored(m_ignored->toPlainText()); });
    connect(&session, &SettingsSession::ignoredChanged, this, [this] {
        // Typing sets the session's text, which may announce the change right back. Without the
        // comparison, setPlainText() would then reset the cursor and the undo history in the
        // middle of typing.
        if (m_ignored->toPlainText() != m_session.ignored())
            quietly(m_ignored, [&](QPlainTextEdit *w) { w->setPlainText(m_session.ignored()); });
    });
    layout->addWidget(note(this, QStringLiteral("One application id per line (its desktop file’s name without .desktop).")));

    QPushButton *add = button(this, QStringLiteral("Add current app from running apps…"), QStringLiteral("add-running-app"));
    m_running = new QMenu(add);
    m_running->setObjectName(QStringLiteral("running-apps"));
    add->setMenu(m_running);
    // The menu is filled each time it is about to open, so it lists the applications running at
    // that moment and not those from when the tab was built.
    connect(m_running, &QMenu::aboutToShow, this, &PrivacyTab::fillRunningApps);
    layout->addWidget(add, 0, Qt::AlignLeading);

    QPushButton *folder = button(this, QStringLiteral("Open library folder"), QStringLiteral("open-library-folder"));
    layout->addWidget(folder, 0, Qt::AlignLeading);
    connect(folder, &QPushButton::clicked, this,
            [&app] { QDesktopServices::openUrl(QUrl::fromLocalFile(app.store.directory())); });

    // refresh() covers only the guard and the kinds; the ignored apps have their own signal above.
    connect(&app.store, &ClipStore::snapshotChanged, this, [this](const LibrarySnapshot &, const LibraryChange &change) {
        if (change.preferences || change.reset)
            refresh();
    });
    refresh();
}

// Starts from an empty menu, since it runs again on every opening and would otherwise pile up
// entries.
void PrivacyTab::fillRunningApps()
{
    m_running->clear();
    platform::Workspace *workspace = m_session.app().workspace;
    // The workspace may be null; that case ends in the same disabled line as an empty list, so the
    // menu never opens blank.
    const QList<platform::RunningApplication> applications =
        workspace ? workspace->runningApplications() : QList<platform::RunningApplication>();
    if (applications.isEmpty()) {
        m_running->addAction(QStringLiteral("No applications with open windows"))->setEnabled(false);
        return;
    }
    for (const platform::RunningApplication &application : applications) {
        // Names are outside data: shown as they are, ampersands included.
        QString title = application.name.isEmpty() ? application.identifier : application.name;
        // The identifier is added only when it differs from the name, so an application without a
        // name shows its identifier once.
        if (title != application.identifier)
            title += QStringLiteral(" — ") + application.identifier;
        // A single ampersand in a menu title marks a shortcut letter and would vanish. The
        // doubling comes after the parts are joined and so covers both: name R&D with identifier
        // rd is passed on as "R&&D — rd".
        title.replace(u'&', QStringLiteral("&&"));
        // The action may be triggered long after this list is gone, so it keeps its own copy of
        // the identifier, without the doubled ampersands of the title.
        const QString identifier = application.identifier;
        m_running->addAction(title, this, [this, identifier] { m_session.addIgnoredApp(identifier); });
    }
}

// Writes through quietly() because a plain setChecked() would emit toggled, and the handler of a
// kind's box would then edit the preferences and move that kind to the end of the list.
void PrivacyTab::refresh()
{
    const Preferences &p = m_session.preferences();
    quietly(m_guard, [&](QCheckBox *w) { w->setChecked(p.sensitiveGuard); });
    const QList<ClipKind> kinds = clipkind::allKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i)
        quietly(m_kinds.at(i), [&](QCheckBox *w) { w->setChecked(p.allowedCaptureKinds.contains(kinds.at(i))); });
}

} // namespace ondrel
