#include "city_photo.h"

#include <atomic>

namespace quillet {

namespace {

quint64 nextSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

} // namespace

CityPhoto::CityPhoto(QImage color, QImage depth, QStringList credits, Date takenAt, bool complete)
    : m_serial(nextSerial()), m_color(std::move(color)), m_depth(std::move(depth)),
      m_credits(std::move(credits)), m_takenAt(takenAt), m_complete(complete)
{
}

} // namespace quillet
