#pragma once

#include "drawn_ink.h"
#include "media_images.h"
#include "note_view.h"

#include "widgets/board/item_face_provider.h"

#include <QPointer>

#include <map>
#include <memory>

namespace quillet {

class BoardImageStore;

// Reads pictures from the board's image store for the picture faces. A carousel
// letting go of a photo forgets its picture only when no mounted view holds it.
class StoreMediaImages : public MediaImages {
public:
    explicit StoreMediaImages(BoardImageStore &store);

    // The store this reader reads, while it lives.
    BoardImageStore *store() const { return m_store; }

    QImage media(const QUuid &mediaId) const override;
    QCoro::Task<> loadMedia(QUuid mediaId) override;
    void forgetMedia(const QUuid &mediaId) override;

private:
    QPointer<BoardImageStore> m_store;
};

// The faces of notes, ink, photo prints, carousels and stickers for the board's
// item layer; null for every other kind, which the next provider or the
// placeholder draws. It keeps what outlives one face: the reveal of arriving
// ink, the photo each carousel last kept, what each note's tapes last showed,
// and a reader per image store.
class NoteInkPictureFaces {
public:
    std::unique_ptr<ItemFace> make(const FaceRequest &request);

    // A provider over one shared instance, for the board view's hook.
    static ItemFaceProvider provider();

private:
    StoreMediaImages &imagesFor(const FaceRequest &request);
    std::shared_ptr<NoteTapeMemory> tapesFor(const FaceRequest &request);

    InkRevealTracker m_reveals;
    std::map<BoardImageStore *, std::unique_ptr<StoreMediaImages>> m_readers;
    std::map<QUuid, QUuid> m_kept;
    // What each note's tapes last showed, per board view (its presence
    // lives as long as the view) and note.
    std::map<std::pair<const void *, QUuid>, std::shared_ptr<NoteTapeMemory>> m_tapes;
};

} // namespace quillet
