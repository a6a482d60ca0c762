#pragma once

#include "app/support/app_paths.h"
#include "core/model/op.h"
#include "core/support/task_handle.h"
#include "media_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quillet {

// Gets every picture placed here to the couple's media store: its upload
// starts the moment it is placed, and a picture whose upload failed or never
// started is tried again, one at a time, before the next send that refers to
// it. Pictures not yet confirmed on the server are also listed in a small file
// in the application folder, so the catch-up survives a restart (a picture
// whose first upload was still running at quit counts as unsent then). GUI
// thread only.
class PictureUploads : public QObject {
    Q_OBJECT
public:
    // The media store of the current token; none without a token.
    using StoreProvider = std::function<std::optional<MediaStore>()>;

    static inline const QString listFileName = QStringLiteral("unsent-pictures.json");

    PictureUploads(AppPaths paths, StoreProvider store, QObject *parent = nullptr);
    ~PictureUploads() override;

    // Starts the picture's first upload and returns at once; without a token,
    // or when the upload fails, the id joins the unsent ones.
    void uploadPicture(QByteArray bytes, QUuid mediaId);
    // Uploads the unsent pictures the operations refer to, in their order, one
    // after another. Never fails; a failed picture stays unsent.
    QCoro::Task<> uploadUnsentPictures(std::vector<Op> ops);

    const QSet<QUuid> &unsent() const { return m_unsent; }
    // Waits until the list file holds the latest state.
    void waitForList();

private:
    void rememberList();

    AppPaths m_paths;
    StoreProvider m_store;
    QSet<QUuid> m_unsent;
    QSet<QUuid> m_inFlight; // first uploads under way
    std::vector<TaskHandle<>> m_uploads;
    QThreadPool m_writer; // one thread, so the list's writes land in order
};

} // namespace quillet
