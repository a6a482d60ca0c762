#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <optional>

namespace quillet::test {

inline QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A JPEG of one colour, with its left quarter red so orientation shows.
inline QByteArray jpegOf(int width, int height, QColor colour = QColor(40, 90, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 4; ++x)
            image.setPixel(x, y, qRgb(220, 20, 20));
    return encoded(image, "jpeg");
}

// An EXIF APP1 segment (little-endian TIFF) with an orientation in IFD0 and a
// date-time of capture in the Exif IFD, each only when given, spliced in after
// the JPEG's start-of-image marker.
inline QByteArray withExif(const QByteArray &jpeg, std::optional<quint16> orientation,
                           std::optional<QByteArray> takenAt)
{
    QByteArray tiff("II\x2A\x00\x08\x00\x00\x00", 8);
    const auto u16 = [](QByteArray &out, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const auto u32 = [](QByteArray &out, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const quint16 entries = quint16((orientation ? 1 : 0) + (takenAt ? 1 : 0));
    const quint32 exifIfd = 8 + 2 + 12u * entries + 4;
    const quint32 text = exifIfd + 2 + 12 + 4;
    u16(tiff, entries);
    if (orientation) {
        u16(tiff, 0x0112);
        u16(tiff, 3);
        u32(tiff, 1);
        u16(tiff, *orientation);
        u16(tiff, 0);
    }
    if (takenAt) {
        u16(tiff, 0x8769);
        u16(tiff, 4);
        u32(tiff, 1);
        u32(tiff, exifIfd);
    }
    u32(tiff, 0);
    if (takenAt) {
        const QByteArray value = *takenAt + '\0';
        u16(tiff, 1);
        u16(tiff, 0x9003);
        u16(tiff, 2);
        u32(tiff, quint32(value.size()));
        u32(tiff, text);
        u32(tiff, 0);
        tiff.append(value);
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian(quint16(payload.size() + 2), length);
    segment.append(length, 2);
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A PNG whose left half is fully transparent and right half opaque blue.
inline QByteArray transparentPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    return encoded(image, "png");
}

} // namespace quillet::test
