#pragma once

#include "core/model/partner_id.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillet {

// What the tray can put on the board.
struct TrayPayload {
    enum class Kind { record, note, photo, carousel, countdown, timezones, calendar, pomodoro };
    Kind kind = Kind::note;
    PartnerID slot = PartnerID::a; // records only

    static TrayPayload of(Kind kind) { return {kind, PartnerID::a}; }
    static TrayPayload record(PartnerID slot) { return {Kind::record, slot}; }
    friend bool operator==(const TrayPayload &, const TrayPayload &) = default;
};

// What the editor window holds between the tray and the board: the tray
// caption's words and the ghost of an item carried or flown from the tray.
// Setters notify only on change.
class TrayHands : public QObject {
    Q_OBJECT
public:
    struct Ghost {
        TrayPayload payload;
        QUuid id;
        QRectF home;      // the tray icon's frame, window points
        QPointF location; // the ghost's centre, window points
        bool overBoard = false;
        std::optional<QPointF> spot; // a tapped item's landing point, canvas points
        bool goingHome = false;
        friend bool operator==(const Ghost &lhs, const Ghost &rhs)
        {
            return lhs.payload == rhs.payload && lhs.id == rhs.id && lhs.home == rhs.home &&
                   lhs.location == rhs.location && lhs.overBoard == rhs.overBoard && lhs.spot == rhs.spot &&
                   lhs.goingHome == rhs.goingHome;
        }
    };

    using QObject::QObject;

    const std::optional<QString> &label() const { return m_label; }
    const std::optional<Ghost> &ghost() const { return m_ghost; }
    void setLabel(std::optional<QString> label);
    void setGhost(std::optional<Ghost> ghost);

signals:
    void labelChanged();
    void ghostChanged();

private:
    std::optional<QString> m_label;
    std::optional<Ghost> m_ghost;
};

} // namespace quillet
