#pragma once

#include <QString>

namespace ondrel::SvgSanitizer {

// SVG markup made safe to hand to the drawing engine, which would otherwise read the local
// files that image references name. Read with QXmlStreamReader and written out again with:
// - no script or foreignObject element (with everything inside them), no processing
//   instruction, DTD, entity declaration or comment;
// - no event attribute (on…) and no xml:base;
// - no reference (href, xlink:href) other than a fragment of the same document ("#id") or an
//   embedded picture ("data:image/…;base64,…" whose bytes are PNG, JPEG, GIF, WebP or ICO: an
//   embedded drawing would be drawn uncleaned), and on an image element only such a picture;
//   animation of a reference is dropped;
// - no url() in an attribute, a style attribute or a style element other than "#id" and embedded
//   pictures (the attribute is dropped, a style rule's url() becomes none), and no @import.
// Markup that stops being well formed is kept up to that point, its open elements closed.
QString sanitize(const QString &markup);

// Whether a reference may stay: "#id" or an embedded picture.
bool isSafeReference(QStringView reference);

} // namespace ondrel::SvgSanitizer
