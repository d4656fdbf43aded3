#pragma once

#include "model/Models.h"
#include "ui/AppDeps.h"

#include <QWidget>

// The preview blocks of one clip by its kind, as the panel's preview and the preview sheet
// assemble them.
namespace ondrel::blocks {

enum class Surface { shelf, sheet };

// The block of the clip's kind: the writing view (compact on the shelf) for text and code, and
// for a file whose first attachment does not resolve; the website preview (expanded in the
// sheet); the picture fitted; the colour panel; the file's own preview; the drawing with its
// markup; the player; the combined preview of the surface.
QWidget *make(const AppDeps &app, const Clip &clip, Surface surface, QWidget *parent);

// Whether a file clip shows its file (its first attachment resolves inside the library's
// attachment folder), rather than its text.
bool showsFile(const AppDeps &app, const Clip &clip);

// Brings a block made for the clip up to date with a changed record of it, where the block can
// follow in place (a drawing's markup, a combined clip's parts).
void follow(QWidget *block, const Clip &clip);

// A frame whose children show only inside its rounded rectangle.
class RoundedClip : public QWidget {
public:
    RoundedClip(qreal radius, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal m_radius;
};

} // namespace ondrel::blocks
