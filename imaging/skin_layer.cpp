/*
 * Serves skin layers by name, from an installed source or from a cache of the built-in resources.
 * The choice is made on each LoadSkinLayer call, so pointers handed out earlier still belong to
 * the source that gave them.
 */
#include "imaging/skin_layer.h"

#include <QFile>

#include <atomic>
#include <map>
#include <mutex>

// The resources live in this static library; naming their initialiser here keeps
// them linked into every program that loads a layer.
static void InitSkinResources() {
    // This macro declares a function at global scope, so it must stay outside any namespace.
    Q_INIT_RESOURCE(orvane_skin);
}

namespace orvane {

namespace {

class BuiltInLayers : public SkinLayerSource {
public:
    const SkinLayer* Layer(const std::string& name) override {
        std::lock_guard lock(mutex_);
        auto found = layers_.find(name);
        // A failed load is stored as a null pointer too, so a missing name is not tried again.
        // Entries are not erased, which keeps returned pointers valid after the lock is released.
        if (found == layers_.end()) found = layers_.emplace(name, LoadBuiltInSkinLayer(name)).first;
        return found->second.get();
    }

private:
    std::mutex mutex_;
    std::map<std::string, PicturePtr> layers_;
};

BuiltInLayers& BuiltIn() {
    static BuiltInLayers layers;
    return layers;
}

std::atomic<SkinLayerSource*> installed{nullptr};

} // namespace

PicturePtr LoadBuiltInSkinLayer(const std::string& name) {
    static std::once_flag once;
    std::call_once(once, InitSkinResources);
    if (name.empty()) return nullptr;
    QFile file(QStringLiteral(":/KVSK/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes)) return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return nullptr;
    return std::make_unique<Picture>(std::move(image));
}

void SetSkinLayerSource(SkinLayerSource* source) {
    installed.store(source);
}

const SkinLayer* LoadSkinLayer(const std::string& name) {
    SkinLayerSource* source = installed.load();
    return source ? source->Layer(name) : BuiltIn().Layer(name);
}

} // namespace orvane
