// Drawing a static mesh: one 16-bit indexed triangle strip per primitive of the pass, with its
// material's texture and its light map.
#include "interior/constructorSimpleMesh.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "interior/interiorLMManager.h"
#include "ts/tsMaterialList.h"

// Does nothing while handles exist; releaseTextures has to come first if the images change.
void ConstructorSimpleMesh::registerTextures() {
    if (!textureHandles.empty() || !materialList)
        return;
    textureHandles.setSize(textures.size());
    for (U32 i = 0; i < textures.size(); ++i) {
        // Set before the test because an image or a name may be missing. A null entry makes render
        // fall back to the material list's texture, and releaseTextures can delete it harmlessly.
        textureHandles[i] = nullptr;
        const char* name = materialList->getMaterialName(i);
        if (textures[i] && name && *name)
            textureHandles[i] = new TextureHandle(name, static_cast<const GBitmap*>(textures[i]), false);
    }
}

void ConstructorSimpleMesh::releaseTextures() {
    for (TextureHandle* handle : textureHandles)
        delete handle;
    // Clearing the list keeps a second call, such as the destructor's, from deleting the handles
    // again.
    textureHandles.clear();
}

void ConstructorSimpleMesh::render(bool translucent, bool bindTextures, bool bindLightMaps, bool lightMapFirst,
                                   U32 interiorLMHandle, U32 instanceLMHandle) const {
    if (!materialList)
        return;
    const GLenum lightMapUnit = lightMapFirst ? GL_TEXTURE0_ARB : GLenum(GL_TEXTURE0_ARB + 1);
    const GLenum baseUnit = lightMapFirst ? GLenum(GL_TEXTURE0_ARB + 1) : GL_TEXTURE0_ARB;

    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, sizeof(Point3F), verts.address());
    zuvedEnableClientState(GL_NORMAL_ARRAY);
    zuvedNormalPointer(GL_FLOAT, sizeof(Point3F), norms.address());
    // The client unit chooses which unit's coordinate array the next two calls set up, so it has
    // to be switched before each pair.
    zuvedClientActiveTextureARB(lightMapUnit);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), lightmapUVs.address());
    zuvedClientActiveTextureARB(baseUnit);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedTexCoordPointer(2, GL_FLOAT, sizeof(Point2F), diffuseUVs.address());

    // Separate flags are needed because 0 is a possible texture name: comparing with the initial 0
    // alone would skip the first bind and leave whatever an earlier draw had bound.
    bool textureBound = false, lightMapBound = false;
    U32 lastTexture = 0, lastLightMap = 0;
    for (const primitive& p : primitives) {
        if (p.alpha != translucent)
            continue;
        if (bindTextures) {
            const U32 material = U32(p.diffuseIndex);
            const TextureHandle* embedded = getEmbeddedTexture(material);
            const U32 name =
                embedded ? embedded->getGLName() : TSMaterialList::glTexture(materialList->getTexture(material));
            if (!textureBound || name != lastTexture) {
                textureBound = true, lastTexture = name;
                zuvedActiveTextureARB(baseUnit);
                zuvedBindTexture(GL_TEXTURE_2D, name);
                // In OpenGL the wrap modes belong to the bound texture, so they are set after the
                // bind.
                zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(p.texS));
                zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(p.texT));
            }
        }
        if (bindLightMaps) {
            TextureHandle* handle =
                interiorLMHandle != InteriorLMManager::BadHandle
                    ? gInteriorLMManager.getHandle(interiorLMHandle, instanceLMHandle, U32(p.lightMapIndex))
                    : nullptr;
            // Without a handle, name 0 is bound, which keeps the previous primitive's light map
            // from showing on this one.
            const U32 name = handle ? handle->getGLName() : 0;
            if (!lightMapBound || name != lastLightMap) {
                lightMapBound = true, lastLightMap = name;
                zuvedActiveTextureARB(lightMapUnit);
                zuvedBindTexture(GL_TEXTURE_2D, name);
            }
        }
        // The reader keeps ranges inside the index list; a mesh built in code may not.
        if (U64(p.start) + p.count > indices.size())
            continue;
        // start counts indices, not bytes: a start of 6 begins 12 bytes into the 16-bit list.
        zuvedDrawElements(GL_TRIANGLE_STRIP, GLsizei(p.count), GL_UNSIGNED_SHORT, indices.address() + p.start);
    }

    // Undoes the array setup on both units and ends with unit 0 selected for client and server
    // state, so later drawing does not read this mesh's arrays. The textures stay bound.
    zuvedClientActiveTextureARB(baseUnit);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedClientActiveTextureARB(lightMapUnit);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedClientActiveTextureARB(GL_TEXTURE0_ARB);
    zuvedDisableClientState(GL_NORMAL_ARRAY);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
}
