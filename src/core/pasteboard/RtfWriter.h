#pragma once

#include <QByteArray>
#include <QStringView>

namespace ondrel {

// Writes plain text as an RTF document: one Helvetica 12 pt paragraph per line, ASCII as it
// is (with \, { and } escaped), tabs as \tab, every other character as a \uN escape with "?"
// as the fallback for readers without Unicode (\uc1). A line feed, a carriage return, or a
// CR LF pair ends a paragraph.
class RtfWriter {
public:
    static QByteArray document(QStringView text);
};

} // namespace ondrel
