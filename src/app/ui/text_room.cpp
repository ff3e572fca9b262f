/*
 * Gives windows laid out for a 9-point Chinese font enough room for their texts. A proxy style
 * shifts group-box titles that would start left of the parent's edge, and the application font is
 * set to a family list, with a face-specific variant for named faces. Labels, combo boxes and
 * group-box children are then resized or moved only where the text needs more room. The grow and
 * keep functions measure with each widget's current font and style, so they give the intended
 * sizes once apply_application_style has set both.
 */
#include "app/ui/text_room.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleOption>

#include <algorithm>

namespace vellora {

namespace {

// Several group boxes start left of their window's edge (at x = -5), which
// hides their left frame line; the style draws their title far enough to the
// right that none of it is hidden with the frame.
class VelloraStyle final : public QProxyStyle {
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        // Only the title and its check box of group boxes inside a window are shifted; a top-level
        // window's x is a screen position, so it is skipped.
        if (control == CC_GroupBox && (sub == SC_GroupBoxLabel || sub == SC_GroupBoxCheckBox) && widget != nullptr &&
            !widget->isWindow()) {
            // How far the title starts left of the parent's x = 0: a group at x = -5 whose title
            // rect starts at 2 gives hidden = 3, so the title moves 3 pixels right and starts
            // exactly at the parent's edge.
            const int hidden = -(widget->x() + rect.left());
            if (hidden > 0) {
                rect.translate(hidden, 0);
            }
        }
        return rect;
    }
};

} // namespace

QRect group_title_rect(QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    // Asking the group's own style means that, once VelloraStyle is installed, the rect includes
    // its shift and matches where the title is painted.
    return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
}

namespace {

// The program's Chinese font, then the Windows ones where it is missing.
QStringList program_font_families() {
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};
}

} // namespace

QFont font_of_face(const QString& face) {
    QFont font;
    // The named face comes first, and the program's families follow as fallbacks in their order.
    font.setFamilies(QStringList{face} + program_font_families());
    return font;
}

void apply_application_style() {
    QFont font;
    font.setFamilies(program_font_families());
    font.setPointSize(9);
    QApplication::setFont(font);
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new VelloraStyle);
}

void grow_label_to_text(QLabel* label) {
    // Word-wrapped labels are skipped because their size hint depends on the width they are given;
    // an empty text needs no room.
    if (label->wordWrap() || label->text().isEmpty()) {
        return;
    }
    const QSize needed = label->sizeHint();
    QRect place = label->geometry();
    if (needed.width() > place.width()) {
        place.setWidth(needed.width());
    }
    if (needed.height() > place.height()) {
        const int growth = needed.height() - place.height();
        // Half the growth goes up: a needed height of 20 against 15 gives growth 5, so the top
        // moves up 2 and the bottom down 3; the width only grows to the right because the left
        // edge stays.
        place.setTop(place.top() - growth / 2);
        place.setHeight(needed.height());
    }
    label->setGeometry(place);
}

void grow_combo_to_text(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // Compares the font's line height with the edit field the style reports: a font height of 17
    // against a field of 13 grows the whole combo by 4, assuming the field grows with it.
    const int needed = combo->fontMetrics().height() - field.height();
    if (needed > 0) {
        combo->resize(combo->width(), combo->height() + needed);
    }
}

void keep_group_title_clear(QGroupBox* group) {
    if (group->title().isEmpty()) {
        return;
    }
    const QRect title = group_title_rect(group);
    // Only the span the title text actually covers counts, measured from the title's left edge, so
    // children beside a wider title rect stay put.
    const QRect text(title.topLeft(), QSize(group->fontMetrics().horizontalAdvance(group->title()), title.height()));
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->geometry().intersects(text)) {
            // QRect::bottom() is the last row inside the rect, so +1 puts the child's top on the
            // first free row; its x is kept.
            child->move(child->x(), text.bottom() + 1);
        }
    }
}

} // namespace vellora
