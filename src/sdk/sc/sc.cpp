#include "sdk/sc/sc.h"

#include "sdk/os/hostConfig.h"

U8 SCGetLanguage() {
    return U8(hostConfig().language);
}
