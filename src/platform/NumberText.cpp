/*
 * Maps full-width digits, point, ideographic full stop, comma, minus and the ideographic space to
 * ASCII, one character at a time, keeping the text's length and every other character.
 */
#include "platform/NumberText.h"

namespace hj::platform::NumberText {

QString toAscii(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // The digits run in the same order in both ranges, so the offset from '０' gives the ASCII
        // digit: '５' becomes '5'.
        if (u >= u'０' && u <= u'９') {
            c = QChar(char16_t(u'0' + (u - u'０')));
        } else if (u == u'．' || u == u'。') {
            c = u'.';
        } else if (u == u'，') {
            c = u',';
        } else if (u == u'－') {
            c = u'-';
        } else if (u == u'\u3000') {
            c = u' ';
        }
    }
    return out;
}

} // namespace hj::platform::NumberText
