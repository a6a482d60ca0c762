#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <optional>

// Hidden from moc, whose parser stumbles on the C++20 standard headers the
// task kit pulls in; moc needs nothing of it.
#ifndef Q_MOC_RUN
#include "core/support/task_handle.h"
#endif

class QFileDialog;

namespace quillet {

// The picker for one photo on its way to the picture choice: a picture file.
// It answers exactly once: the file's bytes, or nothing when cancelled or
// when the file is not a readable picture (always on a later event-loop turn).
// It never closes itself: the host does, in its onPick.
class PhotoPicker : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(std::optional<QByteArray>)>;

    explicit PhotoPicker(OnPick onPick, QWidget *parent = nullptr);

    // The picker's answer: the chosen file, or nothing for a cancel.
    void finishPicking(const std::optional<QString> &file);

    QFileDialog *dialog() const { return m_dialog; }

private:
    OnPick m_onPick;
    QFileDialog *m_dialog = nullptr;
    bool m_finished = false;
    std::optional<TaskHandle<>> m_handingBack;
};

} // namespace quillet
