#pragma once

#include "core/logic/ink_eraser.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quillet {

enum class PenTool { marker, eraser };

// The one pen of an editor window: the tool in hand (none when put down), the
// marker's ink and nib, and the strokes under the eraser while a rub is under
// way. Each setter tells its observers only when the value really changes.
class PenHands : public QObject {
    Q_OBJECT
public:
    explicit PenHands(QObject *parent = nullptr);

    std::optional<PenTool> tool() const { return m_tool; }
    QString ink() const { return m_ink; }
    double nib() const { return m_nib; }
    const QSet<InkRef> &erasing() const { return m_erasing; }

    void setTool(std::optional<PenTool> tool);
    void setInk(const QString &ink);
    // A NaN on either side always counts as a change.
    void setNib(double nib);
    void setErasing(const QSet<InkRef> &erasing);

signals:
    void toolChanged();
    void inkChanged();
    void nibChanged();
    void erasingChanged();

private:
    std::optional<PenTool> m_tool;
    QString m_ink;
    double m_nib;
    QSet<InkRef> m_erasing;
};

} // namespace quillet
