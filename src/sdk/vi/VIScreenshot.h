// PNG files of RGBA images: screenshots of the video output and golden images of tests.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

bool viWritePng(const std::string& path, const U8* rgba, U32 width, U32 height);
// Reads any PNG as 8-bit RGBA; false for a missing or damaged file.
bool viReadPng(const std::string& path, std::vector<U8>& rgba, U32& width, U32& height);
