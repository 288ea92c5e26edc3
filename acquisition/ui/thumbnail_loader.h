#pragma once
// Reads the pictures of the multi-image list off the window's thread: a descriptor's
// [ACQUISITION] File8 and the bitmap it names, decoded and scaled down to the size it
// is shown at. Only the small result crosses back to the window's thread, where
// Loaded is emitted; the acquisition cycle on that thread never waits for a folder of
// hundreds of acquisitions.
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>

namespace orvane {

// What one load found: the bitmap's path (empty when the descriptor names none or
// cannot be read), its modification time when it was read, and the picture fitted
// into the bound (null when there is none or it cannot be decoded).
struct ThumbnailResult {
    QString file8;
    QDateTime file8Modified;
    QImage image;
};

// Which bitmap a load reads: the one the descriptor names, or a given one that must
// still be as it was (a valid `modified`) to be read again.
struct ThumbnailSource {
    QString file8;      // empty: read the descriptor's [ACQUISITION] File8
    QDateTime modified; // valid: the bitmap is read only when its modification time is this
};

// The load itself, on the calling thread: the descriptor `nfoPath` read for File8 (at
// most 259 characters), the bitmap decoded when it is a regular file, scaled to fit
// `bound`.
ThumbnailResult LoadThumbnail(const QString& nfoPath, QSize bound, const ThumbnailSource& source = {});

class ThumbnailLoader final : public QObject {
    Q_OBJECT
public:
    enum class Purpose { Thumbnail, Preview };

    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Queues one load; higher `priority` runs first. Loaded follows on this object's
    // thread (never from within this call).
    void Request(const QString& name, const QString& nfoPath, QSize bound, Purpose purpose, int priority = 0,
                 const ThumbnailSource& source = {});
    // Forgets the queued loads and waits for the running ones; nothing requested before
    // is delivered afterwards.
    void Cancel();
    // Loads requested and not delivered yet.
    int Pending() const { return pending_; }
    // Loads done since construction (each decode counts once).
    int Done() const { return done_; }

signals:
    void Loaded(const QString& name, const ThumbnailResult& result, orvane::ThumbnailLoader::Purpose purpose);

private:
    QThreadPool pool_;
    int generation_ = 0;
    int pending_ = 0;
    int done_ = 0;
};

} // namespace orvane
