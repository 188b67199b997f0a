// The placed interior's vertex colours: one per winding entry of every detail level, looked up in
// the light maps the instance draws with (its own copies after scene lighting, else the base).
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"

void InteriorInstance::rebuildVertexColors() {
    for (Vector<ColorI>* v : mVertexColorsNormal)
        delete v;
    for (Vector<ColorI>* v : mVertexColorsAlarm)
        delete v;
    mVertexColorsNormal.clear();
    mVertexColorsAlarm.clear();
    if (!isLoaded())
        return;
    const U32 levels = getNumDetailLevels();
    mVertexColorsNormal.assign(levels, nullptr);
    mVertexColorsAlarm.assign(levels, nullptr);
    // An instance the light-map manager does not know (a server copy) reads the base maps.
    const U32 handle = mLMHandle == InteriorLMManager::BadHandle ? 0 : mLMHandle;
    for (U32 d = 0; d < levels; ++d) {
        mVertexColorsNormal[d] = new Vector<ColorI>;
        mVertexColorsAlarm[d] = new Vector<ColorI>;
        getDetailLevel(d)->rebuildVertexColors(handle, mVertexColorsNormal[d], mVertexColorsAlarm[d]);
    }
}
