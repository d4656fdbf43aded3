/*
 * Offers the kind pills and the source menu, and keeps their look in step with the window state. A
 * click only writes the kind or source to the state; the pills and the menu symbol change when the
 * state's derived signal calls showState. A change of kind or source made elsewhere is therefore
 * shown the same way.
 */
#include "LibraryFilterRow.h"

#include "LibraryWindowState.h"
#include "SymbolMenuButton.h"
#include "clips/ClipSearchCompletion.h"
#include "store/ClipStore.h"
#include "ui/Controls.h"

#include <QHBoxLayout>
#include <QMenu>

namespace ondrel {

LibraryFilterRow::LibraryFilterRow(LibraryWindowState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("library-filters"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(28, 0, 28, 18);
    row->setSpacing(7);

    // The helper captures by reference because it runs only inside this constructor. The click
    // handler outlives it and so takes the kind by value.
    auto addPill = [&](std::optional<ClipKind> kind) {
        auto *pill = new ui::FilterPill(kind ? clipkind::label(*kind) : QStringLiteral("All"), std::nullopt, this);
        pill->setObjectName(QStringLiteral("filter-") + (kind ? clipkind::id(*kind) : QStringLiteral("all")));
        // Choosing the pill that is chosen keeps it; "All" clears the kind.
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { m_state.setKind(kind); });
        m_pills.append({kind, pill});
        row->addWidget(pill);
    };
    addPill(std::nullopt);
    for (const ClipKind kind : kinds())
        addPill(kind);
    // The expanding spacer pushes the source button to the right edge and keeps at least 8 pixels
    // before it.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_sourceButton = new SymbolMenuButton(QStringLiteral("line.3.horizontal.decrease"), QSize(26, 26), 16, false, this);
    m_sourceButton->setObjectName(QStringLiteral("source-filter"));
    m_sourceButton->setToolTip(QStringLiteral("Filter by source app"));
    m_sourceButton->setAccessibleName(QStringLiteral("Source app filter"));
    m_sourceMenu = new QMenu(m_sourceButton);
    m_sourceMenu->setObjectName(QStringLiteral("source-filter-menu"));
    m_sourceButton->setMenu(m_sourceMenu);
    connect(m_sourceMenu, &QMenu::aboutToShow, this, &LibraryFilterRow::buildSourceMenu);
    row->addWidget(m_sourceButton);

    connect(&state, &LibraryWindowState::derived, this, &LibraryFilterRow::showState);
    // Sets the first look without waiting for a derived signal.
    showState();
}

const QList<ClipKind> &LibraryFilterRow::kinds()
{
    static const QList<ClipKind> offered = {ClipKind::text, ClipKind::link, ClipKind::image, ClipKind::code,
                                            ClipKind::color};
    return offered;
}

ui::FilterPill *LibraryFilterRow::pill(std::optional<ClipKind> kind) const
{
    // An empty optional equals only another empty one, so no kind finds the "All" pill. A kind
    // that is not offered gives null.
    for (const auto &[k, pill] : m_pills)
        if (k == kind)
            return pill;
    return nullptr;
}

QString LibraryFilterRow::menuText(QString name)
{
    // For example, "R&D" becomes "R&&D", which the menu shows as "R&D".
    name.replace(u'&', QStringLiteral("&&"));
    name.replace(u'\t', u' ');
    return name;
}

void LibraryFilterRow::showState()
{
    for (const auto &[kind, pill] : m_pills)
        pill->setSelected(kind == m_state.kind());
    m_sourceButton->setSymbol(m_state.source() == LibraryWindowState::kAllApps
                                  ? QStringLiteral("line.3.horizontal.decrease")
                                  : QStringLiteral("line.3.horizontal.decrease.circle.fill"));
}

void LibraryFilterRow::buildSourceMenu()
{
    // Clearing also deletes the actions the menu owns, and their connections with them.
    m_sourceMenu->clear();
    auto add = [this](const QString &name) {
        QAction *action = m_sourceMenu->addAction(menuText(name));
        // The action carries the name unescaped, as does the handler, because the item's text may
        // differ from the source to filter by.
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] { m_state.setSource(name); });
    };
    add(LibraryWindowState::kAllApps);
    for (const QString &name : ClipSearchCompletion::distinctSources(m_state.store().clips()))
        add(name);
}

} // namespace ondrel
