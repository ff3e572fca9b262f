// Pictures for tests that serve them: a PNG made by Qt in one colour, so a
// picture box has something it can decode and tell apart by its colour.
// Header-only: only the GUI test executables, which link Qt's GUI module, use it.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <string>

namespace vellora::test {

inline std::string png_bytes(const QColor& colour, QSize size = QSize(8, 8)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace vellora::test
