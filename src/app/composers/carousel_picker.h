#pragma once

#include "app/composers/carousel_pick.h"
#include "core/support/task_handle.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QFileDialog;
class QLabel;
class QListWidget;

namespace quillet {

// The picker for a carousel's photos: picture files, up to 30, in the order
// chosen. It opens with the carousel's own files (from this computer's
// memory) chosen, wherever they live: they are listed above the folder view
// and stay chosen while the person browses other folders, until the person
// takes one off. Files selected in the folder view are added after them.
// It hands back exactly once, one entry per chosen file in picker order, with
// bytes only for files that were not preselected and loaded, and how many
// chosen files did not fit; cancelling hands back an empty list on the next
// event-loop turn. It never closes itself: the host does, in its onPick.
class CarouselPicker : public QWidget {
    Q_OBJECT
public:
    // The photos in order, and how many chosen files were left off the end
    // because a carousel holds no more (the host tells the person).
    using OnPick = std::function<void(std::vector<PickedPhoto>, int leftOut)>;
    // The bytes of each file in order; nothing for a file that cannot be
    // read or is not a picture.
    using Loader = std::function<QCoro::Task<std::vector<std::optional<QByteArray>>>(QStringList files)>;

    static constexpr int selectionLimit = 30;

    CarouselPicker(QStringList preselected, OnPick onPick, QWidget *parent = nullptr,
                   Loader loader = loadPictures);

    // What is chosen now, in order: the preselected files the person has not
    // taken off, in whatever folders they live.
    QStringList chosen() const { return m_chosen; }
    // The person takes a chosen file off (it leaves the carousel).
    void takeOff(const QString &file);
    // The folder view's answer: the chosen files, then those of `selected`
    // not chosen already, in the order given.
    void add(const QStringList &selected);
    // The picker's answer: the chosen files in order; empty for a cancel.
    void finishPicking(const QStringList &files);

    QFileDialog *dialog() const { return m_dialog; }
    QListWidget *chosenList() const { return m_list; }

    // Reads the files off the GUI thread.
    static QCoro::Task<std::vector<std::optional<QByteArray>>> loadPictures(QStringList files);

private:
    void showChosen();
    // Small pictures of the chosen files, read off the GUI thread.
    void loadThumbnails();

    static constexpr int thumbnailSide = 56;

    QSet<QString> m_preselected;
    QStringList m_chosen;
    QListWidget *m_list = nullptr;
    QLabel *m_heading = nullptr;
    OnPick m_onPick;
    Loader m_loader;
    QFileDialog *m_dialog = nullptr;
    bool m_finished = false;
    std::optional<TaskHandle<>> m_handingBack;
    std::optional<TaskHandle<>> m_thumbnailing;
    QHash<QString, QImage> m_thumbnails;
};

} // namespace quillet
