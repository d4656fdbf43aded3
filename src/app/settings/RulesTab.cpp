/*
 * Shows the library's smart rules as a list and composes a new one in a form beneath it. The rule
 * being composed lives in the session, not in the widgets: an edit in the form copies that rule,
 * changes the copy and hands it back, and the session's ruleChanged then brings the form up to
 * date. The list is filled from the store's snapshot and follows its changes. Because the tab
 * keeps no draft of its own, it can be destroyed and built again without losing a half-composed
 * rule.
 */
#include "RulesTab.h"

#include "SettingsForm.h"
#include "SettingsSession.h"
#include "store/ClipStore.h"
#include "ui/Controls.h"

#include <QLineEdit>

#include <algorithm>

namespace ondrel {

using namespace settingsform;

// The order is fixed: text, source, then kind. An unset condition leaves no stray separator: text
// "invoice" alone gives "invoice", and with source "mail" it gives "invoice · mail".
QString RulesTab::summary(const SmartRule &rule)
{
    QStringList parts;
    for (const QString &part : {rule.contains, rule.source, rule.kind ? clipkind::label(*rule.kind) : QString()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

// A collection wins over the favorite mark, so a rule with both shows the collection's name. An ID
// that matches no collection in the library falls through to the favorite test.
QString RulesTab::destination(const SmartRule &rule, const LibrarySnapshot &library)
{
    if (rule.collectionID)
        for (const ClipCollection &c : library.collections)
            if (c.id == *rule.collectionID)
                return c.name;
    return rule.favorite ? QStringLiteral("Favorites") : QStringLiteral("All clips");
}

RulesTab::RulesTab(SettingsSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("settings-rules"));
    QVBoxLayout *layout = column(this, 16, 12);
    layout->addWidget(heading(this, QStringLiteral("Let clips find their place.")));
    m_list = new QWidget(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(16);
    layout->addWidget(m_list);
    layout->addWidget(divider(this));

    m_contains = new QLineEdit(this);
    m_contains->setObjectName(QStringLiteral("rule-contains"));
    m_contains->setPlaceholderText(QStringLiteral("Contains text"));
    layout->addWidget(m_contains);
    m_source = new QLineEdit(this);
    m_source->setObjectName(QStringLiteral("rule-source"));
    m_source->setPlaceholderText(QStringLiteral("Source app or application id"));
    layout->addWidget(m_source);
    QStringList kindNames = {QStringLiteral("Any")};
    for (ClipKind kind : clipkind::allKinds())
        kindNames.append(clipkind::label(kind));
    m_kind = picker(this, QStringLiteral("rule-kind"), kindNames);
    layout->addWidget(row(this, QStringLiteral("Type"), {m_kind}));
    m_collection = picker(this, QStringLiteral("rule-collection"), {});
    layout->addWidget(row(this, QStringLiteral("Move to"), {m_collection}));
    m_favorite = toggle(this, QStringLiteral("Mark as favorite"), QStringLiteral("rule-favorite"));
    layout->addWidget(m_favorite);
    m_add = button(this, QStringLiteral("Add rule"), QStringLiteral("rule-add"));
    layout->addWidget(m_add, 0, Qt::AlignLeading);

    // The session hands out its rule as const, so a handler changes a copy and sets it whole.
    // setRule emits ruleChanged, which means refreshForm runs while the user's own signal is still
    // being handled.
    auto change = [this](const std::function<void(SmartRule &)> &edit) {
        SmartRule rule = m_session.rule();
        edit(rule);
        m_session.setRule(rule);
    };
    connect(m_contains, &QLineEdit::textEdited, this, [change](const QString &text) { change([&](SmartRule &r) { r.contains = text; }); });
    connect(m_source, &QLineEdit::textEdited, this, [change](const QString &text) { change([&](SmartRule &r) { r.source = text; }); });
    connect(m_kind, &QComboBox::activated, this, [change](int index) {
        change([&](SmartRule &r) {
            // "Any" takes entry 0 and shifts the kinds by one: entry 1 is allKinds().at(0).
            r.kind = index <= 0 ? std::nullopt : std::optional<ClipKind>(clipkind::allKinds().at(index - 1));
        });
    });
    connect(m_collection, &QComboBox::activated, this, [this, change](int index) {
        // "Keep in history" carries a null QUuid as its data, which turns into no collection here.
        const QUuid id = m_collection->itemData(index).toUuid();
        change([&](SmartRule &r) { r.collectionID = id.isNull() ? std::nullopt : std::optional<QUuid>(id); });
    });
    connect(m_favorite, &QCheckBox::toggled, this, [change](bool on) { change([&](SmartRule &r) { r.favorite = on; }); });
    connect(m_add, &QPushButton::clicked, this, [this] { m_session.addRule(); });
    connect(&session, &SettingsSession::ruleChanged, this, &RulesTab::refreshForm);
    connect(&session.app().store, &ClipStore::snapshotChanged, this,
            [this](const LibrarySnapshot &, const LibraryChange &change) {
                // Collections matter as well as rules: their names appear in the rows'
                // destinations and in the "Move to" picker.
                if (change.rules || change.collections || change.reset) {
                    showList();
                    refreshForm();
                }
            });
    showList();
    refreshForm();
}

// A row is bound to a position, not to a rule. keepRows appends the returned row to m_rows and
// shows it; showList then fills in the texts and the ID.
RulesTab::Row RulesTab::makeRow(qsizetype position)
{
    Row row;
    row.line = new QWidget(m_list);
    row.line->setObjectName(QStringLiteral("rule-row"));
    auto *rowLayout = new QHBoxLayout(row.line);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    row.summary = new QLabel(row.line);
    row.summary->setObjectName(QStringLiteral("rule-summary"));
    row.summary->setTextFormat(Qt::PlainText);
    texts->addWidget(row.summary);
    row.destination = note(row.line, QString(), 10);
    row.destination->setObjectName(QStringLiteral("rule-destination"));
    texts->addWidget(row.destination);
    rowLayout->addLayout(texts);
    rowLayout->addStretch(1);
    auto *remove = new ui::ToolButton(QStringLiteral("trash"), QStringLiteral("Delete rule"), row.line);
    rowLayout->addWidget(remove);
    // The ID is looked up at the click, since the row may show another rule by then. With three
    // rules and the first one deleted, the last row goes and row 0 takes over the ID of the former
    // second rule.
    connect(remove, &QAbstractButton::clicked, this, [this, position] { m_session.deleteRule(m_rows.value(position).id); });
    return row;
}

void RulesTab::showList()
{
    const LibrarySnapshot &library = m_session.app().store.snapshot();
    // Afterwards m_rows is as long as library.rules, so the loop below can index both with i.
    keepRows(m_rows, m_list, m_listLayout, library.rules.size(), [this](qsizetype i) { return makeRow(i); });
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const SmartRule &rule = library.rules.at(i);
        Row &row = m_rows[i];
        row.id = rule.id;
        row.summary->setText(summary(rule));
        row.destination->setText(destination(rule, library));
    }
}

void RulesTab::refreshForm()
{
    const SmartRule &rule = m_session.rule();
    // Setting the text moves the cursor to the end. While the user types, field and draft already
    // agree, so the comparison keeps the cursor where it is.
    if (m_contains->text() != rule.contains)
        m_contains->setText(rule.contains);
    if (m_source->text() != rule.source)
        m_source->setText(rule.source);
    quietly(m_kind, [&](QComboBox *w) {
        // No kind selects entry 0; a kind missing from allKinds() gives -1 + 1 = 0 and also shows
        // "Any".
        w->setCurrentIndex(rule.kind ? int(clipkind::allKinds().indexOf(*rule.kind)) + 1 : 0);
    });
    quietly(m_collection, [&](QComboBox *w) {
        w->clear();
        w->addItem(QStringLiteral("Keep in history"), QUuid());
        for (const ClipCollection &c : m_session.app().store.snapshot().collections)
            w->addItem(c.name, c.id);
        // findData returns -1 for a collection that is not listed, and the max below turns that
        // into entry 0.
        const int index = rule.collectionID ? w->findData(*rule.collectionID) : 0;
        w->setCurrentIndex(std::max(index, 0));
    });
    // toggled also fires when code changes the box, so without the blocking this would send the
    // draft through setRule once more.
    quietly(m_favorite, [&](QCheckBox *w) { w->setChecked(rule.favorite); });
    m_add->setEnabled(SettingsSession::hasCondition(rule));
}

} // namespace ondrel
