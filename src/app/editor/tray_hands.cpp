/*
 * Each setter compares the whole optional value and stores it before signalling, so slots read the
 * new state.
 */
#include "tray_hands.h"

namespace quillet {

void TrayHands::setLabel(std::optional<QString> label)
{
    if (m_label == label)
        return;
    m_label = std::move(label);
    emit labelChanged();
}

void TrayHands::setGhost(std::optional<Ghost> ghost)
{
    if (m_ghost == ghost)
        return;
    m_ghost = std::move(ghost);
    emit ghostChanged();
}

} // namespace quillet
