#include "ui/thumbnail_loader.h"

#include "platform/file_io.h"
#include "platform/profile.h"
#include "ui/bmp_thumbnail.h"
#include "ui/multi_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

constexpr int kLoaderThreads = 4;
// The largest file read for a picture (a 8-bit bitmap of 16384 x 16384 and its headers).
constexpr off_t kLargestPictureFile = off_t{16384} * 16384 + 65536;

std::filesystem::path ToPath(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

// The whole of an open file into `bytes` (its storage reused); false on a read error or
// a file larger than a picture can be.
bool ReadWholeFile(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > kLargestPictureFile) return false;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done); // a file cut short meanwhile: what was there
    return true;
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
    // acquisitions of a folder share their size: each loading thread reads into one
    // buffer of its own, again and again. An 8-bit grey bitmap is reduced while its rows
    // are read; any other picture is decoded whole first.
    const int fd = OpenRegularFile(ToPath(result.file8), O_RDONLY);
    if (fd < 0) return result;
    thread_local std::vector<std::uint8_t> bytes;
    const bool read = ReadWholeFile(fd, bytes);
    ::close(fd);
    if (!read) return result;
    if (std::optional<QImage> thumbnail = GreyBmpThumbnail(bytes.data(), bytes.size(), bound)) {
        result.image = std::move(*thumbnail);
        return result;
    }
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(view);
    if (!buffer.open(QIODevice::ReadOnly)) return result;
    thread_local QImage decoded;
    QImageReader reader(&buffer);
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
