/*
 * Combines, tests and clears sets of optional text attributes, where presence alone decides, so a
 * new member needs a line in the merge and a case in the clearing switch, while the emptiness test
 * picks it up through the defaulted equality.
 */
#include "platform/ui/text/TextAttributes.h"

namespace platform::ui {

TextAttributes TextAttributes::merged(const TextAttributes& over) const {
    TextAttributes out = *this;
    if (over.font) out.font = over.font;
    if (over.foregroundColor) out.foregroundColor = over.foregroundColor;
    if (over.backgroundColor) out.backgroundColor = over.backgroundColor;
    // Presence is tested, not the value: UnderlineStyleNone (0) in `over` replaces a single
    // underline here, while an absent style leaves it.
    if (over.underlineStyle) out.underlineStyle = over.underlineStyle;
    if (over.underlineColor) out.underlineColor = over.underlineColor;
    if (over.strikethroughStyle) out.strikethroughStyle = over.strikethroughStyle;
    if (over.link) out.link = over.link;
    // Replaced whole, not field by field: a style that sets only lineSpacing also turns a centred
    // alignment back to natural.
    if (over.paragraphStyle) out.paragraphStyle = over.paragraphStyle;
    if (over.kern) out.kern = over.kern;
    if (over.baselineOffset) out.baselineOffset = over.baselineOffset;
    return out;
}

// A kern of 0.0 still counts as set, so such a set is not empty.
bool TextAttributes::isEmpty() const { return *this == TextAttributes{}; }

void clearAttribute(TextAttributes& a, TextAttribute which) {
    switch (which) {
    case TextAttribute::font: a.font.reset(); break;
    case TextAttribute::foregroundColor: a.foregroundColor.reset(); break;
    case TextAttribute::backgroundColor: a.backgroundColor.reset(); break;
    case TextAttribute::underlineStyle: a.underlineStyle.reset(); break;
    case TextAttribute::underlineColor: a.underlineColor.reset(); break;
    case TextAttribute::strikethroughStyle: a.strikethroughStyle.reset(); break;
    case TextAttribute::link: a.link.reset(); break;
    case TextAttribute::paragraphStyle: a.paragraphStyle.reset(); break;
    case TextAttribute::kern: a.kern.reset(); break;
    case TextAttribute::baselineOffset: a.baselineOffset.reset(); break;
    }
}

}  // namespace platform::ui
