// Named controls at absolute positions: every control of a window is a child
// whose objectName is its control name, placed by geometry, without layouts.
// A label made here grows to its text when the designed size is too small.
#pragma once

#include "app/ui/qt_text.h"
#include "app/ui/text_room.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <string_view>

namespace vellora {

template <typename Widget>
Widget* make(QWidget* parent, std::string_view name, int left, int top, int width, int height) {
    auto* widget = new Widget(parent);
    widget->setObjectName(qt_text(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

inline QLabel* make_label(QWidget* parent, std::string_view name, int left, int top, int width, int height,
                          std::string_view text) {
    auto* label = make<QLabel>(parent, name, left, top, width, height);
    label->setText(qt_text(text));
    grow_label_to_text(label);
    return label;
}

inline QPushButton* make_button(QWidget* parent, std::string_view name, int left, int top, int width, int height,
                                std::string_view text) {
    auto* button = make<QPushButton>(parent, name, left, top, width, height);
    button->setText(qt_text(text));
    return button;
}

inline QGroupBox* make_group(QWidget* parent, std::string_view name, int left, int top, int width, int height,
                             std::string_view title) {
    auto* group = make<QGroupBox>(parent, name, left, top, width, height);
    group->setTitle(qt_text(title));
    return group;
}

} // namespace vellora
