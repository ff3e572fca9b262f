// A picture box: keeps the encoded bytes it was given (so the picture can be
// handed on as bytes) and shows them decoded, scaled to fit with the aspect
// ratio kept. Next to the bytes it keeps only a picture of the box's size:
// a larger one is reduced while it is decoded. Bytes that do not decode show
// no picture.
#pragma once

#include <QImage>
#include <QWidget>

#include <string>

namespace vellora {

inline constexpr int kUnsizedPictureSide = 1024;

// bytes decoded and reduced to fit size (device pixels), as a QImage; a null
// image when they do not decode. Safe on any thread.
QImage decode_picture_to_fit(const std::string& bytes, QSize size);

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Decodes bytes here, to fit display_size().
    void set_picture_bytes(std::string bytes);
    // Keeps bytes and shows image, a picture already decoded from them (and
    // best reduced to display_size()), so that the decoding can happen elsewhere.
    void set_picture(std::string bytes, QImage image);
    // The size in device pixels that fills the box; a box of no size yet
    // counts as a square of kUnsizedPictureSide.
    QSize display_size() const;
    const std::string& picture_bytes() const { return bytes_; }
    // True when the box shows a decoded picture.
    bool has_picture() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

signals:
    // The left mouse button was pressed on the box.
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string bytes_;
    QImage image_;
};

} // namespace vellora
