/*
 * Keeps one record per descriptor in the image folder, lists the records by time and supplies the
 * picture and count that the extension shows. The directory watcher only raises a flag; a timer
 * tick that finds it raised scans the folder, refills the model and selects the last row. New
 * records go to the thumbnail loader, whose answers are matched by name and can lead to a larger
 * preview of the selected record. The model, the name index and the dated list borrow pointers to
 * records owned by multiImages_, so they must be emptied before it. After Release, neither a
 * refill nor a new watch starts.
 */
#include "ui/multi_image_list.h"

#include "config/folders.h"
#include "imaging/skin_region.h"
#include "ui/skin_store.h"
#include "ui/skin_tooltip.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <string>

namespace orvane {

namespace {

// The colour between and below the entries: the extension's graphite.
constexpr QRgb kListBackground = 0xFF15171A;
// A scroll bar of the same graphite, so that the list looks part of the skin.
constexpr const char* kScrollBarStyle =
    "QScrollBar:vertical { background: #1d2024; width: 12px; margin: 0; }"
    "QScrollBar::handle:vertical { background: #59626c; min-height: 24px; border-radius: 3px; margin: 2px; }"
    "QScrollBar::handle:vertical:hover { background: #76808a; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

// Names differing only in case share one key, so "A.NFO" and "a.nfo" make one record.
QString Key(const QString& name) {
    return name.toCaseFolded();
}

} // namespace

// ---------------------------------------------------------------- model

int MultiImageModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: Qt expects no children under a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MultiImageModel::data(const QModelIndex& index, int role) const {
    const CMultiImage* record = At(index.row());
    // The delegate paints no text; the name serves accessibility tools and the view's keyboard
    // search.
    if (!record || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    return record->Name;
}

void MultiImageModel::Reset(std::vector<const CMultiImage*> rows) {
    // A reset drops the view's selection, so Refill reads the selected row beforehand and selects
    // again afterwards.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

const CMultiImage* MultiImageModel::At(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

int MultiImageModel::RowOf(const CMultiImage* record) const {
    const auto it = std::find(rows_.begin(), rows_.end(), record);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void MultiImageModel::RowChanged(int row) {
    // A row of -1, RowOf's answer for an unknown record, gives an invalid index and no signal.
    const QModelIndex at = index(row);
    if (at.isValid()) emit dataChanged(at, at);
}

// ---------------------------------------------------------------- list box

MultiImageListBox::MultiImageListBox(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("MultiImageList"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The bar stays visible even for a short list, so the viewport, from which the items are
    // measured, does not change width as entries arrive. ThumbnailBound relies on this when it
    // subtracts the bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Lets the view measure one item for all, which holds because ItemSize looks only at the
    // viewport.
    setUniformItemSizes(true);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor::fromRgba(kListBackground));
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
}

void MultiImageListBox::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The items are measured from the client's size.
    scheduleDelayedItemsLayout();
}

void MultiImageListBox::enterEvent(QEnterEvent* event) {
    QListView::enterEvent(event);
    emit Hovered();
}

void MultiImageListBox::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    emit Left();
}

void MultiImageListBox::mousePressEvent(QMouseEvent* event) {
    // Sent before the press is handled, so a waiting or visible tip goes away although the pointer
    // is still inside. The next one needs a new enter.
    emit Left();
    QListView::mousePressEvent(event);
}

// ---------------------------------------------------------------- delegate

QSize MultiImageDelegate::ItemSize(const QListView& list) {
    const QWidget* client = list.viewport();
    // Three entries share the visible height: 100 pixels give items of 33. The lower limit of 1
    // avoids empty items while the view is very small.
    return QSize(std::max(1, client->width()), std::max(1, client->height() / 3));
}

QSize MultiImageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return ItemSize(*list_);
}

void MultiImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const CMultiImage* record = list_->Items()->At(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    // Painting an item changes pen, brush and render hints, which must not leak into the view's
    // next item.
    painter->save();
    PaintMultiImageItem(*painter, option.rect, selected, record ? record->Thumbnail : QImage());
    painter->restore();
}

// ---------------------------------------------------------------- the list

CMultiImageList::CMultiImageList(QWidget* window, std::function<PanelGeometry()> geometry)
    : QObject(window), geometry_(std::move(geometry)), list_(new MultiImageListBox(window)),
      model_(new MultiImageModel(this)) {
    list_->setModel(model_);
    // The view does not take ownership of a delegate, so the list is made its parent.
    list_->setItemDelegate(new MultiImageDelegate(list_));
    // Parked outside the window and hidden until Layout finds the multi-image mode on.
    list_->setGeometry(-10, -10, 10, 10);
    list_->hide();
    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMultiImageList::SelectionMoved);
    connect(&loader_, &ThumbnailLoader::Loaded, this, &CMultiImageList::Loaded);
    timer_.setInterval(kFolderPollMs);
    connect(&timer_, &QTimer::timeout, this, &CMultiImageList::Poll);
    tipDelay_.setSingleShot(true);
    connect(&tipDelay_, &QTimer::timeout, this, &CMultiImageList::ShowTip);
    connect(list_, &MultiImageListBox::Hovered, this, [this] { tipDelay_.start(kTipInitialDelayMs); });
    connect(list_, &MultiImageListBox::Left, this, [this] {
        tipDelay_.stop();
        emit HideTip();
    });
}

CMultiImageList::~CMultiImageList() {
    Release();
}

void CMultiImageList::Layout(const PanelGeometry& g, int windowWidth) {
    if (!g.multiImage) {
        list_->setGeometry(-10, -10, 10, 10);
        list_->hide();
        return;
    }
    list_->setGeometry(MapTwainRect(RegionFromAlpha(LoadSkinLayer(skin::kTwainList)), g, windowWidth));
    list_->show();
    // Without a scan this only rebuilds the rows from the known records and restores the selected
    // row.
    Refill(false);
}

QString CMultiImageList::PathOf(const QString& name) const {
    return folder_ + name;
}

bool CMultiImageList::FolderWatchValid() const {
    // Qt drops a directory from the watcher when it is removed or renamed, so an existing watcher
    // alone does not prove that the folder is still followed.
    return watch_ != nullptr && !watch_->directories().isEmpty();
}

// Works with the largest window and the multi-image mode forced on, because a thumbnail is read
// once and must still be sharp after the window grows. Example: a list box of 212 x 300 with a
// 12-pixel bar gives items of 200 x 100 and a content of 190 x 90; at a device ratio of 2 the
// bound is 380 x 180.
QSize CMultiImageList::ThumbnailBound() const {
    PanelGeometry g = geometry_ ? geometry_() : PanelGeometry{};
    g.twain = g.multiImage = true;
    const int widest = MaximumWindowSize(g).width();
    const QRect box = MapTwainRect(RegionFromAlpha(LoadSkinLayer(skin::kTwainList)), g, widest);
    const int scrollBar = list_->verticalScrollBar()->sizeHint().width();
    const QSize item(std::max(1, box.width() - scrollBar), std::max(1, box.height() / 3));
    const QSize content = MultiImageItemContent(QRect(QPoint(0, 0), item), false).size();
    const qreal ratio = std::max<qreal>(1.0, list_->devicePixelRatioF());
    return QSize(std::max(1, int(content.width() * ratio)), std::max(1, int(content.height() * ratio)));
}

QSize CMultiImageList::PreviewBound() {
    const QRect frame = RegionFromAlpha(LoadSkinLayer(skin::kTwainPreview));
    const QSize inside = frame.adjusted(kPreviewInset, kPreviewInset, -kPreviewInset, -kPreviewInset).size();
    // A skin without a usable frame still gives a non-empty bound.
    return inside.isEmpty() ? QSize(1, 1) : inside;
}

// Appends the newly found records to `added`, while multiImages_ owns them. The scan only adds: a
// record whose descriptor has left the folder stays listed.
void CMultiImageList::ScanFolder(std::vector<CMultiImage*>& added) {
    if (folder_.isEmpty()) folder_ = QString::fromStdString(GetWorkingImagesFolder());
    if (folder_.isEmpty()) return;
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    // The folder's names are read without looking at each file, and a name already
    // settled (listed, the same as a listed one but for case, or no descriptor's name)
    // is passed by its bytes alone; only the others are looked at (a regular file, or a
    // link to one; its time). The new ones are taken in name order, so that entries of
    // the same time keep one order from run to run.
    if (settledFolder_ != folder_) {
        settled_.clear();
        settledFolder_ = folder_;
    }
    const QByteArray encoded = QFile::encodeName(folder_);
    DIR* dir = ::opendir(encoded.constData());
    if (dir == nullptr) return;
    struct Found {
        QString name;
        std::string bytes;
    };
    std::vector<Found> found;
    while (const dirent* entry = ::readdir(dir)) {
        // Some file systems report no type, and a link may lead to anything; both are decided
        // later by isFile, which follows links.
        if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        std::string bytes(entry->d_name);
        if (settled_.contains(bytes)) continue;
        QString name = QFile::decodeName(entry->d_name);
        if (!IsNfoName(name) || byName_.contains(Key(name))) {
            settled_.insert(std::move(bytes));
            continue;
        }
        found.push_back({std::move(name), std::move(bytes)});
    }
    ::closedir(dir);
    // Names equal but for case are ordered by their exact characters, so the order is complete and
    // the same one of them wins each time.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    for (Found& f : found) {
        const QString& name = f.name;
        // Checked again because two new names differing only in case both pass the first loop: of
        // "A.nfo" and "a.nfo", the first becomes a record and the second is settled here.
        if (byName_.contains(Key(name))) {
            settled_.insert(std::move(f.bytes));
            continue;
        }
        // Not a file (yet): looked at again at the next scan.
        const QFileInfo entry(folder_ + name);
        if (!entry.isFile()) continue;
        auto record = std::make_unique<CMultiImage>(name, entry.lastModified());
        // The bare pointer stays valid when multiImages_ grows, since only the owning pointers
        // move, not the records.
        byName_.insert(Key(name), record.get());
        added.push_back(record.get());
        multiImages_.push_back(std::move(record));
        settled_.insert(std::move(f.bytes));
    }
}

void CMultiImageList::Refill(bool scan) {
    if (released_) return;
    // The position is remembered, not the record, and must be read before the model's reset clears
    // it.
    const int remembered = SelectedIndex();
    std::vector<CMultiImage*> added;
    if (scan) ScanFolder(added);

    const std::vector<const CMultiImage*> rows = SortedRows(added);
    model_->Reset(rows);

    // The newest first: they are the ones in view after a scan (the priority is the row).
    if (!added.empty()) {
        const QSize bound = ThumbnailBound();
        // Spares a search through all rows for each new record when many arrive at once.
        QHash<const CMultiImage*, int> rowOf;
        rowOf.reserve(qsizetype(rows.size()));
        for (std::size_t row = 0; row < rows.size(); ++row) rowOf.insert(rows[row], int(row));
        for (CMultiImage* record : added)
            loader_.Request(record->Name, PathOf(record->Name), bound, ThumbnailLoader::Purpose::Thumbnail,
                            rowOf.value(record, -1));
    }

    // A scan selects the last row, even when it found nothing new. For an empty list that is -1,
    // which clears the selection.
    Select(scan ? Count() - 1 : remembered);
}

std::vector<const CMultiImage*> CMultiImageList::SortedRows(const std::vector<CMultiImage*>& added) {
    // The list box keeps its items sorted: each, in the order found, goes after every
    // item it is not older than.
    std::vector<const CMultiImage*> rows;
    rows.reserve(multiImages_.size());
    // One record without a valid time switches the whole list to the insertion below, and the flag
    // stays set until Release.
    for (const CMultiImage* record : added) undated_ = undated_ || !record->Modified.isValid();
    if (!undated_) {
        // With every time known "older" is a strict order, and inserting each after the
        // items it is not older than is a stable sort by time. The records found before
        // are kept in that order with their times in milliseconds (a local time's
        // conversion is slow); the new ones are sorted and merged in after equal times.
        const auto mid = dated_.size();
        // Example: with times 10, 20, 20 known and 20, 15 arriving, the new part is sorted to 15,
        // 20 and the merge gives 10, 15, 20, 20, 20, the new 20 last.
        for (const CMultiImage* record : added)
            dated_.emplace_back(record->Modified.toMSecsSinceEpoch(), record);
        const auto byTime = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(dated_.begin() + std::ptrdiff_t(mid), dated_.end(), byTime);
        std::inplace_merge(dated_.begin(), dated_.begin() + std::ptrdiff_t(mid), dated_.end(), byTime);
        for (const auto& entry : dated_) rows.push_back(entry.second);
        return rows;
    }
    // Not needed again while undated_ is set; the rows are now built from all records in the order
    // they were found.
    dated_.clear();
    for (const auto& record : multiImages_) {
        // A record without a valid time is older than none, so it goes to the end of the rows
        // placed so far.
        const auto at = std::upper_bound(
            rows.begin(), rows.end(), record.get(),
            [](const CMultiImage* a, const CMultiImage* b) { return CompareMultiImages(a, b) < 0; });
        rows.insert(at, record.get());
    }
    return rows;
}

CMultiImage* CMultiImageList::Find(const QString& name) const {
    return byName_.value(Key(name), nullptr);
}

void CMultiImageList::StartFolderWatch() {
    // Repeated calls are harmless: once the timer runs, they change nothing.
    if (released_ || timer_.isActive() || !geometry_ || !geometry_().multiImage) return;
    if (!FolderWatchValid()) {
        folder_ = QString::fromStdString(GetWorkingImagesFolder());
        if (!folder_.isEmpty() && !folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
        watch_ = std::make_unique<QFileSystemWatcher>();
        // A burst of changes costs a single scan at the next tick.
        connect(watch_.get(), &QFileSystemWatcher::directoryChanged, this, [this] { signalled_ = true; });
        QString path = folder_;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        // On failure the timer is not started either, so a later call tries again from the
        // beginning.
        if (path.isEmpty() || !watch_->addPath(path)) {
            watch_.reset();
            return;
        }
        signalled_ = false;
    }
    timer_.start();
    // The first scan does not wait for a change. The watch is already in place, so a file that
    // arrives during the scan raises the flag for the next tick.
    if (timer_.isActive()) Refill(true);
}

void CMultiImageList::Poll() {
    if (!FolderWatchValid() || !signalled_) return;
    // Re-armed before the scan: a change while it runs is seen at the next poll.
    signalled_ = false;
    Refill(true);
}

// Stops the sources of new work first (timers, watcher, loader), then empties whatever points at
// records, and destroys the records after that. Nothing resets released_, so this is final.
void CMultiImageList::Release() {
    timer_.stop();
    tipDelay_.stop();
    watch_.reset();
    signalled_ = false;
    loader_.Cancel();
    // Must come before multiImages_ is cleared, or the view could paint from destroyed records.
    model_->Reset({});
    byName_.clear();
    settled_.clear();
    settledFolder_.clear();
    dated_.clear();
    undated_ = false;
    multiImages_.clear();
    previewFor_.clear();
    previewImage_ = QImage();
    released_ = true;
}

int CMultiImageList::Count() const {
    return model_->rowCount();
}

int CMultiImageList::SelectedIndex() const {
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void CMultiImageList::Select(int index) {
    const QModelIndex at = model_->index(index);
    if (!at.isValid()) {
        list_->selectionModel()->clearSelection();
        return;
    }
    // Makes the row both current and selected; the resulting signal runs SelectionMoved, which
    // asks for the preview.
    list_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(at);
}

const CMultiImage* CMultiImageList::Selected() const {
    return model_->At(SelectedIndex());
}

void CMultiImageList::SelectionMoved() {
    const CMultiImage* record = Selected();
    // A cleared selection is not announced, so SelectionChanged always means that a record is
    // selected.
    if (!record) return;
    RequestPreview(*record);
    emit SelectionChanged();
}

void CMultiImageList::RequestPreview(const CMultiImage& record) {
    // Does nothing for a record whose thumbnail is still loading; Loaded calls again when it
    // arrives, if the record is still selected.
    if (!record.ThumbnailRead || record.Thumbnail.isNull() || record.File8.isEmpty()) return;
    if (previewFor_ == record.Name) return; // loaded or on its way
    // Set before the request: it stops a second one for the same record and lets Loaded recognise
    // the answer.
    previewFor_ = record.Name;
    previewImage_ = QImage();
    // The bitmap the thumbnail came from, at the preview's size, before any thumbnail
    // still queued; a bitmap rewritten since is not read (the thumbnail stands in).
    loader_.Request(record.Name, PathOf(record.Name), PreviewBound(), ThumbnailLoader::Purpose::Preview,
                    std::numeric_limits<int>::max(), ThumbnailSource{record.File8, record.File8Modified});
}

void CMultiImageList::Loaded(const QString& name, const ThumbnailResult& result,
                             ThumbnailLoader::Purpose purpose) {
    CMultiImage* record = Find(name);
    if (!record) return;
    if (purpose == ThumbnailLoader::Purpose::Preview) {
        // The selection has moved on to another preview since this one was requested, so the late
        // answer is dropped.
        if (previewFor_ != name) return;
        previewImage_ = result.image;
        // A null picture needs no repaint, as PaintState goes on showing the thumbnail.
        if (!previewImage_.isNull()) emit PreviewChanged();
        return;
    }
    if (record->ThumbnailRead) return; // a record is never refreshed
    // Set even when no picture came back, so a failed read is not repeated.
    record->ThumbnailRead = true;
    record->File8 = result.file8;
    record->File8Modified = result.file8Modified;
    record->Thumbnail = result.image;
    model_->RowChanged(model_->RowOf(record));
    // The record was selected before its thumbnail was ready, so its preview could not be
    // requested then. The signal lets the thumbnail show in the meantime.
    if (Selected() == record) {
        RequestPreview(*record);
        emit PreviewChanged();
    }
}

MultiImagePaint CMultiImageList::PaintState() const {
    MultiImagePaint paint;
    paint.count = Count();
    const CMultiImage* record = Selected();
    // The preview is used only when it belongs to the selected record and has arrived; until then
    // the smaller thumbnail fills the frame. Without a thumbnail the frame stays empty, but the
    // count is still given.
    if (record && !record->Thumbnail.isNull())
        paint.preview =
            previewFor_ == record->Name && !previewImage_.isNull() ? previewImage_ : record->Thumbnail;
    return paint;
}

} // namespace orvane
