#pragma once

// Hidden from moc, whose parser stumbles on the C++20 standard headers
// these pull in; moc needs nothing of them.
#ifndef Q_MOC_RUN
#include "app/composers/pending_picture.h"
#include "app/composers/sticker_cutter.h"
#include "core/model/photo_payload.h"
#include "core/model/sticker_payload.h"
#include "core/support/sleeping.h"
#include "core/support/task_handle.h"
#endif

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillet {

class BoardImageStore;
class StoreMediaImages;

// Asks how a photo should go up: the whole picture as a taped print, or its
// subject as a die-cut sticker. The print preview is made at once and the
// sticker cut in the background, both at once; the sticker option opens when
// the cut is done, and a cut that fails or outlasts `cutTimeout` leaves only
// the print. "not now", Escape and a click on the backdrop cancel. The
// previews live in the image store under keys of their own while the panel is
// shown.
class PictureChoice : public QWidget {
    Q_OBJECT
public:
    enum class Option { print, sticker };
    enum class Cut { cutting, ready, nothing };

    struct Handlers {
        std::function<void()> onPrint;
        std::function<void(const StickerCutter::Sticker &)> onSticker;
        std::function<void()> onCancel;
    };
    // The print preview: the picture as a JPEG of at most 1600 pixels.
    using Previewer = std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)>;
    using Cutter = std::function<QCoro::Task<StickerCutter::Sticker>(QByteArray)>;

    // A cut takes a second or two; one still running after this many seconds
    // (a machine too busy to finish it) is given up as nothing to lift out.
    static constexpr double cutTimeout = 10;

    // `sleeper` times the cut (the system's clock when null).
    PictureChoice(PendingPicture picture, Handlers handlers, BoardImageStore *images,
                  QWidget *parent = nullptr, Cutter cutter = defaultCutter(),
                  Previewer previewer = jpegPreview, std::shared_ptr<Sleeping> sleeper = nullptr);
    ~PictureChoice() override;

    static Cutter defaultCutter();
    // Off the GUI thread: downscaled to 1600 pixels, flattened on white, JPEG
    // at quality 82.
    static QCoro::Task<std::optional<QByteArray>> jpegPreview(QByteArray data);

    std::optional<double> printAspect() const { return m_printAspect; }
    Cut cut() const { return m_cut; }
    std::optional<Option> hovered() const { return m_hovered; }
    QUuid printPreview() const { return m_printPreview; }
    QUuid stickerPreview() const { return m_stickerPreview; }
    // The items the previews draw: a placed print or sticker of the same
    // picture differs only in its media id.
    PhotoPayload printPayload() const;
    StickerPayload stickerPayload() const;

    QString detail(Option option) const;
    bool isEnabled(Option option) const;
    // The pointer over an option; leaving forgets it only when it is the one
    // remembered.
    void hover(Option option, bool entering);
    void choose(Option option);
    void cancel();

    // A picture of what lies behind the panel (the board), in this widget's
    // coordinates. Blurred once, it is the glass's frosted material: without
    // it the board's items would read through the cream.
    void setBehind(const QImage &behind);
    bool hasMaterial() const { return !m_material.isNull(); }

    QRectF optionRect(Option option) const;
    QRectF notNowRect() const;
    QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void prepare();
    void forgetPreviews();
    void paintOption(QPainter &painter, Option option);

    PendingPicture m_picture;
    Handlers m_handlers;
    QPointer<BoardImageStore> m_images;
    std::unique_ptr<StoreMediaImages> m_reader; // the previews' faces read the store through it
    Cutter m_cutter;
    Previewer m_previewer;
    std::shared_ptr<Sleeping> m_sleeper;
    std::optional<double> m_printAspect;
    Cut m_cut = Cut::cutting;
    std::optional<StickerCutter::Sticker> m_sticker;
    std::optional<Option> m_hovered;
    QImage m_material; // the blurred board under the panel, from m_materialAt
    QPointF m_materialAt;
    QUuid m_printPreview = QUuid::createUuid();
    QUuid m_stickerPreview = QUuid::createUuid();
    std::optional<TaskHandle<>> m_previewing;
    std::optional<TaskHandle<>> m_cutting;
};

} // namespace quillet
