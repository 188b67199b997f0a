// The master volume's fade, kept apart from the engine's headers: the video interface's vector
// types and the engine's name a type alike.
#include "app/kioHomeMenu.h"

#include "sdk/ax/AXVolume.h"
#include "sdk/vi/VI.h"

void soundFadeTo(U16 target) {
    const S32 current = AXGetMasterVolume();
    const S32 step = (S32(target) - current) / 15;
    S32 volume = current;
    for (int i = 0; i < 15; ++i) {
        VIWaitForRetrace();
        volume += step;
        volume = volume < 0 ? 0 : volume > 0x8000 ? 0x8000 : volume;
        AXSetMasterVolume(U16(volume));
    }
    AXSetMasterVolume(target);
}
