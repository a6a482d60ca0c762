#include "carousel_picker.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace quillet {

namespace {

std::optional<QByteArray> pictureBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!QImageReader(&buffer).canRead())
        return std::nullopt;
    return bytes;
}

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << u'"' + name + u'"';
    return quoted.join(u' ');
}

} // namespace

CarouselPicker::CarouselPicker(QStringList preselected, OnPick onPick, QWidget *parent, Loader loader)
    : QWidget(parent), m_preselected(preselected.begin(), preselected.end()), m_onPick(std::move(onPick)),
      m_loader(std::move(loader))
{
    m_dialog = new QFileDialog(this, QStringLiteral("choose up to 30 photos"));
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    m_dialog->setNameFilter(
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff)"));
    if (!preselected.isEmpty()) {
        // The dialog selects within one folder: the first photo's.
        const QString folder = QFileInfo(preselected.first()).absolutePath();
        m_dialog->setDirectory(folder);
        QStringList names;
        for (const QString &path : preselected)
            if (QFileInfo(path).absolutePath() == folder)
                names << QFileInfo(path).fileName();
        m_dialog->selectFile(quotedList(names));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dialog);
    connect(m_dialog, &QFileDialog::accepted, this, [this] { finishPicking(m_dialog->selectedFiles()); });
    connect(m_dialog, &QFileDialog::rejected, this, [this] { finishPicking({}); });
}

void CarouselPicker::finishPicking(const QStringList &files)
{
    if (m_finished)
        return;
    m_finished = true;
    std::vector<std::optional<QString>> assetIds;
    QStringList fresh;
    std::vector<bool> isFresh;
    for (const QString &file : files.mid(0, selectionLimit)) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        const std::optional<QString> assetId = canonical.isEmpty() ? std::nullopt : std::optional(canonical);
        const bool loads = !assetId || !m_preselected.contains(*assetId);
        assetIds.push_back(assetId);
        isFresh.push_back(loads);
        if (loads)
            fresh << (assetId ? *assetId : file);
    }
    // Nothing here touches the picker after it returns: the host may close
    // it before the loading ends.
    m_handingBack = spawn(
        [assetIds, isFresh, fresh, loader = m_loader, onPick = m_onPick](CancellationToken) -> QCoro::Task<> {
            std::vector<std::optional<QByteArray>> loaded;
            if (!fresh.isEmpty() && loader)
                loaded = co_await loader(fresh);
            std::vector<PickedPhoto> photos;
            size_t next = 0;
            for (size_t i = 0; i < assetIds.size(); ++i) {
                PickedPhoto photo{assetIds[i], std::nullopt};
                if (isFresh[i]) {
                    if (next < loaded.size())
                        photo.data = loaded[next];
                    ++next;
                }
                photos.push_back(std::move(photo));
            }
            if (onPick)
                onPick(std::move(photos));
        });
}

QCoro::Task<std::vector<std::optional<QByteArray>>> CarouselPicker::loadPictures(QStringList files)
{
    auto loading = QtConcurrent::run([files] {
        std::vector<std::optional<QByteArray>> loaded;
        for (const QString &file : files)
            loaded.push_back(pictureBytes(file));
        return loaded;
    });
    std::vector<std::optional<QByteArray>> loaded = co_await loading;
    co_return loaded;
}

} // namespace quillet
