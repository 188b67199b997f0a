#include "gui/game/shapes/objectViewShapes.h"

#include "core/res/resManager.h"
#include "gfx/gTexManager.h"
#include "gui/game/guiObjectView.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>
#include <vector>

namespace {

// An instance shown in a view, with the textures its materials draw with: the material list
// holds their GL names, the handles keep them loaded.
struct ViewInstance {
    TSShapeInstance* shape = nullptr;
    std::vector<TextureHandle> textures;
};

Resource<TSShape>* resourceOf(void* resource) {
    return static_cast<Resource<TSShape>*>(resource);
}

ViewInstance* instanceOf(void* instance) {
    return static_cast<ViewInstance*>(instance);
}

// Lighting stays off while an instance is made and drawn in a view.
struct LightingOff {
    bool saved = TSShapeInstance::smLightingStatus;
    LightingOff() { TSShapeInstance::smLightingStatus = false; }
    ~LightingOff() { TSShapeInstance::smLightingStatus = saved; }
};

void* load(const char* path) {
    if (!ResourceManager || !path || !*path)
        return nullptr;
    auto* resource = new Resource<TSShape>(ResourceManager->load(path));
    if (!*resource || !TSShapeInstance::fitsInMemory(**resource)) {
        delete resource; // releases the lock, if one was taken
        return nullptr;
    }
    return resource;
}

void release(void* resource) {
    delete resourceOf(resource);
}

void bounds(void* resource, Point3F* centre, F32* radius) {
    const TSShape* shape = resourceOf(resource)->getObject();
    *centre = shape->center;
    *radius = shape->radius;
}

void setTexture(ViewInstance* view, U32 index, const TextureHandle& texture) {
    TSMaterialList* list = view->shape->getMaterialList();
    if (!list || index >= list->getMaterialCount())
        return;
    if (view->textures.size() < list->getMaterialCount())
        view->textures.resize(list->getMaterialCount());
    view->textures[index] = texture;
    list->setTexture(index, texture.getGLName());
}

void* instance(void* resource) {
    ViewInstance* view = new ViewInstance;
    {
        LightingOff off;
        view->shape = new TSShapeInstance(*resourceOf(resource), true);
    }
    // A list of its own, so that a skin changes no other instance of the shape.
    if (!view->shape->ownMaterialList())
        view->shape->cloneMaterialList();
    // Materials the shape layer gave no texture get theirs from the shape's folder, else by the
    // name as it stands.
    if (TSMaterialList* list = view->shape->getMaterialList()) {
        const char* folder = view->shape->getShape()->getPath();
        for (U32 i = 0; i < list->getMaterialCount(); i++) {
            const char* name = list->getMaterialName(i);
            if (!name || !*name || list->getTexture(i))
                continue;
            char path[512];
            std::snprintf(path, sizeof(path), "%s%s%s", folder, *folder ? "/" : "", name);
            const TextureHandle texture = GuiObjectView::loadMaterialTexture(path, name);
            if (texture && texture.getGLName())
                setTexture(view, i, texture);
        }
    }
    return view;
}

void destroy(void* instance) {
    ViewInstance* view = instanceOf(instance);
    delete view->shape;
    delete view;
}

U32 materialCount(void* instance) {
    const TSMaterialList* list = instanceOf(instance)->shape->getMaterialList();
    return list ? list->getMaterialCount() : 0;
}

const char* materialName(void* instance, U32 index) {
    const TSMaterialList* list = instanceOf(instance)->shape->getMaterialList();
    return list ? list->getMaterialName(index) : nullptr;
}

// A texture that did not load keeps the material's own.
void setMaterialTexture(void* instance, U32 index, const TextureHandle& texture) {
    if (texture && texture.getGLName())
        setTexture(instanceOf(instance), index, texture);
}

void render(void* instance) {
    TSShapeInstance* shape = instanceOf(instance)->shape;
    LightingOff off;
    shape->setEnvironmentMapOn(false, 0.0f);
    shape->selectCurrentDetail();
    shape->animate();
    shape->render();
}

} // namespace

namespace ObjectViewShapes {

void install() {
    GuiObjectViewShapes shapes;
    shapes.load = load;
    shapes.release = release;
    shapes.bounds = bounds;
    shapes.instance = instance;
    shapes.destroy = destroy;
    shapes.materialCount = materialCount;
    shapes.materialName = materialName;
    shapes.setMaterialTexture = setMaterialTexture;
    shapes.render = render;
    GuiObjectView::setShapes(shapes);
}

void remove() {
    GuiObjectView::setShapes({});
}

} // namespace ObjectViewShapes
