/*
 * Gives the window tests shared helpers: a picture saver, small builders for places and weather,
 * and a synthetic city photo. The photo comes from fixed arithmetic with no random source, so two
 * calls paint the same pixels. Colour and depth are painted block for block in the same loop and
 * must stay aligned.
 */
#pragma once

#include "core/protocol/here.h"
#include "support/render_folder.h"
#include "widgets/city_view/city_view_store.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <memory>

namespace quillet::test {

inline void saveRender(const QImage &image, const QString &name)
{
    image.save(QDir(renderFolder(QStringLiteral("window-renders"))).filePath(name + QStringLiteral(".png")));
}

inline Here placeAt(double lat, double lon, const QString &label, std::optional<QString> city = std::nullopt)
{
    Here here;
    here.lat = lat;
    here.lon = lon;
    here.label = label;
    here.city = std::move(city);
    here.tz = QStringLiteral("UTC");
    return here;
}

inline Weather weatherOf(qint64 code, double tempC)
{
    Weather weather;
    weather.code = code;
    weather.tempC = tempC;
    return weather;
}

// A city photo made up for the tests: rows of lit blocks under an open sky,
// with a depth picture that puts the nearer blocks lower in the frame.
inline CityPhotoRef madeUpPhoto(Date takenAt, QStringList credits = {QStringLiteral("Map data ©2026")})
{
    const QSize size(750, 850);
    QImage color(size, QImage::Format_ARGB32_Premultiplied);
    color.fill(Qt::transparent);
    QImage depth(size, QImage::Format_ARGB32_Premultiplied);
    depth.fill(QColor(255, 255, 0));
    QPainter c(&color);
    QPainter d(&depth);
    for (int row = 0; row < 3; ++row) {
        const int base = 520 + row * 110;
        const int shade = 70 + row * 35;
        // The remainder keeps the sign of its left side, and the first x can be negative: in row
        // 0, x = -20 gives -140 % 31 = -16, so the step is 30. It stays above -31, so x moves on
        // by at least 16 and the loop ends.
        for (int x = -20 + row * 17; x < size.width(); x += 46 + (x * 7 + row * 13) % 31) {
            const int w = 36 + (x * 11 + row) % 28;
            const int h = 140 + (x * 37 + row * 53) % 220 - row * 30;
            const QRect block(x, base - h, w, size.height() - base + h);
            c.fillRect(block, QColor(shade + 20, shade + 10, shade));
            for (int wy = block.top() + 10; wy < base; wy += 18)
                for (int wx = block.left() + 6; wx < block.right() - 6; wx += 12)
                    if ((wx * 3 + wy * 5 + row) % 7 < 3)
                        c.fillRect(QRect(wx, wy, 5, 8), QColor(250, 214, 140));
            // Depth falls from 220 to 150 to 80 by row, against 255 for open sky.
            const int far = 220 - row * 70;
            d.fillRect(block, QColor(far, far, 0));
        }
    }
    c.end();
    d.end();
    return std::make_shared<const CityPhoto>(color, depth, credits, takenAt);
}

} // namespace quillet::test
