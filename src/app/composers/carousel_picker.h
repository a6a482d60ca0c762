#pragma once

#include "app/composers/carousel_pick.h"
#include "core/support/task_handle.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QFileDialog;

namespace quillet {

// The picker for a carousel's photos: picture files, up to 30, in the order
// chosen; it opens with the carousel's own files (from this computer's
// memory) selected. It hands back exactly once, one entry per chosen file in
// picker order, with bytes only for files that were not preselected and
// loaded; cancelling hands back an empty list on the next event-loop turn.
// It never closes itself: the host does, in its onPick.
class CarouselPicker : public QWidget {
    Q_OBJECT
public:
    using OnPick = std::function<void(std::vector<PickedPhoto>)>;
    // The bytes of each file in order; nothing for a file that cannot be
    // read or is not a picture.
    using Loader = std::function<QCoro::Task<std::vector<std::optional<QByteArray>>>(QStringList files)>;

    static constexpr int selectionLimit = 30;

    CarouselPicker(QStringList preselected, OnPick onPick, QWidget *parent = nullptr,
                   Loader loader = loadPictures);

    // The picker's answer: the chosen files in order; empty for a cancel.
    void finishPicking(const QStringList &files);

    QFileDialog *dialog() const { return m_dialog; }

    // Reads the files off the GUI thread.
    static QCoro::Task<std::vector<std::optional<QByteArray>>> loadPictures(QStringList files);

private:
    QSet<QString> m_preselected;
    OnPick m_onPick;
    Loader m_loader;
    QFileDialog *m_dialog = nullptr;
    bool m_finished = false;
    std::optional<TaskHandle<>> m_handingBack;
};

} // namespace quillet
