#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUuid>

namespace quillet {

// What picture faces need of the board's image store: read a cached picture,
// ask for one to be loaded, drop one. Faces only read while painting; a face
// whose picture is missing paints its placeholder.
class MediaImages {
public:
    virtual ~MediaImages() = default;

    // The cached picture of a media id; a null image when there is none yet.
    virtual QImage media(const QUuid &mediaId) const = 0;
    // Loads the picture unless it is cached, loading or a known miss.
    virtual QCoro::Task<> loadMedia(QUuid mediaId) = 0;
    // Drops the cached picture and its miss mark, so the next load tries again.
    virtual void forgetMedia(const QUuid &mediaId) = 0;
};

} // namespace quillet
