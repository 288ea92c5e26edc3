#pragma once
// Skin layers: PNG pictures with alpha (Argb32), built into the program as
// resources of type KVSK (":/KVSK/<name>"), which a skin description file may
// replace. The skin store of the user interface installs itself as the source of
// layers; until then the built-in layers are served.
#include "imaging/picture.h"

#include <string>

namespace orvane {

using SkinLayer = Picture;

// The built-in layer `name`, decoded anew as Argb32; none when there is no such resource.
PicturePtr LoadBuiltInSkinLayer(const std::string& name);

// Where LoadSkinLayer finds its layers.
class SkinLayerSource {
public:
    virtual ~SkinLayerSource() = default;
    // The layer `name`, owned by the source for the life of the process, or nullptr.
    virtual const SkinLayer* Layer(const std::string& name) = 0;
};

// Installs the process's skin store (nullptr: back to the built-in layers).
void SetSkinLayerSource(SkinLayerSource* source);

// The layer `name` of the installed source; without one, the built-in layer,
// decoded on first use and kept for the life of the process. May return nullptr.
const SkinLayer* LoadSkinLayer(const std::string& name);

} // namespace orvane
