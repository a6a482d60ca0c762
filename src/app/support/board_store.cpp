#include "board_store.h"

#include "core/model/wire.h"
#include "core/outbox/durable_file.h"

#include <QFile>

namespace quillet {

bool BoardStore::save(const Board &board) const
{
    paths.ensureDirectories();
    QByteArray bytes;
    try {
        bytes = Wire::encode(board);
    } catch (const std::exception &) {
        return false; // nothing written, no temporary file left
    }
    return !DurableFile::write(filePath(), bytes);
}

std::optional<Board> BoardStore::load() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return Wire::decode<Board>(file.readAll());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace quillet
