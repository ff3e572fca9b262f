// A picture box: keeps the encoded bytes it was given (so the picture can be
// handed on as bytes) and shows them decoded, scaled to fit with the aspect
// ratio kept. Bytes that do not decode show no picture.
#pragma once

#include <QImage>
#include <QWidget>

#include <string>

namespace vellora {

// The picture that bytes hold, decoded (a null image when they do not decode).
// Safe on any thread, so a job can decode a picture before handing it to a box.
QImage decoded_picture_image(const std::string& bytes);

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_picture_bytes(std::string bytes);
    // Keeps bytes and shows image, a picture already decoded from them (and
    // perhaps scaled down), so that the decoding can happen elsewhere.
    void set_picture(std::string bytes, QImage image);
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
