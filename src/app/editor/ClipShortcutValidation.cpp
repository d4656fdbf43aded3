#include "ClipShortcutValidation.h"

#include "hotkeys/ShortcutRecorder.h"

namespace ondrel::ClipShortcutValidation {

std::optional<QString> problem(quint32 keyCode, quint32 mask, const QUuid &clipID, const ClipList &clips,
                               const QList<Shortcut> &globalShortcuts)
{
    if (keyCode > kMaxKeyCode || !(mask & kRequiredBits) || (mask & ~kAllowedBits))
        return kNeedsModifier;
    if (ShortcutRecorder::systemCombination(keyCode, mask))
        return kUsedBySystem;
    for (const Shortcut &global : globalShortcuts)
        if (global.enabled && global.key == keyCode && global.modifiers == mask)
            return kUsedByCommand;
    for (const Clip &clip : clips) {
        const std::optional<Shortcut> &own = clip.customShortcut;
        if (own && own->enabled && own->key == keyCode && own->modifiers == mask && clip.id != clipID)
            return kUsedByClip;
    }
    return std::nullopt;
}

const ClipBatchActions::KeyNames &keyNames()
{
    static const ClipBatchActions::KeyNames names = [] {
        ClipBatchActions::KeyNames k;
        const std::pair<quint32, const char16_t *> table[] = {
            {0, u"A"},   {1, u"S"},   {2, u"D"},   {3, u"F"},        {4, u"H"},   {5, u"G"},   {6, u"Z"},
            {7, u"X"},   {8, u"C"},   {9, u"V"},   {11, u"B"},       {12, u"Q"},  {13, u"W"},  {14, u"E"},
            {15, u"R"},  {16, u"Y"},  {17, u"T"},  {18, u"1"},       {19, u"2"},  {20, u"3"},  {21, u"4"},
            {22, u"6"},  {23, u"5"},  {24, u"="},  {25, u"9"},       {26, u"7"},  {27, u"-"},  {28, u"8"},
            {29, u"0"},  {30, u"]"},  {31, u"O"},  {32, u"U"},       {33, u"["},  {34, u"I"},  {35, u"P"},
            {36, u"\u21A9"}, {37, u"L"}, {38, u"J"}, {39, u"'"},     {40, u"K"},  {41, u";"},  {42, u"\\"},
            {43, u","},  {44, u"/"},  {45, u"N"},  {46, u"M"},       {47, u"."},  {48, u"\u21E5"}, {49, u"Space"},
            {50, u"`"},  {51, u"\u232B"}, {53, u"Esc"}, {123, u"\u2190"}, {124, u"\u2192"}, {125, u"\u2193"},
            {126, u"\u2191"},
        };
        for (const auto &[code, name] : table)
            k.insert(code, QString::fromUtf16(name));
        return k;
    }();
    return names;
}

QString label(const Shortcut &shortcut)
{
    return ClipBatchActions::shortcutLabel(shortcut, keyNames());
}

} // namespace ondrel::ClipShortcutValidation
