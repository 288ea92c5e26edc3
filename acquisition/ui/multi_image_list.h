#pragma once
// The TWAIN multi-image list of the control window: the records of every acquisition
// in the image folder (MultiImages), the owner-drawn list box 1008 that shows them
// oldest first, the folder watch (a QFileSystemWatcher standing for the change
// notification, FolderWatch) and its poll (timer 1070, FolderWatchTimer), and what
// the window's painter draws of it (the selection's preview and the entry count).
//
// Nothing exists until the window's first paint in multi-image mode: that paint opens
// the watch, starts the poll and scans the folder. Each poll that finds the watch
// signalled scans again; a name already listed is never read again (an acquisition
// rewritten under the same name keeps its first thumbnail). Thumbnails are decoded by
// a ThumbnailLoader off the window's thread, once per record, at the size of a list
// item. Release (at the window's tear-down) stops the poll, closes the watch and
// deletes every record.
#include "ui/multi_image.h"
#include "ui/thumbnail_loader.h"
#include "ui/window_geometry.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QFileSystemWatcher;

namespace orvane {

// The list box's items: the records in the list's order.
class MultiImageModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Reset(std::vector<const CMultiImage*> rows);
    const CMultiImage* At(int row) const;
    int RowOf(const CMultiImage* record) const;
    void RowChanged(int row);

private:
    std::vector<const CMultiImage*> rows_;
};

// The list box: item height a third of its client height, item width the client's
// width; the vertical scroll bar always shown; scrolls by whole items.
class MultiImageListBox final : public QListView {
    Q_OBJECT
public:
    explicit MultiImageListBox(QWidget* parent);
    const MultiImageModel* Items() const { return static_cast<const MultiImageModel*>(model()); }

signals:
    void Hovered();
    void Left();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// Draws the entries (PaintMultiImageItem) and measures them.
class MultiImageDelegate final : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit MultiImageDelegate(MultiImageListBox* list) : QAbstractItemDelegate(list), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Client width x client height / 3 of `list`.
    static QSize ItemSize(const QListView& list);

private:
    MultiImageListBox* list_;
};

class CMultiImageList final : public QObject {
    Q_OBJECT
public:
    // The list box becomes a child of `window`, out of sight until it is laid out;
    // `geometry` tells the window's mode and sizes whenever asked.
    CMultiImageList(QWidget* window, std::function<PanelGeometry()> geometry);
    ~CMultiImageList() override;

    MultiImageListBox* ListBox() const { return list_; }

    // The list's share of the window's layout for a window `windowWidth` wide: in
    // multi-image mode over the list layer's box (MapTwainRect) and refilled without a
    // scan; otherwise moved to (-10, -10), 10 x 10, out of sight.
    void Layout(const PanelGeometry& g, int windowWidth);

    // Rebuilds the list from the records, scanning the folder first when `scan`: the
    // selected index is kept, or after a scan the last item is selected.
    void Refill(bool scan);
    // The record named `name` (any case), or null.
    CMultiImage* Find(const QString& name) const;

    // The painting step (before the canvas is made): in multi-image mode, while the
    // poll does not run, opens the watch on the image folder, starts the poll and
    // scans the folder. A watch or poll that cannot be set up is retried next time.
    void StartFolderWatch();
    // Timer 1070: a signalled watch is re-armed and the folder scanned again.
    void Poll();
    // The tear-down: poll stopped, watch closed, every record deleted.
    void Release();

    // The list box's entries and selection.
    int Count() const;
    int SelectedIndex() const;
    void Select(int index);
    const CMultiImage* Selected() const;

    // What the painter draws: the selection's picture and the entry count.
    MultiImagePaint PaintState() const;

    const std::vector<std::unique_ptr<CMultiImage>>& MultiImages() const { return multiImages_; }
    // The folder watched, with a trailing "/"; empty before the watch is opened.
    const QString& Folder() const { return folder_; }
    bool FolderWatchValid() const;
    // kFolderWatchTimerId while the poll runs, else 0.
    int FolderWatchTimer() const { return timer_.isActive() ? kFolderWatchTimerId : 0; }
    // Thumbnail and preview loads not delivered yet, and decodes done so far.
    int Loading() const { return loader_.Pending(); }
    int Decoded() const { return loader_.Done(); }
    // The size thumbnails are kept at: a list item's picture area at the largest window.
    QSize ThumbnailBound() const;
    // The size previews are decoded at: the preview frame's picture area on the canvas.
    static QSize PreviewBound();

signals:
    // The user or a refill changed the selection to an entry: the window repaints.
    void SelectionChanged();
    // The selection's picture has come: the window repaints.
    void PreviewChanged();
    // The pointer rests on the list / left it: the window shows or hides its tooltip.
    void ShowTip();
    void HideTip();

private:
    // The records in the list box's order, `added` (the last of multiImages_) included.
    std::vector<const CMultiImage*> SortedRows(const std::vector<CMultiImage*>& added);
    void ScanFolder(std::vector<CMultiImage*>& added);
    void Loaded(const QString& name, const ThumbnailResult& result, ThumbnailLoader::Purpose purpose);
    void SelectionMoved();
    void RequestPreview(const CMultiImage& record);
    QString PathOf(const QString& name) const;

    std::function<PanelGeometry()> geometry_;
    MultiImageListBox* list_;
    MultiImageModel* model_;
    std::vector<std::unique_ptr<CMultiImage>> multiImages_;
    QHash<QString, CMultiImage*> byName_; // case-folded names
    // The names (as the folder gives them) that a scan of settledFolder_ need not look at again.
    std::unordered_set<std::string> settled_;
    QString settledFolder_;
    // While every record's time is known: the records in the list's order with their times
    // in milliseconds; undated_ once a record without a time was found.
    std::vector<std::pair<qint64, const CMultiImage*>> dated_;
    bool undated_ = false;
    std::unique_ptr<QFileSystemWatcher> watch_;
    bool signalled_ = false;
    QTimer timer_;
    QTimer tipDelay_;
    QString folder_;
    ThumbnailLoader loader_;
    QString previewFor_; // the record whose preview is loaded or on its way
    QImage previewImage_;
    bool released_ = false;
};

} // namespace orvane
