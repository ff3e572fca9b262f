// A window's control found by its control name (its objectName), the way a
// test drives a window as a user would: null when the window has no control
// of that name and type.
#pragma once

#include <QObject>
#include <QString>

#include <string_view>

namespace vellora::test {

template <typename Control> Control* control(const QObject& window, std::string_view name) {
    return window.findChild<Control*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace vellora::test
