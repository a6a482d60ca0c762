/*
 * Hands the wallpaper controller two callbacks, one building a root widget and one refilling a
 * root it already has. Both end in fill(), so new and refreshed windows get their inputs the same
 * way: a snapshot from inputs(), or nullopt once the QPointer to the model is null.
 */
#include "desktop_board_windows.h"

#include "app/media/app_media.h"
#include "app/model/app_model.h"
#include "widgets/board/desktop_board_root.h"
#include "widgets/items/note_ink_picture_faces.h"
#include "widgets/support/board_image_store.h"

namespace quillet {

DesktopBoardWindows::DesktopBoardWindows(AppModel *model, SleepWatcher *sleep)
    : m_model(model),
      m_controller(
          [this](QScreen *) {
              // The refill callback below casts its widget to DesktopBoardRoot without a check, so
              // this must go on returning that type.
              auto *root = new DesktopBoardRoot;
              // Notes, ink and pictures; the presence cards are the board view's own.
              root->setFaceProvider(NoteInkPictureFaces::provider());
              fill(root);
              return root;
          },
          sleep, [this](QWidget *root, QScreen *) { fill(static_cast<DesktopBoardRoot *>(root)); })
{
}

DesktopBoardWindows::~DesktopBoardWindows() = default;

void DesktopBoardWindows::fill(DesktopBoardRoot *root) const
{
    if (m_model)
        root->setInputs(inputs(*m_model));
    else
        root->setInputs(std::nullopt);
}

DesktopBoardInputs DesktopBoardWindows::inputs(const AppModel &model)
{
    DesktopBoardInputs inputs;
    inputs.board = model.board();
    inputs.presence = model.presence();
    inputs.arriving = model.arriving();
    inputs.falling = model.falling();
    if (model.token())
        inputs.tokenCoupleId = model.token()->coupleId();
    inputs.showsBoardOnDesktop = model.showsBoardOnDesktop();
    // Points into the model's media, so it must not be used after the model is gone.
    inputs.images = &model.media().images();
    return inputs;
}

} // namespace quillet
