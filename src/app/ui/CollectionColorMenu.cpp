#include "CollectionColorMenu.h"

#include "Symbols.h"
#include "Theme.h"
#include "store/ClipStore.h"
#include "util/Clock.h"

#include <QAction>

namespace ondrel::ui {

namespace {

struct NamedColor {
    const char *text;
    const char *name;
};

constexpr NamedColor kPalette[] = {{"#0080FF", "Blue"},  {"#34C7C0", "Teal"}, {"#30B868", "Green"},
                                   {"#F4A340", "Amber"}, {"#E96476", "Rose"}, {"#A27DFF", "Violet"},
                                   {"#9999A1", "Gray"}};

} // namespace

CollectionColorMenu::CollectionColorMenu(ClipStore &store, ClipCollection collection, QWidget *parent, QStringList palette)
    : QMenu(QStringLiteral("Collection color"), parent), m_store(store), m_collection(std::move(collection)),
      m_palette(std::move(palette))
{
    setObjectName(QStringLiteral("collection-color"));
    setIcon(Symbols::icon(QStringLiteral("paintpalette")));
    connect(this, &QMenu::aboutToShow, this, &CollectionColorMenu::rebuild);
    rebuild();
}

QStringList CollectionColorMenu::defaultPalette()
{
    QStringList list;
    for (const NamedColor &entry : kPalette)
        list.append(QString::fromLatin1(entry.text));
    return list;
}

QString CollectionColorMenu::colorName(const QString &color)
{
    for (const NamedColor &entry : kPalette)
        if (color == QLatin1String(entry.text))
            return QString::fromLatin1(entry.name);
    return color;
}

void CollectionColorMenu::rebuild()
{
    // The collection as it is now, when it still exists; its checkmark follows its colour.
    for (const ClipCollection &current : m_store.snapshot().collections)
        if (current.id == m_collection.id) {
            m_collection = current;
            break;
        }
    // The previous items leave the menu now and are deleted once the event loop is back: the
    // menu may still be handling one of them (the choice that led here). Items that something
    // else also holds are not ours to delete.
    for (QAction *action : actions()) {
        removeAction(action);
        if (action->parent() == this && action->associatedObjects().isEmpty())
            action->deleteLater();
    }
    for (const QString &color : m_palette) {
        const bool current = color == m_collection.color;
        const QIcon icon = Symbols::icon(current ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.fill"),
                                         Theme::colorFromText(color));
        QAction *action = addAction(icon, QString(colorName(color)).replace(u'&', QLatin1String("&&")));
        action->setData(color);
        action->setObjectName(QStringLiteral("collection-color-") + colorName(color).toLower());
        connect(action, &QAction::triggered, this, [this, color] { set(color); });
    }
}

void CollectionColorMenu::set(const QString &color)
{
    const QUuid id = m_collection.id;
    m_store.updateCollections([&](QList<ClipCollection> &collections) {
        for (ClipCollection &collection : collections)
            if (collection.id == id) {
                collection.color = color;
                collection.modifiedAt = Clock::now();
                return;
            }
    });
}

} // namespace ondrel::ui
