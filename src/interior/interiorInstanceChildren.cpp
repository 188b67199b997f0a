// The objects an interior file places with the building, created on request in the editor.
#include "interior/interiorInstance.h"

void InteriorInstance::addChildren() {}
