#include "ui/thumbnail_loader.h"

#include "platform/file_io.h"
#include "platform/profile.h"
#include "ui/multi_image.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kLoaderThreads = 4;

std::filesystem::path ToPath(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

} // namespace

ThumbnailResult LoadThumbnail(const QString& nfoPath, QSize bound, const ThumbnailSource& source) {
    ThumbnailResult result;
    result.file8 = source.file8;
    if (result.file8.isEmpty()) {
        const auto value = profile::ReadString(ToPath(nfoPath), "ACQUISITION", "File8");
        if (value) result.file8 = QString::fromStdString(*value).left(kFile8MaxChars);
    }
    if (result.file8.isEmpty()) return result;
    result.file8Modified = QFileInfo(result.file8).lastModified();
    if (source.modified.isValid() && result.file8Modified != source.modified) return result;
    // Only a regular file is read (a FIFO named there cannot hang the loader). The
    // acquisitions of a folder share their size: each loading thread decodes into one
    // buffer of its own, again and again.
    const int fd = OpenRegularFile(ToPath(result.file8), O_RDONLY);
    if (fd < 0) return result;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return result;
    }
    thread_local QImage decoded;
    QImageReader reader(&file);
    if (reader.read(&decoded) && !decoded.isNull()) result.image = ScaleToFit(decoded, bound);
    return result;
}

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent) {
    // A few threads are enough (a folder of 500 is read well within a second); the
    // window's thread keeps a core of its own.
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, kLoaderThreads));
}

ThumbnailLoader::~ThumbnailLoader() {
    Cancel();
}

void ThumbnailLoader::Request(const QString& name, const QString& nfoPath, QSize bound, Purpose purpose,
                              int priority, const ThumbnailSource& source) {
    ++pending_;
    const int generation = generation_;
    // The loader outlives every running load (Cancel waits for them); what they post
    // to it is dropped with it.
    pool_.start(
        [this, generation, name, nfoPath, bound, purpose, source] {
            ThumbnailResult result = LoadThumbnail(nfoPath, bound, source);
            QMetaObject::invokeMethod(
                this,
                [this, generation, name, purpose, result = std::move(result)] {
                    if (generation_ != generation) return;
                    --pending_;
                    ++done_;
                    emit Loaded(name, result, purpose);
                },
                Qt::QueuedConnection);
        },
        priority);
}

void ThumbnailLoader::Cancel() {
    pool_.clear();
    pool_.waitForDone();
    ++generation_;
    pending_ = 0;
}

} // namespace orvane
