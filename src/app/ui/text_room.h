// Making room for texts. The windows keep their designed places and sizes
// wherever the text fits; where it does not, these grow a control by the least
// the text needs in the font it is shown in, at any scaling.
#pragma once

class QComboBox;
class QFont;
class QString;
class QRect;
class QGroupBox;
class QLabel;
class QWidget;

namespace vellora {

// Makes a 9-point Chinese sans-serif font (Noto Sans CJK SC, the font
// package the program depends on) the font of every window, and installs the
// style that keeps group-box titles inside the window: the windows' places
// and sizes are made for a 9-point Chinese font, and the desktop's default
// font may be larger or lack Chinese glyphs.
void apply_application_style();

// The font of a face the windows name (微软雅黑, 宋体, faces of Windows):
// that face where it is installed; otherwise the program's Chinese font, whose
// Latin letters match its Chinese ones. Without this the desktop would show
// its Latin default, with every Chinese character taken from a fallback font
// one text piece at a time, which looks mixed and lays text out at half the speed.
QFont font_of_face(const QString& face);

// Where the group box's style draws its title.
QRect group_title_rect(QGroupBox* group);

// Grows a label that does not show its whole (single-line) text to the size
// the text needs: to the right, and evenly up and down.
void grow_label_to_text(QLabel* label);

// Grows a combo box's height so that the text of its current item fits.
void grow_combo_to_text(QComboBox* combo);

// Moves every visible child of the group box that reaches into the group's
// title down to just below the title.
void keep_group_title_clear(QGroupBox* group);

} // namespace vellora
