/*
 * Implements the picture box: it keeps the encoded bytes and one decoded QImage, and paints that
 * image centred and scaled to fit. set_picture_bytes decodes on the calling thread to
 * display_size. set_picture takes bytes and an image decoded elsewhere.
 */
#include "pictures/ui/picture_box.h"

#include "pictures/picture_decoder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace vellora {

QImage decode_picture_to_fit(const std::string& bytes, QSize size) {
    const RgbaImage decoded = decode_picture(bytes, size.width(), size.height());
    if (decoded.empty()) {
        return QImage();
    }
    // QImage over external memory does not own it, and decoded is destroyed on return; copy()
    // gives the image its own pixels.
    return QImage(decoded.pixels.data(), decoded.width, decoded.height, decoded.width * 4, QImage::Format_RGBA8888)
        .copy();
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

QSize PictureBox::display_size() const {
    if (width() <= 0 || height() <= 0) {
        // A box that has no size yet still decodes to a bounded 1024 square.
        return QSize(kUnsizedPictureSide, kUnsizedPictureSide);
    }
    const qreal ratio = devicePixelRatioF();
    // Example: 300 x 300 at ratio 1.5 gives 450 x 450 device pixels.
    return QSize(qCeil(width() * ratio), qCeil(height() * ratio));
}

void PictureBox::set_picture_bytes(std::string bytes) {
    QImage image = decode_picture_to_fit(bytes, display_size());
    set_picture(std::move(bytes), std::move(image));
}

void PictureBox::set_picture(std::string bytes, QImage image) {
    bytes_ = std::move(bytes);
    image_ = std::move(image);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled to fit with the aspect ratio kept, then centred. Example: a 300x225 image in a
    // 300x300 box is drawn at y 37.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    painter.drawImage(target, image_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit pressed();
    }
    // The base handler still runs after pressed() for a left press, and on its own for other
    // buttons.
    QWidget::mousePressEvent(event);
}

} // namespace vellora
