#pragma once

#include "core/model/pm_node.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillet {

// One opening of a note for writing, as the editor records it: where the note
// lies in the board area, how it is turned and scaled there, what it held
// when it was opened, and where the opening started when not on the board.
struct NoteEditSession {
    QUuid id;
    QPointF boardCentre;     // in the area's points, origin at its top-left
    double rotation = 0;     // degrees
    double boardScale = 1;   // the board transform's scale × the item's scale
    double writingScale = 1; // the board transform's scale; written at × 1.6
    std::optional<PMNode> originalDocument;
    QString originalPaper;
    bool isNew = false;
    std::optional<QPointF> openFrom; // the centre of the start rectangle
    std::optional<double> openScale; // the start rectangle's width / 280

    friend bool operator==(const NoteEditSession &lhs, const NoteEditSession &rhs);
};

} // namespace quillet
