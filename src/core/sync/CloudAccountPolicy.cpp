/*
 * Tests the length first, then each character, so an empty text or an upper-case digit is refused.
 */
#include "CloudAccountPolicy.h"

namespace ondrel::CloudAccountPolicy {

bool validIdentity(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

} // namespace ondrel::CloudAccountPolicy
