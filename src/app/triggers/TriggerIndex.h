#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace ondrel {

class ClipStore;

// The clips' inline triggers by name, for looking up what was typed without walking the
// library: built on the first look-up after the clips changed. Only valid triggers of text,
// code, link and colour clips take part; of several clips with one trigger, the first in
// library order wins.
class TriggerIndex : public QObject {
    Q_OBJECT
public:
    explicit TriggerIndex(ClipStore &store, QObject *parent = nullptr);

    // The text of the clip whose trigger the typed text ends with, or none.
    std::optional<QString> replacement(const QString &typed);

private:
    void rebuild();

    ClipStore &m_store;
    QHash<QString, QString> m_texts;
    bool m_stale = true;
};

} // namespace ondrel
