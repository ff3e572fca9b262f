/*
 * Keeps a picture's bytes, decodes them into an image and paints that image centred and scaled to
 * fit. A left press is reported through pressed().
 */
#include "ui/picture_box.h"

#include "picture/picture_decoder.h"

#include <QMouseEvent>
#include <QPainter>

namespace vellora {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::set_picture_bytes(std::string bytes) {
    bytes_ = std::move(bytes);
    const RgbaImage decoded = decode_picture(bytes_);
    if (decoded.empty()) {
        image_ = QImage();
    } else {
        // QImage built on a raw buffer does not own it, and decoded.pixels dies when the function
        // returns, so the deep copy is what the box keeps.
        image_ = QImage(decoded.pixels.data(), decoded.width, decoded.height, decoded.width * 4,
                        QImage::Format_RGBA8888)
                     .copy();
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    // Half the spare width and height on each side centres the fitted picture.
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    painter.drawImage(target, image_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit pressed();
    }
    QWidget::mousePressEvent(event);
}

} // namespace vellora
