/*
 * Recomputes the font of each widget that opted into a font role by its dynamic properties, at the
 * current font scale, then reapplies its italic and weight overrides.
 */
#include "theme/Style.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace Style::Font {

void rebindAll()
{
    // The list is copied once, so every widget alive at the call is visited, including hidden ones
    // and ones with no window yet.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        const QVariant role = widget->property(roleProperty());
        // Widgets without a role property keep whatever font they have, so only widgets that opted
        // in are touched.
        if (!role.isValid())
            continue;
        // The stored int is cast back to Role; a value outside the enum reaches the switch in
        // fontForRole with no matching case and yields the body font.
        QFont font = fontForRole(static_cast<Role>(role.toInt()));
        const QVariant italic = widget->property(italicProperty());
        // Italic is only ever switched on here: a property set to false leaves the role font
        // upright, as the role fonts themselves never set italic.
        if (italic.isValid() && italic.toBool())
            font.setItalic(true);
        const QVariant weight = widget->property(weightProperty());
        // Applied after the role font, so a stored weight replaces the role's weight; for example
        // a Caption role with weight Bold gives the caption size drawn bold.
        if (weight.isValid())
            font.setWeight(static_cast<QFont::Weight>(weight.toInt()));
        widget->setFont(font);
    }
}

} // namespace Style::Font
