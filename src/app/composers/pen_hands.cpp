/*
 * Holds the pen's state behind setters that store the new value before signalling, so a slot that
 * reads the getter back already sees it.
 */
#include "pen_hands.h"

#include "design/ink.h"

namespace quillet {

// With no tool given, the pen starts put down; nothing is being erased.
PenHands::PenHands(QObject *parent) : QObject(parent), m_ink(DS::Ink::first), m_nib(DS::Ink::firstNib) {}

void PenHands::setTool(std::optional<PenTool> tool)
{
    if (m_tool == tool)
        return;
    m_tool = tool;
    emit toolChanged();
}

void PenHands::setInk(const QString &ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    emit inkChanged();
}

void PenHands::setNib(double nib)
{
    if (m_nib == nib) // false whenever either side is NaN
        return;
    m_nib = nib;
    emit nibChanged();
}

void PenHands::setErasing(const QSet<InkRef> &erasing)
{
    if (m_erasing == erasing)
        return;
    m_erasing = erasing;
    emit erasingChanged();
}

} // namespace quillet
