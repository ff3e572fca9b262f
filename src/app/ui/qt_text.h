// Conversions at the widget boundary: the program's texts are UTF-8
// std::string, widgets take QString.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace vellora {

inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string std_text(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace vellora
