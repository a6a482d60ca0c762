/*
 * Shows the photos chosen so far above an embedded file dialog and hands the final choice to a
 * callback once. The dialog's accept and the done button go through add, cancelling goes straight
 * to finishPicking, and m_finished lets the first of them through. finishPicking cuts the list to
 * the limit and asks the loader for the bytes of those photos that were not preselected.
 * Thumbnails are read on a worker thread, as are the files in loadPictures, and coroutines await
 * the results.
 */
#include "carousel_picker.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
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
    // readAll gives no sign of failing partway, so the error is asked for afterwards and a partly
    // read file counts as unreadable.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Asks whether the data looks like a supported picture without decoding it; the file's bytes
    // are returned unchanged.
    if (!QImageReader(&buffer).canRead())
        return std::nullopt;
    return bytes;
}

} // namespace

CarouselPicker::CarouselPicker(QStringList preselected, OnPick onPick, QWidget *parent, Loader loader)
    : QWidget(parent), m_preselected(preselected.begin(), preselected.end()), m_chosen(preselected),
      m_onPick(std::move(onPick)), m_loader(std::move(loader))
{
    m_chosen.removeDuplicates();
    // The carousel's own photos, wherever they live: a folder view selects
    // within one folder only, so they are listed here and stay chosen while
    // the person browses.
    m_heading = new QLabel(this);
    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    m_list->setIconSize(QSize(thumbnailSide, thumbnailSide));
    m_list->setFixedHeight(96);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *takeOffButton = new QPushButton(QStringLiteral("take off"), this);
    auto *doneButton = new QPushButton(QStringLiteral("done"), this);
    connect(takeOffButton, &QPushButton::clicked, this, [this] {
        // The paths are gathered first because takeOff refills the list, which deletes the items
        // being walked.
        QStringList going;
        for (const QListWidgetItem *item : m_list->selectedItems())
            going << item->data(Qt::UserRole).toString();
        for (const QString &file : going)
            takeOff(file);
    });
    // Hands back the chosen photos with nothing added, whereas cancelling the dialog hands back an
    // empty list.
    connect(doneButton, &QPushButton::clicked, this, [this] { add({}); });

    m_dialog = new QFileDialog(this, QStringLiteral("choose up to 30 photos"));
    // A dialog is a window of its own by default. As a plain widget, drawn by Qt and not by the
    // platform, it can sit in the layout.
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    m_dialog->setLabelText(QFileDialog::Accept, QStringLiteral("add"));
    m_dialog->setNameFilter(
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff)"));
    if (!m_chosen.isEmpty())
        m_dialog->setDirectory(QFileInfo(m_chosen.first()).absolutePath());

    auto *row = new QHBoxLayout;
    row->addWidget(m_heading, 1);
    row->addWidget(takeOffButton);
    row->addWidget(doneButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_list);
    layout->addWidget(m_dialog, 1);
    connect(m_dialog, &QFileDialog::accepted, this, [this] { add(m_dialog->selectedFiles()); });
    connect(m_dialog, &QFileDialog::rejected, this, [this] { finishPicking({}); });
    showChosen();
    loadThumbnails();
}

void CarouselPicker::showChosen()
{
    m_heading->setText(m_chosen.isEmpty()
                           ? QStringLiteral("nothing chosen yet · pick up to 30 photos below")
                           : QStringLiteral("on the carousel: %1 of 30").arg(m_chosen.size()));
    m_list->clear();
    for (const QString &file : m_chosen) {
        auto *item = new QListWidgetItem(QFileInfo(file).fileName(), m_list);
        // The item carries the whole path, as two folders may hold files of the same name.
        item->setData(Qt::UserRole, file);
        item->setToolTip(file);
        if (const auto found = m_thumbnails.constFind(file); found != m_thumbnails.constEnd())
            item->setIcon(QIcon(QPixmap::fromImage(*found)));
    }
}

void CarouselPicker::loadThumbnails()
{
    if (m_chosen.isEmpty())
        return;
    // The reading may outlast the picker, so the coroutine holds a QPointer and checks it after
    // the wait, before touching any member.
    QPointer<CarouselPicker> self(this);
    m_thumbnailing = spawn([self, files = m_chosen](CancellationToken) -> QCoro::Task<> {
        auto reading = QtConcurrent::run([files] {
            QHash<QString, QImage> thumbnails;
            for (const QString &file : files) {
                QImageReader reader(file);
                reader.setAutoTransform(true);
                // Knowing the size lets the reader scale while it decodes; when the size cannot be
                // told beforehand, the picture is read in full.
                const QSize size = reader.size();
                if (size.isValid())
                    reader.setScaledSize(size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio));
                const QImage thumbnail = reader.read();
                if (!thumbnail.isNull())
                    thumbnails.insert(file, thumbnail);
            }
            return thumbnails;
        });
        QHash<QString, QImage> thumbnails = co_await reading;
        if (!self)
            co_return;
        // Photos taken off meanwhile do not come back, since showChosen lists m_chosen and merely
        // looks pictures up here.
        self->m_thumbnails = std::move(thumbnails);
        self->showChosen();
    });
}

void CarouselPicker::takeOff(const QString &file)
{
    if (m_finished || !m_chosen.removeOne(file))
        return;
    showChosen();
}

void CarouselPicker::add(const QStringList &selected)
{
    // The chosen photos come first, so newly selected ones are the first to fall to the limit.
    QStringList files = m_chosen;
    for (const QString &file : selected) {
        // Canonical paths keep a symbolic link to an already chosen photo from adding it twice.
        // For a file that does not exist the canonical path is empty, and the path goes on as
        // given.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!files.contains(canonical.isEmpty() ? file : canonical))
            files << (canonical.isEmpty() ? file : canonical);
    }
    finishPicking(files);
}

void CarouselPicker::finishPicking(const QStringList &files)
{
    if (m_finished)
        return;
    // Set before the loading starts, so a second click or a cancel while it runs hands nothing
    // back.
    m_finished = true;
    // A carousel holds 30: the first 30 go, and the host says how many stayed off.
    const int leftOut = std::max(0, int(files.size()) - selectionLimit);
    // assetIds and isFresh have one entry per photo handed back, in the same order; fresh has just
    // the paths to load.
    std::vector<std::optional<QString>> assetIds;
    QStringList fresh;
    std::vector<bool> isFresh;
    for (const QString &file : files.mid(0, selectionLimit)) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        const std::optional<QString> assetId = canonical.isEmpty() ? std::nullopt : std::optional(canonical);
        // takeOff leaves m_preselected alone, so a preselected photo that was taken off and picked
        // again is still not loaded.
        const bool loads = !assetId || !m_preselected.contains(*assetId);
        assetIds.push_back(assetId);
        isFresh.push_back(loads);
        if (loads)
            fresh << (assetId ? *assetId : file);
    }
    // Nothing here touches the picker after it returns: the host may close
    // it before the loading ends.
    m_handingBack = spawn(
        [assetIds, isFresh, fresh, leftOut, loader = m_loader,
         onPick = m_onPick](CancellationToken) -> QCoro::Task<> {
            std::vector<std::optional<QByteArray>> loaded;
            if (!fresh.isEmpty() && loader)
                loaded = co_await loader(fresh);
            std::vector<PickedPhoto> photos;
            size_t next = 0;
            for (size_t i = 0; i < assetIds.size(); ++i) {
                PickedPhoto photo{assetIds[i], std::nullopt};
                // Loaded results are matched by position among the fresh photos: with three photos
                // and the middle one preselected, loaded[0] goes to the first and loaded[1] to the
                // third. With too few results, as when there is no loader, data stays empty.
                if (isFresh[i]) {
                    if (next < loaded.size())
                        photo.data = loaded[next];
                    ++next;
                }
                photos.push_back(std::move(photo));
            }
            if (onPick)
                onPick(std::move(photos), leftOut);
        });
}

// Gives one entry per file in the order asked for, empty where reading failed. Leaving failures
// out would shift later pictures onto the wrong photos in finishPicking.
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
