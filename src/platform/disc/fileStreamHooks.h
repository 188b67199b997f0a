// The hooks the disc stream was given, for checks of the start-up.
#pragma once

#include "platform/disc/fileStream.h"

const FileStream::Hooks& fileStreamHooks();
