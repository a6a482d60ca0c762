#pragma once

#include <QImage>

#include <optional>

namespace quillet {

// Finds the subject of an opaque photo. Given the picture, answers a soft
// mask over its pixel grid (Format_Grayscale8, the picture's size: 255 where
// the subject stays, 0 where it goes) or nothing when there is no subject.
// Failures of the lifting itself are thrown as SubjectLiftError.
class SubjectLifter {
public:
    virtual ~SubjectLifter() = default;
    virtual std::optional<QImage> lift(const QImage &picture) const = 0;
};

} // namespace quillet
