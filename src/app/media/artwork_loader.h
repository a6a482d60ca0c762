#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quillet {

// Cover art of now-playing records: fetched from its public address each
// time (the image store keeps it in memory), never cached on disk.
namespace ArtworkLoader {

// The picture at an http(s) address; none for any failure. Never throws.
QCoro::Task<std::optional<QImage>> image(QNetworkAccessManager &network, QUrl url);

} // namespace ArtworkLoader

} // namespace quillet
