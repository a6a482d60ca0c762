/*
 * Embeds a file dialog and turns its outcome into one callback. Accepting and rejecting both lead
 * to finishPicking, which lets the first answer through and loads the file in a spawned task
 * before calling onPick.
 */
#include "photo_picker.h"

#include "app/composers/carousel_picker.h"

#include <QFileDialog>
#include <QVBoxLayout>

namespace quillet {

PhotoPicker::PhotoPicker(OnPick onPick, QWidget *parent) : QWidget(parent), m_onPick(std::move(onPick))
{
    m_dialog = new QFileDialog(this, QStringLiteral("choose a photo"));
    // A dialog is a window of its own by default; as a plain widget it can sit in the layout.
    m_dialog->setWindowFlags(Qt::Widget);
    // A platform's native dialog could not be embedded here.
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    m_dialog->setNameFilter(
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff)"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dialog);
    connect(m_dialog, &QFileDialog::accepted, this, [this] {
        const QStringList files = m_dialog->selectedFiles();
        finishPicking(files.isEmpty() ? std::nullopt : std::optional(files.first()));
    });
    connect(m_dialog, &QFileDialog::rejected, this, [this] { finishPicking(std::nullopt); });
}

void PhotoPicker::finishPicking(const std::optional<QString> &file)
{
    if (m_finished)
        return;
    m_finished = true;
    const QStringList files = file ? QStringList{*file} : QStringList{};
    // The task captures copies of the file list and the callback, not the picker, so its body
    // touches no member.
    m_handingBack = spawn([files, onPick = m_onPick](CancellationToken) -> QCoro::Task<> {
        std::optional<QByteArray> data;
        if (!files.isEmpty()) {
            std::vector<std::optional<QByteArray>> loaded = co_await CarouselPicker::loadPictures(files);
            if (!loaded.empty())
                data = loaded.front();
        }
        if (onPick)
            onPick(std::move(data));
    });
}

} // namespace quillet
